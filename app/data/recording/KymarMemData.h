#pragma once
// The recording held in memory behind every recording document: all sampled data of all
// channels cut into segments, the channel names and units, the channel calculations, the
// record map, and the ten faces through which the rest of the program reads and changes
// it. Everything runs on the user-interface thread; only the reference count is atomic.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/data/interfaces/ICalculation.h"
#include "app/data/interfaces/IKymarData.h"
#include "app/data/interfaces/ISamplingSetup.h"
#include "app/data/interfaces/ISamplingStartCheck.h"
#include "app/data/recording/ChannelLists.h"
#include "app/data/recording/OnLineSinks.h"
#include "app/data/recording/TimeIndex.h"
#include "app/data/segments/AllChan.h"
#include "app/data/segments/DataAdder.h"
#include "app/documents/compound/StorageAdapters.h"
#include "base/string/KelString.h"
#include "base/time/ClockTime.h"
#include "framework/interfaces/IKymarDataSource.h"

namespace Kymar {

class KymarDataSubRange;

// The object that contains a recording (a document's data object): while it is set, every
// face of the recording counts on it and hands it what the recording does not answer, and
// it hears of the changes the recording announces to itself.
class KymarMemDataOuter {
public:
    virtual IUnknown* OuterUnknown() = 0;
    virtual void CommentsAdded(int32_t count, IKymarComment** comments) = 0;
    virtual void CommentsChanged() = 0;
    virtual void CommentBatch(int32_t begin, int32_t argument) = 0;
    virtual void FirstSegmentAdded() = 0;
    // S_FALSE leaves the answer to the recording's own names.
    virtual HRESULT ChannelName(int32_t channel, IAutoKelString** name) = 0;

protected:
    ~KymarMemDataOuter() = default;
};

class KymarMemData final : public IKymarData2,
                           public IRecordData,
                           public ICommentContainer,
                           public IRecordDataServices,
                           public IKymarDataSink,
                           public IKymarSetCalcData,
                           public IKymarDataObservers,
                           public ISetKymarData,
                           public IEventCommentContainer,
                           public ISamplingStartCheck {
public:
    // Count 0: the creator takes the first reference.
    KymarMemData(int32_t channelCount, int32_t segmentCapacity, int32_t lastCommentNumber);
    // A copy of source; copyFlags bit 31 copies the data, bit 30 leaves the comments out.
    KymarMemData(KymarMemData& source, int32_t segmentCapacity, uint32_t copyFlags);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // Null gives the recording its own identity and count back; the container destroys a
    // contained recording by clearing its outer and releasing its own count.
    void SetOuter(KymarMemDataOuter* outer) { m_outer = outer; }
    // The recording's own interfaces only, without a reference; null for any other.
    void* OwnInterface(REFIID riid);
    KymarMemDataOuter* Outer() const { return m_outer; }

    // IKymarData
    HRESULT GetNumSegments(int32_t* count) override;
    HRESULT GetNumRecords(int32_t* count) override;
    HRESULT GetNumChannels(int32_t* count) override;
    HRESULT GetTotalTicks(int32_t* ticks) override;
    HRESULT TickToPosition(uint32_t tick, uint32_t* position) override;
    HRESULT PositionToTick(uint32_t position, int32_t* tick) override;
    HRESULT GetEndPosition(uint32_t* position) override;
    HRESULT IsValidPosition(uint32_t position, short* valid) override;
    HRESULT IsValidRange(uint32_t start, uint32_t end, short* valid) override;
    HRESULT OrderRange(uint32_t* start, uint32_t* end) override;
    HRESULT NormalizeSegmentEnds(uint32_t* start, uint32_t* end) override;
    HRESULT GetSegmentLength(int32_t segment, int32_t* length) override;
    HRESULT GetBlockHeader(uint32_t flags, int32_t segment, int32_t channel, BlockHeader* header) override;
    HRESULT GetBlockSettings(uint32_t flags, int32_t segment, int32_t channel, IUnknown** settings) override;
    HRESULT SetBlockSettings(uint32_t flags, int32_t segment, int32_t channel, IUnknown* settings) override;
    HRESULT HasBlock(uint32_t flags, int32_t segment, int32_t channel, short* has) override;
    HRESULT GetBlockSettingsText(uint32_t flags, int32_t segment, int32_t channel, IAutoKelString** text) override;
    HRESULT SameBlockSettings(uint32_t flags, int32_t segmentA, int32_t segmentB, int32_t channel, short* same) override;
    HRESULT InSameRecord(uint32_t a, uint32_t b, short* same) override;
    HRESULT AllInSameRecord(uint32_t a, uint32_t b, uint32_t c, short* same) override;
    HRESULT GetSegmentSecsPerTick(int32_t segment, double* secsPerTick) override;
    HRESULT NextPosition(uint32_t* position) override;
    HRESULT PrevPosition(uint32_t* position) override;
    HRESULT OffsetPosition(int32_t ticks, uint32_t* position, int32_t* remaining, short* clipped) override;
    HRESULT OffsetPositionByTime(uint32_t flags, double seconds, uint32_t* position, short* clipped, short* clippedAtEnd) override;
    HRESULT FindCommentBefore(uint32_t limit, uint32_t from, int32_t channel, int32_t mode, IKymarComment** comment) override;
    HRESULT EnumSegmentComments(int32_t segment, IEnumKymarComment** out) override;
    HRESULT GetChannelName(int32_t channel, IAutoKelString** name) override;
    HRESULT GetSegmentRecordNumber(int32_t segment, int32_t* record) override;
    HRESULT GetSegmentTimeOriginTick(int32_t segment, int32_t* tick) override;
    HRESULT GetSegmentStartTime(int32_t segment, TimeDate* start) override;
    HRESULT GetSegmentRecordRange(int32_t segment, uint32_t* start, uint32_t* end) override;
    HRESULT GetSegmentIndexInRecord(int32_t segment, int32_t* index) override;
    HRESULT SegmentContinuesRecord(int32_t segment, short* continues) override;
    HRESULT GetRecordFirstSegment(int32_t segment, int32_t* first) override;
    HRESULT RecordToSegment(int32_t record, int32_t* segment) override;
    HRESULT AnyRecordHasBlock(uint32_t flags, uint32_t start, uint32_t end, int32_t channel, short* has) override;
    HRESULT AllRecordsHaveBlock(uint32_t flags, uint32_t start, uint32_t end, int32_t channel, short* has) override;
    HRESULT RecordHasBlock(uint32_t flags, int32_t record, int32_t channel, short* has) override;
    HRESULT RecordTickToPosition(int32_t segment, int32_t recordTick, uint32_t* position) override;
    HRESULT PositionToRecordTick(uint32_t flags, uint32_t position, int32_t channel, int32_t* tick) override;
    HRESULT TickToSample(uint32_t flags, int32_t segment, int32_t channel, double tick, double* sample) override;
    HRESULT SampleToTick(uint32_t flags, int32_t segment, int32_t channel, double sample, double* tick) override;
    HRESULT GetUnitsScaling(uint32_t flags, int32_t segment, int32_t channel, double* scaling) override;
    HRESULT GetUnitsConversion(uint32_t flags, int32_t segment, int32_t channel, IUnitsConversion** conversion) override;
    HRESULT GetPositionDate(uint32_t position, short utc, int32_t* month, int32_t* day, int32_t* year) override;
    HRESULT GetPositionTime(uint32_t position, short utc, double* oleDate) override;
    HRESULT GetPositionClockTime(uint32_t position, uint32_t flags, int32_t mode, int32_t* hours, int32_t* minutes, double* seconds) override;
    HRESULT FormatPositionTimeText(uint32_t position, uint32_t flags, int32_t mode, IAutoKelString** text) override;
    HRESULT EnumSampledValues(uint32_t flags, int32_t segment, int32_t channel, double ticksPerValue, double first, double last, const double* scaling, int32_t option, IEnumFloatEx** out, int32_t* kind) override;
    HRESULT EnumPolyLine(uint32_t flags, int32_t segment, int32_t channel, int32_t kind, double ticksPerColumn, double start, const double* scaling, IPolyLineEnum** out) override;
    HRESULT VisitBlockBuffer(uint32_t flags, int32_t segment, int32_t channel, IBlockBufferVisitor* visitor) override;
    HRESULT EnumFloatValues(uint32_t flags, uint32_t position, int32_t endTick, int32_t channel, const double* scaling, IEnumFloatEx** out) override;
    HRESULT EnumDoubleValues(uint32_t flags, uint32_t position, int32_t endTick, int32_t channel, const double* scaling, IEnumDoubleEx** out) override;
    HRESULT CreateRecordEnum(uint32_t flags, uint32_t startId, uint32_t endId, int32_t channel, const double* scaling, IEnumFloatEx** out) override;
    HRESULT GetValueDouble(uint32_t flags, uint32_t position, int32_t channel, const double* scaling, double* value) override;
    HRESULT GetValueFloat(uint32_t flags, uint32_t position, int32_t channel, const double* scaling, float* value) override;
    HRESULT IsValidEndPosition(uint32_t position, short* valid) override;
    HRESULT GetSegment(int32_t segment, IAllChan** out) override;
    HRESULT GetSegmentAgain(int32_t segment, IAllChan** out) override;
    HRESULT GetRecordEndCount(uint32_t flags, int32_t segment, int32_t channel, int32_t* count) override;
    HRESULT GetChannelSecsPerSample(uint32_t flags, int32_t segment, int32_t channel, double* seconds) override;
    HRESULT CreateRecordQueueEnum(uint32_t flags, int32_t first, int32_t end, int32_t channel, const double* scaling, IEnumFloatEx** out) override;
    HRESULT RecordTickToPositionEx(const RecordTick* tick, uint32_t* position) override;
    HRESULT PositionToRecordAndTick(uint32_t position, RecordTick* tick) override;
    HRESULT CreateLiveQueueEnum(uint32_t flags, uint32_t start, uint32_t end, int32_t channel, const double* scaling, IEnumFloatEx** out) override;
    HRESULT NotImplemented69(IUnknown** out) override;
    HRESULT GetBlockValueRange(uint32_t flags, int32_t segment, int32_t channel, FloatRange* range) override;
    HRESULT FindValueRange(uint32_t flags, uint32_t start, uint32_t end, int32_t channel, const double* scaling, IAutoKelString* title, IAutoKelString* prompt, FloatRange* range) override;
    HRESULT GetPositionTimeDate(uint32_t position, TimeDate* time) override;
    HRESULT FindTimePosition(double time, uint32_t* position, short flag) override;
    HRESULT FindTimePositionFrom(double time, uint32_t* position, int32_t segment, short flag) override;
    HRESULT GetLiveTicksAvailable(uint32_t flags, int32_t* ticks) override;
    HRESULT GetChannelTitle(int32_t channel, uint32_t flags, IAutoKelString** title) override;
    HRESULT FindTimeRange(double a, double b, uint32_t* start, uint32_t* end, uint32_t flags) override;
    HRESULT GetRangeTimeDates(uint32_t a, uint32_t b, TimeDate* timeA, TimeDate* timeB) override;
    // IKymarData2
    HRESULT GetSetCalcData(IKymarSetCalcData** out) override;
    HRESULT GetRecordBlockAtTick(uint32_t flags, int32_t channel, int32_t record, int32_t* tick, int32_t* segment, int32_t* segmentTick, IBlockData** block) override;
    HRESULT GetRecordBlockData(uint32_t flags, int32_t channel, int32_t record, int32_t segment, IBlockData** block) override;
    HRESULT GetLiveChannelTicks(uint32_t flags, int32_t channel, int32_t* ticks) override;
    HRESULT GetRecordMapSize(int32_t* size) override;
    HRESULT GetValueRangeAt(uint32_t flags, uint32_t position, int32_t endTick, int32_t channel, FloatRange* range) override;
    HRESULT GetChannelInfoText(uint32_t flags, int32_t segment, int32_t channel, int32_t style,
                               IAutoKelString** text) override;
    HRESULT CommentsAddedHook(int32_t count, IKymarComment** comments) override;
    HRESULT CommentsDeletedHook() override;
    HRESULT CommentBatchHook(int32_t begin, int32_t argument) override;
    HRESULT FirstSegmentAddedHook() override;
    HRESULT ContinuePolyLine(uint32_t flags, int32_t segment, int32_t channel, IPolyLineEnum* enumerator) override;
    // IRecordData
    HRESULT GetOnlineComputedMask(uint32_t* mask) override;
    HRESULT GetRecordLength(int32_t reserved, int32_t record, int32_t* length) override;
    HRESULT GetLiveRecordLength(RecordTick* lengthAndRecord) override;
    HRESULT GetRecordFirstSegmentWord(int32_t reserved, int32_t record, uint32_t* word) override;
    HRESULT GetNumClosedRecords(int32_t* count) override;
    HRESULT GetRecordValueRange(uint32_t flags, const RecordTick* start, const RecordTick* end, int32_t channel, double* range) override;
    HRESULT GetRecordBlockSettingsText(uint32_t flags, int32_t record, int32_t channel, IAutoKelString** text) override;
    HRESULT GetRecordUnitsConversion(uint32_t flags, int32_t record, int32_t channel, IUnitsConversion** conversion) override;
    HRESULT GetRecordUnitsScaling(uint32_t flags, int32_t record, int32_t channel, double* scaling) override;
    HRESULT GetRecordSecsPerTick(int32_t reserved, int32_t record, double* secsPerTick) override;
    HRESULT GetTickRatio(RationalNumber* ratio) override;
    HRESULT AddOnLineSink(int32_t reserved, IUnknown* object) override;
    HRESULT RemoveOnLineSink(int32_t reserved, IUnknown* object) override;
    HRESULT Unsupported21() override;
    HRESULT Unsupported22() override;
    HRESULT EnumRecordRange(uint32_t flags, int32_t channel, int32_t fromTick, int32_t record, int32_t toTick, const double* scaling, IEnumFloatEx** out) override;
    HRESULT CreatePixMap(int32_t reserved, IRecordDataPixMap** out) override;
    HRESULT GetRecordSampleCount(int32_t reserved, int32_t record, const RationalNumber* ratio, int64_t* count) override;
    HRESULT SampleToRecordTick(int32_t reserved, int32_t record, const RationalNumber* ratio, int64_t sample, int32_t* tick) override;
    HRESULT EnumRecordValues(uint32_t flags, int32_t channel, const RationalNumber* ratio, int64_t first, int32_t record, int64_t end, const double* scaling, int32_t kind, IPolyLineEnumEx** out) override;
    HRESULT Unsupported28() override;
    HRESULT EnumRecordValuesAt(uint32_t flags, int32_t channel, const RationalNumber* ratio, int64_t first, int32_t record, int64_t end, const double* scaling, int32_t reserved, IEnumFloatPixEx** out) override;
    HRESULT Unsupported30() override;
    HRESULT GetRecordTimeInfo(int32_t reserved, int32_t record, int32_t reserved2, RecordTimeInfo* info) override;
    HRESULT EnumLiveSamples(int32_t kind, int32_t a, int32_t b, int32_t record, int32_t end, int32_t c, IUnknown** out) override;
    HRESULT EnumRecordValuesFrom(uint32_t flags, int32_t channel, const RationalNumber* ratio, int64_t first, int32_t record, int64_t end, const double* scaling, int32_t policy, IEnumTripleFloatPixEx** out) override;
    HRESULT GetTemplateChannelCount(int32_t* count) override;
    // ICommentContainer
    HRESULT EnumComments(int32_t flags, int32_t channel, int32_t start, int32_t record, int32_t end, int32_t reserved, IEnumKymarCommentEx** out) override;
    HRESULT EnumCommentsFiltered(int32_t flags, int32_t channel, int32_t record, int32_t start, int32_t ordinal, int32_t end, int32_t reserved, IEnumKymarCommentEx** out) override;
    HRESULT EnumCommentsReverse(int32_t flags, int32_t channel, int32_t start, int32_t record, int32_t lower, int32_t reserved, IEnumKymarCommentEx** out) override;
    // IRecordDataServices
    HRESULT CreateCopy(uint32_t copyFlags, IKymarData2** copy) override;
    HRESULT Clear() override;
    HRESULT ApplyToRecordChannel(int32_t channel, int32_t record, IAutoKelString* elementName, IAutoKelString** elementText) override;
    HRESULT SetChannelSettingsElement(int32_t firstRecord, int32_t endRecord, int32_t channel, IAutoKelString* elementName, IAutoKelString* elementText) override;
    // IKymarDataSink
    HRESULT SetChannelName(int32_t channel, IAutoKelString* name, IAutoKelString** previous) override;
    HRESULT PrepareChannels(IUnknown* source) override;
    HRESULT SetChannelSetup(int32_t channel, VARIANT_BOOL present, double secsPerTick, const LiveChannelDescription* description, IUnknown* names) override;
    HRESULT GetSinkOptions(int32_t* option, VARIANT_BOOL* flag) override;
    HRESULT SamplingStarted() override;
    HRESULT BeginSampling(IUnknown* source, const TimeDate* start, uint32_t tickLow, uint32_t tickHigh,
                          int32_t timeOriginTick, VARIANT_BOOL recording) override;
    HRESULT AddSampledData(int32_t ticks) override;
    HRESULT EndSampling() override;
    HRESULT FinishSampling() override;
    HRESULT Notify(uint32_t code, int32_t value) override;
    // ISamplingStartCheck: the on-line sinks that offer the check decide.
    HRESULT CanStartSampling(IAutoKelString** reason, VARIANT_BOOL* ok) override;
    // IKymarDataServices
    HRESULT CreateBlockData(uint32_t kind, const BlockHeader* header, IBlockData** block) override;
    HRESULT CreateUnitsConversion(const BaseUnitsScaleInfo* base, IAutoKelString* baseName,
                                  const UnitConvertUserScaling* user, IAutoKelString* userName,
                                  IUnitsConversion** conversion) override;
    HRESULT GetHeap(uint32_t kind, IHeap** heap) override;
    // IKymarSetCalcData
    HRESULT CreatePolyLineEnum(uint32_t flags, int32_t kind, int32_t record, int32_t channel, double ticksPerPixel, double start, const double* scaling, IPolyLineEnum** out) override;
    HRESULT CreateEmptyQueueEnum(uint32_t flags, int32_t channel, const double* scaling, IEnumFloatEx** out) override;
    HRESULT CreateEmpty(IKymarData2** out) override;
    HRESULT CreatePolyLineEnumFromSource(int32_t reserved, IEnumFloatEx* source, double ticksPerPixel, int32_t startPixel, const double* scaling, IPolyLineEnum** out) override;
    HRESULT CreateComment(IAutoKelString* text, int32_t channel, uint32_t position, TQuonId kind, IKymarComment** out) override;
    HRESULT SetChannelCalculation(int32_t channel, uint32_t flags, IUnknown* calculation) override;
    HRESULT GetChannelCalculation(int32_t channel, ICalculation** calculation) override;
    HRESULT GetCalculationCount(int32_t* count) override;
    HRESULT GetKymarData(IKymarData2** out) override;
    HRESULT GetCalcChainText(int32_t channel, int32_t* depth, IAutoKelString** text, int32_t* index) override;
    HRESULT AddChildData(int32_t reserved, IUnknown* child) override;
    HRESULT FindChildData(int32_t reserved, int32_t id, IUnknown** child) override;
    HRESULT RemoveChildData(int32_t reserved, int32_t id) override;
    HRESULT GetDependentChannels(int32_t reserved, int32_t channel, uint32_t* mask) override;
    // IKymarDataObservers
    HRESULT AddOutsideSink(IOnLineDataSink* sink) override;
    HRESULT RemoveOutsideSink(IOnLineDataSink* sink) override;
    HRESULT AddBlockDataQueue(IBlockDataQueue* queue) override;
    HRESULT RemoveBlockDataQueue(IBlockDataQueue* queue) override;
    // ISetKymarData
    HRESULT SetNextRecordInfo(double secsPerTick, const TimeDate* start, double timeOriginTick) override;
    HRESULT SetNextRecordChannel(uint8_t kind, const LiveChannelDescription* description, int32_t channel,
                                 double secsPerTick) override;
    HRESULT GetFloatWriteBuffer(int32_t reserved, int32_t channel, int32_t count, float** buffer, int32_t* got) override;
    HRESULT GetInt16WriteBuffer(int32_t reserved, int32_t channel, int32_t count, int16_t** buffer, int32_t* got) override;
    HRESULT AppendPreparedSegment() override;
    HRESULT AddComment(IKymarComment* comment) override;
    HRESULT EndRecordWriting() override;
    // IEventCommentContainer
    HRESULT AddEventComments(int32_t count, IKymarComment** comments) override;
    HRESULT DeleteEventComments(int32_t count, IKymarComment** comments) override;
    HRESULT DeleteEventCommentsOfKind(uint32_t kind) override;
    HRESULT DeleteChannelEventCommentsOfKind(int32_t channel, uint32_t kind) override;
    HRESULT DeleteEventCommentsInRecords(int32_t firstRecord, int32_t recordCount, int32_t channel, uint32_t kind) override;
    HRESULT EnumEventComments(int32_t reserved, int32_t channel, const int32_t start[2], int32_t endTick, TQuonId type, IEnumEventComment** out) override;
    HRESULT BeginEventCommentBatch(int32_t argument) override;
    HRESULT EndEventCommentBatch(int32_t argument) override;
    HRESULT AddEventComment(int32_t reserved, int32_t channel, RecordTick position, TQuonId kind, uint32_t flags, uint32_t colour, IAutoKelString* text) override;

    // Comments (used by the editing actions).
    // The comment with a reference for the caller; null without segments.
    Kel::COMPtr<IKymarComment> AddComment(const Kel::String& text, int32_t channel, uint32_t position, TQuonId kind,
                                          uint32_t flags);
    HRESULT AddComments(int32_t count, IKymarComment* const* comments);
    void RestoreComments(int32_t count, IKymarComment* const* comments);
    // Throws XKel 0x80048210 for a null or detached entry.
    void DeleteComments(int32_t count, IKymarComment* const* comments, bool commit);
    void SetCommentText(int32_t segment, int32_t index, const Kel::String& text);
    void RecomputeLastCommentNumber();
    int32_t LastCommentNumber() const { return m_lastCommentNumber; }
    // An edit that brought comments in raises the number, and its undo sets it back.
    void SetLastCommentNumber(int32_t number) { m_lastCommentNumber = number; }
    // One element per segment: the channel's block and its comments, moved out.
    struct BlockWithComments {
        BlockRepRef block;
        std::unique_ptr<CommentArray> comments;
    };
    std::vector<BlockWithComments> TakeChannel(int32_t channel);
    bool RestoreChannel(int32_t channel, std::vector<BlockWithComments>& taken);
    IKymarComment* FindCommentBefore(uint32_t limit, uint32_t from, int32_t channel, int32_t mode) const;
    HRESULT FlushPendingEventComments();
    // [start, end) as a recording of its own; null for an empty range or a position in a
    // missing segment.
    std::unique_ptr<KymarDataSubRange> CreateSubRange(uint32_t start, uint32_t end);

    // Names and units runs.
    // Replaces the names, grown to the channel count; journal record 10.
    void SetChannelNames(const std::vector<Kel::String>& names);
    // The channel's units over segments [first, last] from the runs; previous (when given)
    // gets the runs that undo it. True when the runs reached the recording's end.
    bool ApplyUnitsRuns(const std::vector<UnitsRun>& runs, int32_t channel, int32_t first, int32_t last,
                        std::vector<UnitsRun>* previous);
    // For each channel the units of the latest segment at or before segment with a block
    // for it, bits set in mask; false without segments.
    bool CollectUnitsBefore(std::vector<UnitConvHandle>& handles, uint32_t& mask, int32_t segment) const;
    // The template's raw or computed units handle of the channel; null without a block.
    UnitConvHandle* TemplateUnits(int32_t channel, uint32_t flags);

    // The recovery journal: both storages and both streams (the caller keeps the streams
    // alive); a null second storage detaches it.
    void SetChangeLog(IStorage* first, IStorage* second, Kel::BinOStream* fullMap, Kel::BinOStream* incremental);
    bool HasJournal() const { return m_journalStorages[1] != nullptr; }
    // The incremental stream, or null without a journal.
    Kel::BinOStream* JournalStream() const { return HasJournal() ? m_journalIncremental : nullptr; }
    // Flushes the incremental stream and commits the second storage, then the first.
    void CommitJournal(DWORD mode);

    // The journal's segment list (the full map's body) of the first n segments; the map flag
    // names each raw block's source and its place there.
    void WriteSegmentList(IBinOutStream* stream, int32_t n, bool mapFlag);
    // After an edit: both streams start again, the full map holds every segment.
    void ResetJournal();
    // After a save: the journal restates the segments from first - 1 on (first = the first
    // segment the saved file does not hold).
    void JournalSegmentsFrom(int32_t first);
    // Commits the segment's raw blocks to their heap (flushed when "DiskBufUpdate" is on);
    // withHeap also flushes the persistent heap.
    void FlushSegmentBlocks(int32_t segment, bool withHeap);
    // Rebuilds from journal records up to the first bad one; false when anything failed
    // (what was read stays). namesChanged is set when a record named channels.
    bool ReplayJournal(IBinInStream* stream, bool& namesChanged);
    // The system tick count in milliseconds, or the given source (tests).
    void SetTickSource(std::function<uint32_t()> ticks);
    // The block source over the sample heap's file, where live blocks are journalled.
    void SetSampleHeapSource(Kel::BlkIStream* source);
    // Sampling: the next segment from the template (beginning a record when it is due).
    AllChanRef NewSegmentFromTemplate();
    const DataAdderGroup& DataAdders() const { return m_dataAdders; }
    int32_t LiveRecordTicks() const { return m_liveRecordTicks; }

    // Renumbers and checks everything derived from the segment order; false when a
    // continuation could not be kept.
    bool RebuildSegmentInfo();
    HRESULT GetChannelSettingsElement(uint32_t segment, int32_t channel, const std::string& element,
                                      Kel::String& text) const;

    // Positions (not on a face).
    uint32_t SegmentOfTick(uint32_t tick) const;
    int64_t PositionToGlobalTick(uint32_t position) const;
    int32_t PositionToRecordTick(uint32_t position) const;
    bool IsRangeInside(uint32_t start, uint32_t end) const;
    uint32_t EndPosition() const;
    int32_t ClosedRecordCount() const;
    bool GetPositionTimeValue(uint32_t position, TimeDate& time) const;
    // Sets the clock to the seconds since the position's record's time origin.
    bool FormatPositionTime(uint32_t position, ClockTime& clock) const;
    // The decimals of the time texts of the position's segment.
    int32_t TimeDecimals(uint32_t position) const;

    // Records.
    uint32_t RecordFirstSegment(int32_t record) const;
    void RecordSegments(int32_t record, uint32_t& first, uint32_t& next) const;
    uint32_t LastSegmentOfRecord(uint32_t segment) const;
    // False, with an empty range, when the segment has no record to give one.
    bool RecordRangeOfSegment(uint32_t segment, uint32_t& start, uint32_t& end) const;
    uint32_t RecordEndPosition(uint32_t segment) const;
    int32_t RecordLength(int32_t record) const;
    uint32_t FindSegmentOfRecordTick(int32_t record, int32_t tick) const;
    bool HasBlockInRecord(uint32_t flags, int32_t record, int32_t channel) const;
    // Finds the record and tick's position; false when the record has no segments.
    bool RecordAndTickToPosition(int32_t record, int32_t tick, uint32_t& position) const;

    // Blocks.
    AllChan* SegmentAt(uint32_t segment) const;
    BlockRep* GetBlockRep(uint32_t segment, int32_t channel) const;
    BlockRep* MakeBlockRepUnique(uint32_t segment, int32_t channel);
    uint32_t ResolveFlags(uint32_t flags, int32_t channel) const;
    void EnsureBlockData(uint32_t segment, int32_t channel, uint32_t flags, BlockRep* rep);
    void ComputeSegmentChannel(uint32_t segment, int32_t channel, BlockRep* rep);
    bool IsComputedBlockCurrent(uint32_t segment, int32_t channel) const;
    bool HasChannelCalculation(int32_t channel) const;
    HRESULT IsComputedOnline(int32_t channel, short* online) const;
    // The chosen block exists and, when computed, is current.
    bool HasValidBlock(uint32_t flags, uint32_t segment, int32_t channel) const;
    // Channels with a block in any segment from a's to b's.
    uint32_t GetChannelMaskInRange(uint32_t a, uint32_t b) const;

    // Crash recovery: appends the segments whose blobs follow the last stored segment's in
    // its buffer heap file; the count appended.
    int32_t RecoverBufferedSegments();
    // The highest blob position in the buffer heap file read through heap, with the serial of
    // its allocation, into extent when above extent.first.
    void GetHighestBlockEnd(Kel::BlkIStream* heap, std::pair<uint64_t, uint32_t>& extent) const;

    // Storage.
    HRESULT Write(Kel::BlockStreamWriter* blockStream, IBinOutStream* mapStream, uint32_t start, uint32_t end);
    HRESULT WriteToStorage(IStorage* storage, uint32_t start, uint32_t end);
    bool ReadFromStorage(IStorage* storage, Kel::BlkIStreamRef& blockSource);
    // Reads a map body into the recording; the stream's codes on damage (never throws).
    HRESULT ReadMap(IBinInStream* stream);

    // For the segment code and tests.
    void AppendSegment(AllChanRef segment);
    void InsertSegmentAt(uint32_t index, AllChanRef segment);
    void ReplaceSegmentAt(uint32_t index, AllChanRef segment);

    // Edits by whole segments; the caller rebuilds the segment information, recomputes and
    // resets the journal afterwards.
    // Cuts [start, end) out: the whole segments inside go into removed (a recording with
    // this one's channels and calculations); a segment split at start or end is replaced
    // by its piece and handed back. False, with nothing changed, when it cannot be done.
    bool CutRange(uint32_t start, uint32_t end, Kel::COMPtr<KymarMemData>& removed, AllChanRef& startSplit,
                  AllChanRef& endSplit, bool& nextContinues);
    // Inserts source's segments at start (after start's segment when start is inside it); the
    // replacements (null for none) go back where a cut of [start, end) split segments.
    bool PasteRecording(uint32_t start, uint32_t end, KymarMemData* source, AllChanRef startReplacement,
                        AllChanRef endReplacement, bool join);
    // Inserts segments [from, to) of the array at index, as many as the recording can hold;
    // count gets the number inserted.
    void InsertSegments(uint32_t index, const std::vector<AllChanRef>& segments, size_t from, size_t to,
                        int32_t& count);
    // A cut of [start, end) would need one segment more than the recording may hold.
    bool CutMeetsSegmentLimit(uint32_t start, uint32_t end) const;
    static uint32_t MaxSegments();
    // Takes segments [first, end) out of the recording; what no one else holds goes.
    void RemoveSegments(uint32_t first, uint32_t end);
    // The first n segments' raw blocks read from source from now on (adopt), or are told the
    // storage was written again (without).
    void RebindRawBlocks(Kel::BlkIStream* source, int32_t n, bool adopt);
    // What an edit says of the records it changed, passed on to every child data object.
    void NotifyChildDataRecords(const int32_t (&words)[7]) const;
    void NotifyChildDataChanged(int32_t reserved, int32_t oldCount, int32_t newCount) const;
    AllChan& Template() { return *m_template; }
    const std::vector<AllChanRef>& Segments() const { return m_segments; }
    int32_t ChannelCount() const { return m_channelCount; }
    const std::vector<Kel::String>& ChannelNames() const { return m_names; }
    void SetChannelNameText(int32_t channel, const Kel::String& name);
    uint64_t UnpackedBlockBytes() const { return m_storedValues[0]; }
    uint64_t BlockStreamBytes() const { return m_storedValues[1]; }
    void SetSampling(bool sampling, bool recording) { m_sampling = sampling; m_recording = recording; }
    void SetLiveRecordTicks(int32_t ticks) { m_liveRecordTicks = ticks; }
    void SetDataSource(IUnknown* source) { m_dataSource = source; }
    void SetPreparedSegment(AllChanRef segment) { m_preparedSegment = std::move(segment); }
    bool IsModified() const { return m_modified; }
    void SetModified(bool modified) { m_modified = modified; }
    // Whether the last map read left bytes of its stream unread: a map that read as sound up
    // to there but was damaged in a way that made records of it read as absent channels.
    bool MapLeftBytesUnread() const { return m_mapLeftBytesUnread; }

    // On-line sinks and the live channel set-up.
    OnLineSinks& OnLine() { return m_onLine; }
    const std::vector<ChanLevel>& ChannelLevels() const { return m_chanLevels; }
    void BuildChannelLevels();
    // Only when the order is stale; clears the flag.
    void BuildOnlineCalcOrder();
    void MarkCalcOrderStale() { m_calcOrderStale = true; }
    bool IsCalcOrderStale() const { return m_calcOrderStale; }
    // The channels that depend on channel, walked through the calculations; false on a cycle
    // (or a channel seen twice on the way).
    bool CollectDependents(int32_t start, int32_t channel, uint32_t flags, std::vector<ChanDependence>& list);
    // Ascending channel indexes whose bits any dynamic comment generator sets.
    std::vector<int32_t> GetCommentGeneratorChannels(int32_t kind, int32_t channel) const;
    // The template's block of a live channel from the unit's description.
    HRESULT SetupLiveChannel(int32_t channel, bool present, const LiveChannelDescription& description, double ratio,
                             const Kel::String* name);
    HRESULT SetupComputedLiveChannel(int32_t channel);

    // Channel texts.
    Kel::COMPtr<ICalculation> CalculationOf(int32_t channel) const;
    // Appends the channel's calculation chain from depth on (depth ends at the last line's);
    // the recorded channel the chain ends at, or -1.
    int32_t CalcChainText(int32_t channel, int32_t& depth, Kel::String& text) const;
    // Appends the description of the channel's input settings in the segment; 1 when the
    // channel has no recorded block there, else 0.
    int32_t DescribeChannelSettings(uint32_t segment, int32_t channel, int32_t depth, Kel::String& text);

    // Channel calculations.
    // Raises the channel count (never lowers it); names and units handles grow with it.
    void SetChannelCount(int32_t count);
    // Applies each change to the segments of its range within [first, end) (end -1: all).
    void ApplyCalculationChanges(const std::vector<ChanDependence>& changes, uint32_t first, uint32_t end, bool quiet);
    // The channel (or only its dependents) computed again over [first, end).
    void RecomputeChannel(int32_t channel, uint32_t flags, uint32_t first, uint32_t end);
    void RecomputeDependents(int32_t channel, uint32_t flags, uint32_t first, uint32_t end);
    // After segments [index, end) were inserted or changed.
    void RecomputeAfterEdit(uint32_t index, uint32_t end);

private:
    ~KymarMemData();
    void ResetTemplate();
    void NotifySinksOfChange();
    // Makes a value enumerator over a channel's block, loading the block once if it fails.
    using EnumMaker = std::function<HRESULT(IBlockData* block, int32_t first, int32_t last, const double* scaling)>;
    HRESULT EnumValuesWithRetry(uint32_t flags, uint32_t position, int32_t endTick, int32_t channel,
                                const double* scaling, const EnumMaker& make);
    HRESULT ValueWithRetry(uint32_t flags, uint32_t position, int32_t channel, const double* scaling, bool asFloat,
                           double* asDouble, float* value);
    bool CombinedScaling(BlockRep* rep, uint32_t resolved, const double* caller, double* out) const;
    // The record value family: picks the record's block and its range and calls make on it.
    using RecordValuesMaker = std::function<HRESULT(IBlockData* block, uint32_t flags, int64_t end, const double* scaling, bool last)>;
    HRESULT EnumRecordValuesWith(uint32_t flags, int32_t channel, const RationalNumber* ratio, int32_t record, int64_t end, const double* scaling, const RecordValuesMaker& make);
    HRESULT ReadMapBody(IBinInStream* stream);
    HRESULT WriteBody(Kel::BlockStreamWriter* blockStream, IBinOutStream* mapStream, uint32_t start, uint32_t end);
    HRESULT FindTimeFrom(double time, uint32_t* position, uint32_t fromSegment, bool flag);
    HRESULT OffsetRecordTickByTime(double seconds, RecordTick& pair, double& moved);

    // Sampling (Sampling.cpp, SamplingSinks.cpp) and the journal (Journal.cpp).
    // Whether the persistent heap is flushed with a segment's blocks: the program runs on no
    // system whose page cache alone makes mapped files durable.
    static constexpr bool kFlushHeapWithBlocks = true;
    static constexpr uint32_t kJournalFlushPeriod = 60000;
    IHeap* SampleHeap() const;
    Kel::BlkIStream* SampleHeapSource() const;
    void FreshLiveBlocks();
    HRESULT StartLiveSegment(AllChanRef& segment);
    void AddLiveSegment(const AllChanRef& segment, bool beginsRecord);
    void JournalLiveSegment(bool beginsRecord);
    void DropEmptyLiveSegment();
    void BackUpTemplate();
    template <typename Sample>
    HRESULT GetWriteBuffer(uint32_t kind, int32_t channel, int32_t count, Sample** buffer, int32_t* got);
    uint32_t Now() const;
    bool FlushIsDue() const;
    bool ReplayRecords(IBinInStream* stream, bool& namesChanged, bool& samplingOpen);
    // What the run tells the on-line sinks (SamplingSinks.cpp).
    void PrepareLiveSetUp();
    void TellRecordStarted(const TimeDate& start, uint32_t tickLow, uint32_t tickHigh, int32_t timeOriginTick,
                           bool recording);
    void TellBlocksAdded(AllChan* segment);
    void TellDataAdded(int32_t ticks);
    void TellRecordEnded();
    void TellChildDataOfLiveRecordChange(int32_t record);
    void FinishLiveRun();
    int32_t LowestSourceTicks(uint32_t flags) const;
    bool ChannelSourceTicks(int32_t channel, uint32_t flags, int32_t& ticks) const;

    std::atomic<int32_t> m_refs{0};
    KymarMemDataOuter* m_outer = nullptr;
    std::vector<AllChanRef> m_segments;
    int32_t m_lastCommentNumber = 0;
    AllChanRef m_template;
    std::deque<uint32_t> m_recordMap;
    std::vector<Kel::String> m_names;
    std::vector<UnitConvHandle> m_unitsHandles;
    uint32_t m_unitsMask = 0;
    uint32_t m_rawInputMask = 0;
    uint32_t m_recomputeAtStopMask = 0;
    uint32_t m_onlineComputedMask = 0;
    uint32_t m_onlineCapableMask = 0;
    int32_t m_totalTicks = 0;
    int32_t m_liveRecordTicks = 0;
    AllChanRef m_savedTemplate;
    AllChanRef m_templateBackup;
    AllChanRef m_preparedSegment;
    int32_t m_firstRunSegment = 0;
    std::vector<Kel::COMPtr<IOffLineData>> m_calculations;
    // The followers told of every sampling event, and the calculation order behind them.
    OnLineSinks m_onLine;
    std::vector<ChanLevel> m_chanLevels;
    int32_t m_onlineCalcCount = 0;
    // The segment count when sampling started (the stop code compares against it).
    int32_t m_runStartSegments = 0;
    // The value the unit's channel display settings gave when the channels were prepared.
    int32_t m_displaySetting = 0;
    VARIANT_BOOL m_paused = VARIANT_FALSE;
    // The run's data source and the start time of record tick 0, kept when sampling begins.
    Kel::COMPtr<IUnknown> m_dataSource;
    TimeDate m_recordZeroTime;
    int32_t m_channelCount = 0;
    uint64_t m_storedValues[2] = {0, 0};
    int32_t m_commentBatchDepth = 0;
    std::vector<Kel::COMPtr<IKymarComment>> m_pendingEventComments;
    Kel::COMPtr<IStorage> m_journalStorages[2];
    Kel::BinOStream* m_journalFullMap = nullptr;
    Kel::BinOStream* m_journalIncremental = nullptr;
    bool m_recording = false;
    bool m_restartPending = false;
    bool m_modified = true;
    bool m_mapLeftBytesUnread = false;
    uint8_t m_storedFlag = 0;
    bool m_sampling = false;
    bool m_recordOpen = false;
    bool m_calcOrderStale = false;
    bool m_trimmed = false;
    std::unique_ptr<TimeIndex> m_timeIndex;
    DataAdderGroup m_dataAdders;
    // The run's source as the data adders read it (m_dataSource answering IKymarDataSource).
    Kel::COMPtr<IKymarDataSource> m_liveSource;
    int32_t m_savedTotalTicks = 0;
    uint32_t m_journalFlushDue = 0;
    std::function<uint32_t()> m_tickSource;
    Kel::BlkIStream* m_heapSource = nullptr;
};

} // namespace Kymar
