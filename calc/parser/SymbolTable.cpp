/*
 * Builds and searches the map from lower-case names to the nodes the parser uses for them. The
 * built-in names go in first, then the functions and aliases that registered class objects
 * describe; a name already present is kept. BuildSymbolTable has to run before FindSymbol can find
 * anything, and ClearSymbolTable empties the map so that a later build starts afresh. Several
 * names may lead to one shared node, so a node from here must be made private before it is changed
 * for a single expression.
 */
#include "calc/parser/SymbolTable.h"

#include <string>
#include <unordered_map>

#include "calc/parser/internal/Messages.h"
#include "framework/client/QuonAccess.h"

namespace CalcParser {

namespace {

constexpr double kPi = 3.141592653589793;

// The zero limits are placeholders: arguments counted as sources are not range-checked.
constexpr ArgumentInfo kSourceArgument{u"Source", 0, 0};

// The first entries describe the sources, the rest the numbers, in call order. Each holds a name
// for messages, then the smallest and the largest value allowed, both included.
constexpr ArgumentInfo kDiffArguments[] = {
    kSourceArgument, {u"Width", 3, 999}, {u"Order", 0, 2}, {u"Fit order", 1, 5}};
constexpr ArgumentInfo kSmoothArguments[] = {kSourceArgument, {u"Width", 3, 2000001}};
constexpr ArgumentInfo kShiftArguments[] = {kSourceArgument, {u"Delay (secs)", -10000, 10000}};
constexpr ArgumentInfo kSeedArguments[] = {{u"Seed", 0, 2147483647}};
constexpr ArgumentInfo kDecimateArguments[] = {kSourceArgument, {u"InSamplesPerOutSample", 0, 1000000}};
constexpr ArgumentInfo kInterpArguments[] = {kSourceArgument, {u"OutSamplesPerInSample", 0, 1000000}};
constexpr ArgumentInfo kResampleArguments[] = {kSourceArgument,   {u"DecimateBy", 1, 100}, {u"InterpBy", 1, 100},
                                               {u"fc/fnyq", 0, 1}, {u"N", 3, 2500},        {u"fcsub/fnyq", 0, 1}};
// Window counts all three arguments as sources, so the limits given here are not consulted.
// WindowRep compares the two bounds itself.
constexpr ArgumentInfo kWindowArguments[] = {kSourceArgument, {u"WindowBottom", 0, 0}, {u"WindowTop", 0, 0}};
constexpr ArgumentInfo kEnergyArguments[] = {
    kSourceArgument, {u"Low", 0, 1000}, {u"High", 0, 1000}, {u"Width", 0, 1000}};
constexpr ArgumentInfo kStdFunctionArguments[] = {kSourceArgument};

// After the name come the largest argument count and the source count, which is also the smallest
// count accepted. Diff with 4 and 1 takes its source and up to three numbers.
constexpr NumericFunctionInfo kDiff{u"Diff", 4, 1, kDiffArguments, CalcEnumRow::DifferentialEnum};
constexpr NumericFunctionInfo kSmooth{u"Smooth", 2, 1, kSmoothArguments, CalcEnumRow::CombFilter2};
constexpr NumericFunctionInfo kShift{u"Shift", 2, 1, kShiftArguments, CalcEnumRow::ShiftBase};
constexpr NumericFunctionInfo kRandom{u"Random", 1, 0, kSeedArguments, CalcEnumRow::Random};
constexpr NumericFunctionInfo kGaussian{u"Gaussian", 1, 0, kSeedArguments, CalcEnumRow::GaussianNoise};
constexpr NumericFunctionInfo kSampleTime{u"SampleTime", 0, 0, {}, CalcEnumRow::SampleTimeEnum};
constexpr NumericFunctionInfo kDecimate{u"Decimate", 2, 1, kDecimateArguments, CalcEnumRow::BoxCarDecimator};
constexpr NumericFunctionInfo kInterp{u"Interp", 2, 1, kInterpArguments, CalcEnumRow::StepInterpolator};
constexpr NumericFunctionInfo kResample{u"Resample", 6, 1, kResampleArguments, CalcEnumRow::Resampler};
constexpr NumericFunctionInfo kWindow{u"Window", 3, 3, kWindowArguments, CalcEnumRow::WindowEnum};
constexpr NumericFunctionInfo kEnergy{u"Energy", 4, 1, kEnergyArguments, CalcEnumRow::EnergyEnum};
constexpr NumericFunctionInfo kStdFunction{u"StdUnaryFunc", 1, 1, kStdFunctionArguments,
                                           CalcEnumRow::StdUnaryFuncEnum};

struct StdFunctionEntry {
    const char16_t* key;
    int32_t code;
};
// The codes must match the cases of StdUnaryFunc::Evaluate and are also written out as the
// function's parameter text. Both log and ln carry 7, the natural logarithm; the one to base 10 is
// log10 with 8.
constexpr StdFunctionEntry kStdFunctions[] = {
    {u"sin", 1},   {u"cos", 2},   {u"tan", 3},      {u"asin", 4},     {u"acos", 5},  {u"atan", 6},
    {u"log", 7},   {u"ln", 7},    {u"log10", 8},    {u"exp", 9},      {u"sign", 10}, {u"sqrt", 11},
    {u"abs", 12},  {u"degtorad", 13}, {u"radtodeg", 14}, {u"round", 15}, {u"int", 16},
};

using Table = std::unordered_map<std::u16string, Symbol>;

// Never destroyed: nodes may outlive the statics they would otherwise be torn down after.
Table& TheTable()
{
    static Table* const table = new Table();
    return *table;
}

// Lower-cases the key, because FindSymbol compares exactly. emplace leaves an existing entry
// alone, so a registered function called Smooth cannot displace the built-in one.
void Enter(std::u16string_view key, const Symbol& node)
{
    if (key.empty())
        return;
    TheTable().emplace(AsciiLower(key), node);
}

void Enter(std::u16string_view key, SymbolRep* node) { Enter(key, Symbol(node)); }

// All the keys lead to the very same node, held by one Symbol during the loop, so that a change
// made through one name would show under the others.
void EnterShared(std::initializer_list<std::u16string_view> keys, SymbolRep* node)
{
    const Symbol shared(node);
    for (const auto key : keys)
        Enter(key, shared);
}

// The numbers passed to the integrals and filters are indexes into the word and name arrays of
// their classes: IntegratePos with 2 writes "pos", and Bandpass with 4 is the first filter with
// two cut-offs.
void EnterBuiltIns()
{
    EnterShared({u"ch", u"channel"}, new ChannelRep(kChannel, u"Ch", kRequestChannelData));
    Enter(u"rch", new ChannelRep(kChannel, u"RCh", kRequestRecordedData));
    Enter(u"$src", new ChannelRep(kSource, u"$src", kRequestCalcSource));
    Enter(u"mod", new BinaryOpArithRep(kMod, Kel::String(u"Mod")));
    Enter(u"threshold", new BinaryOpArithRep(kThreshold, Kel::String(u"Threshold")));
    Enter(u"window", new WindowRep(kWindow));
    for (const StdFunctionEntry& entry : kStdFunctions)
        Enter(entry.key, new StdUnaryFunc(kStdFunction, entry.key, entry.code));
    // An ordinary number node that also has a name, so pi takes part in constant folding like a
    // typed number.
    Symbol pi = MakeNumber(kPi, 0);
    pi->name = u"pi";
    Enter(u"pi", pi);
    EnterShared({u"sampletime", u"t"}, new NumericParamsFuncRep(kSampleTime));
    Enter(u"random", new NumericParamsFuncRep(kRandom));
    Enter(u"gaussian", new NumericParamsFuncRep(kGaussian));
    Enter(u"smooth", new NumericParamsFuncRep(kSmooth));
    Enter(u"shift", new NumericParamsFuncRep(kShift));
    EnterShared({u"diff", u"differentiate"}, new NumericParamsFuncRep(kDiff));
    Enter(u"integrate", new IntegrateBase(u"Integrate", 0));
    Enter(u"integrateabs", new IntegrateBase(u"IntegrateAbs", 1));
    Enter(u"integratepos", new IntegrateBase(u"IntegratePos", 2));
    Enter(u"integrateneg", new IntegrateBase(u"IntegrateNeg", 3));
    EnterShared({u"lpf", u"lowpass"}, new FilterBase(u"Lowpass", 0));
    EnterShared({u"hpf", u"highpass"}, new FilterBase(u"Highpass", 1));
    Enter(u"notch", new FilterBase(u"Notch", 2));
    EnterShared({u"nbpf", u"narrowbandpass"}, new FilterBase(u"NarrowBandpass", 3));
    EnterShared({u"bpf", u"bandpass"}, new FilterBase(u"Bandpass", 4));
    EnterShared({u"bsf", u"bandstop"}, new FilterBase(u"Bandstop", 5));
    Enter(u"decimate", new NumericParamsFuncRep(kDecimate));
    Enter(u"interp", new NumericParamsFuncRep(kInterp));
    Enter(u"resample", new NumericParamsFuncRep(kResample));
    Enter(u"energy", new NumericParamsFuncRep(kEnergy));
}

// Enters the function under its own name and then under its aliases. One that cannot be described
// is left out whole; if only the alias count fails, its own name remains usable.
void EnterRegisteredFunction(ICalcNumericParamsFuncClass* function)
{
    // Variant -1 marks a call by the function's own name, as against the alias indexes, which
    // start at 0.
    auto* described = new NumericParamsFuncClassSymbolRep(function, -1);
    // The Symbol takes hold of the new node before the first return, so the node has an owner on
    // every way out.
    const Symbol node(described);
    if (!described->Described())
        return;
    Enter(node->name.View(), node);
    int32_t aliases = 0;
    if (FAILED(function->GetCallNameCount(&aliases)))
        return;
    for (int32_t i = 0; i < aliases; ++i) {
        Kel::String alias;
        if (FAILED(function->GetCallName(i, alias.OutArg())))
            continue;
        // Aliases that select no mode can share the node. Otherwise each needs its own copy,
        // because Apply writes the variant into the parameter text: the third alias yields 2.
        if (!(described->flags & kCallNameSelectsMode)) {
            Enter(alias.View(), node);
            continue;
        }
        // The cast relies on Clone giving back a node of this same class.
        auto* variant = static_cast<NumericParamsFuncClassSymbolRep*>(described->Clone());
        variant->variant = i;
        Enter(alias.View(), variant);
    }
}

// Walks the class objects of the calculation category one by one. Without a factory or an
// enumerator the table simply keeps its built-in names.
void EnterRegisteredFunctions()
{
    IObjectFactory* factory = GetObjectFactory();
    Kel::COMPtr<IEnumClassObjects> found;
    if (!factory || FAILED(factory->EnumCategory(&kCalcEnumClassCategory, found.ClearForOutput())) || !found)
        return;
    for (;;) {
        IQuonClassObject* next = nullptr;
        ULONG fetched = 0;
        if (found->Next(1, &next, &fetched) != S_OK || fetched != 1 || !next)
            break;
        Kel::COMPtr<IQuonClassObject> classObject;
        // Attach takes over the reference that Next handed out, without adding another.
        classObject.Attach(next);
        Kel::COMPtr<ICalcNumericParamsFuncClass> function;
        // A class object that does not offer this interface is passed over, and the walk goes on.
        if (SUCCEEDED(classObject->QueryInterface(ICalcNumericParamsFuncClass::iid, function.ClearForOutputVoid())) &&
            function)
            EnterRegisteredFunction(function.get());
    }
}

} // namespace

void BuildSymbolTable()
{
    // A filled table is left as it is, so class objects registered later are seen only after a
    // ClearSymbolTable.
    if (!TheTable().empty())
        return;
    EnterBuiltIns();
    EnterRegisteredFunctions();
}

void ClearSymbolTable() { TheTable().clear(); }

bool IsSymbolTableEmpty() { return TheTable().empty(); }

// The caller must lower-case the name first: "Sin" finds nothing, "sin" does. The pointer carries
// no reference of its own, so a caller that keeps the node past a ClearSymbolTable has to hold it
// in a Symbol.
SymbolRep* FindSymbol(std::u16string_view lowerName)
{
    const Table& table = TheTable();
    const auto found = table.find(std::u16string(lowerName));
    return found == table.end() ? nullptr : found->second.get();
}

} // namespace CalcParser
