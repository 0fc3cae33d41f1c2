/*
 * Turns an expression into a running graph of enumerators and answers for it as if it were one
 * enumerator. SetParams or SetSymbols comes first and fills the symbol list and, from it, the
 * child enumerators. Start then connects these to the sources and picks one output, which the pull
 * methods read. Stop drops the connections and the output but keeps the children, so Start can
 * follow again. When building or wiring fails, a constant no-value stream stands in for the graph,
 * while the failure code still goes to the caller.
 */
#include "calc/composite/CompositeCalcEnum.h"

#include <bit>
#include <utility>

#include "calc/enums/SplitterEnum.h"
#include "calc/framework/CalcEnumClass.h"
#include "calc/parser/CalcParser.h"
#include "calc/parser/ParserTexts.h"

namespace CalcEnums {

namespace {

constexpr UINT kFailedToCreateId = 2001;

const resource::StringResource kCompositeTexts[] = {
    {kFailedToCreateId, u"Failed to create Calculation Enumerator <%1>."},
};

void RegisterCompositeTexts()
{
    static const bool registered = [] {
        resource::AddStringTable(CalcParser::ParserTextModule(), LANG_NEUTRAL, kCompositeTexts);
        return true;
    }();
    (void)registered;
}

bool IsSourceReference(const CalcParser::SymbolRep& symbol)
{
    return symbol.type == CalcParser::kChannel || symbol.type == CalcParser::kSource;
}

// The value is defined by its bits, so they are copied as they are; a numeric conversion of the
// integer would give a different double.
double NoValue() { return std::bit_cast<double>(kCalcNoValueDoubleBits); }

CalcEnumClass2<CompositeCalcEnum> gCompositeClass(CalcEnumRow::CompositeCalcEnum);
CalcEnumClass<CompositeCalcEnum> gCompositeOlderClass(CalcEnumRow::CompositeCalcEnumOlder);

template <typename Face>
Kel::COMPtr<Face> FaceOf(IUnknown* object)
{
    return object ? Kel::Query<Face>(object) : Kel::COMPtr<Face>();
}

} // namespace

ICalcEnumClass2* CompositeCalcEnumClass() { return &gCompositeClass; }
ICalcEnumClass* CompositeCalcEnumOlderClass() { return &gCompositeOlderClass; }

// Puts the name in place of the first %1: for abs the text ends in "Enumerator <abs>." The table
// has to be registered before the string is looked up. A text without the mark comes back
// unchanged.
Kel::String FailedToCreateText(const Kel::String& name)
{
    RegisterCompositeTexts();
    std::u16string text(Kel::String(CalcParser::ParserTextModule(), kFailedToCreateId, false).View());
    if (const size_t at = text.find(u"%1"); at != std::u16string::npos)
        text.replace(at, 2, name.View());
    return Kel::String(std::u16string_view(text));
}

// ---- CalcEnumBaseCompat -----------------------------------------------------------------

CalcEnumBaseCompat::CalcEnumBaseCompat(ICalcEnumClass2* classObject, IKymarData2* recording)
    : CalcEnumBase2(classObject, recording)
{
}

// The base gets null for its class object here. GetClassId and GetClass fall back on the older one
// when ClassObject() is null, and this object holds a counted reference to it.
CalcEnumBaseCompat::CalcEnumBaseCompat(ICalcEnumClass* olderClass, IKymarData2* recording)
    : CalcEnumBase2(nullptr, recording), m_olderClass(olderClass)
{
    if (m_olderClass)
        m_olderClass->AddRef();
}

// The copied pointer needs a reference of its own, since each destructor releases one; otherwise
// the class object would be released once too often.
CalcEnumBaseCompat::CalcEnumBaseCompat(const CalcEnumBaseCompat& other)
    : CalcEnumBase2(other), ICalcEnumFloat(), m_olderClass(other.m_olderClass)
{
    if (m_olderClass)
        m_olderClass->AddRef();
}

CalcEnumBaseCompat::~CalcEnumBaseCompat()
{
    if (m_olderClass)
        m_olderClass->Release();
}

HRESULT CalcEnumBaseCompat::QueryInterface(REFIID riid, void** object)
{
    // The cast picks the ICalcEnumFloat part of the object, whose address can differ from that of
    // the other bases under multiple inheritance. A null output pointer falls through to the base.
    if (object && riid == ICalcEnumFloat::iid) {
        *object = static_cast<ICalcEnumFloat*>(this);
        AddRef();
        return S_OK;
    }
    return CalcEnumBase2::QueryInterface(riid, object);
}

HRESULT CalcEnumBaseCompat::GetClassId(TQuonId* id)
{
    if (!id)
        return E_POINTER;
    *id = 0;
    if (ClassObject())
        return ClassObject()->GetClassId(id);
    return m_olderClass ? m_olderClass->GetClassId(id) : E_FAIL;
}

HRESULT CalcEnumBaseCompat::GetClass(IUnknown** classObject)
{
    if (!classObject)
        return E_POINTER;
    if (ClassObject())
        return CalcEnumBase2::GetClass(classObject);
    *classObject = m_olderClass;
    if (m_olderClass)
        m_olderClass->AddRef();
    return m_olderClass ? S_OK : E_FAIL;
}

HRESULT CalcEnumBaseCompat::CloneValues(ICalcEnumFloat** copy) { return Clone(copy); }

HRESULT CalcEnumBaseCompat::Clone(ICalcEnumFloat** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    return Kel::GuardedCall([&] {
        *copy = static_cast<ICalcEnumFloat*>(MakeClone());
        return *copy ? S_OK : E_OUTOFMEMORY;
    });
}

// ---- CompositeCalcEnum: building ----------------------------------------------------------

CompositeCalcEnum::CompositeCalcEnum(ICalcEnumClass2* classObject, IKymarData2* recording)
    : CalcEnumBaseCompat(classObject, recording)
{
}

CompositeCalcEnum::CompositeCalcEnum(ICalcEnumClass* olderClass, IKymarData2* recording)
    : CalcEnumBaseCompat(olderClass, recording)
{
}

// The clone shares the symbols and the expression; its enumerators and outputs are clones.
CompositeCalcEnum::CompositeCalcEnum(const CompositeCalcEnum& other)
    : CalcEnumBaseCompat(other), IEnumEventEx(), IEnumEventObjectEx(), m_symbols(other.m_symbols),
      m_expression(other.m_expression)
{
    m_secsPerTick = other.m_secsPerTick;
    m_units = other.m_units;
    // A null child still takes its place in the copy: symbols find their enumerators by position,
    // so leaving one out would shift those after it.
    for (const auto& child : other.m_enums) {
        Kel::COMPtr<ICalcEnum> copy;
        if (child)
            child->Clone(copy.ClearForOutput());
        m_enums.push_back(copy);
    }
    // The float output is cloned by itself, not looked up among the new children. Nodes, their
    // units and the build errors are not carried over.
    if (other.m_floatOut)
        other.m_floatOut->Clone(m_floatOut.ClearForOutput());
    if (other.m_eventOut)
        other.m_eventOut->Clone(m_eventOut.ClearForOutput());
    if (other.m_eventObjectOut)
        m_eventObjectOut = other.m_eventObjectOut;
}

CompositeCalcEnum::~CompositeCalcEnum() = default;

CalcEnumBaseCompat* CompositeCalcEnum::MakeClone() const { return new CompositeCalcEnum(*this); }

HRESULT CompositeCalcEnum::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IEnumEventEx::iid)
        *object = static_cast<IEnumEventEx*>(this);
    else if (riid == IEnumEventObjectEx::iid)
        *object = static_cast<IEnumEventObjectEx*>(this);
    else
        return CalcEnumBaseCompat::QueryInterface(riid, object);
    AddRef();
    return S_OK;
}

// The text is kept before it is parsed, so GetParams returns it even if parsing fails. A failed
// build or an empty list is replaced by the no-value constant; an empty list alone still returns
// success.
HRESULT CompositeCalcEnum::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    return Kel::GuardedCall([&] {
        m_expression = Kel::String(text);
        if (changeFlags)
            *changeFlags = kCalcChangeAll;
        m_symbols.Clear();
        m_errors.clear();
        Kel::String error;
        CalcParser::SymbolList parsed;
        HRESULT hr = CalcParser::ParseText(m_expression, parsed, error);
        if (FAILED(hr))
            m_errors.push_back(error);
        m_symbols = parsed;
        if (SUCCEEDED(hr))
            hr = CreateEnums();
        if (FAILED(hr) || m_symbols.IsEmpty())
            UseNoValue();
        return hr;
    });
}

HRESULT CompositeCalcEnum::SetSymbols(const CalcParser::SymbolList& symbols)
{
    return Kel::GuardedCall([&] {
        m_errors.clear();
        m_symbols = symbols;
        const HRESULT hr = CreateEnums();
        if (FAILED(hr) || m_symbols.IsEmpty())
            UseNoValue();
        return hr;
    });
}

// Makes the children in list order and stops at the first failure, leaving its text in m_errors.
// Those made until then stay in m_enums; SetParams and SetSymbols clear them through UseNoValue.
HRESULT CompositeCalcEnum::CreateEnums()
{
    m_enums.clear();
    for (Kel::COMPtr<ICalcEnum>& child : m_enums)
        child.Reset();
    for (int32_t i = 0; i < m_symbols.Count(); ++i) {
        if (IsSourceReference(*m_symbols[i]))
            continue;
        // Slots count only the symbols that get a child: in source, number, operator the number
        // has slot 0 and the operator slot 1. Wire uses symbol.index as the position in m_enums.
        const int32_t slot = static_cast<int32_t>(m_enums.size());
        m_enums.emplace_back();
        // Clones of this composite share the symbol list, so the symbol is made private before
        // CreateEnum works on it.
        CalcParser::SymbolRep* symbol = m_symbols[i].MakePrivate();
        HRESULT hr = symbol->CreateEnum(slot, m_enums.back().ClearForOutput(), Recording());
        if (FAILED(hr) || !m_enums.back()) {
            m_errors.push_back(FailedToCreateText(symbol->name));
            return FAILED(hr) ? hr : E_FAIL;
        }
        Kel::String params;
        symbol->GetParamsText(params);
        int32_t changes = 0;
        m_enums.back()->SetParams(params.Interface(), &changes);
    }
    return S_OK;
}

// Reduces the list to one constant. The error texts and the expression are kept, so the reason for
// a failure can still be read afterwards.
void CompositeCalcEnum::UseNoValue()
{
    m_enums.clear();
    m_symbols.Clear();
    m_symbols.Append(CalcParser::MakeNumber(NoValue(), 0));
    // Without the constant's class there is nothing to stream: the outputs stay empty.
    (void)CreateEnums();
}

HRESULT CompositeCalcEnum::GetParams(IAutoKelString** text)
{
    if (!text)
        return E_POINTER;
    return ShareCalcText(m_expression, text);
}

HRESULT CompositeCalcEnum::Clone(ICalcEnum** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    return Kel::GuardedCall([&] {
        *copy = static_cast<ICalcEnum*>(new CompositeCalcEnum(*this));
        return S_OK;
    });
}

// ---- CompositeCalcEnum: wiring ------------------------------------------------------------

HRESULT CompositeCalcEnum::Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units,
                                 double secsPerTick, int32_t dataFlags)
{
    return Kel::GuardedCall([&] {
        // An earlier graph is dropped first. Wire appends to both node lists, so old entries would
        // shift the positions that source indexes refer to.
        ReleaseOutputs();
        m_nodes.clear();
        m_nodeUnits.clear();
        m_secsPerTick = secsPerTick;
        const HRESULT hr = Wire(segment, count, sources, units, secsPerTick, dataFlags);
        if (hr == S_OK && (m_floatOut || m_eventOut || m_eventObjectOut))
            return S_OK;
        // A constant started without sources becomes the float output if it can be made. The
        // failure code is still returned, but a caller that goes on to pull reads no-value numbers
        // instead of getting an error.
        ReleaseOutputs();
        Kel::COMPtr<ICalcEnum> constant;
        CalcParser::Symbol noValue = CalcParser::MakeNumber(NoValue(), 0);
        if (SUCCEEDED(noValue->CreateEnum(0, constant.ClearForOutput(), Recording())) && constant) {
            Kel::String params;
            noValue->GetParamsText(params);
            int32_t changes = 0;
            constant->SetParams(params.Interface(), &changes);
            constant->Start(segment, 0, nullptr, nullptr, secsPerTick, dataFlags);
            m_floatOut = FaceOf<IEnumFloatEx>(constant.get());
            m_nodes.emplace_back(constant.get());
        }
        return FAILED(hr) ? hr : E_FAIL;
    });
}

HRESULT CompositeCalcEnum::Wire(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units,
                                double secsPerTick, int32_t dataFlags)
{
    if (count < 0 || (count > 0 && !sources))
        return E_INVALIDARG;
    // The first count nodes mirror the sources, so a source index is also a node index. Missing
    // unit texts become empty strings, which keeps the two lists the same length.
    for (int32_t i = 0; i < count; ++i) {
        m_nodes.emplace_back(sources[i]);
        m_nodeUnits.push_back(units && units[i] ? Kel::String(units[i]) : Kel::String());
    }

    // Sources: a calculated source used several times reads through one splitter.
    for (int32_t i = 0; i < m_symbols.Count(); ++i) {
        CalcParser::SymbolRep& symbol = *m_symbols[i];
        if (!IsSourceReference(symbol))
            continue;
        const int32_t t = symbol.index;
        // Leaving the loop does not hide the bad index: the evaluation pass below returns E_FAIL
        // at this symbol at the latest.
        if (t < 0 || t >= count)
            break;
        int32_t node = t;
        if (symbol.useMark == CalcParser::kFirstOfSeveralUses) {
            IUnknown* source = m_nodes[static_cast<size_t>(t)].get();
            // Only plain sample enumerators are split. One that also answers for an event
            // interface, as a composite does, is not, and its repeated uses clone the source
            // itself.
            const bool sampleEnum = FaceOf<ICalcEnum>(source) && !FaceOf<IEnumEventEx>(source) &&
                                    !FaceOf<IEnumEventObjectEx>(source);
            if (sampleEnum) {
                Kel::COMPtr<SplitterEnum> splitter;
                splitter.Attach(new SplitterEnum(nullptr, Recording()));
                IUnknown* input[1] = {source};
                IAutoKelString* inputUnits[1] = {m_nodeUnits[static_cast<size_t>(t)].Interface()};
                const HRESULT hr = splitter->Start(segment, 1, input, inputUnits, secsPerTick, dataFlags);
                if (FAILED(hr))
                    return hr;
                // The splitter takes the source's place in the list, so the first use and the
                // later clones go through it. This needs the first use to stand before the repeats
                // in the symbol list.
                m_nodes[static_cast<size_t>(t)] = Kel::COMPtr<IUnknown>(static_cast<ICalcEnum*>(splitter.get()));
            }
        } else if (symbol.useMark == CalcParser::kRepeatedUse) {
            // Each repeat reads from a clone, so that one use does not advance another, and the
            // clone gets a new node at the end. With two sources and source 0 used twice, the
            // first use reads node 0 and the repeat node 2.
            IUnknown* source = m_nodes[static_cast<size_t>(t)].get();
            Kel::COMPtr<IUnknown> copy;
            if (auto floatFace = FaceOf<IEnumFloatEx>(source)) {
                Kel::COMPtr<IEnumFloatEx> made;
                floatFace->Clone(made.ClearForOutput());
                copy = Kel::COMPtr<IUnknown>(made.get());
            } else if (auto calc = FaceOf<ICalcEnum>(source)) {
                Kel::COMPtr<ICalcEnum> made;
                calc->Clone(made.ClearForOutput());
                copy = Kel::COMPtr<IUnknown>(made.get());
            } else if (auto events = FaceOf<IEnumEventEx>(source)) {
                Kel::COMPtr<IEnumEventEx> made;
                events->Clone(made.ClearForOutput());
                copy = Kel::COMPtr<IUnknown>(made.get());
            }
            if (!copy)
                return E_FAIL;
            node = static_cast<int32_t>(m_nodes.size());
            m_nodes.push_back(copy);
            m_nodeUnits.push_back(m_nodeUnits[static_cast<size_t>(t)]);
        }
        m_symbols[i].MakePrivate()->graphIndex = node;
    }

    // Evaluation in postfix order: each enumerator gets its arguments' outputs as sources.
    std::vector<EnumParam> stack;
    for (int32_t i = 0; i < m_symbols.Count(); ++i) {
        CalcParser::SymbolRep& symbol = *m_symbols[i];
        const int32_t k = symbol.GetSourceCount();
        // A symbol that asks for more arguments than the stack holds ends the wiring here; the
        // subtraction that finds the first argument would otherwise wrap around.
        if (k < 0 || static_cast<size_t>(k) > stack.size())
            return E_FAIL;
        if (IsSourceReference(symbol)) {
            if (symbol.index < 0 || symbol.index >= count)
                return E_FAIL;
            const auto node = static_cast<size_t>(symbol.graphIndex);
            if (node >= m_nodes.size())
                return E_FAIL;
            stack.push_back({secsPerTick, m_nodes[node].get(), m_nodeUnits[node]});
            continue;
        }
        if (symbol.index < 0 || symbol.index >= EnumCount())
            return E_FAIL;
        ICalcEnum* child = m_enums[static_cast<size_t>(symbol.index)].get();
        std::vector<IUnknown*> inputs(static_cast<size_t>(k));
        std::vector<IAutoKelString*> inputUnits(static_cast<size_t>(k));
        // The arguments are the top k entries, deepest first: with three entries and k = 2, first
        // is 1 and the inputs are entries 1 and 2. The result then replaces them, leaving two
        // entries.
        const size_t first = stack.size() - static_cast<size_t>(k);
        for (int32_t a = 0; a < k; ++a) {
            inputs[static_cast<size_t>(a)] = stack[first + static_cast<size_t>(a)].enumerator;
            inputUnits[static_cast<size_t>(a)] = stack[first + static_cast<size_t>(a)].units.Interface();
        }
        // The first argument sets the tick length; a symbol without arguments, such as a constant,
        // takes the one given to Start.
        const double tick = k > 0 ? stack[first].secsPerTick : secsPerTick;
        const HRESULT hr =
            child->Start(segment, k, inputs.data(), inputUnits.data(), tick, dataFlags);
        // The entries may go only after the child's Start, because the unit pointers passed to it
        // are borrowed from them.
        stack.resize(first);
        if (FAILED(hr))
            return hr;
        EnumParam out;
        Kel::COMPtr<IAutoKelString> outUnits;
        child->GetOutputInfo(&out.secsPerTick, outUnits.ClearForOutput());
        out.units = Kel::String(outUnits.get());
        // Stack entries hold bare pointers; m_enums and m_nodes keep the objects alive.
        out.enumerator = child;
        stack.push_back(std::move(out));
    }
    // A complete expression leaves one entry. An empty list leaves none, and an operand that
    // nothing consumed leaves more.
    if (stack.size() != 1)
        return E_FAIL;
    IUnknown* top = stack.front().enumerator;
    // The first face found wins, so an enumerator that answers for both samples and events is read
    // as samples, and only one output is set.
    if ((m_floatOut = FaceOf<IEnumFloatEx>(top)))
        return S_OK;
    if ((m_eventOut = FaceOf<IEnumEventEx>(top)))
        return S_OK;
    if ((m_eventObjectOut = FaceOf<IEnumEventObjectEx>(top)))
        return S_OK;
    return E_FAIL;
}

void CompositeCalcEnum::ReleaseOutputs()
{
    m_floatOut.Reset();
    m_eventOut.Reset();
    m_eventObjectOut.Reset();
}

// Each child is stopped even after a failure, and the first failure is returned: S_OK, E_FAIL and
// E_POINTER in turn give E_FAIL.
HRESULT CompositeCalcEnum::Stop()
{
    m_nodes.clear();
    m_nodeUnits.clear();
    HRESULT first = S_OK;
    for (const auto& child : m_enums) {
        const HRESULT hr = child ? child->Stop() : S_OK;
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    ReleaseOutputs();
    return first;
}

HRESULT CompositeCalcEnum::InvalidateFrom(int32_t changeFlags, int32_t segment, int32_t reserved)
{
    for (const auto& child : m_enums)
        if (child)
            child->InvalidateFrom(changeFlags, segment, reserved);
    return S_OK;
}

// In postfix order the root comes last, so the last child knows the result's tick and units. An
// expression that is just a source has no child and reports the tick given to Start, null units
// and S_FALSE.
HRESULT CompositeCalcEnum::GetOutputInfo(double* secsPerTick, IAutoKelString** units)
{
    if (m_enums.empty() || !m_enums.back()) {
        if (secsPerTick)
            *secsPerTick = m_secsPerTick;
        if (units)
            *units = nullptr;
        return S_FALSE;
    }
    return m_enums.back()->GetOutputInfo(secsPerTick, units);
}

// Joins the children's flags with OR: 1 and 4 give 5. A child whose call fails adds nothing, and
// the sources are not asked.
HRESULT CompositeCalcEnum::GetTraits(int32_t* traits)
{
    if (!traits)
        return E_POINTER;
    int32_t all = 0;
    for (const auto& child : m_enums) {
        int32_t one = 0;
        if (child && SUCCEEDED(child->GetTraits(&one)))
            all |= one;
    }
    *traits = all;
    return S_OK;
}

// ---- the faces: forwarded to the output ---------------------------------------------------

HRESULT CompositeCalcEnum::Next(int32_t count, float* values, int32_t* fetched)
{
    if (m_floatOut)
        return m_floatOut->Next(count, values, fetched);
    if (fetched)
        *fetched = 0;
    return E_FAIL;
}

HRESULT CompositeCalcEnum::Skip(int32_t count, int32_t* skipped)
{
    if (m_floatOut)
        return m_floatOut->Skip(count, skipped);
    if (m_eventOut)
        return m_eventOut->SkipEvents(count, skipped);
    if (skipped)
        *skipped = 0;
    return E_FAIL;
}

// For an event output, resetting means SeekEvents with four zeros. An event object output has no
// such step and gives E_FAIL.
HRESULT CompositeCalcEnum::Reset()
{
    if (m_floatOut)
        return m_floatOut->Reset();
    if (m_eventOut)
        return m_eventOut->SeekEvents(0, 0, 0, 0);
    return E_FAIL;
}

HRESULT CompositeCalcEnum::Clone(IEnumFloatEx** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    return Kel::GuardedCall([&] {
        *copy = static_cast<IEnumFloatEx*>(new CompositeCalcEnum(*this));
        return S_OK;
    });
}

HRESULT CompositeCalcEnum::GetPosition(int32_t* position)
{
    if (m_floatOut)
        return m_floatOut->GetPosition(position);
    if (m_eventOut)
        return m_eventOut->GetEventPosition(position);
    if (position)
        *position = 0;
    return E_FAIL;
}

HRESULT CompositeCalcEnum::GetRemaining(int32_t* count)
{
    if (m_floatOut)
        return m_floatOut->GetRemaining(count);
    if (count)
        *count = 0;
    return E_NOTIMPL;
}

HRESULT CompositeCalcEnum::MayGrow(VARIANT_BOOL* answer)
{
    if (m_floatOut)
        return m_floatOut->MayGrow(answer);
    if (m_eventOut)
        return m_eventOut->IsComplete(answer);
    if (answer)
        *answer = VARIANT_TRUE;
    return E_FAIL;
}

HRESULT CompositeCalcEnum::NextEvents(int32_t bufferBytes, int32_t endTick, CalcEvent* events, int32_t* count,
                                      int32_t* position)
{
    if (m_eventOut)
        return m_eventOut->NextEvents(bufferBytes, endTick, events, count, position);
    if (count)
        *count = 0;
    return E_FAIL;
}

HRESULT CompositeCalcEnum::SeekEvents(int32_t a, int32_t b, int32_t c, int32_t d)
{
    return m_eventOut ? m_eventOut->SeekEvents(a, b, c, d) : E_FAIL;
}

HRESULT CompositeCalcEnum::GetEventPosition(int32_t* tick)
{
    if (m_eventOut)
        return m_eventOut->GetEventPosition(tick);
    if (tick)
        *tick = 0;
    return E_FAIL;
}

// Skip goes on from samples to events, but nothing leads the other way: with a float output this
// skips nothing and returns E_NOTIMPL.
HRESULT CompositeCalcEnum::SkipEvents(int32_t count, int32_t* skipped)
{
    if (m_eventOut)
        return m_eventOut->SkipEvents(count, skipped);
    if (skipped)
        *skipped = 0;
    return E_NOTIMPL;
}

HRESULT CompositeCalcEnum::Clone(IEnumEventEx** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    return Kel::GuardedCall([&] {
        *copy = static_cast<IEnumEventEx*>(new CompositeCalcEnum(*this));
        return S_OK;
    });
}

HRESULT CompositeCalcEnum::IsComplete(VARIANT_BOOL* complete)
{
    if (m_eventOut)
        return m_eventOut->IsComplete(complete);
    if (complete)
        *complete = VARIANT_TRUE;
    return E_FAIL;
}

// Answers even before Start: without an event output it gives the size of a CalcEvent.
HRESULT CompositeCalcEnum::GetEventSize(int32_t* bytes)
{
    if (m_eventOut)
        return m_eventOut->GetEventSize(bytes);
    if (!bytes)
        return E_POINTER;
    *bytes = static_cast<int32_t>(sizeof(CalcEvent));
    return S_OK;
}

HRESULT CompositeCalcEnum::Reserved10(int32_t* value)
{
    if (m_eventOut)
        return m_eventOut->Reserved10(value);
    if (value)
        *value = 0;
    return S_OK;
}

HRESULT CompositeCalcEnum::Reserved11(int32_t* value)
{
    if (m_eventOut)
        return m_eventOut->Reserved11(value);
    if (value)
        *value = 0;
    return S_OK;
}

// Serves only when Wire found neither a float nor an event output, as it tries the event object
// face last.
HRESULT CompositeCalcEnum::Next(int32_t count, int32_t endTick, CalcEventObject* events, int32_t* fetched,
                                int32_t* position)
{
    if (m_eventObjectOut)
        return m_eventObjectOut->Next(count, endTick, events, fetched, position);
    if (fetched)
        *fetched = 0;
    return E_FAIL;
}

} // namespace CalcEnums
