#pragma once
// The work of a calculation enumeration host: a channel calculation that a module supplies
// as a calculation enumerator becomes a computed channel of a recording through it. The
// host computes a segment's computed block from the segment's source blocks (off line),
// follows sampling as an on-line sink and feeds the enumerator with the blocks being
// recorded (on line), and offers the enumerator its sources, its output and the automatic
// scale. Two families share the work: the current host drives ICalcEnum, the older one
// ICalcEnumFloat. Aggregation and the class objects are the calculation classes' (calcs/).
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/data/enumerators/CalcOutputFeed.h"
#include "app/data/interfaces/ICalcEnum.h"
#include "app/data/interfaces/ICalculation.h"
#include "app/data/interfaces/IKymarData.h"
#include "app/data/interfaces/ITraceEnums.h"
#include "base/containers/SmartPtr.h"

namespace Kymar {

// The answer of RecordEnded when the record's computed data must be computed again.
inline constexpr uint32_t kRecomputeAfterRecord = 0x20000002;
// GetChannelNeed: a source reads the channel, or none does.
inline constexpr int32_t kSourceNeed = 100;
inline constexpr int32_t kNoSourceNeed = static_cast<int32_t>(0x80000000u);
// Message id of a channel's display scale (channel, top, bottom).
inline constexpr TQuonId kScaleMessageId = 0x800C004A;

// The state and slots both families share; the IUnknown slots are the aggregate's.
class CalcEnumHostCore : public IOnLineDataSink,
                         public ICalculation,
                         public IOffLineData,
                         public ICalcEnumHost,
                         public IOnlineDataSource {
public:
    CalcEnumHostCore(const CalcEnumHostCore&) = delete;
    CalcEnumHostCore& operator=(const CalcEnumHostCore&) = delete;

    // The host's own interface lookup (every face but IUnknown); null for other ids.
    void* FindFace(REFIID riid);

    // IOnLineDataSink
    HRESULT GetSinkOptions(int32_t* option, VARIANT_BOOL* flag) override;
    HRESULT SamplingStarted() override { return S_OK; }
    HRESULT RecordStarted(const TimeDate* start, uint32_t tickLow, uint32_t tickHigh, int32_t timeOriginTick,
                          VARIANT_BOOL recording) override;
    HRESULT BlocksAdded(IAllChan* segment) override;
    HRESULT DataAdded(int32_t ticks) override;
    HRESULT RecordEnded(uint32_t* changes) override;
    HRESULT SamplingStopped(VARIANT_BOOL) override { return S_OK; }
    HRESULT Notify(uint32_t code, int32_t value) override;
    HRESULT GetPriority(int32_t* priority) override;
    HRESULT GetChannelNeed(int32_t channel, int32_t flags, int32_t kind, int32_t* need) override;
    // ICalculation
    HRESULT SetSettings(IPersistObject* settings, VARIANT_BOOL force) override;
    HRESULT Remove() override;
    HRESULT GetChannel(int32_t* channel) override;
    HRESULT GetCapabilities(int32_t* flags) override;
    HRESULT GetSettings(IPersistObject** settings) override;
    HRESULT GetCalculationClass(ICalculationClass** calculationClass) override;
    HRESULT GetClassId(TQuonId* id) override;
    HRESULT GetUnitsConversion(int32_t reserved1, int32_t reserved2, IUnknown** conversion,
                               VARIANT_BOOL* flag) override;
    // IOffLineData
    HRESULT HasData(int32_t segment, int32_t channel, VARIANT_BOOL* has) override;
    HRESULT CreateResultBlock(int32_t segment, int32_t channel, IBlockData** block) override;
    HRESULT SetUnits(int32_t segment, int32_t channel, IUnknown* sourceUnits, UnitConvHandle* handle) override;
    HRESULT Compute(int32_t segment, int32_t channel, VARIANT_BOOL flag, IBlockData* block) override;
    HRESULT DependsOn(int32_t channel, VARIANT_BOOL hasCalculation, uint32_t changeFlags,
                      uint32_t* dependentFlags) override;
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT NotifyChange(uint32_t flags, int32_t firstSegment, int32_t endSegment) override;
    // ICalcEnumHost (the enumerator slots are each family's)
    HRESULT SetSources(int32_t count, const CalcEnumSourceInfo* sources, const double* scaling) override;
    HRESULT GetScaling(double* scaling) override;
    HRESULT GetSource(int32_t index, CalcEnumSourceInfo* source, int32_t* count) override;
    HRESULT ComputeRange(IUnknown* target, uint32_t start, uint32_t end, float* minimum, float* maximum,
                         uint32_t flags) override;
    // IOnlineDataSource
    HRESULT GetTicksAvailable(int32_t* ticks) override;

    // The automatic scale over the segments of [start, end]; true when no value was found.
    bool AutoScale(IUnknown* target, uint32_t start, uint32_t end, float& maximum, float& minimum, uint32_t flags);

    const CalcOutputFeed& Feed() const { return m_feed; }
    bool IsAborted() const { return m_aborted; }
    IKymarData2* Recording() const { return m_recording; }

protected:
    // outer: the aggregating object, or the host's own non-delegating unknown.
    explicit CalcEnumHostCore(IUnknown* outer);
    virtual ~CalcEnumHostCore();

    // The enumerator's protocol: the main enumerator computes stored data, its live clone
    // follows sampling.
    virtual bool HasEnumerator() const = 0;
    virtual HRESULT StartEnumerator(bool live, int32_t segment, std::vector<IUnknown*>& sources,
                                    std::vector<IAutoKelString*>& units, double secsPerTick, int32_t dataFlags) = 0;
    virtual HRESULT NextValues(bool live, int32_t count, float* values, int32_t* fetched) = 0;
    virtual void StopEnumerator(bool live) = 0;
    // The live output's completion test; S_FALSE while it may still grow.
    virtual HRESULT LiveCompletion() = 0;
    virtual HRESULT MapSourceChange(int32_t source, int32_t flags, int32_t* changeFlags) = 0;
    virtual void InvalidateEnumerators(uint32_t flags, int32_t first, int32_t end) = 0;

    // Where the families differ.
    virtual bool ScalesNoValues() const = 0;
    virtual bool RecomputesIncompleteRecords() const = 0;
    virtual bool FixesLowerEnd() const = 0;
    virtual void DetachOuter() {}

    // The set-up both families' SetEnum slots share: context (IKymarSetCalcData) and channel.
    HRESULT Attach(ICalculationClass* calculationClass, int32_t channel, IUnknown* context);
    IKymarSetCalcData* Context() const { return m_context; }
    IUnknown* Outer() const { return m_outer; }
    // Looks the outer's first calculation face up, once the outer unknown answers.
    void FindCompanion();

private:
    // The block a source reads (its flags with the caller's choice for 0x40000000).
    static uint32_t SourceSelection(const CalcEnumSourceInfo& source, bool askedComputed);
    // The values at data, scaled where scaling is set; no-value samples stay as they are
    // (or, in the older family, come out as NaN). valid gets the range of the valid ones.
    void FinishValues(float* data, int32_t count, FloatRange* valid) const;
    HRESULT ComputeInto(int32_t segment, IBlockData* block);
    void SendDefaultScale(IUnknown* target, uint32_t flags);
    void DropLiveSources();

    IUnknown* m_outer;
    // The recording's calculation context and main face, held without a reference: the
    // recording holds the calculation.
    IKymarSetCalcData* m_context = nullptr;
    IKymarData2* m_recording = nullptr;
    Kel::COMPtr<ICalculationClass> m_class;
    int32_t m_channel = 0;
    // The outer object's first calculation face, held without a reference (null when the
    // outer lacks it).
    IChannelCalc* m_companion = nullptr;
    std::vector<CalcEnumSourceInfo> m_sources;
    std::optional<std::array<double, 2>> m_scaling;
    Kel::COMPtr<IBlockData> m_output;
    Kel::COMPtr<IHeap> m_heap;
    // While a record is sampled: one live data queue per source, and its value face.
    std::vector<Kel::COMPtr<IBlockDataQueue>> m_queues;
    std::vector<Kel::COMPtr<IEnumFloatEx>> m_liveSources;
    CalcOutputFeed m_feed{-1, nullptr};
    bool m_aborted = false;
    bool m_liveStarted = false;
};

// The slots both families answer alike over their enumerator interface: the main
// enumerator and its live clone, made anew whenever the parameters change.
template <typename Enum>
class CalcEnumHostFamily : public CalcEnumHostCore {
public:
    HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) override;
    HRESULT GetParams(IAutoKelString** text) override;

protected:
    explicit CalcEnumHostFamily(IUnknown* outer) : CalcEnumHostCore(outer) {}

    bool HasEnumerator() const override { return m_enum != nullptr; }
    HRESULT StartEnumerator(bool live, int32_t segment, std::vector<IUnknown*>& sources,
                            std::vector<IAutoKelString*>& units, double secsPerTick, int32_t dataFlags) override;
    void StopEnumerator(bool live) override;
    HRESULT MapSourceChange(int32_t source, int32_t flags, int32_t* changeFlags) override;

    // After SetParams asked for a new live clone; cloned tells whether it succeeded.
    virtual void LiveCloned(bool /*cloned*/) {}

    Enum* Enumerator(bool live) const { return live && m_live ? m_live.get() : m_enum.get(); }

    Kel::COMPtr<Enum> m_enum;
    Kel::COMPtr<Enum> m_live;
};

extern template class CalcEnumHostFamily<ICalcEnum>;
extern template class CalcEnumHostFamily<ICalcEnumFloat>;

namespace CalcEnums {

// The current host: ICalcEnum and its IEnumFloatEx face.
class EnumHostBase : public CalcEnumHostFamily<ICalcEnum> {
public:
    HRESULT SetEnum(ICalculationClass* calculationClass, int32_t channel, IUnknown* context,
                    ICalcEnum* enumerator) override;
    HRESULT SetEnumOld(ICalculationClass*, int32_t, IUnknown*, IUnknown*) override { return E_NOTIMPL; }

protected:
    explicit EnumHostBase(IUnknown* outer) : CalcEnumHostFamily(outer) {}

    HRESULT NextValues(bool live, int32_t count, float* values, int32_t* fetched) override;
    HRESULT LiveCompletion() override;
    void InvalidateEnumerators(uint32_t flags, int32_t first, int32_t end) override;
    bool ScalesNoValues() const override { return false; }
    bool RecomputesIncompleteRecords() const override { return true; }
    bool FixesLowerEnd() const override { return true; }
    void DetachOuter() override;
    void LiveCloned(bool cloned) override;

private:
    IEnumFloatEx* Values(bool live) const { return live && m_live ? m_liveValues.get() : m_values.get(); }

    Kel::COMPtr<IEnumFloatEx> m_values;
    Kel::COMPtr<IEnumFloatEx> m_liveValues;
};

} // namespace CalcEnums

namespace CalcEnumsOld {

// The older host: ICalcEnumFloat.
class EnumHostBase : public CalcEnumHostFamily<ICalcEnumFloat> {
public:
    HRESULT SetEnum(ICalculationClass*, int32_t, IUnknown*, ICalcEnum*) override { return E_NOTIMPL; }
    HRESULT SetEnumOld(ICalculationClass* calculationClass, int32_t channel, IUnknown* context,
                       IUnknown* enumerator) override;

protected:
    explicit EnumHostBase(IUnknown* outer) : CalcEnumHostFamily(outer) {}

    HRESULT NextValues(bool live, int32_t count, float* values, int32_t* fetched) override;
    HRESULT LiveCompletion() override { return S_OK; }
    void InvalidateEnumerators(uint32_t flags, int32_t first, int32_t end) override;
    bool ScalesNoValues() const override { return true; }
    bool RecomputesIncompleteRecords() const override { return false; }
    bool FixesLowerEnd() const override { return false; }
};

} // namespace CalcEnumsOld

} // namespace Kymar
