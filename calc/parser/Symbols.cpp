/*
 * Turns operands, operators and function calls into a list in which the operands come before what
 * works on them. A node's Apply finds its operands at the end of the SymbolList and leaves the
 * result there: a plain number when all operands are constants, a one-source operator when one of
 * two is, or else the node itself behind its operands. GetParamsText then gives a node's settings
 * as tab-separated text, and CreateEnum makes the enumerator for its class id. A bad argument ends
 * the work with ThrowArith, which is given the node's position.
 */
#include "calc/parser/Symbols.h"

#include <array>
#include <cmath>

#include "base/number/NumberText.h"
#include "calc/framework/CalcClass.h"
#include "calc/parser/internal/Messages.h"
#include "framework/client/QuonAccess.h"

namespace CalcParser {

// ---- texts

Kel::String FillText(const Kel::String& format, std::initializer_list<Kel::String> arguments)
{
    Kel::String text;
    const int length = format.Length();
    for (int i = 0; i < length; ++i) {
        const char16_t ch = format[i];
        // Only a percent sign followed by 1 to 9 is a mark, and a number without an argument stays
        // as written: "%1 of %2" filled with just "a" gives "a of %2". "%12" is mark 1 followed by
        // a 2. Inserted text is not scanned again, so a percent sign in a name does no harm.
        if (ch == u'%' && i + 1 < length && format[i + 1] >= u'1' && format[i + 1] <= u'9') {
            const size_t number = static_cast<size_t>(format[i + 1] - u'1');
            if (number < arguments.size()) {
                text += *(arguments.begin() + number);
                ++i;
                continue;
            }
        }
        text += ch;
    }
    return text;
}

// For people to read: 15 digits and the decimal separator of the locale. ParamNumberText is the
// counterpart for parameter fields and does not depend on the locale.
Kel::String MessageNumberText(double value)
{
    return Kel::String(Kel::FormatDouble(value, std::ios_base::fmtflags(), 15,
                                         LocaleInfo::EnsureInstance().decimalSeparator.View()));
}

Kel::String DecimalText(int64_t value) { return Kel::String(std::to_string(value).c_str()); }

char16_t ListSeparator() { return LocaleInfo::EnsureInstance().ListChar(); }

// named limits how many argument names are asked for, which keeps argumentName within its table
// when maxArgs is larger. For Diff, with 4 arguments and 1 source, the text speaks of 1 source and
// up to 3 optional parameters.
void ThrowParamsUsage(const Kel::String& name, int32_t sourceCount, int32_t maxArgs, int32_t named,
                      const std::function<Kel::String(int32_t)>& argumentName, int32_t position)
{
    if (maxArgs < 1)
        ThrowArith(FormatText(TextIds::kUsageNoParams, {name, name}), position);
    Kel::String names;
    for (int32_t i = 0; i < maxArgs && i < named; ++i) {
        if (i > 0)
            names += ListSeparator();
        names += argumentName(i);
    }
    ThrowArith(FormatText(sourceCount == 1 ? TextIds::kUsageOneSource : TextIds::kUsageSources,
                          {name, DecimalText(sourceCount), DecimalText(maxArgs - sourceCount), name, names}),
               position);
}

Kel::String ListSeparatorText() { return Kel::String(1, ListSeparator()); }

// Writes the parameter form of a number, with a point in every locale and an exponent that has a
// sign and at least three digits.
Kel::String ParamNumberText(double value)
{
    std::u16string text = Kel::FormatDouble(value, std::ios_base::fmtflags(), 6, u".");
    const size_t e = text.find(u'e');
    if (e != std::u16string::npos) {
        // First finds or inserts the sign, then pads right behind it: "1e+20" has two exponent
        // digits and becomes "1e+020".
        size_t digits = e + 1;
        if (digits < text.size() && (text[digits] == u'+' || text[digits] == u'-'))
            ++digits;
        else
            text.insert(digits++, 1, u'+');
        for (size_t count = text.size() - digits; count < 3; ++count)
            text.insert(digits, 1, u'0');
    }
    return Kel::String(text);
}

namespace {

// value TAB text, or value alone for an empty text.
void PutInFront(Kel::String& text, const Kel::String& field)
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

} // namespace

// ---- nodes

SymbolRep::SymbolRep(const SymbolRep& other)
    : type(other.type), name(other.name), value(other.value), index(other.index), classId(other.classId),
      position(other.position), useMark(other.useMark), graphIndex(other.graphIndex),
      firstArgText(other.firstArgText), argText(other.argText)
{
}

// The copy constructor takes over the listed fields but not the reference count, so the copy
// starts with a count of its own.
SymbolRep* SymbolRep::Clone() const { return new SymbolRep(*this); }

void SymbolRep::GetParamsText(Kel::String& text) const
{
    text = IsNumber() ? ParamNumberText(value) : Kel::String();
}

int32_t SymbolRep::GetSourceCount() const { return 0; }

// Makes the enumerator for this node through the class object of its classId. The output is set to
// null early, so a failure further on does not leave a stale pointer with the caller.
HRESULT SymbolRep::CreateEnum(int32_t enumIndex, ICalcEnum** made, IKymarData2* recording)
{
    if (!made)
        return E_POINTER;
    *made = nullptr;
    // ClassIdOf gives 0 when a family could not be looked up, so a node may reach this point
    // without a usable class.
    if (classId < kFirstClassId)
        return E_FAIL;
    IObjectFactory* factory = GetObjectFactory();
    if (!factory)
        return E_FAIL;
    Kel::COMPtr<ICalcEnumClass2> enumClass;
    const HRESULT found = factory->GetClassObject(classId, ICalcEnumClass2::iid, enumClass.ClearForOutputVoid());
    // A lookup that reports success but yields no object is turned into E_FAIL, so the caller does
    // not take it for a result.
    if (FAILED(found) || !enumClass)
        return FAILED(found) ? found : E_FAIL;
    const HRESULT hr = enumClass->CreateEnum(recording, made);
    // The index is recorded only when there is an enumerator to go with it.
    if (SUCCEEDED(hr) && *made)
        index = enumIndex;
    return hr;
}

// An operand needs nothing from the list, so by default the node just goes on its end and the
// count is ignored.
void SymbolRep::Apply(SymbolList& list, int32_t) { list.Append(this); }

void SymbolRep::SetChannel(int32_t) {}

int32_t SymbolRep::GetChannel() const { return -1; }

HRESULT SymbolRep::GetSourceInfo(SourceInfo*) const { return E_FAIL; }

// Gives the holder a node it may change. While others share the node, the symbol switches to a
// clone first; without that, a change for one expression would also reach the entry in the symbol
// table.
SymbolRep* Symbol::MakePrivate()
{
    if (m_rep && m_rep->References() > 1)
        *this = Symbol(m_rep->Clone());
    return m_rep;
}

// The symbol comes by value, so appending an element of this same list still works when the
// storage moves. Capacity starts at kInitialCapacity and doubles from there.
void SymbolList::Append(Symbol symbol)
{
    if (m_items.size() == m_items.capacity())
        m_items.reserve(m_items.empty() ? kInitialCapacity : m_items.capacity() * 2);
    m_items.push_back(std::move(symbol));
}

// The list must not be empty, since back and pop_back on an empty vector are undefined.
Symbol SymbolList::TakeLast()
{
    Symbol last = std::move(m_items.back());
    m_items.pop_back();
    return last;
}

// Combines the id of the enumerator family, looked up by GUID and cached, with the number of the
// class inside it. A family id of hexadecimal 500 and number 3 would give 503, which works as long
// as the family id leaves those low bits clear.
TQuonId ClassIdOf(CalcEnumRow row)
{
    static std::array<TQuonId, kCalcFamilyCount> families{};
    const CalcEnumClassRow& entry = CalcEnumClassRowOf(row);
    TQuonId& family = families[static_cast<size_t>(entry.family)];
    // Zero means not found so far, so a failed lookup is tried again on the next call instead of
    // being remembered.
    if (family == 0)
        CachedClassId(&CalcFamilyGuid(entry.family), 0, family);
    return family == 0 ? 0 : (family | entry.number);
}

Symbol MakeNumber(double value, int32_t position)
{
    auto* number = new SymbolRep(kNumber);
    number->value = value;
    number->position = position;
    number->classId = ClassIdOf(CalcEnumRow::ConstEnum);
    return Symbol(number);
}

SymbolRep* UnknownSymbol()
{
    static SymbolRep* const unknown = [] {
        auto* made = new SymbolRep(kEnd);
        // This extra reference keeps the count above zero when the symbols that borrow the node
        // let go, so the shared node lives on.
        made->AddRef();
        return made;
    }();
    return unknown;
}

void ChannelRep::GetParamsText(Kel::String& text) const { text = Kel::String(); }

HRESULT ChannelRep::GetSourceInfo(SourceInfo* info) const
{
    if (!info)
        return E_POINTER;
    *info = {channel, requestFlags};
    return S_OK;
}

// ---- operators

UnaryOpArithRep::UnaryOpArithRep(int32_t code, double constant, int32_t at) : SymbolRep(code)
{
    value = constant;
    position = at;
    classId = ClassIdOf(CalcEnumRow::UnaryOpArith);
}

// Writes the operator code and, except for the unary minus, the constant as a second field.
void UnaryOpArithRep::GetParamsText(Kel::String& text) const
{
    text = DecimalText(type);
    if (type == kUnaryMinus)
        return;
    text += u'\t';
    text += ParamNumberText(value);
}

// Serves the unary minus: a number at the end of the list is replaced by its negative, and a
// source is followed by this node. Operators with a constant do not come through here, as
// BinaryOpArithRep::Apply appends them directly.
void UnaryOpArithRep::Apply(SymbolList& list, int32_t)
{
    if (list.IsEmpty())
        ThrowArith(Concat(u"UnaryOpArith : ", ParserText(TextIds::kInsufficientParams)), position);
    if (list.Last()->IsNumber()) {
        list.Last() = MakeNumber(-list.Last()->value, list.Last()->position);
        return;
    }
    list.Append(this);
}

namespace {

// Follows floating-point rules and raises no error for a division by zero. fmod keeps the sign of
// the left operand, so -7 mod 3 is -1, and the threshold counts equality as reached: 5 against 5
// gives 1.
double Operate(int32_t code, double left, double right, int32_t position)
{
    switch (code) {
    case kPlus:
        return left + right;
    case kMinus:
        return left - right;
    case kTimes:
        return left * right;
    case kDivide:
        return left / right;
    case kPower:
        return std::pow(left, right);
    case kMod:
        return std::fmod(left, right);
    case kThreshold:
        return left >= right ? 1 : 0;
    default:
        ThrowArith(Concat(u"BinaryArithOp: ", ParserText(TextIds::kBadSymbolType)), position);
    }
}

// The one-source code of x op c (constantOnRight) or c op x.
int32_t OneSourceCodeOf(int32_t code, bool constantOnRight, int32_t position)
{
    // Plus and times need one code, as their operands can be swapped. For the others the side
    // matters: x-10 is kMinusConstant, while 10-x is kConstantMinus.
    switch (code) {
    case kPlus:
        return kAddConstant;
    case kMinus:
        return constantOnRight ? kMinusConstant : kConstantMinus;
    case kTimes:
        return kTimesConstant;
    case kDivide:
        return constantOnRight ? kOverConstant : kConstantOver;
    case kPower:
        return constantOnRight ? kToTheConstant : kConstantToThe;
    case kMod:
        return constantOnRight ? kModConstant : kConstantMod;
    case kThreshold:
        return constantOnRight ? kAtLeastConstant : kConstantAtLeast;
    default:
        ThrowArith(Concat(u"BinaryToUnaryArithOpType: ", ParserText(TextIds::kBadSymbolType)), position);
    }
}

} // namespace

BinaryOpArithRep::BinaryOpArithRep(int32_t code, int32_t at) : SymbolRep(code)
{
    position = at;
    classId = ClassIdOf(CalcEnumRow::BinaryOpArith);
}

// For operators called by name from the symbol table; the position starts at 0.
BinaryOpArithRep::BinaryOpArithRep(int32_t code, const Kel::String& functionName) : BinaryOpArithRep(code, 0)
{
    name = functionName;
}

void BinaryOpArithRep::GetParamsText(Kel::String& text) const { text = DecimalText(type); }

// Reduces the two operands at the end of the list as far as constants allow. 2+3 leaves the number
// 5, x+3 leaves x and a one-source operator, and two sources stay with this node behind them.
void BinaryOpArithRep::Apply(SymbolList& list, int32_t count)
{
    // These two are written as function calls and may arrive with a wrong count; the usage shows
    // the list separator of the locale.
    if ((type == kMod || type == kThreshold) && count != 2) {
        const Kel::String usage = Concat(Concat(u"(x", ListSeparatorText()), u"y)");
        ThrowArith(FormatText(type == kMod ? TextIds::kModUsage : TextIds::kThresholdUsage, {usage}), position);
    }
    if (list.Count() < 2)
        ThrowArith(Concat(u"BinaryOpArithRep : ", ParserText(TextIds::kInsufficientParams)), position);
    // Copies rather than references, because the branches below remove these entries and still use
    // the values.
    const Symbol left = list.FromEnd(1);
    const Symbol right = list.FromEnd(0);
    if (left->IsNumber() && right->IsNumber()) {
        list.FromEnd(1) = MakeNumber(Operate(type, left->value, right->value, position), left->position);
        list.RemoveLast();
        return;
    }
    if (right->IsNumber()) {
        list.RemoveLast();
        list.Append(new UnaryOpArithRep(OneSourceCodeOf(type, true, position), right->value, position));
        return;
    }
    // The constant lies under the source, so both come off and the source goes back alone: 10-x
    // turns from 10, x into x followed by the operator holding 10.
    if (left->IsNumber()) {
        list.RemoveLast();
        list.RemoveLast();
        list.Append(right);
        list.Append(new UnaryOpArithRep(OneSourceCodeOf(type, false, position), left->value, position));
        return;
    }
    list.Append(this);
}

WindowUnaryOp::WindowUnaryOp(double windowBottom, double windowTop, int32_t at)
    : SymbolRep(kFunction), bottom(windowBottom), top(windowTop)
{
    position = at;
    classId = ClassIdOf(CalcEnumRow::WindowUnaryEnum);
}

void WindowUnaryOp::GetParamsText(Kel::String& text) const
{
    text = ParamNumberText(bottom);
    text += u'\t';
    text += ParamNumberText(top);
}

// ---- functions with numeric parameters

NumericParamsFuncRep::NumericParamsFuncRep(const NumericFunctionInfo& info, const char16_t* ownName)
    : FuncRep(ownName ? ownName : info.name, info.maxArgs, info.sourceCount), m_info(&info)
{
    classId = ClassIdOf(info.enumClass);
}

void NumericParamsFuncRep::ThrowUsage() const
{
    ThrowParamsUsage(name, sourceCount, maxArgs, static_cast<int32_t>(m_info->arguments.size()),
                     [this](int32_t i) { return Kel::String(m_info->arguments[static_cast<size_t>(i)].name); }, position);
}

// Moves the numeric arguments from the list into paramsText and leaves the sources at its end,
// where the caller's Apply expects them. Smooth(a,21) takes off 21, which lies within 3 to
// 2000001, stores it as the only field and then checks that a is a data source.
void NumericParamsFuncRep::TakeArguments(SymbolList& list, int32_t count)
{
    paramsText.Empty();
    // sourceCount doubles as the smallest count. The list is checked too, so that the loops below
    // do not reach past its start.
    if (count < 0 || count < sourceCount || count > maxArgs || list.Count() < sourceCount || list.Count() < count)
        ThrowUsage();
    for (int32_t i = count - 1; i >= sourceCount; --i) {
        const ArgumentInfo& argument = m_info->arguments[static_cast<size_t>(i)];
        const SymbolRep& last = *list.Last();
        if (!last.IsNumber())
            ThrowArith(FormatText(TextIds::kParamExpected, {name, argument.name, u"Number"}), position);
        // The negated test also turns away a NaN.
        if (!(last.value >= argument.minimum && last.value <= argument.maximum))
            ThrowArith(FormatText(TextIds::kParamOutOfRange, {name, argument.name, MessageNumberText(argument.maximum),
                                                               MessageNumberText(argument.minimum)}),
                       position);
        // Copy the value out before RemoveLast, as last refers to the node about to leave the
        // list.
        PutInFront(paramsText, ParamNumberText(last.value));
        list.RemoveLast();
    }
    for (int32_t i = 0; i < sourceCount; ++i) {
        if (!list.FromEnd(sourceCount - 1 - i)->IsDataSource())
            ThrowArith(FormatText(TextIds::kParamExpectedSource,
                                  {name, m_info->arguments[static_cast<size_t>(i)].name}),
                       position);
    }
}

void NumericParamsFuncRep::Apply(SymbolList& list, int32_t count)
{
    TakeArguments(list, count);
    list.Append(this);
}

// Chooses among three results. If a bound is itself a source, all three operands stay and this
// node follows; with fixed bounds a source gets a WindowUnaryOp, and a number is decided at once.
void WindowRep::Apply(SymbolList& list, int32_t count)
{
    TakeArguments(list, count);
    const Symbol top = list.FromEnd(0);
    const Symbol bottom = list.FromEnd(1);
    const Symbol x = list.FromEnd(2);
    if (!bottom->IsNumber() || !top->IsNumber()) {
        list.Append(this);
        return;
    }
    // Equal bounds are refused as well, since no value could lie between them. This is known only
    // when both are constants.
    if (top->value <= bottom->value)
        ThrowArith(ParserText(TextIds::kWindowOrder), position);
    list.RemoveLast();
    list.RemoveLast();
    if (x->IsNumber()) {
        // The bottom belongs to the window and the top does not: with bounds 1 and 5, the value 1
        // gives 1 and the value 5 gives 0.
        const bool inside = bottom->value <= x->value && x->value < top->value;
        list.Last() = MakeNumber(inside ? 1 : 0, x->position);
        return;
    }
    // A new node is needed because this one stands for the form with three operands; it takes over
    // the name and position.
    auto* windowed = new WindowUnaryOp(bottom->value, top->value, position);
    windowed->name = name;
    list.Append(windowed);
}

void StdUnaryFunc::GetParamsText(Kel::String& text) const { text = paramsText; }

// Computes a function of a constant at parse time. The codes are those of kStdFunctions in the
// symbol table; an unknown one throws. Arguments outside a function's domain, such as the root of
// -1, give a NaN and no error.
double StdUnaryFunc::Evaluate(int32_t functionCode, double x, int32_t at)
{
    // Pi divided by 180.
    constexpr double kRadiansPerDegree = 0.017453292519943295;
    switch (functionCode) {
    case 1:
        return std::sin(x);
    case 2:
        return std::cos(x);
    case 3:
        return std::tan(x);
    case 4:
        return std::asin(x);
    case 5:
        return std::acos(x);
    case 6:
        return std::atan(x);
    case 7:
        return std::log(x);
    case 8:
        return std::log10(x);
    case 9:
        return std::exp(x);
    case 10:
        // Zero counts as positive, so the result is 1 and not 0.
        return x < 0 ? -1 : 1;
    case 11:
        return std::sqrt(x);
    case 12:
        return std::fabs(x);
    case 13:
        return x * kRadiansPerDegree;
    case 14:
        return x / kRadiansPerDegree;
    case 15:
        // Halves go up, not away from zero: 2.5 gives 3 and -2.5 gives -2.
        return std::floor(x + 0.5);
    case 16:
        // Cuts toward zero, so -2.7 gives -2.
        return std::trunc(x);
    default:
        ThrowArith(Concat(u"StdUnaryFunc: ", ParserText(TextIds::kBadFunctionType)), at);
    }
}

void StdUnaryFunc::Apply(SymbolList& list, int32_t count)
{
    paramsText.Empty();
    if (count < sourceCount || count > maxArgs || list.Count() < sourceCount)
        ThrowUsage();
    SymbolRep& last = *list.Last();
    if (last.IsNumber()) {
        // The value and position are read through last before the assignment replaces the node it
        // refers to.
        list.Last() = MakeNumber(Evaluate(code, last.value, position), last.position);
        return;
    }
    if (!last.IsDataSource())
        ThrowArith(FormatText(TextIds::kStdFuncExpected, {name}), position);
    // For a source the function code is the only parameter; the source stays on the list just
    // before this node.
    paramsText = DecimalText(code);
    list.Append(this);
}

// ---- expression texts

Kel::String NormaliseExpressionText(const Kel::String& text)
{
    // Drops blanks and lower-cases ASCII letters, except between double quotes, where the text is
    // kept as it is: Ch 1 + "Big V" becomes ch1+"Big V". After a quote that is not closed, the
    // rest stays unchanged.
    bool quoted = false;
    std::u16string written;
    for (const char16_t ch : text.View()) {
        if (ch == u'"') {
            quoted = !quoted;
            written += ch;
        } else if (quoted) {
            written += ch;
        } else if (!IsClassicBlank(ch)) {
            written += AsciiLower(ch);
        }
    }
    return Kel::String(written);
}

void NormaliseExpressionText(Kel::WOStream& out, const Kel::String& text)
{
    // Normalised in full first, so the stream gets the text and its length in a single write.
    const Kel::String written = NormaliseExpressionText(text);
    out.WriteRaw(written.c_str(), written.Length());
}

} // namespace CalcParser
