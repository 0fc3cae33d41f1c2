/*
 * Runs a calculation's enumerator over its source channels and turns the values into the channel's
 * data, live during a recording or one whole segment at a time. CalcEnumHostCore holds the
 * sources, scaling, output block and live feed, and reaches the enumerator through steps that the
 * two families at the end supply. Live, RecordStarted opens the queues, BlocksAdded and DataAdded
 * move the data, and RecordEnded stops. ComputeInto does the whole run in one call, and AutoScale
 * repeats it to find a range. Attach must come first, as it sets the recording used throughout.
 */
#include "app/data/enumerators/CalcEnumHostBase.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "app/data/units/UnitConversion.h"
#include "app/data/units/UnitsInterfaces.h"
#include "base/progress/Progress.h"
#include "base/winops/WindowOps.h"
#include "framework/client/handlers/MessageHandler.h"
#include "framework/interfaces/AutoKelString.h"

namespace Kymar {

namespace {

constexpr uint32_t kLowByte = 0xFF;
// In a source's flags this bit outranks the low byte: ReadFlags then drops the byte, and
// SourceSelection answers raw or computed according to what the caller asks about.
constexpr uint32_t kOwnChoice = 0x40000000;
constexpr uint32_t kRawSelection = 1;
constexpr uint32_t kComputedSelection = 2;
// Change flags above this reach every calculation that reads the channel at all.
constexpr uint32_t kWholeChangeLimit = 0x3FFFFFFF;
constexpr uint32_t kWholeOutputChanged = 0x40000002;
constexpr int32_t kRemovedFromChannel = static_cast<int32_t>(0x80000002u);
constexpr uint32_t kHeapOfWorkBlocks = 1;
constexpr int32_t kLiveRecordingFlags = static_cast<int32_t>(0xC0000000u);
constexpr int32_t kLiveMonitoringFlags = static_cast<int32_t>(0x80000000u);
constexpr uint32_t kLowerEndZero = 0x80000000;
constexpr float kRangeLimit = 1e20f;
constexpr double kScaleTop = 32000;
constexpr double kScaleBottom = -32000;
constexpr ULONG kChannelAndTwoValues = 0x331;

const char16_t kAutoScaleTitle[] = u"AutoScale";
const char16_t kAutoScalePrompt[] = u"Click Cancel to set scale using data processed so far.";

// The recording's block choice for a source.
uint32_t ReadFlags(const CalcEnumSourceInfo& source)
{
    const auto flags = static_cast<uint32_t>(source.flags);
    // A source asked for in units is read in units, whichever block it reads.
    const uint32_t units = flags & kFlagUnitsScaling;
    // Leaving the units bit aside, flags 0x40000005 give 0x40000000, the 5 being dropped, while
    // flags 0x05 stay 0x05.
    return ((flags & kOwnChoice) ? kOwnChoice : (flags & kLowByte)) | units;
}

// Gives a null pointer when the recording has no conversion for the channel. Callers pass that
// null on, so an enumerator must expect sources without a unit text.
Kel::COMPtr<IAutoKelString> UnitTextOf(IKymarData2* recording, uint32_t flags, int32_t segment, int32_t channel)
{
    Kel::COMPtr<IUnitsConversion> conversion;
    Kel::COMPtr<IAutoKelString> text;
    if (recording->GetUnitsConversion(flags, segment, channel, conversion.ClearForOutput()) == S_OK && conversion)
        conversion->GetUnitsName(flags, text.ClearForOutput());
    return text;
}

// The float range with both ends empty for an empty running range.
struct RunningRange {
    float minimum = FLT_MAX;
    float maximum = -FLT_MAX;
    // Each end is tested on its own, so a NaN at one end does not stop the other from widening the
    // range. From empty, merging 2 to 5 gives 2 to 5, and merging -1 to 3 after that gives -1 to
    // 5.
    void Merge(float low, float high)
    {
        if (!std::isnan(low))
            minimum = std::min(minimum, low);
        if (!std::isnan(high))
            maximum = std::max(maximum, high);
    }
};

} // namespace

CalcEnumHostCore::CalcEnumHostCore(IUnknown* outer) : m_outer(outer) {}

// While no companion is found, SetSettings, GetSettings and GetUnitsConversion answer E_FAIL, and
// GetCapabilities reports 0 with S_OK.
void CalcEnumHostCore::FindCompanion()
{
    // Only the pointer is kept: the companion belongs to the outer object, which outlives
    // the host.
    m_companion = nullptr;
    if (m_outer && SUCCEEDED(m_outer->QueryInterface(IChannelCalc::iid, reinterpret_cast<void**>(&m_companion))) &&
        m_companion)
        m_companion->Release();
}

CalcEnumHostCore::~CalcEnumHostCore() { DropLiveSources(); }

// No reference is added to the pointer returned. The casts matter: each interface is a base of its
// own within the object, so the address can differ from this.
void* CalcEnumHostCore::FindFace(REFIID riid)
{
    if (riid == IOnLineDataSink::iid)
        return static_cast<IOnLineDataSink*>(this);
    if (riid == ICalculation::iid)
        return static_cast<ICalculation*>(this);
    if (riid == IOffLineData::iid)
        return static_cast<IOffLineData*>(this);
    if (riid == ICalcEnumHost::iid)
        return static_cast<ICalcEnumHost*>(this);
    if (riid == IOnlineDataSource::iid)
        return static_cast<IOnlineDataSource*>(this);
    return nullptr;
}

// Answers S_OK even when the context is of no use. The old recording, output and heap are cleared
// first, so such a host fails in its later calls instead of working on the objects of an earlier
// channel.
HRESULT CalcEnumHostCore::Attach(ICalculationClass* calculationClass, int32_t channel, IUnknown* context)
{
    m_class = calculationClass;
    m_channel = channel;
    m_context = nullptr;
    m_recording = nullptr;
    m_output.Reset();
    m_heap.Reset();
    Kel::COMPtr<IKymarSetCalcData> calc;
    if (context && SUCCEEDED(context->QueryInterface(IKymarSetCalcData::iid, calc.ClearForOutputVoid())) && calc) {
        m_context = calc.get();
        Kel::COMPtr<IKymarData2> recording;
        if (SUCCEEDED(calc->GetKymarData(recording.ClearForOutput())))
            m_recording = recording.get();
        // The output block is a pattern with one sample per tick. CreateResultBlock clones it, and
        // Compute and AutoScale use it as their own work block.
        BlockHeader header;
        header.samplesPerTick = 1.0;
        header.sampleOffset = 0.0;
        calc->CreateBlockData(kBlockKindFloat, &header, m_output.ClearForOutput());
        calc->GetHeap(kHeapOfWorkBlocks, m_heap.ClearForOutput());
    }
    m_feed.SetOutputChannel(channel);
    m_feed.SetHeap(m_heap.get());
    return S_OK;
}

// ---- IOnLineDataSink ----

HRESULT CalcEnumHostCore::GetSinkOptions(int32_t* option, VARIANT_BOOL* flag)
{
    if (option)
        *option = 0;
    if (flag)
        *flag = VARIANT_TRUE;
    return S_OK;
}

HRESULT CalcEnumHostCore::RecordStarted(const TimeDate*, uint32_t tickLow, uint32_t tickHigh, int32_t,
                                        VARIANT_BOOL recording)
{
    m_aborted = false;
    // A record still open in the feed is closed before the new one starts, and sources left from
    // it are dropped before new ones are added.
    m_feed.EndRecord();
    // The two halves make one 64-bit tick: high 1 and low 5 give 4294967301. The high half is
    // widened before the shift, as a 32-bit value cannot be shifted by 32.
    m_feed.StartRecord(static_cast<int64_t>(uint64_t{tickHigh} << 32 | tickLow));
    DropLiveSources();
    if (!m_context || !m_recording || !HasEnumerator())
        return E_FAIL;
    std::vector<IUnknown*> sources;
    // unitTexts keeps the strings alive while units holds bare pointers to them; both must last
    // until StartEnumerator returns. The value sources are needed longer, so m_liveSources keeps
    // those.
    std::vector<Kel::COMPtr<IAutoKelString>> unitTexts;
    std::vector<IAutoKelString*> units;
    for (const CalcEnumSourceInfo& source : m_sources) {
        Kel::COMPtr<IEnumFloatEx> values;
        Kel::COMPtr<IBlockDataQueue> queue;
        if (FAILED(m_context->CreateEmptyQueueEnum(ReadFlags(source), source.channel, nullptr,
                                                   values.ClearForOutput())) ||
            !values || FAILED(values->QueryInterface(IBlockDataQueue::iid, queue.ClearForOutputVoid())) || !queue) {
            DropLiveSources();
            return E_FAIL;
        }
        // Two faces of one object: BlocksAdded puts segments in through the queue, and the
        // enumerator reads them out through the values.
        m_queues.push_back(queue);
        m_liveSources.push_back(values);
        sources.push_back(values.get());
        unitTexts.push_back(UnitTextOf(m_recording, ReadFlags(source), static_cast<int32_t>(kTemplateSegment),
                                       source.channel));
        units.push_back(unitTexts.back().get());
    }
    double secsPerTick = 0;
    m_recording->GetSegmentSecsPerTick(static_cast<int32_t>(kTemplateSegment), &secsPerTick);
    int32_t next = 0;
    // The number of segments is also the index of the segment about to be recorded: with segments
    // 0 to 2 present, it is 3.
    m_recording->GetNumSegments(&next);
    const HRESULT hr = StartEnumerator(true, next, sources, units, secsPerTick,
                                       recording ? kLiveRecordingFlags : kLiveMonitoringFlags);
    if (FAILED(hr)) {
        DropLiveSources();
        return hr;
    }
    // Set only after a successful start, since RecordEnded stops the enumerator, and DataAdded
    // reads from it, on the strength of this flag.
    m_liveStarted = true;
    return S_OK;
}

HRESULT CalcEnumHostCore::BlocksAdded(IAllChan* segment)
{
    if (m_aborted || !segment)
        return S_OK;
    // The segment serves twice: the source queues read their input from it, and the feed lines it
    // up as the place for the computed values.
    for (const auto& queue : m_queues)
        queue->AddBlock(segment);
    m_feed.QueueSegment(segment);
    return S_OK;
}

HRESULT CalcEnumHostCore::DataAdded(int32_t ticks)
{
    if (m_aborted)
        return S_OK;
    // Ticks are counted before the test for a started enumerator, so the feed keeps count even if
    // none is running.
    m_feed.AddTicks(ticks);
    if (!m_liveStarted)
        return S_OK;
    // Each round closes a full head segment, fills the room that is left, and goes round again
    // only if the head is full and another segment waits behind it.
    for (;;) {
        // A full block is finished; a head without a block goes only when a later segment
        // can take the values.
        if (m_feed.Room() == 0 && (m_feed.OpenBlock() || m_feed.QueuedSegments() > 1))
            m_feed.FinishHeadSegment();
        while (m_feed.Room() > 0) {
            const int32_t wanted = m_feed.ValuesWanted();
            if (wanted <= 0)
                break;
            float* at = m_feed.WritePointer();
            int32_t got = 0;
            NextValues(true, wanted, at, &got);
            // NextValues' own result is not looked at: got is 0 after a failure, which ends the
            // call below. The clamp keeps Advance within the room that was asked for.
            got = std::clamp(got, 0, wanted);
            FloatRange valid;
            FinishValues(at, got, &valid);
            FloatRange& range = m_feed.Range();
            // FinishValues leaves the minimum above the maximum when no value was present; the
            // segment's range then stays as it is.
            if (valid.minimum <= valid.maximum) {
                // A range still holding the missing marker is replaced as a whole, because the
                // marker must not take part in the comparisons that follow.
                if (IsMissing(range.minimum) || IsMissing(range.maximum))
                    range = valid;
                range.minimum = std::min(range.minimum, valid.minimum);
                range.maximum = std::max(range.maximum, valid.maximum);
            }
            // If 100 values were wanted and 60 came, the feed moves on by 60 and the call returns;
            // the next DataAdded goes on from there.
            m_feed.Advance(got);
            if (got < wanted)
                return S_OK; // the enumerator has no more yet
        }
        if (!(m_feed.Room() == 0 && m_feed.QueuedSegments() > 1))
            return S_OK;
    }
}

HRESULT CalcEnumHostCore::RecordEnded(uint32_t* changes)
{
    bool recompute = m_aborted;
    // The enumerator has to be asked before it is stopped below. S_FALSE means its output is not
    // complete, and the record is then marked for computing again, just as after an abort.
    if (m_liveStarted && RecomputesIncompleteRecords() && LiveCompletion() == S_FALSE)
        recompute = true;
    if (m_liveStarted)
        StopEnumerator(true);
    m_liveStarted = false;
    // The sources go only after the enumerator that reads them has been stopped.
    DropLiveSources();
    m_feed.EndRecord();
    if (changes)
        *changes = recompute ? kRecomputeAfterRecord : 0;
    return S_OK;
}

HRESULT CalcEnumHostCore::Notify(uint32_t code, int32_t)
{
    // The mark lasts until the next RecordStarted. Until then BlocksAdded and DataAdded do
    // nothing, and RecordEnded asks for the record to be computed again.
    if (code == kNotifyAborted)
        m_aborted = true;
    return S_OK;
}

HRESULT CalcEnumHostCore::GetPriority(int32_t* priority)
{
    if (!priority)
        return E_POINTER;
    *priority = 0;
    return S_OK;
}

// A source with its own choice answers 2 if the caller asks about the computed data and 1
// otherwise. Any other source gives its low byte, so flags 0x05 give 5 either way.
uint32_t CalcEnumHostCore::SourceSelection(const CalcEnumSourceInfo& source, bool askedComputed)
{
    const auto flags = static_cast<uint32_t>(source.flags);
    if (flags & kOwnChoice)
        return askedComputed ? kComputedSelection : kRawSelection;
    return flags & kLowByte;
}

HRESULT CalcEnumHostCore::GetChannelNeed(int32_t channel, int32_t flags, int32_t kind, int32_t* need)
{
    if (!need)
        return E_POINTER;
    const bool computed = (flags & 1) != 0;
    const uint32_t asked = static_cast<uint32_t>(kind) & kLowByte;
    // One matching source is enough. A source on the channel with its own choice matches bit 0 of
    // flags set with kind 2, but not the same flags with kind 1.
    const bool reads = std::any_of(m_sources.begin(), m_sources.end(), [&](const CalcEnumSourceInfo& source) {
        return source.channel == channel && SourceSelection(source, computed) == asked;
    });
    *need = reads ? kSourceNeed : kNoSourceNeed;
    return S_OK;
}

void CalcEnumHostCore::DropLiveSources()
{
    m_queues.clear();
    m_liveSources.clear();
}

// ---- ICalculation ----

HRESULT CalcEnumHostCore::SetSettings(IPersistObject* settings, VARIANT_BOOL force)
{
    if (!m_companion)
        return E_FAIL;
    return m_companion->SetSettings(settings, force ? VARIANT_TRUE : VARIANT_FALSE);
}

HRESULT CalcEnumHostCore::Remove()
{
    if (!m_context)
        return E_FAIL;
    // Taking the calculation off its channel drops the recording's reference; the host
    // stays alive until it is done here.
    Kel::COMPtr<IUnknown> keep(m_outer);
    const HRESULT hr = m_context->SetChannelCalculation(m_channel, static_cast<uint32_t>(kRemovedFromChannel), nullptr);
    // Runs whatever the recording answered; the caller still gets the recording's code.
    DetachOuter();
    return hr;
}

HRESULT CalcEnumHostCore::GetChannel(int32_t* channel)
{
    if (!channel)
        return E_POINTER;
    *channel = m_channel;
    return S_OK;
}

HRESULT CalcEnumHostCore::GetCapabilities(int32_t* flags)
{
    if (!flags)
        return E_POINTER;
    *flags = 0;
    return m_companion ? m_companion->GetCapabilities(flags) : S_OK;
}

HRESULT CalcEnumHostCore::GetSettings(IPersistObject** settings)
{
    if (!settings)
        return E_POINTER;
    *settings = nullptr;
    return m_companion ? m_companion->GetSettings(settings) : E_FAIL;
}

HRESULT CalcEnumHostCore::GetCalculationClass(ICalculationClass** calculationClass)
{
    if (!calculationClass)
        return E_POINTER;
    return m_class.CopyTo(calculationClass);
}

HRESULT CalcEnumHostCore::GetClassId(TQuonId* id)
{
    if (!id)
        return E_POINTER;
    *id = 0;
    if (m_class)
        m_class->GetClassId(id);
    return S_OK;
}

HRESULT CalcEnumHostCore::GetUnitsConversion(int32_t reserved1, int32_t reserved2, IUnknown** conversion,
                                             VARIANT_BOOL* flag)
{
    if (conversion)
        *conversion = nullptr;
    if (!m_companion)
        return E_FAIL;
    return m_companion->GetUnitsConversion(reserved1, reserved2, conversion, flag);
}

// ---- IOffLineData ----

HRESULT CalcEnumHostCore::HasData(int32_t segment, int32_t, VARIANT_BOOL* has)
{
    if (has)
        *has = VARIANT_FALSE;
    if (!m_recording)
        return S_FALSE;
    // Each source must have its block for the segment, and one that lacks it ends the search with
    // S_FALSE. A calculation without sources counts as having data.
    for (const CalcEnumSourceInfo& source : m_sources) {
        short exists = 0;
        if (m_recording->HasBlock(ReadFlags(source), segment, source.channel, &exists) != S_OK || !exists)
            return S_FALSE;
    }
    if (has)
        *has = VARIANT_TRUE;
    return S_OK;
}

HRESULT CalcEnumHostCore::CreateResultBlock(int32_t, int32_t, IBlockData** block)
{
    if (!block)
        return E_POINTER;
    *block = nullptr;
    if (!m_output)
        return E_FAIL;
    return m_output->CloneEmpty(block);
}

HRESULT CalcEnumHostCore::SetUnits(int32_t, int32_t, IUnknown*, UnitConvHandle* handle)
{
    if (!handle)
        return E_POINTER;
    Kel::COMPtr<IUnknown> conversion;
    VARIANT_BOOL flag = VARIANT_FALSE;
    Kel::COMPtr<IUnitsConversion> units;
    if (m_companion && SUCCEEDED(m_companion->GetUnitsConversion(0, 0, conversion.ClearForOutput(), &flag)) &&
        conversion)
        conversion->QueryInterface(IUnitsConversion::iid, units.ClearForOutputVoid());
    // Reached with a null conversion too, when the companion is absent or gives none, and the call
    // still answers S_OK.
    UnitConvert::Assign(*handle, units.get());
    return S_OK;
}

HRESULT CalcEnumHostCore::Compute(int32_t segment, int32_t, VARIANT_BOOL, IBlockData* block)
{
    // Without a block from the caller the values go to the host's own work block and replace what
    // an earlier computation left there.
    IBlockData* target = block ? block : m_output.get();
    if (!target)
        return E_FAIL;
    return ComputeInto(segment, target);
}

// Scales the values in place and, if valid is given, reports the range of those present. With none
// present the minimum is FLT_MAX and the maximum -FLT_MAX, which is how DataAdded recognises an
// empty batch.
void CalcEnumHostCore::FinishValues(float* data, int32_t count, FloatRange* valid) const
{
    RunningRange range;
    const bool scaled = m_scaling.has_value();
    const double scale = scaled ? (*m_scaling)[0] : 1.0;
    const double offset = scaled ? (*m_scaling)[1] : 0.0;
    for (int32_t i = 0; i < count; ++i) {
        float& value = data[i];
        // The offset is added before the factor is applied: with factor 10 and offset 2, the value
        // 3 becomes 50. Missing values are left alone unless ScalesNoValues says otherwise.
        if (scaled && (ScalesNoValues() || !IsMissing(value)))
            value = static_cast<float>((value + offset) * scale);
        // Tested after the scaling, so the range holds only what is present in the finished data.
        if (IsMissing(value))
            continue;
        range.minimum = std::min(range.minimum, value);
        range.maximum = std::max(range.maximum, value);
    }
    if (valid)
        *valid = FloatRange{range.minimum, range.maximum};
}

HRESULT CalcEnumHostCore::ComputeInto(int32_t segment, IBlockData* block)
{
    if (!m_recording || !HasEnumerator())
        return E_FAIL;
    int32_t length = 0;
    int32_t segments = 0;
    if (FAILED(m_recording->GetSegmentLength(segment, &length)) || length < 0)
        return E_FAIL;
    m_recording->GetNumSegments(&segments);
    WaitCursor cursor;
    cursor.Show();

    // held owns the sources for the length of the call; the enumerator is given bare pointers to
    // them.
    std::vector<Kel::COMPtr<IEnumFloatEx>> held;
    std::vector<IUnknown*> sources;
    std::vector<Kel::COMPtr<IAutoKelString>> unitTexts;
    std::vector<IAutoKelString*> units;
    for (const CalcEnumSourceInfo& source : m_sources) {
        Kel::COMPtr<IEnumFloatEx> values;
        // A source that cannot be opened ends the call here, before the enumerator is started, so
        // there is nothing to stop.
        if (m_recording->CreateRecordQueueEnum(ReadFlags(source), segment, segments, source.channel, nullptr,
                                               values.ClearForOutput()) != S_OK ||
            !values)
            return E_FAIL;
        held.push_back(values);
        sources.push_back(values.get());
        unitTexts.push_back(UnitTextOf(m_recording, ReadFlags(source), segment, source.channel));
        units.push_back(unitTexts.back().get());
    }
    double secsPerTick = 0;
    m_recording->GetSegmentSecsPerTick(segment, &secsPerTick);
    if (FAILED(StartEnumerator(false, segment, sources, units, secsPerTick, 0)))
        return E_FAIL;
    std::vector<float> values(static_cast<size_t>(length));
    int32_t got = 0;
    if (length > 0)
        NextValues(false, length, values.data(), &got);
    // Stopped as soon as the values are in, ahead of the later returns, so that a failure with the
    // block does not leave the enumerator running.
    StopEnumerator(false);
    got = std::clamp(got, 0, length);
    FinishValues(values.data(), got, nullptr);
    // Values that never arrived read as no value.
    std::fill(values.begin() + got, values.end(), MissingValue());

    BlockHeader header;
    // The header is read first so that its other fields survive. The counts go back to 0 because
    // the samples appended below replace the old contents.
    block->GetHeader(&header);
    header.sampleCount = 0;
    header.tickCount = 0;
    block->SetHeader(&header);
    int32_t size = 0;
    IHeap* heap = m_heap.get();
    if (!heap || block->GetBlobSizeForTicks(length, &size) != S_OK || size <= 0)
        return E_FAIL;
    void* buffer = heap->Alloc(static_cast<ULONG>(size));
    if (!buffer)
        return E_OUTOFMEMORY;
    // The heap gives raw memory. It must hold the header of an empty blob, with a check that
    // matches the used size, before the block takes it over.
    auto* blob = static_cast<SampleBlob*>(buffer);
    *blob = SampleBlob{kBlobUsedOverhead, 0, BlobCheckOf(kBlobUsedOverhead), 0};
    if (block->AttachBlob(heap, size, blob, VARIANT_FALSE) != S_OK) {
        // The buffer is freed here only because the block did not take it; after a successful
        // attach it is no longer freed in this method.
        heap->Free(buffer);
        return E_FAIL;
    }
    block->Lock();
    // A failed append is remembered and returned only at the end, so that the commit and the
    // unlock still run.
    HRESULT hr = S_OK;
    if (length > 0)
        hr = block->AppendSamples(static_cast<uint32_t>(length), sizeof(float), values.data(), VARIANT_FALSE, nullptr);
    block->CommitBlob(VARIANT_FALSE);
    block->Unlock();
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CalcEnumHostCore::DependsOn(int32_t channel, VARIANT_BOOL hasCalculation, uint32_t changeFlags,
                                    uint32_t* dependentFlags)
{
    if (!dependentFlags)
        return E_POINTER;
    *dependentFlags = 0;
    // The low byte says which data of the channel changed; 0 stands for no particular one and
    // passes the selection test below.
    const uint32_t changed = changeFlags & kLowByte;
    for (size_t i = 0; i < m_sources.size(); ++i) {
        const CalcEnumSourceInfo& source = m_sources[i];
        if (source.channel != channel)
            continue;
        // Flags with either of the two top bits set skip that test and the mapping: one source on
        // the channel is enough to mark the whole output as changed.
        if (changeFlags > kWholeChangeLimit) {
            *dependentFlags = kWholeOutputChanged;
            return S_OK;
        }
        // For a change of 2 a source with its own choice is affected if the channel has a
        // calculation, as its selection is then 2; without one its selection is 1 and it is passed
        // over.
        if (changed != 0 && SourceSelection(source, hasCalculation != VARIANT_FALSE) != changed)
            continue;
        int32_t mapped = 0;
        // The enumerator decides what the change means for the output. The first answer other than
        // 0 is final, and later sources on the channel are not asked.
        if (SUCCEEDED(MapSourceChange(static_cast<int32_t>(i), static_cast<int32_t>(changeFlags), &mapped)) &&
            mapped != 0) {
            *dependentFlags = static_cast<uint32_t>(mapped);
            return S_OK;
        }
    }
    return S_OK;
}

HRESULT CalcEnumHostCore::NotifyChange(uint32_t flags, int32_t firstSegment, int32_t endSegment)
{
    InvalidateEnumerators(flags, firstSegment, endSegment);
    return S_OK;
}

// ---- ICalcEnumHost ----

HRESULT CalcEnumHostCore::SetSources(int32_t count, const CalcEnumSourceInfo* sources, const double* scaling)
{
    if (count < 0 || (count > 0 && !sources))
        return E_INVALIDARG;
    // With a count of 0 the pointer may be null, and the list simply becomes empty.
    m_sources.assign(sources, sources + count);
    // The first number is the factor, the second the offset. A null pointer switches scaling off,
    // including one set earlier.
    if (scaling)
        m_scaling = std::array<double, 2>{scaling[0], scaling[1]};
    else
        m_scaling.reset();
    return S_OK;
}

HRESULT CalcEnumHostCore::GetScaling(double* scaling)
{
    if (!scaling)
        return E_POINTER;
    // Without scaling the caller gets 1 and 0, which change nothing, and S_FALSE tells the two
    // cases apart.
    scaling[0] = m_scaling ? (*m_scaling)[0] : 1.0;
    scaling[1] = m_scaling ? (*m_scaling)[1] : 0.0;
    return m_scaling ? S_OK : S_FALSE;
}

HRESULT CalcEnumHostCore::GetSource(int32_t index, CalcEnumSourceInfo* source, int32_t* count)
{
    // The count is stored before the index is tested, so a caller gets it even with an index out
    // of range, along with E_INVALIDARG.
    if (count)
        *count = static_cast<int32_t>(m_sources.size());
    if (index < 0 || static_cast<size_t>(index) >= m_sources.size())
        return E_INVALIDARG;
    if (source)
        *source = m_sources[static_cast<size_t>(index)];
    return S_OK;
}

HRESULT CalcEnumHostCore::ComputeRange(IUnknown* target, uint32_t start, uint32_t end, float* minimum,
                                       float* maximum, uint32_t flags)
{
    if (!minimum || !maximum)
        return E_POINTER;
    // AutoScale takes the maximum first, the reverse of this method's own order. S_FALSE says no
    // range was found; both ends are then still filled with the fallback scale.
    return AutoScale(target, start, end, *maximum, *minimum, flags) ? S_FALSE : S_OK;
}

void CalcEnumHostCore::SendDefaultScale(IUnknown* target, uint32_t flags)
{
    Kel::COMPtr<IMessageHandler> handler;
    if (!target || FAILED(target->QueryInterface(IMessageHandler::iid, handler.ClearForOutputVoid())) || !handler)
        return;
    const double bottom = FixesLowerEnd() && (flags & kLowerEndZero) ? 0.0 : kScaleBottom;
    const double top = kScaleTop;
    const auto channel = static_cast<LONG>(m_channel);
    // The message is packed field after field without padding, so it is copied in with memcpy and
    // not laid out as a struct. The order is id, descriptor, channel, top, bottom.
    unsigned char record[sizeof(TQuonId) + sizeof(ULONG) + sizeof(LONG) + 2 * sizeof(double)];
    const TQuonId id = kScaleMessageId;
    const ULONG descriptor = kChannelAndTwoValues;
    unsigned char* at = record;
    std::memcpy(at, &id, sizeof id);
    at += sizeof id;
    std::memcpy(at, &descriptor, sizeof descriptor);
    at += sizeof descriptor;
    std::memcpy(at, &channel, sizeof channel);
    at += sizeof channel;
    std::memcpy(at, &top, sizeof top);
    at += sizeof top;
    std::memcpy(at, &bottom, sizeof bottom);
    QuonMessageSender sender(handler.get(), false);
    sender.SendDataMessage(handler.get(), record, 0);
}

bool CalcEnumHostCore::AutoScale(IUnknown* target, uint32_t start, uint32_t end, float& maximum, float& minimum,
                                 uint32_t flags)
{
    const bool fixLower = FixesLowerEnd() && (flags & kLowerEndZero);
    // The default scale goes out before any segment is computed, so a target that handles messages
    // gets one even if there are no data or the user cancels.
    SendDefaultScale(target, flags);
    RunningRange range;
    if (m_recording && m_output) {
        int32_t segments = 0;
        m_recording->GetNumSegments(&segments);
        const uint32_t first = SegmentOf(start);
        // With 5 segments and an end in segment 9, last is 4. With none, the unsigned 0 - 1 wraps
        // to the largest value, which is why the next test also asks for segments above 0.
        const uint32_t last = std::min<uint32_t>(SegmentOf(end), static_cast<uint32_t>(std::max(segments, 0)) - 1);
        if (segments > 0 && first <= last) {
            WaitCursor cursor;
            cursor.Show();
            Kel::ShowProgress progress(last - first + 1, Kel::String(kAutoScaleTitle), Kel::String(kAutoScalePrompt));
            for (uint32_t s = first; s <= last; ++s) {
                VARIANT_BOOL has = VARIANT_FALSE;
                // Each segment is computed into the same work block, so its range has to be merged
                // before the next turn overwrites it. Segments without data or with a failed
                // computation are passed over.
                if (HasData(static_cast<int32_t>(s), m_channel, &has) == S_OK && has &&
                    ComputeInto(static_cast<int32_t>(s), m_output.get()) == S_OK) {
                    FloatRange block;
                    if (SUCCEEDED(m_output->GetRange(&block)))
                        range.Merge(block.minimum, block.maximum);
                }
                if (progress.Step() != 0)
                    break; // cancelled: the range found so far
            }
            m_output->DiscardBuffer();
            cursor.Restore();
        }
    }
    // The limits also cut infinities. An empty range becomes -1e20 for the maximum and 1e20 for
    // the minimum, still the wrong way round, so the test below recognises it.
    float high = std::clamp(range.maximum, -kRangeLimit, kRangeLimit);
    float low = std::clamp(range.minimum, -kRangeLimit, kRangeLimit);
    if (fixLower)
        low = 0;
    bool empty = false;
    if (high < low) {
        empty = true;
        high = 10;
        low = -10;
    } else if (high > low) {
        // A tenth of the span is added at both ends: 0 to 100 becomes -10 to 110.
        const float margin = (high - low) * 0.1f;
        high += margin;
        low -= margin;
    } else if (high > 0) {
        // A single value has no span, so the ends are set around it in proportion: 5 gives 4.5 to
        // 5.5.
        high = high * 1.1f;
        low = low * 0.9f;
    } else if (high < 0) {
        // The factors change places for negative values, since -5 * 0.9 = -4.5 is the upper end
        // and -5 * 1.1 = -5.5 the lower.
        high = high * 0.9f;
        low = low * 1.1f;
    } else if (FixesLowerEnd()) {
        // Data that are 0 throughout give no proportion to work with, so fixed ends are used.
        high = 10;
        low = -10;
    } else {
        high = 0.5f;
        low = -0.5f;
    }
    // Set again because the steps above may have moved the lower end below 0: 0 to 100 became -10
    // to 110 and ends as 0 to 110.
    if (fixLower)
        low = 0;
    maximum = high;
    minimum = low;
    return empty;
}

HRESULT CalcEnumHostCore::GetTicksAvailable(int32_t* ticks)
{
    if (!ticks)
        return E_POINTER;
    *ticks = m_feed.TicksComputed();
    return S_OK;
}

// ---- what both families share ----

template <typename Enum>
HRESULT CalcEnumHostFamily<Enum>::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    if (changeFlags)
        *changeFlags = 0;
    if (!m_enum)
        return E_FAIL;
    int32_t changed = 0;
    const HRESULT hr = m_enum->SetParams(text, &changed);
    if (changeFlags)
        *changeFlags = changed;
    // The live enumerator is a clone of m_enum and is made anew here so that it carries the new
    // parameters. The code returned is that of SetParams; a failed clone only leaves the host
    // without a live enumerator.
    m_live.Reset();
    const bool cloned = SUCCEEDED(m_enum->Clone(m_live.ClearForOutput())) && m_live;
    // Called after a failed clone as well, so that the family lets go of what it held of the old
    // one.
    LiveCloned(cloned);
    return hr;
}

template <typename Enum>
HRESULT CalcEnumHostFamily<Enum>::GetParams(IAutoKelString** text)
{
    if (!text)
        return E_POINTER;
    *text = nullptr;
    if (!m_enum)
        return E_FAIL;
    return m_enum->GetParams(text);
}

template <typename Enum>
HRESULT CalcEnumHostFamily<Enum>::StartEnumerator(bool live, int32_t segment, std::vector<IUnknown*>& sources,
                                                  std::vector<IAutoKelString*>& units, double secsPerTick,
                                                  int32_t dataFlags)
{
    Enum* enumerator = Enumerator(live);
    if (!enumerator)
        return E_FAIL;
    // sources and units run in parallel: entry i of both belongs to source i, and the one count
    // covers the two arrays.
    return enumerator->Start(segment, static_cast<int32_t>(sources.size()), sources.data(), units.data(),
                             secsPerTick, dataFlags);
}

template <typename Enum>
void CalcEnumHostFamily<Enum>::StopEnumerator(bool live)
{
    if (Enum* enumerator = Enumerator(live))
        enumerator->Stop();
}

template <typename Enum>
HRESULT CalcEnumHostFamily<Enum>::MapSourceChange(int32_t source, int32_t flags, int32_t* changeFlags)
{
    *changeFlags = 0;
    // changeFlags must not be null here; DependsOn passes the address of a local.
    return m_enum ? m_enum->MapSourceChange(source, flags, changeFlags) : E_FAIL;
}

// The member bodies are in this source file, so the two instantiations the families use have to be
// made here for other files to link against.
template class CalcEnumHostFamily<ICalcEnum>;
template class CalcEnumHostFamily<ICalcEnumFloat>;

// ---- the current family ----

namespace CalcEnums {

// Sets the offline enumerator only. The live one stays empty until SetParams clones it, so the
// parameters have to be set before a live record can run.
HRESULT EnumHostBase::SetEnum(ICalculationClass* calculationClass, int32_t channel, IUnknown* context,
                              ICalcEnum* enumerator)
{
    Attach(calculationClass, channel, context);
    m_enum = enumerator;
    m_values.Reset();
    m_live.Reset();
    m_liveValues.Reset();
    if (enumerator)
        enumerator->QueryInterface(IEnumFloatEx::iid, m_values.ClearForOutputVoid());
    return S_OK;
}

void EnumHostBase::LiveCloned(bool cloned)
{
    m_liveValues.Reset();
    if (cloned)
        m_live->QueryInterface(IEnumFloatEx::iid, m_liveValues.ClearForOutputVoid());
}

HRESULT EnumHostBase::NextValues(bool live, int32_t count, float* values, int32_t* fetched)
{
    *fetched = 0;
    IEnumFloatEx* output = Values(live);
    return output ? output->Next(count, values, fetched) : E_FAIL;
}

HRESULT EnumHostBase::LiveCompletion()
{
    IEnumFloatEx* output = Values(true);
    // Without a live output the answer is S_OK, so RecordEnded does not ask for a new computation
    // on this account. Otherwise the result code of MayGrow is the answer, and its flag is not
    // used.
    if (!output)
        return S_OK;
    VARIANT_BOOL answer = VARIANT_FALSE;
    return output->MayGrow(&answer);
}

void EnumHostBase::InvalidateEnumerators(uint32_t flags, int32_t first, int32_t end)
{
    if (m_enum)
        m_enum->InvalidateFrom(static_cast<int32_t>(flags), first, end);
    // The clone is an object of its own and has to be told separately.
    if (m_live)
        m_live->InvalidateFrom(static_cast<int32_t>(flags), first, end);
}

void EnumHostBase::DetachOuter()
{
    // The outer object is told that its channel no longer holds it.
    Kel::COMPtr<IChannelCalc3> calculation;
    if (Outer() && SUCCEEDED(Outer()->QueryInterface(IChannelCalc3::iid, calculation.ClearForOutputVoid())) &&
        calculation)
        calculation->Detach(0);
}

} // namespace CalcEnums

// ---- the older family ----

namespace CalcEnumsOld {

HRESULT EnumHostBase::SetEnumOld(ICalculationClass* calculationClass, int32_t channel, IUnknown* context,
                                 IUnknown* enumerator)
{
    Attach(calculationClass, channel, context);
    m_enum.Reset();
    m_live.Reset();
    if (enumerator)
        enumerator->QueryInterface(ICalcEnumFloat::iid, m_enum.ClearForOutputVoid());
    return S_OK;
}

HRESULT EnumHostBase::NextValues(bool live, int32_t count, float* values, int32_t* fetched)
{
    *fetched = 0;
    // In this family the enumerator hands out the values itself, so there is no second face to
    // keep in step with the live clone.
    ICalcEnumFloat* enumerator = Enumerator(live);
    return enumerator ? enumerator->Next(count, values, fetched) : E_FAIL;
}

void EnumHostBase::InvalidateEnumerators(uint32_t flags, int32_t first, int32_t end)
{
    if (m_enum)
        m_enum->InvalidateFrom(static_cast<int32_t>(flags), first, end);
}

} // namespace CalcEnumsOld

} // namespace Kymar
