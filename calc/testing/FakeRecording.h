/*
 * Builds a small recording in memory for the calculation engine to work on. RecordingStubs gives
 * every slot a failing answer, and FakeRecording overrides just those that can be answered from
 * its lists of segments, blocks and names. A test makes one with MakeRecording, adds records,
 * blocks and unit names through calls that can be chained, and then passes it to the code under
 * test. Afterwards it reads log, installed and children, which are public for that purpose.
 */
#pragma once
// A recording for the calculation tests: the slots of IKymarData2 and IKymarSetCalcData that
// the calculation engine calls, over records of segments given by the test; every other slot
// answers E_NOTIMPL. What the engine hands the recording (calculations, units conversions)
// is logged.
#include <memory>
#include <string>
#include <vector>

#include "app/data/interfaces/ICalculation.h"
#include "app/data/interfaces/IKymarData.h"
#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "platform/com/ComObject.h"

namespace calc_test {

using Log = std::vector<std::string>;

// Every slot unanswered.
class RecordingStubs : public ComObject<IKymarData2, ComInterface<IKymarSetCalcData, IKymarDataServices>> {
public:
    // IKymarData
    HRESULT GetNumSegments(int32_t* count) override { return E_NOTIMPL; }
    // As in the other stubs, the output is left unwritten, so a caller has to look at the result
    // before it reads the value.
    HRESULT GetNumRecords(int32_t* count) override { return E_NOTIMPL; }
    HRESULT GetNumChannels(int32_t* count) override { return E_NOTIMPL; }
    // FakeRecording leaves this one and the conversions between whole-recording ticks and
    // positions as they are here. It converts only ticks counted within a record.
    HRESULT GetTotalTicks(int32_t* ticks) override { return E_NOTIMPL; }
    HRESULT TickToPosition(uint32_t tick, uint32_t* position) override { return E_NOTIMPL; }
    HRESULT PositionToTick(uint32_t position, int32_t* tick) override { return E_NOTIMPL; }
    HRESULT GetEndPosition(uint32_t* position) override { return E_NOTIMPL; }
    HRESULT IsValidPosition(uint32_t position, short* valid) override { return E_NOTIMPL; }
    HRESULT IsValidRange(uint32_t start, uint32_t end, short* valid) override { return E_NOTIMPL; }
    HRESULT OrderRange(uint32_t* start, uint32_t* end) override { return E_NOTIMPL; }
    HRESULT NormalizeSegmentEnds(uint32_t* start, uint32_t* end) override { return E_NOTIMPL; }
    HRESULT GetSegmentLength(int32_t segment, int32_t* length) override { return E_NOTIMPL; }
    // Blocks exist in FakeRecording only as segment, channel and kind. HasBlock can say that one
    // is there, but its header and settings still answer E_NOTIMPL.
    HRESULT GetBlockHeader(uint32_t flags, int32_t segment, int32_t channel, BlockHeader* header) override { return E_NOTIMPL; }
    HRESULT GetBlockSettings(uint32_t flags, int32_t segment, int32_t channel, IUnknown** settings) override { return E_NOTIMPL; }
    HRESULT SetBlockSettings(uint32_t flags, int32_t segment, int32_t channel, IUnknown* settings) override { return E_NOTIMPL; }
    HRESULT HasBlock(uint32_t flags, int32_t segment, int32_t channel, short* has) override { return E_NOTIMPL; }
    HRESULT GetBlockSettingsText(uint32_t flags, int32_t segment, int32_t channel, IAutoKelString** text) override { return E_NOTIMPL; }
    HRESULT SameBlockSettings(uint32_t flags, int32_t segmentA, int32_t segmentB, int32_t channel, short* same) override { return E_NOTIMPL; }
    // Not answered by FakeRecording; a test can compare the record numbers from
    // PositionToRecordAndTick instead.
    HRESULT InSameRecord(uint32_t a, uint32_t b, short* same) override { return E_NOTIMPL; }
    HRESULT AllInSameRecord(uint32_t a, uint32_t b, uint32_t c, short* same) override { return E_NOTIMPL; }
    HRESULT GetSegmentSecsPerTick(int32_t segment, double* secsPerTick) override { return E_NOTIMPL; }
    // Stepping a position is not answered by FakeRecording, nor are the offset calls that follow.
    HRESULT NextPosition(uint32_t* position) override { return E_NOTIMPL; }
    HRESULT PrevPosition(uint32_t* position) override { return E_NOTIMPL; }
    HRESULT OffsetPosition(int32_t ticks, uint32_t* position, int32_t* remaining, short* clipped) override { return E_NOTIMPL; }
    HRESULT OffsetPositionByTime(uint32_t flags, double seconds, uint32_t* position, short* clipped, short* clippedAtEnd) override { return E_NOTIMPL; }
    // FakeRecording keeps no comments, so finding, listing and creating them all stay with these
    // failing answers.
    HRESULT FindCommentBefore(uint32_t limit, uint32_t from, int32_t channel, int32_t mode, IKymarComment** comment) override { return E_NOTIMPL; }
    HRESULT EnumSegmentComments(int32_t segment, IEnumKymarComment** out) override { return E_NOTIMPL; }
    HRESULT GetChannelName(int32_t channel, IAutoKelString** name) override { return E_NOTIMPL; }
    HRESULT GetSegmentRecordNumber(int32_t segment, int32_t* record) override { return E_NOTIMPL; }
    // A FakeSegment has a length, a rate and a record number but no date or clock time, which is
    // why the time slots stay unanswered.
    HRESULT GetSegmentTimeOriginTick(int32_t segment, int32_t* tick) override { return E_NOTIMPL; }
    HRESULT GetSegmentStartTime(int32_t segment, TimeDate* start) override { return E_NOTIMPL; }
    HRESULT GetSegmentRecordRange(int32_t segment, uint32_t* start, uint32_t* end) override { return E_NOTIMPL; }
    HRESULT GetSegmentIndexInRecord(int32_t segment, int32_t* index) override { return E_NOTIMPL; }
    HRESULT SegmentContinuesRecord(int32_t segment, short* continues) override { return E_NOTIMPL; }
    HRESULT GetRecordFirstSegment(int32_t segment, int32_t* first) override { return E_NOTIMPL; }
    // Not overridden, although GetRecordFirstSegment is: FakeRecording finds the start of a record
    // from one of its segments, not from the record's number.
    HRESULT RecordToSegment(int32_t record, int32_t* segment) override { return E_NOTIMPL; }
    // The record-wide block questions stay unanswered; FakeRecording replies for one segment at a
    // time through HasBlock.
    HRESULT AnyRecordHasBlock(uint32_t flags, uint32_t start, uint32_t end, int32_t channel, short* has) override { return E_NOTIMPL; }
    HRESULT AllRecordsHaveBlock(uint32_t flags, uint32_t start, uint32_t end, int32_t channel, short* has) override { return E_NOTIMPL; }
    HRESULT RecordHasBlock(uint32_t flags, int32_t record, int32_t channel, short* has) override { return E_NOTIMPL; }
    HRESULT RecordTickToPosition(int32_t segment, int32_t recordTick, uint32_t* position) override { return E_NOTIMPL; }
    HRESULT PositionToRecordTick(uint32_t flags, uint32_t position, int32_t channel, int32_t* tick) override { return E_NOTIMPL; }
    // FakeRecording takes each channel to sample at the tick rate, so one tick is one sample
    // there, yet this slot and SampleToTick still answer E_NOTIMPL.
    HRESULT TickToSample(uint32_t flags, int32_t segment, int32_t channel, double tick, double* sample) override { return E_NOTIMPL; }
    HRESULT SampleToTick(uint32_t flags, int32_t segment, int32_t channel, double sample, double* tick) override { return E_NOTIMPL; }
    HRESULT GetUnitsScaling(uint32_t flags, int32_t segment, int32_t channel, double* scaling) override { return E_NOTIMPL; }
    HRESULT GetUnitsConversion(uint32_t flags, int32_t segment, int32_t channel, IUnitsConversion** conversion) override { return E_NOTIMPL; }
    HRESULT GetPositionDate(uint32_t position, short utc, int32_t* month, int32_t* day, int32_t* year) override { return E_NOTIMPL; }
    HRESULT GetPositionTime(uint32_t position, short utc, double* oleDate) override { return E_NOTIMPL; }
    HRESULT GetPositionClockTime(uint32_t position, uint32_t flags, int32_t mode, int32_t* hours, int32_t* minutes, double* seconds) override { return E_NOTIMPL; }
    HRESULT FormatPositionTimeText(uint32_t position, uint32_t flags, int32_t mode, IAutoKelString** text) override { return E_NOTIMPL; }
    // FakeRecording holds lengths but no sample values, so the slots that list or read values stay
    // unanswered. A test that needs values has to bring its own source.
    HRESULT EnumSampledValues(uint32_t flags, int32_t segment, int32_t channel, double ticksPerValue, double first, double last, const double* scaling, int32_t option, IEnumFloatEx** out, int32_t* kind) override { return E_NOTIMPL; }
    HRESULT EnumPolyLine(uint32_t flags, int32_t segment, int32_t channel, int32_t kind, double ticksPerColumn, double start, const double* scaling, IPolyLineEnum** out) override { return E_NOTIMPL; }
    HRESULT VisitBlockBuffer(uint32_t flags, int32_t segment, int32_t channel, IBlockBufferVisitor* visitor) override { return E_NOTIMPL; }
    HRESULT EnumFloatValues(uint32_t flags, uint32_t position, int32_t endTick, int32_t channel, const double* scaling, IEnumFloatEx** out) override { return E_NOTIMPL; }
    HRESULT EnumDoubleValues(uint32_t flags, uint32_t position, int32_t endTick, int32_t channel, const double* scaling, IEnumDoubleEx** out) override { return E_NOTIMPL; }
    HRESULT CreateRecordEnum(uint32_t flags, uint32_t startId, uint32_t endId, int32_t channel, const double* scaling, IEnumFloatEx** out) override { return E_NOTIMPL; }
    HRESULT GetValueDouble(uint32_t flags, uint32_t position, int32_t channel, const double* scaling, double* value) override { return E_NOTIMPL; }
    HRESULT GetValueFloat(uint32_t flags, uint32_t position, int32_t channel, const double* scaling, float* value) override { return E_NOTIMPL; }
    HRESULT IsValidEndPosition(uint32_t position, short* valid) override { return E_NOTIMPL; }
    HRESULT GetSegment(int32_t segment, IAllChan** out) override { return E_NOTIMPL; }
    // Stays E_NOTIMPL in FakeRecording, which overrides only GetSegment.
    HRESULT GetSegmentAgain(int32_t segment, IAllChan** out) override { return E_NOTIMPL; }
    HRESULT GetRecordEndCount(uint32_t flags, int32_t segment, int32_t channel, int32_t* count) override { return E_NOTIMPL; }
    HRESULT GetChannelSecsPerSample(uint32_t flags, int32_t segment, int32_t channel, double* seconds) override { return E_NOTIMPL; }
    HRESULT CreateRecordQueueEnum(uint32_t flags, int32_t first, int32_t end, int32_t channel, const double* scaling, IEnumFloatEx** out) override { return E_NOTIMPL; }
    // The way back from PositionToRecordAndTick; FakeRecording answers only that direction and the
    // plain RecordTickToPosition.
    HRESULT RecordTickToPositionEx(const RecordTick* tick, uint32_t* position) override { return E_NOTIMPL; }
    HRESULT PositionToRecordAndTick(uint32_t position, RecordTick* tick) override { return E_NOTIMPL; }
    HRESULT CreateLiveQueueEnum(uint32_t flags, uint32_t start, uint32_t end, int32_t channel, const double* scaling, IEnumFloatEx** out) override { return E_NOTIMPL; }
    HRESULT NotImplemented69(IUnknown** out) override { return E_NOTIMPL; }
    HRESULT GetBlockValueRange(uint32_t flags, int32_t segment, int32_t channel, FloatRange* range) override { return E_NOTIMPL; }
    HRESULT FindValueRange(uint32_t flags, uint32_t start, uint32_t end, int32_t channel, const double* scaling, IAutoKelString* title, IAutoKelString* prompt, FloatRange* range) override { return E_NOTIMPL; }
    HRESULT GetPositionTimeDate(uint32_t position, TimeDate* time) override { return E_NOTIMPL; }
    HRESULT FindTimePosition(double time, uint32_t* position, short flag) override { return E_NOTIMPL; }
    HRESULT FindTimePositionFrom(double time, uint32_t* position, int32_t segment, short flag) override { return E_NOTIMPL; }
    HRESULT GetLiveTicksAvailable(uint32_t flags, int32_t* ticks) override { return E_NOTIMPL; }
    // Overridden in FakeRecording, where the two top bits of flags add a channel prefix and the
    // calculation's name.
    HRESULT GetChannelTitle(int32_t channel, uint32_t flags, IAutoKelString** title) override { return E_NOTIMPL; }
    HRESULT FindTimeRange(double a, double b, uint32_t* start, uint32_t* end, uint32_t flags) override { return E_NOTIMPL; }
    HRESULT GetRangeTimeDates(uint32_t a, uint32_t b, TimeDate* timeA, TimeDate* timeB) override { return E_NOTIMPL; }
    // IKymarData2
    HRESULT GetSetCalcData(IKymarSetCalcData** out) override { return E_NOTIMPL; }
    // FakeRecording has no block data to hand out, so this and GetRecordBlockData keep failing
    // even for a block that HasBlock reports.
    HRESULT GetRecordBlockAtTick(uint32_t flags, int32_t channel, int32_t record, int32_t* tick, int32_t* segment, int32_t* segmentTick, IBlockData** block) override { return E_NOTIMPL; }
    HRESULT GetRecordBlockData(uint32_t flags, int32_t channel, int32_t record, int32_t segment, IBlockData** block) override { return E_NOTIMPL; }
    HRESULT GetLiveChannelTicks(uint32_t flags, int32_t channel, int32_t* ticks) override { return E_NOTIMPL; }
    HRESULT GetRecordMapSize(int32_t* size) override { return E_NOTIMPL; }
    HRESULT GetValueRangeAt(uint32_t flags, uint32_t position, int32_t endTick, int32_t channel, FloatRange* range) override { return E_NOTIMPL; }
    HRESULT GetChannelInfoText(uint32_t flags, int32_t segment, int32_t channel, int32_t style, IAutoKelString** text) override { return E_NOTIMPL; }
    // The hooks fail like the other slots; FakeRecording does not override or log them.
    HRESULT CommentsAddedHook(int32_t count, IKymarComment** comments) override { return E_NOTIMPL; }
    HRESULT CommentsDeletedHook() override { return E_NOTIMPL; }
    HRESULT CommentBatchHook(int32_t begin, int32_t argument) override { return E_NOTIMPL; }
    HRESULT FirstSegmentAddedHook() override { return E_NOTIMPL; }
    HRESULT ContinuePolyLine(uint32_t flags, int32_t segment, int32_t channel, IPolyLineEnum* enumerator) override { return E_NOTIMPL; }
    // IKymarDataServices
    HRESULT CreateBlockData(uint32_t kind, const BlockHeader* header, IBlockData** block) override { return E_NOTIMPL; }
    // FakeRecording answers E_NOTIMPL here as well, but its override logs the two unit names and
    // sets conversion to null.
    HRESULT CreateUnitsConversion(const BaseUnitsScaleInfo* base, IAutoKelString* baseName, const UnitConvertUserScaling* user, IAutoKelString* userName, IUnitsConversion** conversion) override { return E_NOTIMPL; }
    HRESULT GetHeap(uint32_t kind, IHeap** heap) override { return E_NOTIMPL; }
    // IKymarSetCalcData
    HRESULT CreatePolyLineEnum(uint32_t flags, int32_t kind, int32_t record, int32_t channel, double ticksPerPixel, double start, const double* scaling, IPolyLineEnum** out) override { return E_NOTIMPL; }
    HRESULT CreateEmptyQueueEnum(uint32_t flags, int32_t channel, const double* scaling, IEnumFloatEx** out) override { return E_NOTIMPL; }
    HRESULT CreateEmpty(IKymarData2** out) override { return E_NOTIMPL; }
    HRESULT CreatePolyLineEnumFromSource(int32_t reserved, IEnumFloatEx* source, double ticksPerPixel, int32_t startPixel, const double* scaling, IPolyLineEnum** out) override { return E_NOTIMPL; }
    HRESULT CreateComment(IAutoKelString* text, int32_t channel, uint32_t position, TQuonId kind, IKymarComment** out) override { return E_NOTIMPL; }
    HRESULT SetChannelCalculation(int32_t channel, uint32_t flags, IUnknown* calculation) override { return E_NOTIMPL; }
    HRESULT GetChannelCalculation(int32_t channel, ICalculation** calculation) override { return E_NOTIMPL; }
    // Not overridden, so the number of calculations is not to be had through the interface; a test
    // looks at the installed list instead.
    HRESULT GetCalculationCount(int32_t* count) override { return E_NOTIMPL; }
    HRESULT GetKymarData(IKymarData2** out) override { return E_NOTIMPL; }
    HRESULT GetCalcChainText(int32_t channel, int32_t* depth, IAutoKelString** text, int32_t* index) override { return E_NOTIMPL; }
    HRESULT AddChildData(int32_t reserved, IUnknown* child) override { return E_NOTIMPL; }
    HRESULT FindChildData(int32_t reserved, int32_t id, IUnknown** child) override { return E_NOTIMPL; }
    // Not overridden, so a child added through AddChildData stays until the recording goes or the
    // test edits the children list.
    HRESULT RemoveChildData(int32_t reserved, int32_t id) override { return E_NOTIMPL; }
    HRESULT GetDependentChannels(int32_t reserved, int32_t channel, uint32_t* mask) override { return E_NOTIMPL; }

protected:
    // Protected, so a derived class can be destroyed through its reference count but not deleted
    // from outside.
    ~RecordingStubs() override = default;
};

// One entry of the segment list. The segment's number is its place in that list and is not stored
// here.
struct FakeSegment {
    // In ticks. A segment of length 0 holds no tick, so RecordTickToPosition passes over it to the
    // next one of the record.
    int32_t length = 0;
    // AddRecord gives one value to the whole record, so segments of a record added there share it.
    double secsPerTick = 0.001;
    // Neighbours with the same number form one record. AddRecord hands out the numbers from 0
    // upwards without gaps, and FirstOfRecord and GetNumRecords rely on that order.
    int32_t record = 0;
};

// Objects of this class are shared with the engine by reference count. The setters return the
// recording itself, so a setup can be written as one chain: AddRecord({100, 50}).AddBlock(0, 1).
class FakeRecording final : public RecordingStubs {
public:
    // Starts with empty names, so the channels answer with their default names until the test
    // fills them in. channels must not be negative, because the cast to size_t would turn it into
    // a huge count.
    explicit FakeRecording(int32_t channels = 4) : channelNames(static_cast<size_t>(channels)) {}

    // A record of segments of these lengths after the records so far.
    FakeRecording& AddRecord(const std::vector<int32_t>& lengths, double secsPerTick = 0.001);
    // The channel's block of kind (1 raw, 2 computed) in the segment.
    FakeRecording& AddBlock(int32_t segment, int32_t channel, uint32_t kind = 1);

    // IKymarData
    HRESULT GetNumSegments(int32_t* count) override;
    HRESULT GetNumRecords(int32_t* count) override;
    HRESULT GetNumChannels(int32_t* count) override;
    // An unknown segment gives 0 and E_FAIL, as do the record number and the index in the record.
    HRESULT GetSegmentLength(int32_t segment, int32_t* length) override;
    HRESULT HasBlock(uint32_t flags, int32_t segment, int32_t channel, short* has) override;
    HRESULT GetSegmentSecsPerTick(int32_t segment, double* secsPerTick) override;
    HRESULT GetChannelName(int32_t channel, IAutoKelString** name) override;
    HRESULT GetSegmentRecordNumber(int32_t segment, int32_t* record) override;
    HRESULT GetSegmentIndexInRecord(int32_t segment, int32_t* index) override;
    HRESULT GetRecordFirstSegment(int32_t segment, int32_t* first) override;
    // segment only tells which record is meant; recordTick counts from the start of that record,
    // so the resulting position may lie in another segment.
    HRESULT RecordTickToPosition(int32_t segment, int32_t recordTick, uint32_t* position) override;
    // For a valid segment the two conversions undo each other: with lengths 100 and 50, record
    // tick 120 becomes segment 1 tick 20, and that position gives 120 again.
    HRESULT PositionToRecordTick(uint32_t flags, uint32_t position, int32_t channel, int32_t* tick) override;
    HRESULT PositionToRecordAndTick(uint32_t position, RecordTick* tick) override;
    HRESULT GetChannelTitle(int32_t channel, uint32_t flags, IAutoKelString** title) override;
    // A face of the segment that answers its channels' unit names.
    HRESULT GetSegment(int32_t segment, IAllChan** out) override;
    // IKymarData2
    HRESULT GetSetCalcData(IKymarSetCalcData** out) override;
    // IKymarDataServices
    HRESULT CreateUnitsConversion(const BaseUnitsScaleInfo* base, IAutoKelString* baseName,
                                  const UnitConvertUserScaling* user, IAutoKelString* userName,
                                  IUnitsConversion** conversion) override;
    // IKymarSetCalcData
    HRESULT SetChannelCalculation(int32_t channel, uint32_t flags, IUnknown* calculation) override;
    // Asks the installed object for ICalculation, so the pointer returned need not equal the one
    // handed to SetChannelCalculation.
    HRESULT GetChannelCalculation(int32_t channel, ICalculation** calculation) override;
    // Returns this same object, as GetSetCalcData does, so a caller can go from one interface to
    // the other and back.
    HRESULT GetKymarData(IKymarData2** out) override;
    HRESULT AddChildData(int32_t reserved, IUnknown* child) override;
    // Gives S_FALSE and a null child when no child has the id, so a test with SUCCEEDED alone is
    // not enough.
    HRESULT FindChildData(int32_t reserved, int32_t id, IUnknown** child) override;

    // The unit name of a channel's block in a segment (none: the empty name).
    FakeRecording& SetUnitName(int32_t segment, int32_t channel, std::u16string name);
    // The last name set for the pair counts. The segment is not checked, so an unknown one also
    // gives the empty name.
    std::u16string UnitName(int32_t segment, int32_t channel) const;

    // Names given by the test; an empty one is the channel's default name.
    std::vector<std::u16string> channelNames;
    // Indexed by channel and used only in titles, when the flag 0x40000000 is set. It may be
    // shorter than channelNames, and it has no link to the objects in installed.
    std::vector<std::u16string> calculationNames;
    // The seconds per tick of the record being sampled (asked for a segment past the last).
    double liveSecsPerTick = 0.01;
    // What the engine handed over.
    Log log;
    // Indexed by channel, with null where there is none. The list grows as channels are set, so
    // check its size first: after setting only channel 2 it has three entries, and before any call
    // it is empty.
    std::vector<Kel::COMPtr<IUnknown>> installed;
    // In the order they were added, without a check for duplicates.
    std::vector<Kel::COMPtr<IUnknown>> children;

    // Refers to the live list: a later AddRecord shows through it, but may move the entries, so do
    // not keep a reference to a single one across that call.
    const std::vector<FakeSegment>& Segments() const { return m_segments; }
    // The record tick at which the segment starts.
    int32_t TicksBefore(int32_t segment) const;
    // Counts from 1 while channels count from 0: channel 0 is "Channel 1". Being static, it lets a
    // test build the expected name without a recording.
    static std::u16string DefaultChannelName(int32_t channel);

private:
    // Private, so a recording cannot be a local variable; it has to be made with new and let go
    // through its reference count.
    ~FakeRecording() override = default;
    // False for the index just past the last segment. The methods that accept that place for the
    // record still being sampled compare with the count before they ask this.
    bool Valid(int32_t segment) const { return segment >= 0 && segment < static_cast<int32_t>(m_segments.size()); }
    // Reads the segment's entry without a check, so call it only after Valid.
    int32_t FirstOfRecord(int32_t segment) const;

    // Only grows, through AddRecord, so segment numbers a test has noted stay right.
    std::vector<FakeSegment> m_segments;
    // The entry itself is the block: HasBlock looks for one that matches in segment, channel and
    // kind, and there is no content behind it.
    struct Block {
        int32_t segment;
        int32_t channel;
        uint32_t kind;
    };
    std::vector<Block> m_blocks;
    // One call of SetUnitName. Entries are not merged, since UnitName reads the list from the end.
    struct Unit {
        int32_t segment;
        int32_t channel;
        std::u16string name;
    };
    std::vector<Unit> m_units;
};

// Gives a recording with no segments yet; add records before asking about them.
inline Kel::COMPtr<FakeRecording> MakeRecording(int32_t channels = 4)
{
    Kel::COMPtr<FakeRecording> made;
    // Attach takes over the reference the new object starts with. Taking a further one here would
    // keep the recording alive after its last user had let go.
    made.Attach(new FakeRecording(channels));
    return made;
}

} // namespace calc_test
