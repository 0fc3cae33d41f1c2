#pragma once
// The faces of a channel calculation as the recording reaches them: the class that creates
// calculations, the calculation object, its off-line data face (computed blocks) and the
// on-line sink that a calculation or a view registers with a recording.
#include <cstdint>

#include "framework/interfaces/ObjectFactory.h"
#include "framework/interfaces/QuonLib.h"

struct IBlockData;
struct IAllChan;
class TimeDate;
struct IKymarSetCalcData;
struct IPersistObject;
struct IAutoKelString;
class UnitConvHandle;

// The category under which calculation classes are registered.
inline constexpr GUID kCalculationClassCategory = MakeGuid("5388E470-F2ED-11D2-809C-00A0C9E26433");

struct ICalculation;

// A GetFlags bit: the class has no settings dialog yet, so its menu entry is offered greyed.
inline constexpr int32_t kCalcClassWithoutDialog = 0x40000000;

struct ICalculationClass : IQuonClassObject {
    static constexpr IID iid = MakeGuid("CA800C32-F889-11D3-80EE-00A0C9E26433");

    virtual HRESULT GetName(IAutoKelString** name) = 0;
    virtual HRESULT GetDescription(IAutoKelString** description) = 0;
    virtual HRESULT GetFlags(int32_t* flags) = 0;
    // application answers IQuonApplication, recording IKymarData2; current may be null.
    virtual HRESULT EditSettings(IUnknown* application, IUnknown* recording, IUnknown* context, int32_t channel,
                                 IPersistObject* current, IPersistObject** edited) = 0;
    // context answers IKymarSetCalcData.
    virtual HRESULT CreateCalculation(int32_t channel, IUnknown* context, ICalculation** calculation) = 0;

protected:
    ~ICalculationClass() = default;
};

// The host's face of a channel calculation: the calculation object answers it through the
// enumeration host it aggregates, which forwards the settings slots to the object's own
// IChannelCalc3.
struct ICalculation : IUnknown {
    static constexpr IID iid = MakeGuid("CA800C31-F889-11D3-80EE-00A0C9E26433");

    // S_FALSE (1) when force is 0 and the settings equal the current ones.
    virtual HRESULT SetSettings(IPersistObject* settings, VARIANT_BOOL force) = 0;
    // Takes the calculation off its channel.
    virtual HRESULT Remove() = 0;
    virtual HRESULT GetChannel(int32_t* channel) = 0;
    virtual HRESULT GetCapabilities(int32_t* flags) = 0;
    // A new copy of the current settings.
    virtual HRESULT GetSettings(IPersistObject** settings) = 0;
    // The class that created the calculation, with a reference.
    virtual HRESULT GetCalculationClass(ICalculationClass** calculationClass) = 0;
    virtual HRESULT GetClassId(TQuonId* id) = 0;
    // The units conversion of the computed channel, with a reference; flag set to -1.
    virtual HRESULT GetUnitsConversion(int32_t reserved1, int32_t reserved2, IUnknown** conversion,
                                       VARIANT_BOOL* flag) = 0;

protected:
    ~ICalculation() = default;
};

// The calculation object's own faces, in three generations; the host reaches them through
// its outer object.
struct IChannelCalc : IUnknown {
    static constexpr IID iid = MakeGuid("8FC37F01-9357-11D4-8112-00A0C9E26433");

    virtual HRESULT GetUnitsConversion(int32_t reserved1, int32_t reserved2, IUnknown** conversion,
                                       VARIANT_BOOL* flag) = 0;
    virtual HRESULT SetSettings(IPersistObject* settings, VARIANT_BOOL force) = 0;
    virtual HRESULT GetSettings(IPersistObject** settings) = 0;
    virtual HRESULT GetCapabilities(int32_t* flags) = 0;

protected:
    ~IChannelCalc() = default;
};

struct IChannelCalc2 : IChannelCalc {
    static constexpr IID iid = MakeGuid("843FADC6-029C-4CFB-9CD4-D71F25241C46");

    // E_NOTIMPL (value 0) where a class has none.
    virtual HRESULT GetOption(int32_t which, int32_t* value) = 0;
    // The text shown in the channel's title area; E_NOTIMPL (null) when there is none.
    virtual HRESULT GetCalcText(int32_t flags, IAutoKelString** text) = 0;

protected:
    ~IChannelCalc2() = default;
};

struct IChannelCalc3 : IChannelCalc2 {
    static constexpr IID iid = MakeGuid("DE7ED896-B0C1-47AB-A370-99FECE262981");

    // The host took the calculation off its channel.
    virtual HRESULT Detach(int32_t reserved) = 0;

protected:
    ~IChannelCalc3() = default;
};

// Capability bits of IOffLineData::GetCapabilities.
inline constexpr int32_t kCalcWholeRecords = 0x10000000;
inline constexpr int32_t kCalcToRecordEnd = 0x20000000;

// The off-line data of a channel calculation: the computed blocks of a recording's segments.
struct IOffLineData : IUnknown {
    static constexpr IID iid = MakeGuid("4021A446-7899-11D4-8110-00A0C9E26433");

    virtual HRESULT HasData(int32_t segment, int32_t channel, VARIANT_BOOL* has) = 0;
    virtual HRESULT CreateResultBlock(int32_t segment, int32_t channel, IBlockData** block) = 0;
    virtual HRESULT SetUnits(int32_t segment, int32_t channel, IUnknown* sourceUnits, UnitConvHandle* handles) = 0;
    virtual HRESULT Compute(int32_t segment, int32_t channel, VARIANT_BOOL flag, IBlockData* block) = 0;
    // 0 in changeFlags: no dependence.
    virtual HRESULT DependsOn(int32_t channel, VARIANT_BOOL hasCalculation, uint32_t changeFlags,
                              uint32_t* dependentFlags) = 0;
    virtual HRESULT GetCapabilities(int32_t* flags) = 0;
    virtual HRESULT Reserved9() = 0;
    virtual HRESULT NotifyChange(uint32_t flags, int32_t firstSegment, int32_t endSegment) = 0;

protected:
    ~IOffLineData() = default;
};

// Notification codes of IOnLineDataSink::Notify.
inline constexpr uint32_t kNotifyStructureChanged = 0x80070001; // the recording was cleared
inline constexpr uint32_t kNotifyPaused = 0x80070002;           // value non-zero: paused; 0: resumed
inline constexpr uint32_t kNotifyAborted = 0x80070003;          // a record ends
inline constexpr uint32_t kNotifySamplingEnds = 0x80070004;

// A follower of a recording's data while sampling: calculations that compute on line,
// views and modules.
struct IOnLineDataSink : IUnknown {
    static constexpr IID iid = MakeGuid("C4AEA2A0-0F3D-11D4-80F2-00A0C9E26433");

    // Both words may be changed by each sink asked.
    virtual HRESULT GetSinkOptions(int32_t* option, VARIANT_BOOL* flag) = 0;
    virtual HRESULT SamplingStarted() = 0;
    // tickLow and tickHigh: the 64-bit acquisition tick at the start.
    virtual HRESULT RecordStarted(const TimeDate* start, uint32_t tickLow, uint32_t tickHigh, int32_t timeOriginTick,
                                  VARIANT_BOOL recording) = 0;
    virtual HRESULT BlocksAdded(IAllChan* segment) = 0;
    // 0 at the end of a run.
    virtual HRESULT DataAdded(int32_t ticks) = 0;
    // changes: 0 when nothing changed; a calculation answers 0x20000002 when its data must be
    // recomputed.
    virtual HRESULT RecordEnded(uint32_t* changes) = 0;
    virtual HRESULT SamplingStopped(VARIANT_BOOL changed) = 0;
    virtual HRESULT Notify(uint32_t code, int32_t value) = 0;
    virtual HRESULT GetPriority(int32_t* priority) = 0;
    virtual HRESULT GetChannelNeed(int32_t channel, int32_t a, int32_t b, int32_t* need) = 0;

protected:
    ~IOnLineDataSink() = default;
};

// A child data object that also makes comments while sampling.
struct IDynamicCommentGenerator : IUnknown {
    static constexpr IID iid = MakeGuid("5AA115D9-F66A-44FA-800C-0EC5207EB076");

    // Adds to mask the bits of the channels it makes comments for.
    virtual HRESULT GetCommentChannels(int32_t kind, int32_t channel, uint32_t* mask) = 0;
    virtual HRESULT Reserved4() = 0;
    // The channel's calculation was set or removed (the change flags).
    virtual HRESULT CalculationChanged(uint32_t flags, int32_t channel) = 0;

protected:
    ~IDynamicCommentGenerator() = default;
};

// An object a module attaches to a recording (extension data), told about its changes.
struct IKymarDataChildData : IUnknown {
    static constexpr IID iid = MakeGuid("D14754F8-65A9-4EF3-9D7B-1C7070A4FBE8");

    virtual HRESULT GetClassId(int32_t* id) = 0;
    virtual HRESULT CloneFor(IUnknown* recording, IKymarDataChildData** copy) = 0;
    // Samples of records [first, end) changed; the other words as the recording passes them.
    virtual HRESULT DataChanged(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t first,
                                int32_t end) = 0;
    virtual HRESULT RecordCountChanged(int32_t reserved, int32_t oldCount, int32_t newCount) = 0;
    // Bit 28 of flags: the raw data changed; records [first, end) are affected, the other
    // words as the recording passes them (firstRecord, the ticks of the last affected record,
    // lastRecord).
    virtual HRESULT ChannelChanged(int32_t reserved, uint32_t flags, int32_t channel, int32_t a, int32_t b,
                                   int32_t firstRecord, int32_t ticks, int32_t lastRecord, int32_t first,
                                   int32_t end) = 0;

protected:
    ~IKymarDataChildData() = default;
};

// The on-line source of a computed channel while sampling.
struct IOnlineDataSource : IUnknown {
    static constexpr IID iid = MakeGuid("C0AAC7A1-0E0A-47F6-9057-9795CEDC98A0");

    // The ticks of the record being sampled that are computed so far.
    virtual HRESULT GetTicksAvailable(int32_t* ticks) = 0;

protected:
    ~IOnlineDataSource() = default;
};

struct ICalcEnum;

// A source of a hosted calculation enumerator: a channel and the block it reads (low byte 1
// raw, 2 computed; 0x40000000 the channel's own choice, as the caller asks).
struct CalcEnumSourceInfo {
    int32_t channel = 0;
    int32_t flags = 0;
};

// The enumeration host as the calculation object and its enumerator reach it.
struct ICalcEnumHost : IUnknown {
    static constexpr IID iid = MakeGuid("4021A447-7899-11D4-8110-00A0C9E26433");

    // Attaches the host to the recording behind context (IKymarSetCalcData) and its output
    // channel, and holds the enumerator; calculationClass may be null.
    virtual HRESULT SetEnum(ICalculationClass* calculationClass, int32_t channel, IUnknown* context,
                            ICalcEnum* enumerator) = 0;
    // The enumerator's parameter text; changeFlags gets what the change reaches.
    virtual HRESULT SetParams(IAutoKelString* text, int32_t* changeFlags) = 0;
    virtual HRESULT GetParams(IAutoKelString** text) = 0;
    // The same for an enumerator of the older protocol (ICalcEnumFloat).
    virtual HRESULT SetEnumOld(ICalculationClass* calculationClass, int32_t channel, IUnknown* context,
                               IUnknown* enumerator) = 0;
    // Replaces the sources; scaling {scale, offset} (or null for none) rescales every computed value.
    virtual HRESULT SetSources(int32_t count, const CalcEnumSourceInfo* sources, const double* scaling) = 0;
    // The scaling pair; S_FALSE and {1, 0} without one.
    virtual HRESULT GetScaling(double* scaling) = 0;
    // The source at index (when there is one) and the number of sources.
    virtual HRESULT GetSource(int32_t index, CalcEnumSourceInfo* source, int32_t* count) = 0;
    // The value range of the output over [start, end) with a progress window; target (when it
    // answers IMessageHandler) is told the default scale first. Flags bit 31: the lower end
    // is 0. S_FALSE when no value was found.
    virtual HRESULT ComputeRange(IUnknown* target, uint32_t start, uint32_t end, float* minimum, float* maximum,
                                 uint32_t flags) = 0;

protected:
    ~ICalcEnumHost() = default;
};
