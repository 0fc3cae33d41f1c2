#pragma once
// The framework of the enumerators whose output sample is computed from a window of L
// consecutive samples of their one source: the source buffered in blocks, the window kept in
// step with the output position, the outputs near the start and the end of the data (where
// the window is incomplete) computed through per-class hooks, and skipping.
//
// The window of output position p is input samples p - D .. p - D + L - 1 (D, the
// look-behind, is L/2 unless a class sets it). A class sets L through SetLength, fills the
// coefficients or overrides SteadyValue, and answers the two edge hooks.
#include <cstdint>

#include "base/containers/ArrayCtor.h"
#include "base/containers/AssignableArray.h"
#include "base/containers/SmartPtr.h"
#include "calc/framework/CalcEnumBase.h"

namespace CalcEnumFilter {

// The no-value sample (bit pattern 0x7F886000).
float NoValueSample();

// What a change of a source changes in the output of an enumerator that reads it through a
// window (the filters and the rate changes alike).
HRESULT MapWindowedSourceChange(int32_t sourceFlags, int32_t* changeFlags);

// Source, output position, segment, state and data flags of a windowed enumerator.
class FilterEnumBase : public CalcEnums::CalcEnumBase2 {
public:
    using CalcEnums::CalcEnumBase2::Clone;

    // 5 constructed or finished; 0 started; 1 history read; 2 start edge; 3 steady;
    // 4 the source has ended, end-edge outputs pending.
    enum State : int32_t {
        kStarted = 0,
        kHistoryRead = 1,
        kStartEdge = 2,
        kSteady = 3,
        kEnded = 4,
        kIdle = 5,
    };

    HRESULT GetParams(IAutoKelString** text) override;
    HRESULT Stop() override;
    HRESULT MapSourceChange(int32_t source, int32_t sourceFlags, int32_t* changeFlags) override;
    HRESULT InvalidateFrom(int32_t, int32_t, int32_t) override { return S_OK; }
    HRESULT GetOutputInfo(double* secsPerTick, IAutoKelString** units) override;
    HRESULT GetTraits(int32_t* traits) override;

    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT GetPosition(int32_t* position) override;
    HRESULT MayGrow(VARIANT_BOOL* complete) override;

    int32_t State() const { return m_state; }

protected:
    FilterEnumBase(ICalcEnumClass2* classObject, IKymarData2* recording) : CalcEnumBase2(classObject, recording) {}
    // The copy reads a clone of the source.
    FilterEnumBase(const FilterEnumBase& other);

    Kel::COMPtr<IEnumFloatEx> m_source;
    bool m_calcSource = false;
    int32_t m_position = 0;
    int32_t m_segment = 0;
    int32_t m_state = kIdle;
    int32_t m_dataFlags = 0;
};

// The sample buffer, the coefficients (copy-on-write), the length and the edge index.
class FIRFilterEnumBaseAutoCopy : public FilterEnumBase {
public:
    int32_t Length() const { return m_length; }
    int32_t LookBehind() const { return m_lookBehind; }
    const AssignableArrayInit<float>& Coefficients() const { return m_coefficients; }

protected:
    using FilterEnumBase::FilterEnumBase;
    FIRFilterEnumBaseAutoCopy(const FIRFilterEnumBaseAutoCopy&) = default;

    CArrayCtorInit<float> m_buffer;
    AssignableArrayInit<float> m_coefficients;
    HRESULT m_lastResult = S_OK;
    int32_t m_length = 0;
    // For the classes that count down samples without a value.
    int32_t m_countdown = 0;
    int32_t m_lookBehind = 0;
    int32_t m_k = 0;
};

// The window over the buffer and the framework's Next and Skip. Buffer places are indices.
class FIRFilterEnumBase : public FIRFilterEnumBaseAutoCopy {
public:
    // Buffers hold at least this many samples; skips move in blocks of it.
    static constexpr int32_t kMinBuffer = 128;

    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                  int32_t dataFlags) override;
    HRESULT Next(int32_t count, float* values, int32_t* fetched) override;
    HRESULT Skip(int32_t count, int32_t* skipped) override;

protected:
    FIRFilterEnumBase(ICalcEnumClass2* classObject, IKymarData2* recording);
    FIRFilterEnumBase(const FIRFilterEnumBase&) = default;

    // The hooks, in the order the classes meet them.
    virtual void Prime(int32_t first, int32_t last);
    virtual void FillStartEdge(float*& out, float* end);
    virtual void FillEndEdge(float*& out, float* end);
    virtual void SetLength(int32_t n);
    // Output at index k of the data range [first, last) (buffer places).
    virtual float StartEdgeValue(int32_t k, int32_t first, int32_t last);
    virtual float EndEdgeValue(int32_t k, int32_t first, int32_t last);
    // The output of the full window at S; the FIR sum unless a class computes otherwise.
    virtual float SteadyValue(const float* window);
    // Source samples the window moves on after each steady output.
    virtual int32_t SteadyStep() { return 1; }
    // Up to n steady outputs while the window stays inside the samples read (n of them fit
    // at one sample a step); the outputs written. Classes with a cheaper run than one call
    // per output override it.
    virtual int32_t SteadyRun(float* out, int32_t n);
    // The window is rebuilt from history (after Start, a backward or a long forward skip).
    virtual void Restart() {}
    // A call of Next goes on to steady outputs.
    virtual void EnteringSteady() {}
    // The framework's SetLength without the coefficients, for the classes that keep none.
    void SizeWindow(int32_t n);

    // The framework's own start edge and the moves it is made of, for classes that replace it.
    // Positions the source so that sampleIndex stands at the look-behind point of the window.
    void PlaceAtHistory(int64_t sampleIndex);
    void ReadAtWrite(int32_t count);
    bool Refill();
    int32_t BufferSize() const { return m_buffer.Count(); }
    const float* At(int32_t place) const { return m_buffer.begin() + place; }
    // Produces n outputs through Next and drops them, at most kMinBuffer a call; the last
    // call's result, moved the outputs produced.
    HRESULT DropThroughNext(int64_t n, int64_t* moved);
    // The window pointers for the current length.
    void ResetPointers();

    int32_t m_windowStart = 0;
    int32_t m_windowEnd = 0;
    int32_t m_write = 0;
    int32_t m_bufferEnd = 0;
    int32_t m_compactAt = 0;
    int32_t m_origin = 0;
};

} // namespace CalcEnumFilter
