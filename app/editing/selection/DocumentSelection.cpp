/*
 * Holds a document's selected range and channels, announces their changes and answers questions
 * about the recorded data under them. The setters leave the storing to the base class and then
 * call Changed, which notifies at once or, inside BeginUpdate and EndUpdate, leaves a mark for the
 * outermost end. The queries read the base's start, end and channels and turn positions into
 * ticks, records or values through the recording. That pointer is not counted, so the recording
 * has to outlive the calls made here. Extremes are scanned segment by segment, from a block's own
 * samples where possible and through a buffered reader otherwise.
 */
#include "app/editing/selection/DocumentSelection.h"

#include <algorithm>
#include <limits>
#include <new>

#include "app/data/blocks/SampleExtremes.h"
#include "app/data/interfaces/IBlockData.h"
#include "app/documents/settings/DocumentClass.h"
#include "app/editing/BufferedFloatReader.h"
#include "base/time/TimeDate.h"

namespace Kymar {

namespace {

// The answer is given twice, in the variant and in the result: S_OK for true and S_FALSE for
// false. SUCCEEDED alone therefore doesn't tell them apart.
HRESULT Flag(VARIANT_BOOL* out, bool value)
{
    if (!out)
        return E_POINTER;
    *out = value ? VARIANT_TRUE : VARIANT_FALSE;
    return value ? S_OK : S_FALSE;
}

} // namespace

// The count starts at 0, so the AddRef here is the caller's reference, to be taken over and not
// added to. Null when memory runs out.
COMKymarDocumentSelection* COMKymarDocumentSelection::Create(IKymarData2* recording)
{
    auto* made = new (std::nothrow) COMKymarDocumentSelection(recording);
    if (made)
        made->AddRef();
    return made;
}

HRESULT COMKymarDocumentSelection::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // Each face has its own address inside the object, hence the casts. IUnknown is answered with
    // the IAutoKymarSelection face whichever face was asked, because COM compares objects by that
    // pointer.
    if (riid == IUnknown::iid || riid == IDispatch::iid || riid == IAutoKymarSelection::iid)
        *object = static_cast<IAutoKymarSelection*>(this);
    else if (riid == IKymarDataSelection::iid)
        *object = static_cast<IKymarDataSelection*>(this);
    else if (riid == Kel::IRecordDataSelection::iid)
        *object = static_cast<Kel::IRecordDataSelection*>(this);
    else if (riid == ISubject::iid)
        *object = static_cast<ISubject*>(this);
    else if (riid == IExternalConnection::iid)
        *object = static_cast<IExternalConnection*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG COMKymarDocumentSelection::AddRef() { return ++m_refs; }

ULONG COMKymarDocumentSelection::Release()
{
    // Kept in a local, since the member is gone after the delete.
    const ULONG left = --m_refs;
    if (left == 0) {
        // The subject leaves the event map in its destructor; what it tells meanwhile
        // must not bring the count back.
        m_refs = kDestroyedMark;
        // An AddRef and Release pair during destruction moves the count up from the mark and back
        // to it. It doesn't pass 0, so the object is not deleted a second time.
        delete this;
    }
    return left;
}

// Several changes within one update leave a single mark. Outside an update each call notifies,
// even if the new selection equals the old one.
void COMKymarDocumentSelection::Changed()
{
    if (m_updateDepth > 0) {
        m_pending = true;
        return;
    }
    NotifyObservers(KymarDocEventId(0), nullptr);
}

// Says whether a channel is selected, whatever the range. The data queries use it as their
// precondition, since a range without channels covers no data.
bool COMKymarDocumentSelection::Selected() const
{
    for (const ChannelSelectionInfo& element : channels)
        if (element.selected)
            return true;
    return false;
}

HRESULT COMKymarDocumentSelection::Clear()
{
    const HRESULT hr = COMKymarSelectionBase::Clear();
    Changed();
    return hr;
}

HRESULT COMKymarDocumentSelection::DeselectChannel(LONG index)
{
    const HRESULT hr = COMKymarSelectionBase::DeselectChannel(index);
    if (SUCCEEDED(hr))
        Changed();
    return hr;
}

HRESULT COMKymarDocumentSelection::SelectChannel(LONG index, const ChannelExtent* extent)
{
    const HRESULT hr = COMKymarSelectionBase::SelectChannel(index, extent);
    if (SUCCEEDED(hr))
        Changed();
    return hr;
}

// The ends may come in either order: 0:20 and 0:10 are stored as 0:10 to 0:20. A range the
// recording rejects returns before the base is touched, so the old range stays and nobody is
// notified. Without a recording the ends go to the base as given.
HRESULT COMKymarDocumentSelection::SetRange(ULONG a, ULONG b)
{
    if (m_recording) {
        m_recording->OrderRange(&a, &b);
        short valid = 0;
        if (FAILED(m_recording->IsValidRange(a, b, &valid)) || !valid)
            return E_FAIL;
    }
    const HRESULT hr = COMKymarSelectionBase::SetRange(a, b);
    Changed();
    return hr;
}

HRESULT COMKymarDocumentSelection::SetAllChannels(LONG count, ULONG a, ULONG b)
{
    const HRESULT hr = COMKymarSelectionBase::SetAllChannels(count, a, b);
    if (SUCCEEDED(hr))
        Changed();
    return hr;
}

HRESULT COMKymarDocumentSelection::BeginUpdate()
{
    ++m_updateDepth;
    return S_OK;
}

// With notify false at the outermost end the mark stays set, and the change is told at the end of
// a later update that does notify.
HRESULT COMKymarDocumentSelection::EndUpdate(VARIANT_BOOL notify)
{
    // An end without a begin is refused, which keeps the depth from going below 0.
    if (m_updateDepth <= 0)
        return S_FALSE;
    const bool outermost = m_updateDepth == 1;
    --m_updateDepth;
    if (notify && outermost && m_pending) {
        // Cleared before notifying, with the depth already back at 0, so an observer that opens
        // and closes an update of its own doesn't set off the same announcement again.
        m_pending = false;
        NotifyObservers(KymarDocEventId(0), nullptr);
    }
    return S_OK;
}

// Subtracts the dates of the two ends instead of counting ticks. It needs a recording but no
// selected channel.
HRESULT COMKymarDocumentSelection::GetDurationSeconds(double* seconds)
{
    if (!seconds)
        return E_POINTER;
    *seconds = 0;
    if (!m_recording)
        return E_FAIL;
    TimeDate first, last;
    if (FAILED(m_recording->GetPositionTimeDate(start, &first)) || FAILED(m_recording->GetPositionTimeDate(end, &last)))
        return E_FAIL;
    *seconds = TimeDate::Difference(last, first);
    return S_OK;
}

// first may already be written when the second conversion fails, so callers pass locals and copy
// them out on success.
bool COMKymarDocumentSelection::Ticks(int32_t& first, int32_t& last) const
{
    return m_recording && SUCCEEDED(m_recording->PositionToTick(start, &first)) &&
           SUCCEEDED(m_recording->PositionToTick(end, &last));
}

// ---- IKymarDataSelection ----

namespace {

// The index in the run of the first value beyond best, which it then holds; -1 for none.
// Missing values compare false and are never taken.
template <bool Largest>
int32_t BestOfRun(const float* run, int32_t count, float& best)
{
    // best comes in from earlier runs and goes on to later ones, so an index is returned only if
    // this run beats everything before it. Looking for the largest with best at 3, the run 2, 5,
    // 5, 4 gives index 1 and leaves best at 5.
    int32_t at = -1;
    for (int32_t i = 0; i < count; ++i) {
        const float value = run[i];
        if (Largest ? value > best : value < best) {
            best = value;
            at = i;
        }
    }
    return at;
}

// The segment's values straight from its block's samples, when the block holds one per tick
// (then the reader's values are the samples themselves, or x 16 for a 12-bit block: the
// order and the first extreme are the samples'). False leaves the segment to the reader.
template <bool Largest>
bool ScanBlockSamples(IKymarData2* recording, LONG channel, uint32_t segment, int32_t fromTick, int32_t toTick,
                      float& best, bool& found, ULONG* position)
{
    const auto at = static_cast<int32_t>(segment);
    int32_t record = 0;
    int32_t length = 0;
    if (recording->GetSegmentRecordNumber(at, &record) != S_OK || recording->GetSegmentLength(at, &length) != S_OK)
        return false;
    // Locked, with its samples brought in or computed as the reader would.
    IBlockData* block = nullptr;
    recording->GetRecordBlockData(kAutomaticDataFlags, channel, record, at, &block);
    if (!block)
        return false;
    // The block arrived locked, and this unlocks it on each return below, including those that
    // hand the segment over to the reader.
    struct Unlocker {
        IBlockData* block;
        ~Unlocker() { block->Unlock(); }
    } unlocker{block};
    uint32_t kind = 0;
    BlockHeader header;
    void* first = nullptr;
    void* end = nullptr;
    // Exactly one sample per tick makes a sample's index its tick. With any other rate the index
    // found below would not be a position.
    if (FAILED(block->GetKind(&kind)) || FAILED(block->GetHeader(&header)) || header.samplesPerTick != 1.0 ||
        FAILED(block->GetSampleSpan(&first, &end)) || !first || !end)
        return false;
    const bool floats = kind == kBlockKindFloat;
    if (!floats && kind != kBlockKind16Bit && kind != kBlockKind12Bit)
        return false;
    // The span is in bytes: 4 to a float sample, 2 to a stored integer. A block may hold fewer
    // samples than the segment has ticks, so this caps the scan.
    const int64_t available =
        (static_cast<const uint8_t*>(end) - static_cast<const uint8_t*>(first)) / (floats ? 4 : 2);
    const int64_t last = std::min<int64_t>(std::max(toTick == BufferedFloatReader::kToSegmentEnd ? length : toTick, 0),
                                           available);
    // Held to last, so the count passed on is never negative. With toTick 20, 12 samples available
    // and fromTick 15, both become 12 and nothing is scanned.
    const int64_t from = std::min<int64_t>(std::max(fromTick, 0), last);
    ptrdiff_t index = -1;
    float value = 0;
    if (floats) {
        const float* samples = static_cast<const float*>(first) + from;
        index = KymarBlockData::FirstExtremeIndex(samples, last - from, Largest);
        value = index >= 0 ? samples[index] : 0;
    } else {
        const int16_t* samples = static_cast<const int16_t*>(first) + from;
        index = KymarBlockData::FirstExtremeIndex(samples, last - from, Largest);
        // Scaling by 16 keeps the order within the block, so the search can run on the stored
        // numbers. The value itself must be scaled before it meets best from other segments: a
        // stored 5 counts as 80 and beats a 16-bit 64.
        value = index < 0 ? 0 : static_cast<float>(samples[index] * (kind == kBlockKind12Bit ? 16.0 : 1.0));
    }
    // Strictly beyond: the first of equal extremes stays.
    if (index >= 0 && (Largest ? value > best : value < best)) {
        best = value;
        found = true;
        *position = PackPosition(segment, static_cast<uint32_t>(from + index));
    }
    // True also when no value went beyond best: the segment is done and must not be read again.
    return true;
}

template <bool Largest>
bool ScanSegments(IKymarData2* recording, LONG channel, uint32_t start, uint32_t end, ULONG* position)
{
    const uint32_t firstSegment = SegmentOf(start);
    const uint32_t lastSegment = SegmentOf(end);
    // Starting from the infinity on the far side lets the first finite value win.
    float best = Largest ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    bool found = false;
    for (uint32_t segment = firstSegment; segment <= lastSegment; ++segment) {
        // The end is exclusive. For 0:490 to 1:20 this scans segment 0 from 490 to its end, then
        // segment 1 from 0 to 19.
        const int32_t fromTick = segment == firstSegment ? static_cast<int32_t>(TickOf(start)) : 0;
        const int32_t toTick =
            segment == lastSegment ? static_cast<int32_t>(TickOf(end)) : BufferedFloatReader::kToSegmentEnd;
        // An end at tick 0 takes nothing from its segment.
        if (segment == lastSegment && toTick != BufferedFloatReader::kToSegmentEnd && toTick <= fromTick)
            break;
        if (ScanBlockSamples<Largest>(recording, channel, segment, fromTick, toTick, best, found, position))
            continue;
        BufferedFloatReader reader(recording, channel, PackPosition(segment, static_cast<uint32_t>(fromTick)), toTick,
                                   kAutomaticDataFlags, nullptr);
        int32_t tick = fromTick;
        while (reader.HasValue()) {
            int32_t count = 0;
            const float* run = reader.Run(count);
            // Strictly beyond: the first of equal extremes stays.
            if (const int32_t at = BestOfRun<Largest>(run, count, best); at >= 0) {
                found = true;
                *position = PackPosition(segment, static_cast<uint32_t>(tick + at));
            }
            // Keeps tick at the position of the next run's first value, so that tick + at is a
            // tick of the segment. It has to advance by the same count as the reader.
            tick += count;
            reader.Skip(count);
        }
    }
    return found;
}

} // namespace

// The position is preset to the start, so a range with nothing but missing values answers S_FALSE
// with a usable position. The direction is a template argument, which keeps that choice out of the
// inner loops.
HRESULT COMKymarDocumentSelection::ScanExtreme(bool largest, LONG channel, ULONG* position) const
{
    *position = start;
    const bool found = largest ? ScanSegments<true>(m_recording, channel, start, end, position)
                               : ScanSegments<false>(m_recording, channel, start, end, position);
    return found ? S_OK : S_FALSE;
}

HRESULT COMKymarDocumentSelection::GetChannelExtreme(LONG kind, LONG channel, ULONG* position, double* value)
{
    if (!position || !value)
        return E_POINTER;
    *position = kNoPosition;
    *value = 0;
    if (!Selected() || !m_recording)
        return S_FALSE;
    HRESULT hr = S_OK;
    // A point is its own extreme, and for it the kind is not looked at. Otherwise a kind outside 0
    // to 3 is refused below.
    if (start == end || kind == 2)
        *position = start;
    else if (kind == 3)
        *position = end;
    else if (kind == 0 || kind == 1)
        hr = ScanExtreme(kind == 1, channel, position);
    else
        return E_INVALIDARG;
    // Read from the recording at the chosen position instead of being taken from the scan. After a
    // scan that found nothing this is the value at the start, and the result is still S_FALSE.
    m_recording->GetValueDouble(kAutomaticDataFlags, *position, channel, nullptr, value);
    return hr;
}

HRESULT COMKymarDocumentSelection::GetMiddlePosition(ULONG* position)
{
    if (!position)
        return E_POINTER;
    *position = kNoPosition;
    int32_t first = 0, last = 0;
    if (!Selected() || !Ticks(first, last))
        return E_FAIL;
    // Halved in global ticks, so the range may cross segments, and summed in 64 bits, as two large
    // ticks could overflow 32. Ticks 401 and 600 give 500.
    const int32_t middle = static_cast<int32_t>((static_cast<int64_t>(first) + last) / 2);
    return m_recording->TickToPosition(static_cast<uint32_t>(middle), position);
}

HRESULT COMKymarDocumentSelection::IsWithinOneRecord(VARIANT_BOOL* within)
{
    if (!within)
        return E_POINTER;
    *within = VARIANT_FALSE;
    if (!Selected() || !m_recording)
        return E_FAIL;
    short same = 0;
    const HRESULT hr = m_recording->InSameRecord(start, end, &same);
    if (FAILED(hr))
        return hr;
    return Flag(within, same != 0);
}

HRESULT COMKymarDocumentSelection::GetTickRange(LONG* first, LONG* last)
{
    if (!first || !last)
        return E_POINTER;
    *first = *last = 0;
    if (!Selected() || !m_recording)
        return E_FAIL;
    short valid = 0;
    // The stored range is checked against the recording as it is now, before its ends are
    // converted.
    if (FAILED(m_recording->IsValidRange(start, end, &valid)) || !valid)
        return E_FAIL;
    int32_t a = 0, b = 0;
    if (!Ticks(a, b))
        return E_FAIL;
    *first = a;
    *last = b;
    return S_OK;
}

// The end is exclusive, so the plain difference is the length: ticks 401 to 600 give 199 and a
// point gives 0.
HRESULT COMKymarDocumentSelection::GetLengthInTicks(LONG* length)
{
    if (!length)
        return E_POINTER;
    *length = 0;
    int32_t a = 0, b = 0;
    if (!Selected() || !Ticks(a, b))
        return E_FAIL;
    *length = b - a;
    return S_OK;
}

HRESULT COMKymarDocumentSelection::FindChannelWithData(LONG* channel)
{
    if (!channel)
        return E_POINTER;
    *channel = -1;
    if (!Selected())
        return E_FAIL;
    for (size_t i = 0; i < channels.size(); ++i) {
        if (!channels[i].selected)
            continue;
        *channel = static_cast<LONG>(i);
        // The channel was written before this test, so when no selected channel has data the last
        // selected one is left in it, with S_FALSE.
        short has = 0;
        if (m_recording &&
            SUCCEEDED(m_recording->AnyRecordHasBlock(kAutomaticDataFlags, start, end, static_cast<int32_t>(i), &has)) &&
            has)
            return S_OK;
    }
    return S_FALSE;
}

// ---- IRecordDataSelection ----

HRESULT COMKymarDocumentSelection::GetRangeRecordTicks(RecordTick* first, RecordTick* last)
{
    if (!first || !last)
        return E_POINTER;
    if (!m_recording)
        return E_FAIL;
    const HRESULT hr = m_recording->PositionToRecordAndTick(start, first);
    return FAILED(hr) ? hr : m_recording->PositionToRecordAndTick(end, last);
}

HRESULT COMKymarDocumentSelection::SetRangeRecordTicks(const RecordTick* first, const RecordTick* last)
{
    if (!first || !last)
        return E_POINTER;
    if (!m_recording)
        return E_FAIL;
    // Both ends are converted before anything is set, so a failure of either leaves the selection
    // alone. Going through SetRange adds its ordering, check and announcement.
    uint32_t a = 0, b = 0;
    HRESULT hr = m_recording->RecordTickToPositionEx(first, &a);
    if (SUCCEEDED(hr))
        hr = m_recording->RecordTickToPositionEx(last, &b);
    return FAILED(hr) ? hr : SetRange(a, b);
}

HRESULT COMKymarDocumentSelection::GetSelectedChannelSpan(LONG* first, LONG* last)
{
    if (!first || !last)
        return E_POINTER;
    *first = *last = 0;
    LONG a = -1, b = -1;
    COMKymarSelectionBase::GetFirstSelectedChannel(&a);
    COMKymarSelectionBase::GetLastSelectedChannel(&b);
    // The answer is half open: channels 0 and 1 give 0 and 2. Channels in between need not be
    // selected. With none selected both stay 0.
    if (a < 0)
        return S_FALSE;
    *first = a;
    *last = b + 1;
    return S_OK;
}

HRESULT COMKymarDocumentSelection::IsEqual(Kel::IRecordDataSelection* other, VARIANT_BOOL* equal)
{
    // A null or a selection of another class becomes null here, and the base decides what that
    // means.
    auto* that = dynamic_cast<COMKymarDocumentSelection*>(other);
    return COMKymarSelectionBase::IsEqual(that ? static_cast<IAutoKymarSelection*>(that) : nullptr, equal);
}

HRESULT COMKymarDocumentSelection::SetAllChannelsRecordTicks(LONG count, const RecordTick* first,
                                                             const RecordTick* last)
{
    if (!first || !last)
        return E_POINTER;
    if (!m_recording)
        return E_FAIL;
    uint32_t a = 0, b = 0;
    HRESULT hr = m_recording->RecordTickToPositionEx(first, &a);
    if (SUCCEEDED(hr))
        hr = m_recording->RecordTickToPositionEx(last, &b);
    return FAILED(hr) ? hr : SetAllChannels(count, a, b);
}

} // namespace Kymar
