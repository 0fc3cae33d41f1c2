#pragma once
// The bases of the enumerators whose output sample n depends only on sample n of their
// sources: without sources, with one source transformed in place, and with several sources
// kept in step by a synchronisation array.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "app/data/interfaces/ITraceEnums.h"
#include "base/containers/SmartPtr.h"
#include "calc/framework/CalcEnumBase.h"

namespace CalcEnums {

// The answer of slot 9 of a source in the calculation's sense (VARIANT_TRUE when the output
// is final; VARIANT_FALSE with S_FALSE while it may grow). A calculation enumerator already
// answers so; the recording's value enumerators answer -1 with S_OK while they may grow.
HRESULT SourceCompletion(IEnumFloatEx* source, bool calcSense, VARIANT_BOOL* complete);
// Whether a source answers slot 9 in the calculation's sense.
bool IsCalcSource(IUnknown* source);

// The parameter text read in the classic locale: the first integer, or fallback.
int32_t ReadCalcInt(const Kel::String& text, int32_t fallback);

// Sources of one record kept in step: each buffered N samples at a time, the samples
// present in every buffer (the common count) delivered together.
template <typename T, typename Source, int N>
class SyncBufferArray {
public:
    struct Buffer {
        Kel::COMPtr<Source> source;
        // The source's face as a live data queue, when it is one.
        Kel::COMPtr<IBlockDataQueue> queue;
        bool calcSense = false;
        int32_t held = 0;
        HRESULT result = S_OK;
        T values[N];
    };

    void AddSource(Source* source)
    {
        int32_t position = 0;
        source->GetPosition(&position);
        if (m_buffers.empty()) {
            m_base = position;
            m_aligned = true;
        } else if (position != m_base) {
            m_aligned = false;
        }
        Buffer& buffer = m_buffers.emplace_back();
        buffer.source = source;
        buffer.queue = Kel::Query<IBlockDataQueue>(source);
        buffer.calcSense = IsCalcSource(source);
        m_restart = true;
    }

    // Inside the common count only the read index moves; beyond it every source is moved
    // to the target and the buffers restart there.
    HRESULT Skip(int32_t count, int32_t* skipped)
    {
        if (skipped)
            *skipped = count;
        const int64_t index = int64_t{m_readIndex} + count;
        if (index >= 0 && index < m_common) {
            m_readIndex = static_cast<int32_t>(index);
            return S_OK;
        }
        const int64_t from = Position();
        const int64_t target = std::clamp<int64_t>(from + count, 0, INT32_MAX);
        int64_t lowest = target;
        HRESULT limiting = S_OK;
        bool aligned = !m_buffers.empty();
        bool first = true;
        for (Buffer& buffer : m_buffers) {
            int32_t position = 0;
            buffer.source->GetPosition(&position);
            int64_t reached = position;
            HRESULT hr = S_OK;
            if (position != target) {
                int32_t moved = 0;
                hr = buffer.source->Skip(static_cast<int32_t>(target - position), &moved);
                reached = int64_t{position} + moved;
            }
            if (first || reached < lowest) {
                if (!first)
                    aligned = false;
                lowest = reached;
                limiting = hr;
            } else if (reached != lowest) {
                aligned = false;
            }
            first = false;
        }
        m_base = static_cast<int32_t>(lowest);
        m_aligned = aligned;
        m_common = 0;
        m_readIndex = 0;
        m_restart = true;
        m_limiting = limiting;
        if (skipped)
            *skipped = static_cast<int32_t>(lowest - from);
        if (limiting == S_OK && lowest - from != count)
            limiting = S_FALSE;
        return limiting;
    }

    HRESULT Reset()
    {
        int32_t skipped = 0;
        Skip(-Position(), &skipped);
        // Inside the buffered samples only the read index moves back.
        return Position() == 0 ? S_OK : S_FALSE;
    }

    void Clear()
    {
        m_base = 0;
        m_common = 0;
        m_readIndex = 0;
        m_limiting = S_OK;
        m_aligned = false;
        m_restart = false;
        m_buffers.clear();
    }

    // Reads every source into the room of its buffer; false when the common count did not
    // grow (or the sources stand at different positions).
    bool Refill()
    {
        if (!m_aligned || m_buffers.empty())
            return false;
        if (m_restart || m_common == N) {
            m_common = 0;
            m_readIndex = 0;
            for (Buffer& buffer : m_buffers)
                buffer.held = 0;
            m_restart = false;
        }
        int32_t common = N;
        HRESULT limiting = S_OK;
        for (Buffer& buffer : m_buffers) {
            if (buffer.held < N) {
                int32_t fetched = 0;
                buffer.result = buffer.source->Next(N - buffer.held, buffer.values + buffer.held, &fetched);
                buffer.held += std::clamp(fetched, 0, N - buffer.held);
            }
            if (buffer.held < common) {
                common = buffer.held;
                limiting = buffer.result;
            }
        }
        m_limiting = common == N ? S_OK : limiting;
        const int32_t grown = common - m_common;
        m_base += grown;
        m_common = common;
        return grown > 0;
    }

    int32_t Available() const { return m_common - m_readIndex; }
    const T* Values(size_t source) const { return m_buffers[source].values + m_readIndex; }
    void Consume(int32_t count) { m_readIndex += count; }
    int32_t Position() const { return m_base + m_readIndex - m_common; }
    size_t Count() const { return m_buffers.size(); }
    bool Aligned() const { return m_aligned; }
    HRESULT Limiting() const { return m_limiting; }

    // The limiting source's answer, in the calculation's sense.
    HRESULT Completion(VARIANT_BOOL* complete) const
    {
        if (Available() > 0 || m_limiting == S_OK) {
            *complete = VARIANT_TRUE;
            return S_OK;
        }
        for (const Buffer& buffer : m_buffers)
            if (buffer.result == m_limiting && buffer.held == m_common)
                return SourceCompletion(buffer.source, buffer.calcSense, complete);
        *complete = VARIANT_FALSE;
        return m_limiting;
    }

private:
    int32_t m_base = 0;
    int32_t m_common = 0;
    int32_t m_readIndex = 0;
    HRESULT m_limiting = S_OK;
    std::vector<Buffer> m_buffers;
    bool m_aligned = false;
    bool m_restart = false;
};

// No source: the derived class fills count samples from the position on.
class SourcelessCalc : public CalcEnumBase2 {
public:
    HRESULT Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                  int32_t dataFlags) override;
    HRESULT Stop() override { return S_OK; }
    HRESULT GetParams(IAutoKelString** text) override;
    HRESULT GetOutputInfo(double* secsPerTick, IAutoKelString** units) override;
    HRESULT GetTraits(int32_t* traits) override;

    HRESULT Next(int32_t count, float* values, int32_t* fetched) override;
    HRESULT Skip(int32_t count, int32_t* skipped) override;
    HRESULT Reset() override;
    HRESULT GetPosition(int32_t* position) override;
    HRESULT MayGrow(VARIANT_BOOL* complete) override;

protected:
    SourcelessCalc(ICalcEnumClass2* classObject, IKymarData2* recording) : CalcEnumBase2(classObject, recording) {}
    SourcelessCalc(const SourcelessCalc&) = default;

    virtual void Fill(int32_t count, float* values) = 0;
    // After the position was set by Start, Skip or Reset.
    virtual void Moved() {}

    int32_t m_position = 0;
};

// One source whose delivered samples the derived class transforms in place.
class SingleSourceNoDelayCalc : public CalcEnumBase2 {
public:
    HRESULT Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                  int32_t dataFlags) override;
    HRESULT Stop() override;
    HRESULT GetParams(IAutoKelString** text) override;
    HRESULT GetOutputInfo(double* secsPerTick, IAutoKelString** units) override;
    HRESULT GetTraits(int32_t* traits) override;

    HRESULT Next(int32_t count, float* values, int32_t* fetched) override;
    HRESULT Skip(int32_t count, int32_t* skipped) override;
    HRESULT Reset() override;
    HRESULT GetPosition(int32_t* position) override;
    HRESULT MayGrow(VARIANT_BOOL* complete) override;

protected:
    SingleSourceNoDelayCalc(ICalcEnumClass2* classObject, IKymarData2* recording)
        : CalcEnumBase2(classObject, recording)
    {
    }
    // The copy reads a clone of the source.
    SingleSourceNoDelayCalc(const SingleSourceNoDelayCalc& other);

    virtual void Transform(int32_t count, float* values) const = 0;
    // The output units from the source's (copied unless a class says otherwise).
    virtual Kel::String OutputUnits(const Kel::String& sourceUnits) const { return sourceUnits; }

    Kel::COMPtr<IEnumFloatEx> m_source;
    bool m_calcSource = false;
    Kel::String m_sourceUnits;
};

// Several sources kept in step; the derived class computes from one sample of each.
class MultiSourceNoDelayCalc : public CalcEnumBase2 {
public:
    // Each refill costs a call per source and per stage of the expression: large enough
    // blocks make that small next to the arithmetic, small enough that every stage's
    // buffers stay in the processor's near caches.
    static constexpr int kBufferSize = 1024;

    HRESULT Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                  int32_t dataFlags) override;
    HRESULT Stop() override;
    HRESULT GetParams(IAutoKelString** text) override;
    HRESULT GetOutputInfo(double* secsPerTick, IAutoKelString** units) override;
    HRESULT GetTraits(int32_t* traits) override;

    HRESULT Next(int32_t count, float* values, int32_t* fetched) override;
    HRESULT Skip(int32_t count, int32_t* skipped) override;
    HRESULT Reset() override;
    HRESULT GetPosition(int32_t* position) override;
    HRESULT MayGrow(VARIANT_BOOL* complete) override;

    using SyncArray = SyncBufferArray<float, IEnumFloatEx, kBufferSize>;
    const SyncArray& Sources() const { return m_sync; }

protected:
    MultiSourceNoDelayCalc(ICalcEnumClass2* classObject, IKymarData2* recording)
        : CalcEnumBase2(classObject, recording)
    {
    }
    // The copy's sources come with its next Start.
    MultiSourceNoDelayCalc(const MultiSourceNoDelayCalc& other);

    // The sources a class reads; Start and Next refuse to run with fewer.
    virtual int32_t SourcesNeeded() const { return 1; }
    // count outputs from the sources' samples at the read index (m_sync.Values).
    virtual void Compute(int32_t count, float* values) const = 0;
    virtual Kel::String OutputUnits() const { return {}; }

    SyncArray m_sync;
    std::vector<Kel::String> m_sourceUnits;
};

} // namespace CalcEnums
