#pragma once
// The faces of a recording in memory and of its segments. Positions are packed: segment
// index << 16 | tick within the segment. Segment index 0xFFFE names the segment being
// recorded (the template), 0xFFFF no segment; 0xFFFFFFFF is the live position and
// 0xFFFF0000 no position.
#include <cstdint>

#include "framework/interfaces/IEnumValues.h"
#include "framework/interfaces/QuonLib.h"

struct IBlockData;
struct IHeap;
struct IUnitsConversion;
class BaseUnitsScaleInfo;
struct UnitConvertUserScaling;
struct IAutoKelString;
struct IPersistObject;
struct IPolyLineEnum;
struct IPolyLineEnumEx;
struct IEnumFloatPixEx;
struct IEnumTripleFloatPixEx;
struct IRecordDataPixMap;
struct IBlockDataQueue;
struct IKymarComment;
struct IEnumKymarComment;
struct IEnumKymarCommentEx;
struct IEnumEventComment;
struct IOffLineData;
struct IOnLineDataSink;
struct ICalculation;
struct LiveChannelDescription;
struct BlockHeader;
struct FloatRange;
class TimeDate;

inline constexpr uint32_t kLivePosition = 0xFFFFFFFF;
inline constexpr uint32_t kNoPosition = 0xFFFF0000;
inline constexpr uint32_t kTemplateSegment = 0xFFFE;
inline constexpr uint32_t kNoSegment = 0xFFFF;

constexpr uint32_t PackPosition(uint32_t segment, uint32_t tick) { return segment << 16 | (tick & 0xFFFF); }
constexpr uint32_t SegmentOf(uint32_t position) { return position >> 16; }
constexpr uint32_t TickOf(uint32_t position) { return position & 0xFFFF; }

// Data flags: the low byte chooses the block (1 raw, 2 computed, 0 the channel's own
// choice), as does bit 30; bits 0x3000 ask for units scaling.
inline constexpr uint32_t kFlagRawBlock = 1;
inline constexpr uint32_t kFlagComputedBlock = 2;
inline constexpr uint32_t kFlagChooseBlock = 0x40000000;
inline constexpr uint32_t kFlagUnitsScaling = 0x3000;
// Raw or computed data, as the recording chooses for the channel.
inline constexpr uint32_t kAutomaticDataFlags = 0xC0000000;

// A record tick with its record.
struct RecordTick {
    int32_t tick = 0;
    int32_t record = 0;
};

struct RationalNumber {
    int32_t num = 1;
    int32_t den = 1;
};

// The time facts of a record.
struct RecordTimeInfo {
    double secsPerTick = 0;
    uint8_t startTime[16] = {};
    uint8_t recordingStart[16] = {};
};

// A visitor of a block's locked buffer.
struct IBlockBufferVisitor : IUnknown {
    static constexpr IID iid = MakeGuid("A5F2B1C0-6E7D-4C21-9B3E-2D0F6A9C8E11");
    virtual HRESULT Visit(const void* samples, const BlockHeader* header) = 0;

protected:
    ~IBlockBufferVisitor() = default;
};

// The settings-object face of a segment (an identifier of our own: the data source owns
// the one next to the segment's).
struct IAllChanSettings : IUnknown {
    static constexpr IID iid = MakeGuid("32031596-AF0F-4C0B-A3AF-4ADF3C46326F");
    virtual HRESULT HasBlock(uint32_t flags, int32_t channel, short* has) = 0;
    virtual HRESULT GetUnitsConversion(uint32_t flags, int32_t channel, IUnitsConversion** conversion) = 0;
    virtual HRESULT GetUnitsScaling(uint32_t flags, int32_t channel, double* scaling) = 0;
    virtual HRESULT GetUnitName(uint32_t flags, int32_t channel, IAutoKelString** name) = 0;
    virtual HRESULT GetSecsPerTick(double* secsPerTick) = 0;
    virtual HRESULT GetChannelSamplesPerTick(uint32_t flags, int32_t channel, double* samplesPerTick) = 0;
    virtual HRESULT GetLength(int32_t* length) = 0;
    virtual HRESULT GetRecordNumber(int32_t* record) = 0;

protected:
    ~IAllChanSettings() = default;
};

// One segment of all channels of a recording.
struct IAllChan : IAllChanSettings {
    static constexpr IID iid = MakeGuid("53E49451-8EE6-11D2-8211-00C0DFE13362");
    virtual HRESULT CreateChannelFloatEnum(uint32_t flags, int32_t first, int32_t last, int32_t channel,
                                           const double* scaling, IEnumFloatEx** out) = 0;
    virtual HRESULT CreateChannelDoubleEnum(uint32_t flags, int32_t first, int32_t last, int32_t channel,
                                            const double* scaling, IEnumDoubleEx** out) = 0;
    virtual HRESULT GetBlock(uint32_t flags, int32_t channel, IBlockData** block) = 0;
    virtual HRESULT GetBlockForWrite(uint32_t flags, int32_t channel, IBlockData** block) = 0;
    virtual HRESULT GetTicksBeforeInRecord(int32_t* ticks) = 0;
    virtual HRESULT EnumComments(IEnumKymarComment** out) = 0;
    virtual HRESULT FindComment(IKymarComment* comment, int32_t* index) = 0;
    virtual HRESULT RemoveCommentAt(int32_t index) = 0;
    virtual HRESULT GetSegmentIndex(int32_t* index) = 0;
    virtual HRESULT GetFirstTick(int32_t* tick) = 0;

protected:
    // The deleting destructor's slot.
    virtual ~IAllChan() = default;
};

struct IKymarData : IUnknown {
    static constexpr IID iid = MakeGuid("2BC6F321-B62F-11D2-8227-00C0DFE13362");

    virtual HRESULT GetNumSegments(int32_t* count) = 0;
    virtual HRESULT GetNumRecords(int32_t* count) = 0;
    virtual HRESULT GetNumChannels(int32_t* count) = 0;
    virtual HRESULT GetTotalTicks(int32_t* ticks) = 0;
    virtual HRESULT TickToPosition(uint32_t tick, uint32_t* position) = 0;
    virtual HRESULT PositionToTick(uint32_t position, int32_t* tick) = 0;
    virtual HRESULT GetEndPosition(uint32_t* position) = 0;
    virtual HRESULT IsValidPosition(uint32_t position, short* valid) = 0;
    virtual HRESULT IsValidRange(uint32_t start, uint32_t end, short* valid) = 0;
    virtual HRESULT OrderRange(uint32_t* start, uint32_t* end) = 0;
    virtual HRESULT NormalizeSegmentEnds(uint32_t* start, uint32_t* end) = 0;
    virtual HRESULT GetSegmentLength(int32_t segment, int32_t* length) = 0;
    virtual HRESULT GetBlockHeader(uint32_t flags, int32_t segment, int32_t channel, BlockHeader* header) = 0;
    virtual HRESULT GetBlockSettings(uint32_t flags, int32_t segment, int32_t channel, IUnknown** settings) = 0;
    virtual HRESULT SetBlockSettings(uint32_t flags, int32_t segment, int32_t channel, IUnknown* settings) = 0;
    virtual HRESULT HasBlock(uint32_t flags, int32_t segment, int32_t channel, short* has) = 0;
    virtual HRESULT GetBlockSettingsText(uint32_t flags, int32_t segment, int32_t channel,
                                         IAutoKelString** text) = 0;
    virtual HRESULT SameBlockSettings(uint32_t flags, int32_t segmentA, int32_t segmentB, int32_t channel,
                                      short* same) = 0;
    virtual HRESULT InSameRecord(uint32_t a, uint32_t b, short* same) = 0;
    virtual HRESULT AllInSameRecord(uint32_t a, uint32_t b, uint32_t c, short* same) = 0;
    virtual HRESULT GetSegmentSecsPerTick(int32_t segment, double* secsPerTick) = 0;
    virtual HRESULT NextPosition(uint32_t* position) = 0;
    virtual HRESULT PrevPosition(uint32_t* position) = 0;
    virtual HRESULT OffsetPosition(int32_t ticks, uint32_t* position, int32_t* remaining, short* clipped) = 0;
    virtual HRESULT OffsetPositionByTime(uint32_t flags, double seconds, uint32_t* position, short* clipped,
                                         short* clippedAtEnd) = 0;
    // Mode 0: the channel's comments, 1: also those across channels, 2: any.
    virtual HRESULT FindCommentBefore(uint32_t limit, uint32_t from, int32_t channel, int32_t mode,
                                      IKymarComment** comment) = 0;
    virtual HRESULT EnumSegmentComments(int32_t segment, IEnumKymarComment** out) = 0;
    virtual HRESULT GetChannelName(int32_t channel, IAutoKelString** name) = 0;
    virtual HRESULT GetSegmentRecordNumber(int32_t segment, int32_t* record) = 0;
    virtual HRESULT GetSegmentTimeOriginTick(int32_t segment, int32_t* tick) = 0;
    virtual HRESULT GetSegmentStartTime(int32_t segment, TimeDate* start) = 0;
    virtual HRESULT GetSegmentRecordRange(int32_t segment, uint32_t* start, uint32_t* end) = 0;
    virtual HRESULT GetSegmentIndexInRecord(int32_t segment, int32_t* index) = 0;
    virtual HRESULT SegmentContinuesRecord(int32_t segment, short* continues) = 0;
    virtual HRESULT GetRecordFirstSegment(int32_t segment, int32_t* first) = 0;
    virtual HRESULT RecordToSegment(int32_t record, int32_t* segment) = 0;
    virtual HRESULT AnyRecordHasBlock(uint32_t flags, uint32_t start, uint32_t end, int32_t channel, short* has) = 0;
    virtual HRESULT AllRecordsHaveBlock(uint32_t flags, uint32_t start, uint32_t end, int32_t channel,
                                        short* has) = 0;
    virtual HRESULT RecordHasBlock(uint32_t flags, int32_t record, int32_t channel, short* has) = 0;
    virtual HRESULT RecordTickToPosition(int32_t segment, int32_t recordTick, uint32_t* position) = 0;
    virtual HRESULT PositionToRecordTick(uint32_t flags, uint32_t position, int32_t channel, int32_t* tick) = 0;
    virtual HRESULT TickToSample(uint32_t flags, int32_t segment, int32_t channel, double tick, double* sample) = 0;
    virtual HRESULT SampleToTick(uint32_t flags, int32_t segment, int32_t channel, double sample, double* tick) = 0;
    virtual HRESULT GetUnitsScaling(uint32_t flags, int32_t segment, int32_t channel, double* scaling) = 0;
    virtual HRESULT GetUnitsConversion(uint32_t flags, int32_t segment, int32_t channel,
                                       IUnitsConversion** conversion) = 0;
    virtual HRESULT GetPositionDate(uint32_t position, short utc, int32_t* month, int32_t* day, int32_t* year) = 0;
    virtual HRESULT GetPositionTime(uint32_t position, short utc, double* oleDate) = 0;
    virtual HRESULT GetPositionClockTime(uint32_t position, uint32_t flags, int32_t mode, int32_t* hours,
                                         int32_t* minutes, double* seconds) = 0;
    virtual HRESULT FormatPositionTimeText(uint32_t position, uint32_t flags, int32_t mode,
                                           IAutoKelString** text) = 0;
    virtual HRESULT EnumSampledValues(uint32_t flags, int32_t segment, int32_t channel, double ticksPerValue,
                                      double first, double last, const double* scaling, int32_t option,
                                      IEnumFloatEx** out, int32_t* kind) = 0;
    virtual HRESULT EnumPolyLine(uint32_t flags, int32_t segment, int32_t channel, int32_t kind, double ticksPerColumn,
                                 double start, const double* scaling, IPolyLineEnum** out) = 0;
    virtual HRESULT VisitBlockBuffer(uint32_t flags, int32_t segment, int32_t channel,
                                     IBlockBufferVisitor* visitor) = 0;
    virtual HRESULT EnumFloatValues(uint32_t flags, uint32_t position, int32_t endTick, int32_t channel,
                                    const double* scaling, IEnumFloatEx** out) = 0;
    virtual HRESULT EnumDoubleValues(uint32_t flags, uint32_t position, int32_t endTick, int32_t channel,
                                     const double* scaling, IEnumDoubleEx** out) = 0;
    virtual HRESULT CreateRecordEnum(uint32_t flags, uint32_t startId, uint32_t endId, int32_t channel,
                                     const double* scaling, IEnumFloatEx** out) = 0;
    virtual HRESULT GetValueDouble(uint32_t flags, uint32_t position, int32_t channel, const double* scaling,
                                   double* value) = 0;
    virtual HRESULT GetValueFloat(uint32_t flags, uint32_t position, int32_t channel, const double* scaling,
                                  float* value) = 0;
    virtual HRESULT IsValidEndPosition(uint32_t position, short* valid) = 0;
    virtual HRESULT GetSegment(int32_t segment, IAllChan** out) = 0;
    virtual HRESULT GetSegmentAgain(int32_t segment, IAllChan** out) = 0;
    virtual HRESULT GetRecordEndCount(uint32_t flags, int32_t segment, int32_t channel, int32_t* count) = 0;
    virtual HRESULT GetChannelSecsPerSample(uint32_t flags, int32_t segment, int32_t channel, double* seconds) = 0;
    // The channel's values over segments [first, end) of first's record.
    virtual HRESULT CreateRecordQueueEnum(uint32_t flags, int32_t first, int32_t end, int32_t channel,
                                          const double* scaling, IEnumFloatEx** out) = 0;
    virtual HRESULT RecordTickToPositionEx(const RecordTick* tick, uint32_t* position) = 0;
    virtual HRESULT PositionToRecordAndTick(uint32_t position, RecordTick* tick) = 0;
    // Positions; while sampling the enumerator goes on with the segments added later.
    virtual HRESULT CreateLiveQueueEnum(uint32_t flags, uint32_t start, uint32_t end, int32_t channel,
                                        const double* scaling, IEnumFloatEx** out) = 0;
    virtual HRESULT NotImplemented69(IUnknown** out) = 0;
    virtual HRESULT GetBlockValueRange(uint32_t flags, int32_t segment, int32_t channel, FloatRange* range) = 0;
    virtual HRESULT FindValueRange(uint32_t flags, uint32_t start, uint32_t end, int32_t channel,
                                   const double* scaling, IAutoKelString* title, IAutoKelString* prompt,
                                   FloatRange* range) = 0;
    virtual HRESULT GetPositionTimeDate(uint32_t position, TimeDate* time) = 0;
    virtual HRESULT FindTimePosition(double time, uint32_t* position, short flag) = 0;
    virtual HRESULT FindTimePositionFrom(double time, uint32_t* position, int32_t segment, short flag) = 0;
    virtual HRESULT GetLiveTicksAvailable(uint32_t flags, int32_t* ticks) = 0;
    virtual HRESULT GetChannelTitle(int32_t channel, uint32_t flags, IAutoKelString** title) = 0;
    virtual HRESULT FindTimeRange(double a, double b, uint32_t* start, uint32_t* end, uint32_t flags) = 0;
    virtual HRESULT GetRangeTimeDates(uint32_t a, uint32_t b, TimeDate* timeA, TimeDate* timeB) = 0;
};

struct IKymarSetCalcData;

struct IKymarData2 : IKymarData {
    virtual HRESULT GetSetCalcData(IKymarSetCalcData** out) = 0;
    virtual HRESULT GetRecordBlockAtTick(uint32_t flags, int32_t channel, int32_t record, int32_t* tick,
                                         int32_t* segment, int32_t* segmentTick, IBlockData** block) = 0;
    virtual HRESULT GetRecordBlockData(uint32_t flags, int32_t channel, int32_t record, int32_t segment,
                                       IBlockData** block) = 0;
    // flags: 0x40000000 or low byte 2 ask for the computed data.
    virtual HRESULT GetLiveChannelTicks(uint32_t flags, int32_t channel, int32_t* ticks) = 0;
    virtual HRESULT GetRecordMapSize(int32_t* size) = 0;

protected:
    // The deleting destructor's slot.
    virtual ~IKymarData2() = default;

public:
    virtual HRESULT GetValueRangeAt(uint32_t flags, uint32_t position, int32_t endTick, int32_t channel,
                                    FloatRange* range) = 0;
    // segment: a stored one, or 0xFFFE for the one being recorded.
    virtual HRESULT GetChannelInfoText(uint32_t flags, int32_t segment, int32_t channel, int32_t style,
                                       IAutoKelString** text) = 0;
    virtual HRESULT CommentsAddedHook(int32_t count, IKymarComment** comments) = 0;
    virtual HRESULT CommentsDeletedHook() = 0;
    virtual HRESULT CommentBatchHook(int32_t begin, int32_t argument) = 0;
    virtual HRESULT FirstSegmentAddedHook() = 0;
    // Hands the segment's block of the channel to a poly-line enumerator that goes on from the
    // previous block; S_FALSE without a block.
    virtual HRESULT ContinuePolyLine(uint32_t flags, int32_t segment, int32_t channel, IPolyLineEnum* enumerator) = 0;
};

struct IRecordData : IUnknown {
    static constexpr IID iid = MakeGuid("AD6CD303-7868-4A12-B4AE-97C02EE8F5E3");

    virtual HRESULT GetChannelTitle(int32_t channel, uint32_t flags, IAutoKelString** title) = 0;
    virtual HRESULT GetNumChannels(int32_t* count) = 0;
    virtual HRESULT GetOnlineComputedMask(uint32_t* mask) = 0;
    virtual HRESULT GetLiveChannelTicks(uint32_t flags, int32_t channel, int32_t* ticks) = 0;
    virtual HRESULT GetNumRecords(int32_t* count) = 0;
    virtual HRESULT GetRecordLength(int32_t reserved, int32_t record, int32_t* length) = 0;
    virtual HRESULT GetLiveRecordLength(RecordTick* lengthAndRecord) = 0;
    virtual HRESULT GetRecordFirstSegmentWord(int32_t reserved, int32_t record, uint32_t* word) = 0;
    virtual HRESULT GetNumClosedRecords(int32_t* count) = 0;
    virtual HRESULT GetRecordValueRange(uint32_t flags, const RecordTick* start, const RecordTick* end,
                                        int32_t channel, double* range) = 0;
    virtual HRESULT RecordHasBlock(uint32_t flags, int32_t record, int32_t channel, short* has) = 0;
    virtual HRESULT GetRecordBlockSettingsText(uint32_t flags, int32_t record, int32_t channel,
                                               IAutoKelString** text) = 0;
    virtual HRESULT GetRecordUnitsConversion(uint32_t flags, int32_t record, int32_t channel,
                                             IUnitsConversion** conversion) = 0;
    virtual HRESULT GetRecordUnitsScaling(uint32_t flags, int32_t record, int32_t channel, double* scaling) = 0;
    virtual HRESULT GetRecordSecsPerTick(int32_t reserved, int32_t record, double* secsPerTick) = 0;
    virtual HRESULT GetTickRatio(RationalNumber* ratio) = 0;
    // E_INVALIDARG for an object that answers no IOnLineDataSink.
    virtual HRESULT AddOnLineSink(int32_t reserved, IUnknown* object) = 0;
    virtual HRESULT RemoveOnLineSink(int32_t reserved, IUnknown* object) = 0;
    virtual HRESULT Unsupported21() = 0;
    virtual HRESULT Unsupported22() = 0;
    // Ticks within the record; toTick 0x7FFFFFFF: to the end, also of the record being sampled.
    virtual HRESULT EnumRecordRange(uint32_t flags, int32_t channel, int32_t fromTick, int32_t record,
                                    int32_t toTick, const double* scaling, IEnumFloatEx** out) = 0;
    virtual HRESULT CreatePixMap(int32_t reserved, IRecordDataPixMap** out) = 0;
    virtual HRESULT GetRecordSampleCount(int32_t reserved, int32_t record, const RationalNumber* ratio,
                                         int64_t* count) = 0;
    virtual HRESULT SampleToRecordTick(int32_t reserved, int32_t record, const RationalNumber* ratio, int64_t sample,
                                       int32_t* tick) = 0;
    // The record value enumerators: ratio is samples per pixel, first and end are pixels; kind
    // goes to the block's factory as its kind, policy or reserved word.
    virtual HRESULT EnumRecordValues(uint32_t flags, int32_t channel, const RationalNumber* ratio, int64_t first,
                                     int32_t record, int64_t end, const double* scaling, int32_t kind,
                                     IPolyLineEnumEx** out) = 0;
    virtual HRESULT Unsupported28() = 0;
    virtual HRESULT EnumRecordValuesAt(uint32_t flags, int32_t channel, const RationalNumber* ratio, int64_t first,
                                       int32_t record, int64_t end, const double* scaling, int32_t reserved,
                                       IEnumFloatPixEx** out) = 0;
    virtual HRESULT Unsupported30() = 0;
    virtual HRESULT GetRecordTimeInfo(int32_t reserved, int32_t record, int32_t reserved2,
                                      RecordTimeInfo* info) = 0;
    // Kind 3: the data source's digital stream; the other words are not read.
    virtual HRESULT EnumLiveSamples(int32_t kind, int32_t a, int32_t b, int32_t record, int32_t end, int32_t c,
                                    IUnknown** out) = 0;
    virtual HRESULT EnumRecordValuesFrom(uint32_t flags, int32_t channel, const RationalNumber* ratio,
                                         int64_t first, int32_t record, int64_t end, const double* scaling,
                                         int32_t policy, IEnumTripleFloatPixEx** out) = 0;
    virtual HRESULT GetTemplateChannelCount(int32_t* count) = 0;

protected:
    ~IRecordData() = default;
};

struct ICommentContainer : IUnknown {
    static constexpr IID iid = MakeGuid("1BDB49D0-273D-4FAE-809F-1CAE9093DF05");

    // Ticks are within the record; the reserved argument is never read.
    virtual HRESULT EnumComments(int32_t flags, int32_t channel, int32_t start, int32_t record, int32_t end,
                                 int32_t reserved, IEnumKymarCommentEx** out) = 0;
    virtual HRESULT EnumCommentsFiltered(int32_t flags, int32_t channel, int32_t record, int32_t start,
                                         int32_t ordinal, int32_t end, int32_t reserved,
                                         IEnumKymarCommentEx** out) = 0;
    virtual HRESULT EnumCommentsReverse(int32_t flags, int32_t channel, int32_t start, int32_t record,
                                        int32_t lower, int32_t reserved, IEnumKymarCommentEx** out) = 0;

protected:
    ~ICommentContainer() = default;
};

struct IRecordDataServices : IUnknown {
    static constexpr IID iid = MakeGuid("61E90691-D087-4454-A234-A132834C7D1C");

    virtual HRESULT CreateCopy(uint32_t copyFlags, IKymarData2** copy) = 0;
    virtual HRESULT Clear() = 0;
    // The settings element of the channel in the record's first segment with a raw block.
    virtual HRESULT ApplyToRecordChannel(int32_t channel, int32_t record, IAutoKelString* elementName,
                                         IAutoKelString** elementText) = 0;
    virtual HRESULT SetChannelSettingsElement(int32_t firstRecord, int32_t endRecord, int32_t channel,
                                              IAutoKelString* elementName, IAutoKelString* elementText) = 0;

protected:
    ~IRecordDataServices() = default;
};

struct IKymarDataSink : IUnknown {
    static constexpr IID iid = MakeGuid("53E49453-8EE6-11D2-8211-00C0DFE13362");

    // previous (optional) gets the old name, empty when there was none.
    virtual HRESULT SetChannelName(int32_t channel, IAutoKelString* name, IAutoKelString** previous) = 0;
    // source: the acquisition unit (ISamplingSetupSource, with its display settings and names).
    virtual HRESULT PrepareChannels(IUnknown* source) = 0;
    // A channel's input changed while sampling; names (optional) answers IChannelNameSource.
    virtual HRESULT SetChannelSetup(int32_t channel, VARIANT_BOOL present, double secsPerTick,
                                    const LiveChannelDescription* description, IUnknown* names) = 0;
    virtual HRESULT GetSinkOptions(int32_t* option, VARIANT_BOOL* flag) = 0;
    virtual HRESULT SamplingStarted() = 0;
    // The tick count is the acquisition's 64-bit tick at the start; recording false is a
    // monitoring run, which keeps nothing.
    virtual HRESULT BeginSampling(IUnknown* source, const TimeDate* start, uint32_t tickLow, uint32_t tickHigh,
                                  int32_t timeOriginTick, VARIANT_BOOL recording) = 0;
    virtual HRESULT AddSampledData(int32_t ticks) = 0;
    virtual HRESULT EndSampling() = 0;
    virtual HRESULT FinishSampling() = 0;
    virtual HRESULT Notify(uint32_t code, int32_t value) = 0;

protected:
    ~IKymarDataSink() = default;
};

struct IKymarDataServices : IUnknown {
    static constexpr IID iid = MakeGuid("788A2810-F230-11D2-809B-00A0C9E26433");

    virtual HRESULT CreateBlockData(uint32_t kind, const BlockHeader* header, IBlockData** block) = 0;
    // A new units conversion from a base part and its unit name, with an optional user part
    // and user unit name (either may be null).
    virtual HRESULT CreateUnitsConversion(const BaseUnitsScaleInfo* base, IAutoKelString* baseName,
                                          const UnitConvertUserScaling* user, IAutoKelString* userName,
                                          IUnitsConversion** conversion) = 0;
    virtual HRESULT GetHeap(uint32_t kind, IHeap** heap) = 0;

protected:
    ~IKymarDataServices() = default;
};

struct IKymarSetCalcData : IKymarDataServices {
    static constexpr IID iid = MakeGuid("C2406F50-F163-11D2-8098-00A0C9E26433");

    virtual HRESULT CreatePolyLineEnum(uint32_t flags, int32_t kind, int32_t record, int32_t channel,
                                       double ticksPerPixel, double start, const double* scaling,
                                       IPolyLineEnum** out) = 0;
    // A queue enumerator without recording: the caller adds every block (IBlockDataQueue).
    virtual HRESULT CreateEmptyQueueEnum(uint32_t flags, int32_t channel, const double* scaling,
                                         IEnumFloatEx** out) = 0;
    virtual HRESULT CreateEmpty(IKymarData2** out) = 0;
    virtual HRESULT CreatePolyLineEnumFromSource(int32_t reserved, IEnumFloatEx* source, double ticksPerPixel,
                                                 int32_t startPixel, const double* scaling, IPolyLineEnum** out) = 0;
    virtual HRESULT CreateComment(IAutoKelString* text, int32_t channel, uint32_t position, TQuonId kind,
                                  IKymarComment** out) = 0;
    // calculation answers IOffLineData, or null to remove; flags: the change (low byte 2).
    // S_FALSE when refused (a circular dependency) or nothing to remove.
    virtual HRESULT SetChannelCalculation(int32_t channel, uint32_t flags, IUnknown* calculation) = 0;
    // Null with S_OK for a channel without; S_FALSE past the calculations.
    virtual HRESULT GetChannelCalculation(int32_t channel, ICalculation** calculation) = 0;
    virtual HRESULT GetCalculationCount(int32_t* count) = 0;
    virtual HRESULT GetKymarData(IKymarData2** out) = 0;
    // The chain of calculations behind the channel, one line per calculation indented by its
    // depth (which grows along the chain); index gets the recorded channel it ends at, or -1.
    virtual HRESULT GetCalcChainText(int32_t channel, int32_t* depth, IAutoKelString** text, int32_t* index) = 0;
    // child answers IKymarDataChildData (E_INVALIDARG otherwise).
    virtual HRESULT AddChildData(int32_t reserved, IUnknown* child) = 0;
    // S_FALSE (1) when no child has the class id.
    virtual HRESULT FindChildData(int32_t reserved, int32_t id, IUnknown** child) = 0;
    virtual HRESULT RemoveChildData(int32_t reserved, int32_t id) = 0;
    // The channels computed from channel, directly or through other calculations.
    virtual HRESULT GetDependentChannels(int32_t reserved, int32_t channel, uint32_t* mask) = 0;

protected:
    ~IKymarSetCalcData() = default;
};

struct IKymarDataObservers : IUnknown {
    static constexpr IID iid = MakeGuid("91BC9AF0-D20B-11D3-80E8-00A0C9E26433");

    virtual HRESULT AddOutsideSink(IOnLineDataSink* sink) = 0;
    virtual HRESULT RemoveOutsideSink(IOnLineDataSink* sink) = 0;
    virtual HRESULT AddBlockDataQueue(IBlockDataQueue* queue) = 0;
    virtual HRESULT RemoveBlockDataQueue(IBlockDataQueue* queue) = 0;

protected:
    ~IKymarDataObservers() = default;
};

struct ISetKymarData : IUnknown {
    static constexpr IID iid = MakeGuid("B8B7A576-8192-47D1-BCC0-545E6965E508");

    virtual HRESULT SetNextRecordInfo(double secsPerTick, const TimeDate* start, double timeOriginTick) = 0;
    // The channel's set-up for the next record, as the sink's SetChannelSetup takes it
    // (kind 1: the channel has input).
    virtual HRESULT SetNextRecordChannel(uint8_t kind, const LiveChannelDescription* description, int32_t channel,
                                         double secsPerTick) = 0;
    // The first word is not read; count is cut to 16000 and the samples go at buffer.
    virtual HRESULT GetFloatWriteBuffer(int32_t reserved, int32_t channel, int32_t count, float** buffer,
                                        int32_t* got) = 0;
    virtual HRESULT GetInt16WriteBuffer(int32_t reserved, int32_t channel, int32_t count, int16_t** buffer,
                                        int32_t* got) = 0;
    virtual HRESULT AppendPreparedSegment() = 0;
    virtual HRESULT AddComment(IKymarComment* comment) = 0;
    virtual HRESULT EndRecordWriting() = 0;

protected:
    ~ISetKymarData() = default;
};

struct IEventCommentContainer : IUnknown {
    static constexpr IID iid = MakeGuid("F2A1CAB8-A683-410D-8307-9424303CFD13");

    virtual HRESULT AddEventComments(int32_t count, IKymarComment** comments) = 0;
    virtual HRESULT DeleteEventComments(int32_t count, IKymarComment** comments) = 0;
    virtual HRESULT DeleteEventCommentsOfKind(uint32_t kind) = 0;
    virtual HRESULT DeleteChannelEventCommentsOfKind(int32_t channel, uint32_t kind) = 0;
    // Channel -3: any channel.
    virtual HRESULT DeleteEventCommentsInRecords(int32_t firstRecord, int32_t recordCount, int32_t channel,
                                                 uint32_t kind) = 0;
    // start {tick, record}; the end tick is in the same record.
    virtual HRESULT EnumEventComments(int32_t reserved, int32_t channel, const int32_t start[2], int32_t endTick,
                                      TQuonId type, IEnumEventComment** out) = 0;
    virtual HRESULT BeginEventCommentBatch(int32_t argument) = 0;
    virtual HRESULT EndEventCommentBatch(int32_t argument) = 0;
    virtual HRESULT AddEventComment(int32_t reserved, int32_t channel, RecordTick position, TQuonId kind,
                                    uint32_t flags, uint32_t colour, IAutoKelString* text) = 0;

protected:
    ~IEventCommentContainer() = default;
};
