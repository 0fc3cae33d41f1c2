#pragma once
// The enumerator of an expression: its parameter text is parsed into the postfix symbol
// list, each symbol that is not a source gets its own enumerator, and Start wires them into
// a graph over the record's sources with an evaluation stack. Every face forwards to the
// output of the graph's last enumerator.
#include <cstdint>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "calc/framework/CalcEnumBase.h"
#include "calc/parser/Symbols.h"

namespace CalcEnums {

// A sample enumerator that also speaks the older one-interface protocol.
class CalcEnumBaseCompat : public CalcEnumBase2, public ICalcEnumFloat {
public:
    using CalcEnumBase2::Clone;
    using ICalcEnumFloat::Clone;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return CalcEnumBase2::AddRef(); }
    ULONG Release() override { return CalcEnumBase2::Release(); }

    HRESULT GetClassId(TQuonId* id) override;
    HRESULT GetClass(IUnknown** classObject) override;
    HRESULT MapSourceChange(int32_t source, int32_t sourceFlags, int32_t* changeFlags) override
    {
        return CalcEnumBase2::MapSourceChange(source, sourceFlags, changeFlags);
    }
    HRESULT CloneValues(ICalcEnumFloat** copy) override;
    HRESULT Clone(ICalcEnumFloat** copy) override;

    ICalcEnumClass* OlderClass() const { return m_olderClass; }

protected:
    CalcEnumBaseCompat(ICalcEnumClass2* classObject, IKymarData2* recording);
    CalcEnumBaseCompat(ICalcEnumClass* olderClass, IKymarData2* recording);
    CalcEnumBaseCompat(const CalcEnumBaseCompat& other);
    ~CalcEnumBaseCompat() override;

    // A new enumerator like this one, with one reference.
    virtual CalcEnumBaseCompat* MakeClone() const = 0;

private:
    ICalcEnumClass* m_olderClass = nullptr;
};

class CompositeCalcEnum : public CalcEnumBaseCompat, public IEnumEventEx, public IEnumEventObjectEx {
public:
    // An entry of the evaluation stack.
    struct EnumParam {
        double secsPerTick = 0;
        IUnknown* enumerator = nullptr;
        Kel::String units;
    };

    using CalcEnumBaseCompat::Clone;

    CompositeCalcEnum(ICalcEnumClass2* classObject, IKymarData2* recording);
    CompositeCalcEnum(ICalcEnumClass* olderClass, IKymarData2* recording);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return CalcEnumBaseCompat::AddRef(); }
    ULONG Release() override { return CalcEnumBaseCompat::Release(); }

    // ICalcEnum
    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT GetParams(IAutoKelString** text) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                  int32_t dataFlags) override;
    HRESULT Stop() override;
    HRESULT InvalidateFrom(int32_t changeFlags, int32_t segment, int32_t reserved) override;
    HRESULT GetOutputInfo(double* secsPerTick, IAutoKelString** units) override;
    HRESULT GetTraits(int32_t* traits) override;

    // IEnumFloatEx
    HRESULT Next(int32_t count, float* values, int32_t* fetched) override;
    HRESULT Skip(int32_t count, int32_t* skipped) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumFloatEx** copy) override;
    HRESULT GetPosition(int32_t* position) override;
    HRESULT GetRemaining(int32_t* count) override;
    HRESULT MayGrow(VARIANT_BOOL* answer) override;

    // IEnumEventEx
    HRESULT NextEvents(int32_t bufferBytes, int32_t endTick, CalcEvent* events, int32_t* count,
                       int32_t* position) override;
    HRESULT SeekEvents(int32_t a, int32_t b, int32_t c, int32_t d) override;
    HRESULT GetEventPosition(int32_t* tick) override;
    HRESULT SkipEvents(int32_t count, int32_t* skipped) override;
    HRESULT Clone(IEnumEventEx** copy) override;
    HRESULT IsComplete(VARIANT_BOOL* complete) override;
    HRESULT GetEventSize(int32_t* bytes) override;
    HRESULT Reserved10(int32_t* value) override;
    HRESULT Reserved11(int32_t* value) override;

    // IEnumEventObjectEx
    HRESULT Next(int32_t count, int32_t endTick, CalcEventObject* events, int32_t* fetched,
                 int32_t* position) override;

    // What the graph is made of, for the tests.
    const CalcParser::SymbolList& Symbols() const { return m_symbols; }
    int32_t EnumCount() const { return static_cast<int32_t>(m_enums.size()); }
    ICalcEnum* EnumAt(int32_t index) const { return m_enums.at(static_cast<size_t>(index)).get(); }
    int32_t NodeCount() const { return static_cast<int32_t>(m_nodes.size()); }
    IUnknown* NodeAt(int32_t index) const { return m_nodes.at(static_cast<size_t>(index)).get(); }
    // The texts of the last build's failures.
    const std::vector<Kel::String>& BuildErrors() const { return m_errors; }
    // Replaces the symbols by a list made elsewhere and builds their enumerators.
    HRESULT SetSymbols(const CalcParser::SymbolList& symbols);

protected:
    CompositeCalcEnum(const CompositeCalcEnum& other);
    ~CompositeCalcEnum() override;
    CalcEnumBaseCompat* MakeClone() const override;

private:
    HRESULT CreateEnums();
    void UseNoValue();
    HRESULT Wire(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                 int32_t dataFlags);
    void ReleaseOutputs();

    Kel::COMPtr<IEnumFloatEx> m_floatOut;
    Kel::COMPtr<IEnumEventEx> m_eventOut;
    Kel::COMPtr<IEnumEventObjectEx> m_eventObjectOut;
    std::vector<Kel::COMPtr<IUnknown>> m_nodes;
    std::vector<Kel::String> m_nodeUnits;
    std::vector<Kel::COMPtr<ICalcEnum>> m_enums;
    CalcParser::SymbolList m_symbols;
    Kel::String m_expression;
    std::vector<Kel::String> m_errors;
};

// The composite's class objects (the current one and the older protocol's).
ICalcEnumClass2* CompositeCalcEnumClass();
ICalcEnumClass* CompositeCalcEnumOlderClass();

// The text of string 2001, with the symbol's name.
Kel::String FailedToCreateText(const Kel::String& name);

} // namespace CalcEnums
