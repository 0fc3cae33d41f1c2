#pragma once
// Two buffers that read a float enumerator in chunks and let their owner step through the
// values (the poly-line enumerators, the step interpolator and the decimator use them). The source index of the value at the read
// pointer is always sourcePosition - (validEnd - readPointer).
#include <algorithm>
#include <cstdint>

#include "base/containers/SmartPtr.h"
#include "framework/interfaces/IEnumValues.h"

namespace Kymar {

// The identity of a block data queue, asked of a source by the 128-value buffer.
inline constexpr IID kBlockDataQueueIid = MakeGuid("C8EAB070-59CC-11D3-80D4-00A0C9E26433");

template <int32_t Size>
class FloatReadBuffer {
public:
    explicit FloatReadBuffer(IEnumFloatEx* source) : m_source(source) { Start(); }
    // A copy reads a clone of the source, with the buffered values and its pointers rebased.
    FloatReadBuffer(const FloatReadBuffer& other)
        : m_count(other.m_count), m_sourcePosition(other.m_sourcePosition), m_lastResult(other.m_lastResult)
    {
        if (other.m_source)
            other.m_source->Clone(m_source.ClearForOutput());
        std::copy(other.m_values, other.m_values + Size, m_values);
        m_read = Rebased(other, other.m_read);
        m_validStart = Rebased(other, other.m_validStart);
        m_validEnd = Rebased(other, other.m_validEnd);
    }
    FloatReadBuffer& operator=(const FloatReadBuffer&) = delete;
    bool HasSource() const { return m_source.get() != nullptr; }
    IEnumFloatEx* Source() const { return m_source.get(); }

    const float* ReadPointer() const { return m_read; }
    const float* ValidStart() const { return m_validStart; }
    const float* ValidEnd() const { return m_validEnd; }
    int32_t LastCount() const { return m_count; }
    int32_t SourcePosition() const { return m_sourcePosition; }
    HRESULT LastResult() const { return m_lastResult; }
    int64_t SourceIndex() const { return m_sourcePosition - (m_validEnd - m_read); }
    bool AtEnd() const { return m_read >= m_validEnd; }
    float Value() const { return *m_read; }

protected:
    const float* Rebased(const FloatReadBuffer& other, const float* pointer) const
    {
        return pointer ? m_values + (pointer - other.m_values) : nullptr;
    }

    void Start()
    {
        m_read = m_validStart = m_validEnd = nullptr;
        m_count = 0;
        m_sourcePosition = 0;
        m_lastResult = S_OK;
        if (!m_source)
            return;
        m_source->GetPosition(&m_sourcePosition);
        Fill();
    }

    int32_t Fill()
    {
        m_count = 0;
        m_lastResult = m_source ? m_source->Next(Size, m_values, &m_count) : E_FAIL;
        if (m_count < 0 || m_count > Size)
            m_count = 0;
        m_sourcePosition += m_count;
        m_read = m_validStart = m_values;
        m_validEnd = m_values + m_count;
        return m_count;
    }

    // Moves the read pointer by n values (either way); outside the valid values the source
    // skips the rest and the buffer refills. Returns the values that could not be skipped.
    int32_t Move(int32_t n)
    {
        m_read += n;
        if (m_read >= m_validStart && m_read < m_validEnd)
            return 0;
        const auto wanted = static_cast<int32_t>(m_read - m_validEnd);
        int32_t skipped = 0;
        m_lastResult = m_source ? m_source->Skip(wanted, &skipped) : E_FAIL;
        // Backward moves past the buffered values skip the source back.
        skipped = wanted >= 0 ? std::clamp(skipped, 0, wanted) : std::clamp(skipped, wanted, 0);
        m_sourcePosition += skipped;
        m_read -= skipped;
        if (m_read == m_validEnd) {
            Fill();
            return 0;
        }
        // The source ended early: the buffer stays empty at its end.
        m_read = m_validStart = m_validEnd;
        m_count = 0;
        return wanted - skipped;
    }

    Kel::COMPtr<IEnumFloatEx> m_source;
    const float* m_read = nullptr;
    const float* m_validStart = nullptr;
    const float* m_validEnd = nullptr;
    int32_t m_count = 0;
    int32_t m_sourcePosition = 0;
    HRESULT m_lastResult = S_OK;
    float m_values[Size] = {};
};

// 32 values: for a poly-line enumerator's steps.
class PolyLineFloatBuffer : public FloatReadBuffer<32> {
public:
    using FloatReadBuffer::FloatReadBuffer;

    bool Refill() { return Fill() != 0; }
    // The values advanced: n, less what the source could not skip.
    int32_t Advance(int32_t n) { return n - Move(n); }
    // One value on; the next 32 are read when the buffered ones are used up.
    void Step()
    {
        ++m_read;
        if (m_read >= m_validEnd)
            Fill();
    }
    // Whether a value is there to read, refilling once when none is.
    bool EnsureFilled() { return !AtEnd() || Fill() != 0; }
    // Advances by n; S_OK when all n moved or values remain, else the source's last result.
    HRESULT AdvanceReporting(int32_t n, int32_t* moved)
    {
        const int32_t done = Advance(n);
        if (moved)
            *moved = done;
        return done == n || !AtEnd() ? S_OK : m_lastResult;
    }
};

// 128 values: for a poly-line enumerator's ranges; keeps the source's queue face.
class PolyLineRangeBuffer : public FloatReadBuffer<128> {
public:
    explicit PolyLineRangeBuffer(IEnumFloatEx* source) : FloatReadBuffer(source) { AskQueue(); }
    PolyLineRangeBuffer(const PolyLineRangeBuffer& other) : FloatReadBuffer(other) { AskQueue(); }
    ~PolyLineRangeBuffer() { m_queue.Reset(); }

    void Restart()
    {
        Start();
        AskQueue();
    }
    int32_t Refill() { return Fill(); }
    // S_OK inside the valid values; else the result of the skip that fell short or of the
    // refill.
    HRESULT Advance(int32_t n, int32_t* advanced)
    {
        const bool inside = m_read + n >= m_validStart && m_read + n < m_validEnd;
        const int32_t missing = Move(n);
        if (advanced)
            *advanced = n - missing;
        if (inside)
            return S_OK;
        return m_lastResult;
    }
    IUnknown* Queue() const { return m_queue.get(); }

private:
    void AskQueue()
    {
        m_queue.Reset();
        if (m_source)
            m_source->QueryInterface(kBlockDataQueueIid, m_queue.ClearForOutputVoid());
    }

    Kel::COMPtr<IUnknown> m_queue;
};

} // namespace Kymar
