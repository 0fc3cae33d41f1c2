#pragma once
// One calculated source read by several consumers: the splitter reads its source once and
// keeps, in a growing ring, what the slowest of its readers has not consumed yet. The
// composite puts one in front of a sample enumerator that an expression uses more than once.
#include <cstdint>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "calc/framework/CalcEnumBase.h"
#include "calc/framework/SimpleUnknown.h"

namespace CalcEnums {

class SplitterEnum final : public CalcEnumBase2 {
public:
    // A reader of the splitter: its own position in the source's samples.
    class Enum final : public SimpleUnknownImp1<IEnumFloatEx> {
    public:
        HRESULT Next(int32_t count, float* values, int32_t* fetched) override;
        HRESULT Skip(int32_t count, int32_t* skipped) override;
        HRESULT Reset() override;
        HRESULT Clone(IEnumFloatEx** copy) override;
        HRESULT GetPosition(int32_t* position) override;
        HRESULT GetRemaining(int32_t* count) override;
        HRESULT MayGrow(VARIANT_BOOL* complete) override;

    private:
        friend class SplitterEnum;
        // holds: a counted reference to the splitter (all but the splitter's own reader).
        Enum(SplitterEnum& splitter, bool holds, int32_t position, bool active);
        ~Enum() override;

        SplitterEnum& m_splitter;
        bool m_holds;
        int32_t m_position;
        bool m_active;
        Enum* m_next = nullptr;
    };

    // Readers further ahead of the slowest active one than this make the splitter move its
    // source instead of reading and keeping.
    static constexpr int32_t kJumpDistance = 16000;
    static constexpr int32_t kInitialCapacity = 32;

    SplitterEnum(ICalcEnumClass2* classObject = nullptr, IKymarData2* recording = nullptr);

    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT GetParams(IAutoKelString** text) override;
    HRESULT Clone(ICalcEnum** copy) override;
    HRESULT Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                  int32_t dataFlags) override;
    HRESULT Stop() override;
    HRESULT GetOutputInfo(double* secsPerTick, IAutoKelString** units) override;
    HRESULT GetTraits(int32_t* traits) override;

    HRESULT Next(int32_t count, float* values, int32_t* fetched) override;
    HRESULT Skip(int32_t count, int32_t* skipped) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumFloatEx** copy) override;
    HRESULT GetPosition(int32_t* position) override;
    HRESULT MayGrow(VARIANT_BOOL* complete) override;

    int32_t Capacity() const { return static_cast<int32_t>(m_ring.size()); }
    int32_t SourceTotal() const { return m_total; }

private:
    SplitterEnum(const SplitterEnum& other);
    ~SplitterEnum() override;

    int32_t Buffered() const { return m_wrapped ? Capacity() : m_write; }
    int32_t Slowest() const;
    bool AnyActive() const;
    void Grow(int32_t capacity);
    // Reads count samples, keeping those from keepFrom on (all the source total's when
    // keepFrom lies beyond it).
    void Read(int32_t count, int64_t keepFrom);
    // Moves the source by count and forgets what the ring held.
    void MoveSource(int32_t count);
    void ResetRing();
    // The reader's samples from position for count: what is now buffered of them.
    int32_t Locate(Enum& reader, int32_t count);
    void CopyOut(int32_t position, int32_t count, float* values) const;
    HRESULT Shortfall() const { return m_last == S_OK ? S_FALSE : m_last; }
    void SyncTotal();

    Kel::COMPtr<IEnumFloatEx> m_source;
    bool m_calcSource = false;
    Enum* m_own = nullptr;
    Enum* m_readers = nullptr;
    HRESULT m_last = S_OK;
    std::vector<float> m_ring;
    int32_t m_write = 0;
    int32_t m_total = 0;
    bool m_wrapped = false;
};

} // namespace CalcEnums
