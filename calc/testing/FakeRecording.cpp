/*
 * Answers questions about segments, records, channels and blocks from lists that the test fills
 * beforehand. Segments lie in one list in order of time of adding, and a record is a run of
 * neighbours with the same record number; conversions between positions and record ticks walk that
 * run. Calculations and child objects handed over are kept and can be asked for again. Some calls
 * also leave a line in the log, written before their arguments are checked.
 */
#include "calc/testing/FakeRecording.h"

#include <cstdio>
#include <string>

namespace calc_test {

namespace {

// Wraps the text in a string object and gives the caller a reference to it. A null out is refused
// before anything is made.
HRESULT HandOut(const std::u16string& text, IAutoKelString** out)
{
    if (!out)
        return E_POINTER;
    // The local string gives up its hold on return, so the AddRef below is what keeps the object
    // alive for the caller.
    Kel::String made(text.c_str());
    *out = made.Interface();
    (*out)->AddRef();
    return S_OK;
}

std::u16string Number(int32_t value)
{
    const std::string digits = std::to_string(value);
    // Copying char by char into char16_t is enough, since digits and the minus sign are plain
    // ASCII.
    return {digits.begin(), digits.end()};
}

// A segment as the recording hands it out: only its unit names are answered.
class SegmentView final : public ComObject<IAllChan> {
public:
    // Keeps the recording and the index, not a copy of the names, so a name set after the view was
    // made is found too.
    SegmentView(FakeRecording& recording, int32_t segment) : m_recording(&recording), m_segment(segment) {}

    HRESULT HasBlock(uint32_t, int32_t, short*) override { return E_NOTIMPL; }
    HRESULT GetUnitsConversion(uint32_t, int32_t, IUnitsConversion**) override { return E_NOTIMPL; }
    HRESULT GetUnitsScaling(uint32_t, int32_t, double*) override { return E_NOTIMPL; }
    HRESULT GetUnitName(uint32_t, int32_t channel, IAutoKelString** name) override
    {
        // The lookup happens on each call. A channel without a unit name gives an empty string
        // object and S_OK, not a failure.
        return HandOut(m_recording->UnitName(m_segment, channel), name);
    }
    HRESULT GetSecsPerTick(double*) override { return E_NOTIMPL; }
    HRESULT GetChannelSamplesPerTick(uint32_t, int32_t, double*) override { return E_NOTIMPL; }
    HRESULT GetLength(int32_t*) override { return E_NOTIMPL; }
    HRESULT GetRecordNumber(int32_t*) override { return E_NOTIMPL; }
    HRESULT CreateChannelFloatEnum(uint32_t, int32_t, int32_t, int32_t, const double*, IEnumFloatEx**) override
    {
        return E_NOTIMPL;
    }
    HRESULT CreateChannelDoubleEnum(uint32_t, int32_t, int32_t, int32_t, const double*, IEnumDoubleEx**) override
    {
        return E_NOTIMPL;
    }
    HRESULT GetBlock(uint32_t, int32_t, IBlockData**) override { return E_NOTIMPL; }
    HRESULT GetBlockForWrite(uint32_t, int32_t, IBlockData**) override { return E_NOTIMPL; }
    HRESULT GetTicksBeforeInRecord(int32_t*) override { return E_NOTIMPL; }
    HRESULT EnumComments(IEnumKymarComment**) override { return E_NOTIMPL; }
    HRESULT FindComment(IKymarComment*, int32_t*) override { return E_NOTIMPL; }
    HRESULT RemoveCommentAt(int32_t) override { return E_NOTIMPL; }
    HRESULT GetSegmentIndex(int32_t* index) override
    {
        *index = m_segment;
        return S_OK;
    }
    HRESULT GetFirstTick(int32_t*) override { return E_NOTIMPL; }

private:
    ~SegmentView() override = default;
    // Held in a COMPtr so that a view stays usable after the caller has let go of its own pointer
    // to the recording.
    Kel::COMPtr<FakeRecording> m_recording;
    int32_t m_segment;
};

} // namespace

FakeRecording& FakeRecording::SetUnitName(int32_t segment, int32_t channel, std::u16string name)
{
    // Earlier entries for the same channel stay in the list; UnitName reads from the back, so the
    // newest one counts.
    m_units.push_back({segment, channel, std::move(name)});
    return *this;
}

std::u16string FakeRecording::UnitName(int32_t segment, int32_t channel) const
{
    // Searched from the newest entry to the oldest: after "V" and then "mV" for the same segment
    // and channel, "mV" is returned.
    for (auto it = m_units.rbegin(); it != m_units.rend(); ++it)
        if (it->segment == segment && it->channel == channel)
            return it->name;
    return {};
}

HRESULT FakeRecording::GetSegment(int32_t segment, IAllChan** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The segment after the last is refused here, although the position conversions accept it.
    if (!Valid(segment))
        return E_INVALIDARG;
    *out = new SegmentView(*this, segment);
    return S_OK;
}

FakeRecording& FakeRecording::AddRecord(const std::vector<int32_t>& lengths, double secsPerTick)
{
    // Numbered from the last segment, not from a counter. AddRecord({100, 50}) and then
    // AddRecord({30}) give segments 0 and 1 record 0 and segment 2 record 1. A call with no
    // lengths adds nothing and uses up no number.
    const int32_t record = m_segments.empty() ? 0 : m_segments.back().record + 1;
    for (int32_t length : lengths)
        m_segments.push_back({length, secsPerTick, record});
    return *this;
}

FakeRecording& FakeRecording::AddBlock(int32_t segment, int32_t channel, uint32_t kind)
{
    // The segment and channel are not checked against the recording, and a repeated entry makes no
    // difference to HasBlock.
    m_blocks.push_back({segment, channel, kind});
    return *this;
}

std::u16string FakeRecording::DefaultChannelName(int32_t channel) { return u"Channel " + Number(channel + 1); }

int32_t FakeRecording::FirstOfRecord(int32_t segment) const
{
    // Steps back while the neighbour has the same record number. The segment has to exist, since
    // its record is read without a check; callers test Valid first.
    int32_t first = segment;
    while (first > 0 && m_segments[static_cast<size_t>(first - 1)].record == m_segments[static_cast<size_t>(segment)].record)
        --first;
    return first;
}

int32_t FakeRecording::TicksBefore(int32_t segment) const
{
    // Adds up the earlier segments of the same record only. With records {100, 50} and {30},
    // segment 1 starts at tick 100 and segment 2 at tick 0.
    int32_t ticks = 0;
    for (int32_t at = FirstOfRecord(segment); at < segment; ++at)
        ticks += m_segments[static_cast<size_t>(at)].length;
    return ticks;
}

HRESULT FakeRecording::GetNumSegments(int32_t* count)
{
    *count = static_cast<int32_t>(m_segments.size());
    return S_OK;
}

// Record numbers run from 0 without gaps, so the last one plus 1 is the count.
HRESULT FakeRecording::GetNumRecords(int32_t* count)
{
    *count = m_segments.empty() ? 0 : m_segments.back().record + 1;
    return S_OK;
}

HRESULT FakeRecording::GetNumChannels(int32_t* count)
{
    *count = static_cast<int32_t>(channelNames.size());
    return S_OK;
}

HRESULT FakeRecording::GetSegmentLength(int32_t segment, int32_t* length)
{
    *length = Valid(segment) ? m_segments[static_cast<size_t>(segment)].length : 0;
    return Valid(segment) ? S_OK : E_FAIL;
}

HRESULT FakeRecording::HasBlock(uint32_t flags, int32_t segment, int32_t channel, short* has)
{
    // The low byte of flags picks the kind. When it is 0, or kFlagChooseBlock is set, the raw
    // block is meant; flags of 2 look for blocks added with kind 2. An unknown segment or channel
    // just finds no block and still answers S_OK.
    const uint32_t kind = (flags & 0xFF) == 0 || (flags & kFlagChooseBlock) ? kFlagRawBlock : (flags & 0xFF);
    *has = 0;
    for (const Block& block : m_blocks)
        if (block.segment == segment && block.channel == channel && block.kind == kind)
            *has = -1;
    return S_OK;
}

// An index outside the segments is no error here: it gets liveSecsPerTick and S_OK.
HRESULT FakeRecording::GetSegmentSecsPerTick(int32_t segment, double* secsPerTick)
{
    *secsPerTick = Valid(segment) ? m_segments[static_cast<size_t>(segment)].secsPerTick : liveSecsPerTick;
    return S_OK;
}

HRESULT FakeRecording::GetChannelName(int32_t channel, IAutoKelString** name)
{
    if (channel < 0 || channel >= static_cast<int32_t>(channelNames.size()))
        return E_INVALIDARG;
    // An empty name stands for the default, so channel 0 without a name answers "Channel 1".
    const std::u16string& own = channelNames[static_cast<size_t>(channel)];
    return HandOut(own.empty() ? DefaultChannelName(channel) : own, name);
}

HRESULT FakeRecording::GetSegmentRecordNumber(int32_t segment, int32_t* record)
{
    *record = Valid(segment) ? m_segments[static_cast<size_t>(segment)].record : 0;
    return Valid(segment) ? S_OK : E_FAIL;
}

HRESULT FakeRecording::GetSegmentIndexInRecord(int32_t segment, int32_t* index)
{
    *index = Valid(segment) ? segment - FirstOfRecord(segment) : 0;
    return Valid(segment) ? S_OK : E_FAIL;
}

HRESULT FakeRecording::GetRecordFirstSegment(int32_t segment, int32_t* first)
{
    // Unlike the neighbouring getters, an unknown segment gives kNoSegment with S_FALSE, which
    // SUCCEEDED lets through.
    if (!Valid(segment)) {
        *first = static_cast<int32_t>(kNoSegment);
        return S_FALSE;
    }
    *first = FirstOfRecord(segment);
    return S_OK;
}

HRESULT FakeRecording::RecordTickToPosition(int32_t segment, int32_t recordTick, uint32_t* position)
{
    const auto count = static_cast<int32_t>(m_segments.size());
    // The place just after the last segment can be addressed, but only at tick 0, and S_FALSE sets
    // it apart from a stored one.
    if (segment == count && recordTick == 0) {
        *position = PackPosition(static_cast<uint32_t>(segment), 0);
        return S_FALSE;
    }
    if (!Valid(segment) || recordTick < 0)
        return E_FAIL;
    const int32_t record = m_segments[static_cast<size_t>(segment)].record;
    int32_t tick = recordTick;
    // The tick counts from the start of the record, whichever of its segments was passed. With
    // lengths 100 and 50, tick 120 does not fit in the first segment, becomes 20 and lands in the
    // second. Tick 150 runs past the record and ends in E_FAIL with position unwritten.
    for (int32_t at = FirstOfRecord(segment); at < count && m_segments[static_cast<size_t>(at)].record == record; ++at) {
        if (tick < m_segments[static_cast<size_t>(at)].length) {
            *position = PackPosition(static_cast<uint32_t>(at), static_cast<uint32_t>(tick));
            return S_OK;
        }
        tick -= m_segments[static_cast<size_t>(at)].length;
    }
    return E_FAIL;
}

HRESULT FakeRecording::PositionToRecordTick(uint32_t flags, uint32_t position, int32_t channel, int32_t* tick)
{
    // Written as segment:tick before any check, so refused positions are logged too.
    log.push_back("PositionToRecordTick " + std::to_string(SegmentOf(position)) + ":" +
                  std::to_string(TickOf(position)));
    const auto segment = static_cast<int32_t>(SegmentOf(position));
    const auto count = static_cast<int32_t>(m_segments.size());
    // Nothing is stored for the segment after the last, so its tick is returned as it stands, with
    // S_FALSE.
    if (segment == count) {
        *tick = static_cast<int32_t>(TickOf(position));
        return S_FALSE;
    }
    if (!Valid(segment)) {
        *tick = 0;
        return E_FAIL;
    }
    // Every channel here samples at the tick rate: no conversion either way.
    *tick = TicksBefore(segment) + static_cast<int32_t>(TickOf(position));
    return S_OK;
}

HRESULT FakeRecording::PositionToRecordAndTick(uint32_t position, RecordTick* tick)
{
    const auto segment = static_cast<int32_t>(SegmentOf(position));
    // Stricter than PositionToRecordTick: the segment after the last fails too, and tick is left
    // unwritten.
    if (!Valid(segment))
        return E_FAIL;
    tick->tick = TicksBefore(segment) + static_cast<int32_t>(TickOf(position));
    tick->record = m_segments[static_cast<size_t>(segment)].record;
    return S_OK;
}

HRESULT FakeRecording::GetChannelTitle(int32_t channel, uint32_t flags, IAutoKelString** title)
{
    if (channel < 0 || channel >= static_cast<int32_t>(channelNames.size()))
        return E_INVALIDARG;
    const std::u16string& own = channelNames[static_cast<size_t>(channel)];
    std::u16string text = own.empty() ? DefaultChannelName(channel) : own;
    // A default name already holds the channel number, so only a name given by the test gets the
    // prefix. With both flags, channel 1 named "Force" with calculation name "Mean" reads "Ch2:
    // Force (Mean)"; without its own name it reads "Channel 2 (Mean)".
    if ((flags & 0x80000000u) && !own.empty())
        text = u"Ch" + Number(channel + 1) + u": " + text;
    // calculationNames may be shorter than the channel list, so the index is checked before it is
    // read.
    if ((flags & 0x40000000u) && static_cast<size_t>(channel) < calculationNames.size() &&
        !calculationNames[static_cast<size_t>(channel)].empty())
        text += u" (" + calculationNames[static_cast<size_t>(channel)] + u")";
    return HandOut(text, title);
}

HRESULT FakeRecording::GetSetCalcData(IKymarSetCalcData** out)
{
    *out = this;
    // The same object serves both interfaces; the caller receives a reference of its own and has
    // to release it.
    AddRef();
    return S_OK;
}

HRESULT FakeRecording::CreateUnitsConversion(const BaseUnitsScaleInfo*, IAutoKelString* baseName,
                                             const UnitConvertUserScaling*, IAutoKelString* userName,
                                             IUnitsConversion** conversion)
{
    const Kel::String base(baseName);
    const Kel::String user(userName);
    // The two unit names are what a test can check; no conversion is made, and the caller gets
    // null with E_NOTIMPL.
    log.push_back(std::string("CreateUnitsConversion ") + base.NarrowText() + "/" + user.NarrowText());
    if (conversion)
        *conversion = nullptr;
    return E_NOTIMPL;
}

HRESULT FakeRecording::SetChannelCalculation(int32_t channel, uint32_t flags, IUnknown* calculation)
{
    char text[80];
    snprintf(text, sizeof text, "SetChannelCalculation %d %08X %s", channel, flags, calculation ? "object" : "null");
    log.push_back(text);
    const auto at = static_cast<size_t>(channel);
    if (channel < 0)
        return E_INVALIDARG;
    // Grows just far enough, leaving empty entries between: channel 2 on an empty list makes three
    // entries, of which 0 and 1 are null. The channel count is not consulted.
    if (installed.size() <= at)
        installed.resize(at + 1);
    // A null calculation is stored as well, which takes away the one installed before.
    installed[at] = calculation;
    return S_OK;
}

HRESULT FakeRecording::GetChannelCalculation(int32_t channel, ICalculation** calculation)
{
    *calculation = nullptr;
    const auto at = static_cast<size_t>(channel);
    // A channel without a calculation is a success with a null pointer, so the caller has to test
    // the pointer and not the result.
    if (channel < 0 || at >= installed.size() || !installed[at])
        return S_OK;
    installed[at]->QueryInterface(ICalculation::iid, reinterpret_cast<void**>(calculation));
    return S_OK;
}

HRESULT FakeRecording::GetKymarData(IKymarData2** out)
{
    *out = this;
    AddRef();
    return S_OK;
}

HRESULT FakeRecording::AddChildData(int32_t, IUnknown* child)
{
    // An object that lacks the interface is turned away here, because FindChildData can only tell
    // children apart through it.
    const auto data = Kel::Query<IKymarDataChildData>(child);
    if (!data)
        return E_INVALIDARG;
    children.emplace_back(child);
    return S_OK;
}

HRESULT FakeRecording::FindChildData(int32_t, int32_t id, IUnknown** child)
{
    *child = nullptr;
    // Goes in order of adding, so when two children report the same id the first one added is
    // returned. A child whose GetClassId fails is passed over.
    for (const auto& held : children) {
        const auto data = Kel::Query<IKymarDataChildData>(held.get());
        int32_t own = 0;
        if (data && SUCCEEDED(data->GetClassId(&own)) && own == id) {
            *child = held.get();
            (*child)->AddRef();
            return S_OK;
        }
    }
    return S_FALSE;
}

} // namespace calc_test
