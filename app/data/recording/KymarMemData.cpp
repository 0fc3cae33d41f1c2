/*
 * Keeps a recording's segments, channel names, units handles and calculations, copies them into
 * another recording, and serves them through COM interfaces. Adding a segment does no bookkeeping;
 * RebuildSegmentInfo must run after the list changes, and derives record numbers, tick positions,
 * the record map and the channel count from the order of the segments. It uses the template
 * segment as its running state and finishes by notifying the sinks. With an outer object set,
 * reference counting is passed on to that object.
 */
#include "app/data/recording/KymarMemData.h"

#include <algorithm>
#include <memory>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/StdHeap.h"
#include "base/errors/Errors.h"
#include "framework/interfaces/AutoKelString.h"
#include "base/zxml/ZXML.h"

namespace Kymar {

namespace {

constexpr uint32_t kCopyData = 0x80000000;
// Has an effect only together with kCopyData, since comments are copied as part of the segments.
constexpr uint32_t kCopyWithoutComments = 0x40000000;

} // namespace

// Negative counts are taken as 0. The calculation list is reserved but stays empty, so its size
// must be tested before a channel is looked up in it.
KymarMemData::KymarMemData(int32_t channelCount, int32_t segmentCapacity, int32_t lastCommentNumber)
    : m_lastCommentNumber(lastCommentNumber), m_template(NewSegment(static_cast<size_t>(std::max(channelCount, 0)))),
      m_channelCount(std::max(channelCount, 0))
{
    m_segments.reserve(static_cast<size_t>(std::max(segmentCapacity, 0)));
    m_names.resize(static_cast<size_t>(m_channelCount));
    m_unitsHandles.resize(static_cast<size_t>(m_channelCount));
    m_calculations.reserve(static_cast<size_t>(m_channelCount));
}

KymarMemData::KymarMemData(KymarMemData& source, int32_t segmentCapacity, uint32_t copyFlags)
    : KymarMemData(static_cast<int32_t>(source.m_template->Count()), segmentCapacity, source.m_lastCommentNumber)
{
    m_channelCount = source.m_channelCount;
    m_names = source.m_names;
    m_unitsHandles.resize(static_cast<size_t>(m_channelCount));
    m_calculations.resize(source.m_calculations.size());
    // Holds the object while it passes itself to the calculation classes: an AddRef and Release
    // pair there could otherwise bring the count to zero and delete it inside its own constructor.
    ++m_refs;
    // Each calculation's class makes one for the copy, with the source's settings.
    for (size_t i = 0; i < source.m_calculations.size(); ++i) {
        if (!source.m_calculations[i])
            continue;
        // A calculation that fails at one of these steps is skipped, and its slot stays null, so
        // the other channels keep their index.
        Kel::COMPtr<ICalculation> calculation;
        if (FAILED(source.m_calculations[i]->QueryInterface(ICalculation::iid, calculation.ClearForOutputVoid())))
            continue;
        Kel::COMPtr<ICalculationClass> calculationClass;
        Kel::COMPtr<IPersistObject> settings;
        Kel::COMPtr<ICalculation> made;
        if (FAILED(calculation->GetCalculationClass(calculationClass.ClearForOutput())) || !calculationClass)
            continue;
        if (FAILED(calculationClass->CreateCalculation(static_cast<int32_t>(i), static_cast<IKymarSetCalcData*>(this),
                                                       made.ClearForOutput())) ||
            !made)
            continue;
        if (SUCCEEDED(calculation->GetSettings(settings.ClearForOutput())) && settings)
            made->SetSettings(settings.get(), -1);
        made->QueryInterface(IOffLineData::iid, m_calculations[i].ClearForOutputVoid());
    }
    if (!source.m_recordMap.empty() && (copyFlags & kCopyData)) {
        const bool comments = !(copyFlags & kCopyWithoutComments);
        uint32_t end = source.EndPosition();
        // The last record is still growing during sampling, so it is left out. If it starts at
        // segment 6, the copy ends at the full length of segment 5; if it is the first record, the
        // end is position 0.
        if (source.m_sampling) {
            uint32_t first = 0;
            uint32_t next = 0;
            source.RecordSegments(static_cast<int32_t>(source.m_recordMap.size()) - 1, first, next);
            end = first > 0 ? PackPosition(first - 1, source.m_segments[first - 1]->m_info.length) : 0;
        }
        const uint32_t endSegment = SegmentOf(end);
        for (uint32_t s = 0; s < endSegment && s < source.m_segments.size(); ++s)
            AppendSegment(Adopt(new AllChan(*source.m_segments[s], false, comments)));
        if (endSegment < source.m_segments.size()) {
            const AllChan& last = *source.m_segments[endSegment];
            // An end at the full length of the last segment allows a plain copy; an earlier end
            // needs a cut from tick 0 up to it.
            if (TickOf(end) == last.m_info.length)
                AppendSegment(Adopt(new AllChan(last, false, comments)));
            else if (AllChan* part = last.MakeSubRange(0, TickOf(end), &KelUtil::TheStdHeap(), 0))
                AppendSegment(Adopt(part));
        }
    }
    RebuildSegmentInfo();
    // A plain decrement, not Release(), since Release() would delete the object on reaching zero.
    --m_refs;
}

KymarMemData::~KymarMemData() = default;

// Returns a pointer without adding a reference; QueryInterface does that. Each cast picks the base
// whose method table the caller expects, so a new interface needs its own cast. IUnknown has one
// fixed answer because COM clients compare that pointer to tell whether two interfaces belong to
// one object.
void* KymarMemData::OwnInterface(REFIID riid)
{
    if (riid == IUnknown::iid || riid == IKymarData::iid)
        return static_cast<IKymarData2*>(this);
    if (riid == IRecordData::iid)
        return static_cast<IRecordData*>(this);
    if (riid == ICommentContainer::iid)
        return static_cast<ICommentContainer*>(this);
    if (riid == IRecordDataServices::iid)
        return static_cast<IRecordDataServices*>(this);
    if (riid == IKymarDataSink::iid)
        return static_cast<IKymarDataSink*>(this);
    if (riid == IKymarSetCalcData::iid || riid == IKymarDataServices::iid)
        return static_cast<IKymarSetCalcData*>(this);
    if (riid == IKymarDataObservers::iid)
        return static_cast<IKymarDataObservers*>(this);
    if (riid == ISetKymarData::iid)
        return static_cast<ISetKymarData*>(this);
    if (riid == IEventCommentContainer::iid)
        return static_cast<IEventCommentContainer*>(this);
    if (riid == ISamplingStartCheck::iid)
        return static_cast<ISamplingStartCheck*>(this);
    return nullptr;
}

HRESULT KymarMemData::CanStartSampling(IAutoKelString** reason, VARIANT_BOOL* ok)
{
    return m_onLine.AskCanStartSampling(reason, ok);
}

HRESULT KymarMemData::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = OwnInterface(riid);
    // An interface not found here is asked of the outer object, whose own QueryInterface accounts
    // for the reference, so none is added on this path.
    if (!*object)
        return m_outer ? m_outer->OuterUnknown()->QueryInterface(riid, object) : E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG KymarMemData::AddRef()
{
    if (m_outer)
        return m_outer->OuterUnknown()->AddRef();
    return static_cast<ULONG>(++m_refs);
}

ULONG KymarMemData::Release()
{
    if (m_outer)
        return m_outer->OuterUnknown()->Release();
    // The count is kept in a local because the members are gone after the delete. A negative value
    // is returned as 0 instead of a huge unsigned number.
    const int32_t left = --m_refs;
    if (left == 0)
        delete this;
    return static_cast<ULONG>(std::max(left, 0));
}

void KymarMemData::AppendSegment(AllChanRef segment) { m_segments.push_back(std::move(segment)); }

// Grows the list when needed: with four names, setting channel 6 makes seven, and 4 and 5 stay
// empty.
void KymarMemData::SetChannelNameText(int32_t channel, const Kel::String& name)
{
    if (channel < 0)
        return;
    if (m_names.size() <= static_cast<size_t>(channel))
        m_names.resize(static_cast<size_t>(channel) + 1);
    m_names[static_cast<size_t>(channel)] = name;
}

bool KymarMemData::HasChannelCalculation(int32_t channel) const
{
    return channel >= 0 && static_cast<size_t>(channel) < m_calculations.size() &&
           m_calculations[static_cast<size_t>(channel)];
}

// Sets the running state back for a rebuild. The record number starts at -1 so that the first
// increment gives record 0. The mask has one bit per calculated channel: calculations on channels
// 0 and 3 give 9. It stops at 32 channels, as a wider shift would be undefined.
void KymarMemData::ResetTemplate()
{
    AllChanInfo& info = m_template->m_info;
    info.length = 0;
    info.recordNumber = -1;
    info.timeZeroTick = 0;
    info.flags = kRecordStart;
    info.changedChannels = 0;
    info.indexInRecord = 0;
    m_totalTicks = 0;
    uint32_t mask = 0;
    for (size_t i = 0; i < m_calculations.size() && i < 32; ++i)
        if (m_calculations[i])
            mask |= 1u << i;
    m_template->m_computedMask = mask;
}

void KymarMemData::NotifySinksOfChange()
{
    m_onLine.NotifyAll(kNotifyStructureChanged, 0);
}

// Example: lengths 100, 50 and 70, with record starts at segments 0 and 2, give record numbers 0,
// 0, 1, first ticks 0, 100, 150, ticks before in record 0, 100, 0, a record map of 0, 2 and a
// total of 220. Returns false when a segment meant to continue a record had to start a new one.
bool KymarMemData::RebuildSegmentInfo()
{
    m_timeIndex.reset();
    ResetTemplate();
    AllChanInfo& live = m_template->m_info;
    bool kept = true;
    m_channelCount = 0;
    // The 0 is never compared: the first segment is forced to start a record and sets the real
    // value.
    double previousSecsPerTick = 0;
    // Tick positions are 32-bit words; a file can name more ticks than fit, so the sums wrap
    // as the words they end up in do, never as signed overflow.
    uint32_t recordTicks = 0;
    int32_t records = 0;
    for (size_t j = 0; j < m_segments.size(); ++j) {
        AllChan& segment = *m_segments[j];
        AllChanInfo& info = segment.m_info;
        m_channelCount = std::max(m_channelCount, static_cast<int32_t>(segment.Count()));
        if (m_unitsHandles.size() < static_cast<size_t>(m_channelCount))
            m_unitsHandles.resize(static_cast<size_t>(m_channelCount));
        segment.m_computedMask = m_template->m_computedMask;
        if (j == 0) {
            info.flags = (info.flags | kRecordStart) & ~kRecordBreak;
            m_unitsMask = 0;
            segment.CollectUnitsConversions(m_unitsHandles, m_unitsMask);
            live.changedChannels = 0;
        }
        bool continues = false;
        if (!(info.flags & kRecordStart)) {
            // A segment continues the record only with exactly the same tick duration and no
            // changed channels, because a record has one time scale and one set of units.
            // Otherwise it becomes a record of its own.
            if (info.secsPerTick == previousSecsPerTick && info.changedChannels == 0) {
                continues = true;
                info.timeZeroTick = live.timeZeroTick;
                info.startTime = live.startTime;
                info.recordNumber = live.recordNumber;
                info.indexInRecord = ++live.indexInRecord;
                segment.m_ticksBeforeInRecord = recordTicks;
            } else {
                info.flags = kFirstWrittenFlags;
                kept = false;
            }
        }
        if (!continues) {
            if (j > 0) {
                // The comparison must come before the collecting, while the handles still describe
                // the earlier segments.
                info.changedChannels = segment.DiffUnitsConversions(m_unitsHandles, m_unitsMask);
                segment.CollectUnitsConversions(m_unitsHandles, m_unitsMask);
            }
            info.flags = kFirstWrittenFlags;
            live.timeZeroTick = info.timeZeroTick;
            live.startTime = info.startTime;
            info.recordNumber = ++live.recordNumber;
            live.indexInRecord = 0;
            info.indexInRecord = 0;
            recordTicks = 0;
            segment.m_ticksBeforeInRecord = 0;
            records = live.recordNumber + 1;
            // The map still holds entries from the previous rebuild, so they are overwritten first
            // and the list grows only beyond them.
            if (m_recordMap.size() < static_cast<size_t>(records))
                m_recordMap.push_back(static_cast<uint32_t>(j));
            else
                m_recordMap[static_cast<size_t>(live.recordNumber)] = static_cast<uint32_t>(j);
            previousSecsPerTick = info.secsPerTick;
        }
        // Taken before this segment's length is added, so it is the sum of the lengths before it.
        segment.m_firstTick = static_cast<uint32_t>(m_totalTicks);
        segment.m_segmentIndex = static_cast<uint32_t>(j);
        recordTicks += info.length;
        m_totalTicks = static_cast<int32_t>(static_cast<uint32_t>(m_totalTicks) + info.length);
    }
    // Cuts entries left from a longer map: five records before and two now leave two. With no
    // segments the record number is still -1 and the map becomes empty.
    m_recordMap.resize(static_cast<size_t>(live.recordNumber + 1), kNoSegment);
    m_liveRecordTicks = 0;
    if (m_segments.empty()) {
        m_unitsMask = 0;
        m_template->CollectUnitsConversions(m_unitsHandles, m_unitsMask);
    } else {
        // The loop assigned segment 0 a whole new flag word after clearing its break bit, so the
        // bit is cleared again.
        m_segments[0]->m_info.flags &= ~kRecordBreak;
    }
    m_channelCount = std::max(m_channelCount, static_cast<int32_t>(m_template->Count()));
    if (m_names.size() < static_cast<size_t>(m_channelCount))
        m_names.resize(static_cast<size_t>(m_channelCount));
    if (m_unitsHandles.size() < static_cast<size_t>(m_channelCount))
        m_unitsHandles.resize(static_cast<size_t>(m_channelCount));
    m_unitsMask = 0;
    // Comes after the numbering, so a sink that reads the recording in its callback finds the new
    // positions.
    NotifySinksOfChange();
    return kept;
}

// Returns the first child of the first element with the given name, as text. S_FALSE with an empty
// text covers a missing block, settings that do not parse, and an element that is absent or has no
// children.
HRESULT KymarMemData::GetChannelSettingsElement(uint32_t segment, int32_t channel, const std::string& element,
                                                Kel::String& text) const
{
    text.Empty();
    BlockRep* rep = GetBlockRep(segment, channel);
    if (!rep || !rep->m_rawBlock)
        return S_FALSE;
    ZXMLParser parser;
    std::unique_ptr<ZXMLElement> root(parser.ParseText(std::string(rep->m_settings->Text().NarrowText()), false));
    if (!root)
        return S_FALSE;
    std::string found;
    if (root->GetName() == "Root") {
        for (const ZXMLElement* child : root->GetChildren()) {
            if (child->GetName() != element)
                continue;
            if (!child->GetChildren().empty())
                found = child->GetChildren().front()->ToString();
            // Later elements of the same name are not looked at, even if this one was empty.
            break;
        }
    } else if (element == "ChannelDataSource") {
        // Settings whose root is not named Root are taken as the data source itself, so the whole
        // root is returned, and for that element name alone.
        found = root->ToString();
    }
    text = Kel::String(found.c_str());
    return text.IsEmpty() ? S_FALSE : S_OK;
}

} // namespace Kymar
