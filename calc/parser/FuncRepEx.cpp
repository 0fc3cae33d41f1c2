// Integrals and filters, whose arguments mix sources, strings and numbers, and the
// functions registered class objects offer.
#include <vector>

#include "calc/parser/Symbols.h"
#include "calc/parser/internal/Messages.h"

namespace CalcParser {

namespace {

// Upper limit for the time constant, the retrigger dead time and the begin and end times. Their
// lower limit is 0.
constexpr double kLargestTime = 1e30;
constexpr double kLargestThreshold = 1e30;
constexpr double kLowestCutOff = 0.0001;
constexpr double kHighestCutOff = 100000;

// The event form is the longest: source, reset, event source, logic, threshold, threshold units,
// dead time, begin time and end time make nine.
constexpr int32_t kIntegralMaxArgs = 9;
constexpr int32_t kIntegralMinArgs = 1;
// Indexed by the variant kind, so the order must match the numbers 0 to 3 that the symbol table
// passes for the four integrals.
constexpr const char16_t* kIntegralWords[] = {u"sta", u"abs", u"pos", u"neg"};

// Indexed by the filter type, as are the usages below. The name found here becomes the first
// parameter field, so both arrays and the numbers given in the symbol table have to keep one
// order.
constexpr const char16_t* kFilterNames[] = {u"Lowpass",        u"Highpass", u"Notch",
                                            u"NarrowBandpass", u"Bandpass", u"Bandstop"};
constexpr const char16_t* kFilterUsages[] = {
    u"Lowpass(source,fc [,df])",        u"Highpass(source,fc [,df])",
    u"Notch(source,fc [,df])",          u"NarrowBandpass(source,fc [,df])",
    u"Bandpass(source,fcLow,fcHigh [,dfLow,dfHigh])", u"Bandstop(source,fcLow,fcHigh [,dfLow,dfHigh])"};
// Types from 4 up take two cut-offs and up to two widths, which makes 3 to 5 arguments with the
// source. The types below it take one of each, so 2 to 3 arguments.
constexpr int32_t kFirstBandFilter = 4;

enum ResetKind { kResetOff, kResetTimed, kResetCycle, kResetDecay, kResetEvent };

// Decides on the first three letters alone, ignoring ASCII case: "Timed" and "time" both give
// kResetTimed. Other text, the empty one included, counts as off and raises no error.
ResetKind ResetKindOf(const Kel::String& text)
{
    const std::u16string lower = AsciiLower(text.View().substr(0, 3));
    if (lower == u"tim")
        return kResetTimed;
    if (lower == u"cyc")
        return kResetCycle;
    if (lower == u"dec")
        return kResetDecay;
    if (lower == u"eve")
        return kResetEvent;
    return kResetOff;
}

// Lets a caller that walks its arguments from last to first still end with them in written order:
// "5" put in front of "2 TAB 3" gives "5 TAB 2 TAB 3". An empty text counts as having no fields,
// so no tab is left at the end.
void PutFieldInFront(Kel::String& text, const Kel::String& field)
{
    if (text.IsEmpty()) {
        text = field;
        return;
    }
    Kel::String joined = field;
    joined += u'\t';
    joined += text;
    text = joined;
}

bool ContainsSourceName(const Kel::String& text)
{
    return AsciiLower(text.View()).find(u"$src") != std::u16string::npos;
}

} // namespace

// ---- FuncRepEx

FuncRepEx::FuncRepEx(const Kel::String& ownName, int32_t maxArgCount, int32_t minArgCount, int32_t variantKind,
                     CalcEnumRow enumClass)
    : FuncRep(ownName, maxArgCount, minArgCount), kind(variantKind)
{
    classId = ClassIdOf(enumClass);
}

// Picks the wording by whether one argument is required and whether one is optional. Integrate has
// 1 required and 9 at most, so it reports 1 parameter followed by up to 8 optional ones; Lowpass
// with 2 and 3 gets the wording for several required and one optional.
void FuncRepEx::ThrowUsage() const
{
    if (maxArgs < 1)
        ThrowArith(FormatText(TextIds::kUsageArgsNoParams, {name, name}), position);
    const int32_t optional = maxArgs - MinArgs();
    UINT id = 0;
    if (MinArgs() == 1)
        id = optional == 1 ? TextIds::kUsageOneRequiredOneOptional : TextIds::kUsageOneRequiredSomeOptional;
    else
        id = optional == 1 ? TextIds::kUsageSomeRequiredOneOptional : TextIds::kUsageSomeRequiredSomeOptional;
    ThrowArith(FormatText(id, {name, DecimalText(MinArgs()), DecimalText(optional), UsageText()}), position);
}

void FuncRepEx::ThrowExpected(const char16_t* argument, const char16_t* what) const
{
    ThrowArith(FormatText(TextIds::kArgExpected, {name, argument, what}), position);
}

void FuncRepEx::ThrowExpectedSource(const char16_t* argument) const
{
    ThrowArith(FormatText(TextIds::kArgExpectedSource, {name, argument}), position);
}

// Fields are separated by tabs, and the first one goes in without a tab. ParseArgs therefore sets
// the leading word or name before it appends anything.
void FuncRepEx::AppendField(const Kel::String& field)
{
    if (!paramsText.IsEmpty())
        paramsText += u'\t';
    paramsText += field;
}

// Reads the argument at next and steps past it. It does not know where the arguments end, so the
// caller must have checked that next is not the end.
void FuncRepEx::AppendNumber(const Symbol*& next, const char16_t* argument, double minimum, double maximum)
{
    if (!(*next)->IsNumber())
        ThrowExpected(argument, u"Number");
    const double value = (*next)->value;
    // Written as a negated range test so that a NaN, for which both comparisons are false, is
    // refused too. The message takes the maximum before the minimum, as its %3 and %4 expect.
    if (!(value >= minimum && value <= maximum))
        ThrowArith(FormatText(TextIds::kArgOutOfRange,
                              {name, argument, MessageNumberText(maximum), MessageNumberText(minimum)}),
                   position);
    AppendField(ParamNumberText(value));
    ++next;
}

// A string symbol carries its content in name. As with AppendNumber, next must not be at the end.
void FuncRepEx::AppendString(const Symbol*& next, const char16_t* argument)
{
    if ((*next)->type != kString)
        ThrowExpected(argument, u"String");
    AppendField((*next)->name);
    ++next;
}

// Takes the last count symbols off the list and has ParseArgs read them from first to last.
// ParseArgs puts back only the data sources, and this node then follows them:
// Integrate(a,"event",b) leaves a, b, Integrate. If ParseArgs throws, the arguments are already
// gone from the list.
void FuncRepEx::Apply(SymbolList& list, int32_t count)
{
    // The list length is tested as well, because list.end() - count below would otherwise point
    // before the first symbol.
    if (count < MinArgs() || count > maxArgs || list.Count() < count)
        ThrowUsage();
    // The copies keep the arguments at hand after they are removed from the list.
    std::vector<Symbol> arguments(list.end() - count, list.end());
    for (int32_t i = 0; i < count; ++i)
        list.RemoveLast();
    // The results of an earlier call are wiped first, since ParseArgs only appends fields or
    // counts up from here.
    paramsText.Empty();
    dataSources = 0;
    ParseArgs(arguments.data(), arguments.data() + arguments.size(), list);
    list.Append(this);
}

// ---- integrals

IntegrateBase::IntegrateBase(const char16_t* ownName, int32_t variant)
    : FuncRepEx(ownName, kIntegralMaxArgs, kIntegralMinArgs, variant, CalcEnumRow::IntegralBase)
{
}

// Reads strictly by position, so an argument can be given only if the ones before it are. The
// reset kind decides what follows: a time constant for timed and decay, the event group for event,
// nothing extra for off and cycle, and then the begin and end times. Integrate(a,"decay",2,0,5)
// puts a on the list and makes the fields sta, decay, 2, 0 and 5.
void IntegrateBase::ParseArgs(const Symbol* first, const Symbol* end, SymbolList& list)
{
    const Symbol* next = first;
    if (next == end || !(*next)->IsDataSource())
        ThrowExpectedSource(u"Source");
    list.Append(*next++);
    dataSources = 1;
    // A kind outside 0 to 3 falls back to the first word rather than reading past the array.
    paramsText = kIntegralWords[kind >= 0 && kind < 4 ? kind : 0];
    if (next == end)
        return;
    if ((*next)->type != kString)
        ThrowExpected(u"Reset", u"String");
    // The kind is worked out before AppendString, which moves next on to the following argument.
    const ResetKind reset = ResetKindOf((*next)->name);
    AppendString(next, u"Reset");
    if ((reset == kResetTimed || reset == kResetDecay) && next != end)
        AppendNumber(next, u"Timeconstant", 0, kLargestTime);
    // The event source is the one argument of this group that is required. It goes on the list
    // behind the integrated source and not into the parameter text, hence the count of two
    // sources.
    if (reset == kResetEvent) {
        if (next == end || !(*next)->IsDataSource())
            ThrowExpectedSource(u"EventSource");
        list.Append(*next++);
        dataSources = 2;
        if (next != end)
            AppendString(next, u"Logic");
        if (next != end)
            AppendNumber(next, u"Thres", -kLargestThreshold, kLargestThreshold);
        if (next != end)
            AppendString(next, u"ThresUnits");
        if (next != end)
            AppendNumber(next, u"RetriggerDeadTime", 0, kLargestTime);
    }
    // With reset "off" or "cycle" the number right after the reset word is already the begin time.
    if (next != end)
        AppendNumber(next, u"BeginTime", 0, kLargestTime);
    if (next != end)
        AppendNumber(next, u"EndTime", 0, kLargestTime);
    // More arguments than the reset kind reads would be dropped without a word.
    if (next != end)
        ThrowUsage();
}

Kel::String IntegrateBase::UsageText() const
{
    Kel::String text(u"Integrate(source,reset=\"off\",begintime=0s,endtime=0s)\r\n"
                     u"Integrate(source,reset=\"event\",eventSrc,logic=\"+\",thres=0,thresUnits=\"V\","
                     u"retriggerdeadtime=0s,begintime=0s,endtime=0s)\r\n"
                     u"Integrate(source,reset=\"decay\",timeconstant=1,begintime=0s,endtime=0s)\r\n"
                     u"Integrate(source,reset=\"timed\",timeconstant=1,begintime=0s,endtime=0s)\r\n"
                     u"Integrate(source,reset=\"cycle\",begintime=0s,endtime=0s)\r\n");
    // The sentence about the Abs, Pos and Neg variants comes from the string table and closes the
    // usage.
    text += ParserText(TextIds::kIntegralVariants);
    return text;
}

// ---- filters

FilterBase::FilterBase(const char16_t* ownName, int32_t filterType)
    : FuncRepEx(ownName, filterType >= kFirstBandFilter ? 5 : 3, filterType >= kFirstBandFilter ? 3 : 2, filterType,
                CalcEnumRow::FilterEnum)
{
}

// Puts the source back on the list and writes the filter name, the cut-offs and the given widths
// as fields. The argument limits set in the constructor equal what is read here, so nothing can be
// left over as it can with the integrals.
void FilterBase::ParseArgs(const Symbol* first, const Symbol* end, SymbolList& list)
{
    const Symbol* next = first;
    if (next == end || !(*next)->IsDataSource())
        ThrowExpectedSource(u"source");
    list.Append(*next++);
    dataSources = 1;
    const size_t filter = kind >= 0 && kind < 6 ? static_cast<size_t>(kind) : 0;
    paramsText = kFilterNames[filter];
    const bool band = kind >= kFirstBandFilter;
    // A null name marks a place that a filter with a single cut-off lacks; the loops skip it.
    const char16_t* const required[] = {band ? u"fcLow" : u"fc", band ? u"fcHigh" : nullptr};
    const char16_t* const optional[] = {band ? u"dfLow" : u"df", band ? u"dfHigh" : nullptr};
    for (const char16_t* argument : required) {
        if (!argument)
            continue;
        if (next == end)
            ThrowExpected(argument, u"Number");
        AppendNumber(next, argument, kLowestCutOff, kHighestCutOff);
    }
    // The widths share the range of the cut-offs. A band filter called with four arguments gets
    // dfLow alone.
    for (const char16_t* argument : optional) {
        if (argument && next != end)
            AppendNumber(next, argument, kLowestCutOff, kHighestCutOff);
    }
}

Kel::String FilterBase::UsageText() const
{
    return kFilterUsages[kind >= 0 && kind < 6 ? kind : 0];
}

// ---- registered functions

NumericParamsFuncClassSymbolRep::NumericParamsFuncClassSymbolRep(ICalcNumericParamsFuncClass* described,
                                                                 int32_t variantIndex)
    : FuncRep(Kel::String(), 0, 0), function(described), variant(variantIndex)
{
    if (!function)
        return;
    // The base was built with an empty name and zero counts; the described function fills in the
    // real ones here.
    infoResult = function->GetFunctionInfo(name.OutArg(), &classId, &maxArgs, &sourceCount, &flags);
    // Counts that cannot be met would index outside the list.
    if (SUCCEEDED(infoResult) && (maxArgs < 0 || sourceCount < 0))
        infoResult = E_FAIL;
}

void NumericParamsFuncClassSymbolRep::ThrowUsage() const
{
    ThrowParamsUsage(name, sourceCount, maxArgs, maxArgs,
                     [this](int32_t i) {
                         Kel::String argument;
                         // An argument whose name cannot be had leaves its place in the usage list
                         // empty instead of ending the message.
                         if (FAILED(function->GetParamInfo(i, nullptr, nullptr, argument.OutArg())))
                             argument.Empty();
                         return argument;
                     },
                     position);
}

// Takes the numeric arguments off the end of the list into the parameter text and leaves the
// sources in place below this node. Up to three further fields then go in front of the numbers.
void NumericParamsFuncClassSymbolRep::Apply(SymbolList& list, int32_t count)
{
    paramsText.Empty();
    if (count < 0 || count < sourceCount || count > maxArgs || list.Count() < sourceCount || list.Count() < count)
        ThrowUsage();
    // Runs from the last argument down, so that the end of the list is argument i on each pass.
    // With one source and three arguments it handles i = 2, then 1.
    for (int32_t i = count - 1; i >= sourceCount; --i) {
        double maximum = 0;
        double minimum = 0;
        Kel::String argument;
        if (FAILED(function->GetParamInfo(i, &maximum, &minimum, argument.OutArg())))
            ThrowUsage();
        const SymbolRep& last = *list.Last();
        if (!last.IsNumber())
            ThrowArith(FormatText(TextIds::kParamExpected, {name, argument, u"Number"}), position);
        if (!(last.value >= minimum && last.value <= maximum))
            ThrowArith(FormatText(TextIds::kParamOutOfRange,
                                  {name, argument, MessageNumberText(maximum), MessageNumberText(minimum)}),
                       position);
        // The value is read before RemoveLast, because last refers to a node that the list may be
        // the only one to hold.
        PutFieldInFront(paramsText, ParamNumberText(last.value));
        list.RemoveLast();
    }
    for (int32_t i = 0; i < sourceCount; ++i) {
        // Source 0 lies deepest: of two sources it is FromEnd(1), and source 1 is FromEnd(0).
        if (list.FromEnd(sourceCount - 1 - i)->IsDataSource())
            continue;
        Kel::String argument;
        function->GetParamInfo(i, nullptr, nullptr, argument.OutArg());
        ThrowArith(FormatText(TextIds::kParamExpectedSource, {name, argument}), position);
    }
    // Each of these three goes in front of what is there, so the finished order is argText, the
    // first argument's text, the variant, then the numbers.
    if (flags & kCallNameSelectsMode)
        PutFieldInFront(paramsText, DecimalText(variant));
    // A first argument that mentions $src in any case is passed as $$unknown instead of its own
    // text.
    if (flags & kPassesSourceText)
        PutFieldInFront(paramsText, ContainsSourceName(firstArgText) ? Kel::String(u"$$unknown")
                                                                     : NormaliseExpressionText(firstArgText));
    if (flags & kFunctionFlagBit29)
        PutFieldInFront(paramsText, NormaliseExpressionText(argText));
    list.Append(this);
}

} // namespace CalcParser
