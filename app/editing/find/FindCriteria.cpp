/*
 * Implements the criteria a find can run, each as a small object that searches a recording from a
 * start position and, where it has parameters, keeps them in a versioned record and exchanges them
 * with a sub-dialog. One class object per criterion, described by a table row, supplies names,
 * descriptions, template and flags, and remembers the parameters last read from a dialog. Value
 * searches go through WalkValues with a visitor that keeps the search state; comment and marker
 * searches go through SearchMarks. RegisterFindClasses has to run before the factory can list the
 * criteria.
 */
#include "app/editing/find/FindCriteria.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <sstream>
#include <string>

#include "app/editing/BufferedFloatReader.h"
#include "app/editing/repeat/RepeatSearch.h"
#include "base/errors/ResultCodes.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/client/messages/PayloadCodec.h"
#include "platform/com/CodePage.h"
#include "platform/resource/Resource.h"
#include "platform/ui/Window.h"

namespace Kymar {

namespace {

constexpr uint32_t kTickRateValues = 0xC0000000;
constexpr uint32_t kLevelScaling = 0xC0002000;
// Full spans that a threshold fraction is taken of, in the values the reader delivers: the
// fraction 0.05 asks for a change of 3200 for a maximum and 1600 for a minimum.
constexpr double kMaximumSpan = 64000.0;
constexpr double kMinimumSpan = 32000.0;
constexpr double kFallbackTick = 0.001;
// Control ids in the sub-dialog templates. The comment and event marker criteria share the channel
// check box id, so it must stay the same in both templates.
constexpr int kThresholdEdit = 1001;
constexpr int kCommentCheck = 1003;
constexpr int kCommentEdit = 1004;
constexpr int kMoveEdit = 1006;
constexpr int kLevelLabel = 1007;
constexpr int kLevelEdit = 1008;
constexpr UINT kLostFocus = 0x200;
constexpr UINT kCommandMessage = 0x0111;
constexpr UINT kIdsAbove = 18615;
constexpr UINT kIdsBelow = 18616;

constexpr resource::StringResource kFindTexts[] = {
    {18579, u"Move"},
    {18580, u"Start of file"},
    {18581, u"End of file"},
    {18582, u"Start of this block"},
    {18583, u"End of this block"},
    {18584, u"End of the previous block"},
    {18585, u"Start of the next block"},
    {18586, u"Move forward"},
    {18587, u"Move backward"},
    {18588, u"Data search"},
    {18589, u"Local maximum"},
    {18590, u"Local minimum"},
    {18591, u"Data above the given value"},
    {18592, u"Data below the given value"},
    {18593, u"Comment search"},
    {18594, u"Find comments"},
    {18595, u"Finds local maxima to the right, ignoring data below the set threshold."},
    {18596, u"Finds local maxima to the left, ignoring data below the set threshold."},
    {18597, u"Finds local minima to the right, ignoring data above the set threshold."},
    {18598, u"Finds local minima to the left, ignoring data above the set threshold."},
    {18599, u"Goes to the start of the file."},
    {18600, u"Goes to the end of the file."},
    {18601, u"Goes to the start of this block."},
    {18602, u"Goes to the end of this block."},
    {18603, u"Goes to the end of the previous block."},
    {18604, u"Goes to the start of the next block."},
    {18605, u"Moves forward by the given number of seconds."},
    {18606, u"Moves backward by the given number of seconds."},
    {18607, u"Searches forward for the next comment. A specific text can be typed in the box below."},
    {18608, u"Searches for a comment on this channel."},
    {18609, u"Searches for a comment on any channel."},
    {18610, u"Searches backward for the previous comment. A specific text can be typed in the box below."},
    {18611, u"Finds the first point above the set value to the right."},
    {18612, u"Finds the first point above the set value to the left."},
    {18613, u"Finds the first point below the set value to the right."},
    {18614, u"Finds the first point below the set value to the left."},
    {kIdsAbove, u"above:"},
    {kIdsBelow, u"below:"},
    {19177, u"Event marker search"},
    {19178, u"Find event markers"},
    {19179, u"Searches forward for the next event marker."},
    {19180, u"Searches backward for the previous event marker."},
};

// The table is registered by the first call and once only, so texts must be loaded through here
// and not straight from the module, or the lookup could come before the registration.
Kel::String FindText(UINT id)
{
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kFindTexts));
    return Kel::String(std::u16string_view(resource::LoadText(resource::ProgramModule(), id)));
}

HRESULT Answer(uint32_t* found, uint32_t position)
{
    if (found)
        *found = position;
    return kFound;
}

// A number as a stream writes a double by default (6 significant digits).
std::u16string NumberText(double value)
{
    // 5.0 gives 5 and 1234567.0 gives 1.23457e+06, so a number with more than six digits comes
    // back rounded when the dialog is read.
    std::ostringstream text;
    text << value;
    return Utf8ToUtf16(text.str());
}

// Takes the leading number within the first most characters; text after it is ignored, and text
// with no number in front, or none at all, gives 0.
double NumberOf(std::u16string_view text, size_t most)
{
    const std::string narrow = Utf16ToUtf8(text.substr(0, std::min(text.size(), most)));
    return std::strtod(narrow.c_str(), nullptr);
}

std::u16string ControlText(HWND dialog, int id) { return GetWindowText(GetDlgItem(dialog, id)); }
void SetControlText(HWND dialog, int id, const std::u16string& text) { SetWindowText(GetDlgItem(dialog, id), text.c_str()); }
bool Checked(HWND dialog, int id) { return SendMessage(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == 1; }
void SetChecked(HWND dialog, int id, bool on) { SendMessage(GetDlgItem(dialog, id), BM_SETCHECK, on ? 1 : 0, 0); }

// No data and a failed call both give 0, so loops and range checks treat them as an empty
// recording.
int32_t SegmentCount(IKymarData2* data)
{
    int32_t segments = 0;
    return data && SUCCEEDED(data->GetNumSegments(&segments)) ? segments : 0;
}

int32_t SegmentLength(IKymarData2* data, int32_t segment)
{
    int32_t length = 0;
    return SUCCEEDED(data->GetSegmentLength(segment, &length)) ? length : 0;
}

int32_t RecordOf(IKymarData2* data, int32_t segment)
{
    int32_t record = -1;
    data->GetSegmentRecordNumber(segment, &record);
    return record;
}

// Walks the channel's values from start, segment by segment, in the direction; the
// visitor is told of each segment that holds values, then scans the reader's buffer a run at a
// time (Scan<1> from the run's first value on, Scan<-1> from its last value back) and answers
// true when the search is over with a find.
template <typename Visitor>
bool WalkValues(IKymarData2* data, int32_t channel, bool forward, uint32_t start, Visitor& visitor, uint32_t& found)
{
    const int32_t segments = SegmentCount(data);
    // Signed, so that a backward walk can step to -1, which ends the loop.
    int64_t segment = SegmentOf(start);
    int64_t tick = TickOf(start);
    while (segment >= 0 && segment < segments) {
        const auto s = static_cast<int32_t>(segment);
        const int32_t length = SegmentLength(data, s);
        // Backward, a tick past the end falls on the last value: INT32_MAX in a segment of 200
        // gives 199. Forward, a start at or past the end is out of range and the walk goes on with
        // the next segment. An empty segment fails the test either way.
        const int64_t from = forward ? tick : std::min<int64_t>(tick, length - 1);
        if (from >= 0 && from < length) {
            // Each segment gets a reader of its own, so a run never spans two segments and one
            // segment number fits all its ticks.
            BufferedFloatReader reader(data, channel, PackPosition(uint32_t(s), uint32_t(from)),
                                       BufferedFloatReader::kToSegmentEnd, kTickRateValues, nullptr);
            if (!reader.HasValue())
                visitor.Gap();
            if (reader.HasValue()) {
                visitor.Segment(data, channel, s);
                for (bool more = true; more;) {
                    int32_t count = 0;
                    // The tick of the value the scan begins with, in either direction. Backward,
                    // with at 99 and a run of 100, run + 99 is tick 99 and the scan goes down to
                    // tick 0.
                    const int32_t at = reader.Index();
                    const float* run = forward ? reader.Run(count) : reader.RunBack(count);
                    const bool done = forward ? visitor.template Scan<1>(run, count, at)
                                              : visitor.template Scan<-1>(run + count - 1, count, at);
                    if (done) {
                        found = visitor.Found();
                        return true;
                    }
                    more = forward ? reader.Skip(count) : reader.SkipBack(count);
                }
            }
        }
        // Later segments are entered at their first tick going forward and at their last going
        // backward, where the clamp above turns INT32_MAX into the real one.
        segment += forward ? 1 : -1;
        tick = forward ? 0 : INT32_MAX;
    }
    return false;
}

// The local maximum (or, with the signs turned, minimum) with hysteresis.
class ExtremumWalk {
public:
    ExtremumWalk(bool maximum, double span) : m_sign(maximum ? 1.0 : -1.0), m_span(span) {}
    void Segment(IKymarData2* data, int32_t, int32_t segment)
    {
        const int32_t record = RecordOf(data, segment);
        // Segments of the same record continue one another, so a peak may be confirmed in a later
        // segment than the one it lies in. A new record starts afresh from its first value.
        if (!m_started || record != m_record)
            m_reset = true;
        m_started = true;
        m_record = record;
        m_segment = static_cast<uint32_t>(segment);
    }
    // count values from at on, Step apart, the first at tick.
    template <int Step>
    bool Scan(const float* at, int32_t count, int32_t tick)
    {
        return m_sign > 0 ? ScanAs<Step, true>(at, count, tick) : ScanAs<Step, false>(at, count, tick);
    }
    void Gap() {}
    uint32_t Found() const { return m_peak; }

private:
    // First looks for a rise of more than the span above the lowest value so far, then follows the
    // highest value until one lies more than the span below it. With a span of 3200 and the values
    // 0, 5000, 8000, 6000, 4000 from tick 0, 5000 starts the following, 8000 at tick 2 is the
    // peak, 6000 is not yet below 4800, and 4000 ends the search with tick 2.
    template <int Step, bool Maximum>
    bool ScanAs(const float* at, int32_t count, int32_t tick)
    {
        // The state in locals, so that the loop keeps it in registers.
        const double span = m_span;
        bool reset = m_reset;
        bool following = m_following;
        double low = m_low;
        double high = m_high;
        int32_t peak = -1;
        bool done = false;
        for (int32_t k = 0; k < count; ++k, at += Step) {
            // A minimum is the maximum of the values turned over.
            const double v = Maximum ? double(*at) : -double(*at);
            // A value that compares false with everything changes nothing, also at a reset.
            if (reset) {
                // A NaN taken as the low would make every later comparison false, and nothing
                // could be found before the next reset.
                if (std::isnan(v))
                    continue;
                low = high = v;
                following = false;
                reset = false;
                continue;
            }
            if (!following) {
                // The low sinks with the values, so a start on a falling slope is not taken for a
                // peak.
                if (v < low)
                    low = v;
                // Written as a negation so that a NaN goes on to the next value too.
                if (!(v > low + span))
                    continue;
                following = true;
                // Starting the high at the low lets the current value pass the next test and
                // become the first candidate.
                high = low;
            }
            // Strictly higher, so on a flat top the value reached first in the walking direction
            // is kept.
            if (v > high) {
                high = v;
                peak = tick + Step * k;
            } else if (v < high - span) {
                done = true;
                break;
            }
        }
        m_reset = reset;
        m_following = following;
        m_low = low;
        m_high = high;
        // Packed only when this run raised the high: a peak from an earlier segment keeps the
        // position packed with its own segment number.
        if (peak >= 0)
            m_peak = PackPosition(m_segment, uint32_t(peak));
        return done;
    }

    double m_sign;
    double m_span;
    bool m_started = false;
    bool m_reset = true;
    int32_t m_record = -1;
    uint32_t m_segment = 0;
    bool m_following = false;
    double m_low = 0;
    double m_high = 0;
    uint32_t m_peak = kNoPosition;
};

// The first value strictly above (below) the level after one that is not.
class LevelWalk {
public:
    LevelWalk(bool above, double level) : m_above(above), m_level(level) {}
    void Segment(IKymarData2* data, int32_t channel, int32_t segment)
    {
        double scaling[2] = {1, 0};
        // Asked for in each segment, because the scale may change between them. The defaults leave
        // the level unscaled if the call writes nothing.
        data->GetUnitsScaling(kLevelScaling, segment, channel, scaling);
        // Turns the level into a stored value; a stored value plus scaling[1], times scaling[0],
        // gives the level's units. A scaling of 2 and 3 puts the level 10 at 10 / 2 - 3 = 2. A
        // scale that is zero or not finite cannot be used for the division, so the level is taken
        // as it is.
        const double raw = scaling[0] != 0 && std::isfinite(scaling[0]) ? m_level / scaling[0] - scaling[1] : m_level;
        // A float value lies beyond the raw level exactly when it lies beyond the nearest float
        // on the level's side (a NaN level: never).
        float edge = static_cast<float>(raw);
        // 0.1 rounds to a float slightly above it. For the above search the edge therefore moves
        // one float down, so that the rounded 0.1 itself, which does exceed the level, is still
        // found; for the below search it stays.
        if (m_above ? double(edge) > raw : double(edge) < raw)
            edge = std::nextafter(edge, m_above ? -INFINITY : INFINITY);
        m_edge = edge;
        // Arming is left alone here, so a search armed in one segment may find its value as the
        // first of the next.
        m_segment = static_cast<uint32_t>(segment);
    }
    template <int Step>
    bool Scan(const float* at, int32_t count, int32_t tick)
    {
        const int32_t k = m_above ? Crossing<Step>(at, count, [edge = m_edge](float v) { return v > edge; })
                                  : Crossing<Step>(at, count, [edge = m_edge](float v) { return v < edge; });
        if (k < 0)
            return false;
        // k counts in the walking direction: from tick 199 backward, k = 5 is tick 194.
        m_found = PackPosition(m_segment, uint32_t(tick + Step * k));
        return true;
    }
    // Missing samples are not beyond the level.
    void Gap() { m_armed = true; }
    uint32_t Found() const { return m_found; }

private:
    // The index of the first value beyond the level once armed, or -1; a value that is not
    // beyond (equal, on the other side, missing) arms.
    template <int Step, typename Beyond>
    int32_t Crossing(const float* at, int32_t count, Beyond beyond)
    {
        int32_t k = 0;
        // Values already beyond the level at the start are passed over, so a repeated find does
        // not stop in the same stretch. For above 10 and the values 12, 11, 9, 13 the loop stops
        // at 9, which arms, and 13 at index 3 is the answer.
        if (!m_armed) {
            while (k < count && beyond(at[Step * k]))
                ++k;
            if (k == count)
                return -1;
            m_armed = true;
            ++k;
        }
        // Most runs hold no value beyond the level: one pass without branches tells.
        const float* low = Step > 0 ? at + k : at - (count - 1);
        // low is the lowest address of the values not yet looked at, since this pass runs upward
        // in memory whatever the walking direction. It only answers yes or no; the order matters
        // in the last loop.
        int any = 0;
        for (int32_t i = 0; i < count - k; ++i)
            any |= beyond(low[i]) ? 1 : 0;
        if (!any)
            return -1;
        for (; k < count; ++k)
            if (beyond(at[Step * k]))
                return k;
        return -1;
    }

    bool m_above;
    double m_level;
    float m_edge = 0;
    uint32_t m_segment = 0;
    bool m_armed = false;
    uint32_t m_found = kNoPosition;
};

double SecondsPerTickOf(IKymarData2* data, uint32_t segment)
{
    double seconds = 0;
    if (FAILED(data->GetSegmentSecsPerTick(static_cast<int32_t>(segment), &seconds)) || !std::isfinite(seconds) ||
        seconds <= 0)
        return kFallbackTick;
    return seconds;
}

// Ticks counted over the whole recording, unlike the tick within a segment that TickOf gives; -1
// when the call fails.
int64_t GlobalTickOf(IKymarData2* data, uint32_t position)
{
    int32_t tick = 0;
    return SUCCEEDED(data->PositionToTick(position, &tick)) ? tick : -1;
}

// Negative ticks are stopped before the cast, which would turn -1 into the highest unsigned tick.
uint32_t PositionOfTick(IKymarData2* data, int64_t tick)
{
    uint32_t position = kNoPosition;
    if (tick < 0 || FAILED(data->TickToPosition(static_cast<uint32_t>(tick), &position)))
        return kNoPosition;
    return position;
}

} // namespace

TQuonId FindClassId(uint16_t number) { return KymarIds::FamilyClassId(kFindClassFamily, number); }

// ---- the bases -----------------------------------------------------------------------------------

HRESULT FindBase::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IUnknown::iid || riid == IPersistObject::iid || riid == IKymarFind::iid) {
        *object = static_cast<IKymarFind*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG FindBase::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT FindClassBase::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IUnknown::iid || riid == IQuonClassObject::iid || riid == IGenericClassObject::iid ||
        riid == IPersistClassObject::iid || riid == IFindClass::iid) {
        *object = static_cast<IFindClass*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT FindClassBase::GetClassId(TQuonId* id)
{
    if (!id)
        return E_POINTER;
    *id = FindClassId(m_row.number);
    return *id ? S_OK : E_FAIL;
}

HRESULT FindClassBase::GetCategory(const GUID** category)
{
    if (!category)
        return E_POINTER;
    *category = &kFindCriterionCategory;
    return S_OK;
}

HRESULT FindClassBase::GetClassName(BSTR* name)
{
    if (!name)
        return E_POINTER;
    *name = SysAllocString(m_row.className);
    return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT FindClassBase::CreateFromStream(TQuonId, IBinInStream* stream, IPersistObject** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // The object is handed over only after its record was read, so on failure the caller's pointer
    // stays null and made releases the half-read object. Without a stream the new object is
    // returned as CreateInstance made it.
    Kel::COMPtr<IPersistObject> made;
    HRESULT hr = CreateInstance(nullptr, IPersistObject::iid, made.ClearForOutputVoid());
    if (FAILED(hr))
        return hr;
    if (stream && FAILED(hr = made->Read(stream)))
        return hr;
    *object = made.Detach();
    return S_OK;
}

HRESULT FindClassBase::GetCategoryName(Kel::String* name)
{
    if (!name)
        return E_POINTER;
    *name = FindText(m_row.category);
    return S_OK;
}

HRESULT FindClassBase::GetName(Kel::String* name)
{
    if (!name)
        return E_POINTER;
    *name = FindText(m_row.name);
    return S_OK;
}

HRESULT FindClassBase::GetDescription(int32_t direction, Kel::String* text)
{
    // Direction 1 gets the forward text, any other the second text if the row has one: the local
    // maximum gives 18595 and 18596, the start of file 18599 for both.
    if (!text)
        return E_POINTER;
    *text = FindText(direction == 1 || !m_row.otherText ? m_row.forwardText : m_row.otherText);
    return S_OK;
}

HRESULT FindClassBase::GetDialogTemplate(const char16_t** name)
{
    if (!name)
        return E_POINTER;
    *name = m_row.dialog;
    return S_OK;
}

HRESULT FindClassBase::GetFlags(uint32_t* flags)
{
    if (!flags)
        return E_POINTER;
    *flags = m_row.flags;
    return S_OK;
}

// ---- the table ----------------------------------------------------------------------------------

template <>
const FindRow FindLocalMax::kRow{0, u"FindLocalMax", 18588, 18589, 18595, 18596, u"SubDlgTest", kFindUsesDirection};
// The columns are the number, class name, category text, name text, forward and other description,
// sub-dialog template and flags.
template <>
const FindRow FindLocalMin::kRow{1, u"FindLocalMin", 18588, 18590, 18597, 18598, u"SubDlgTest", kFindUsesDirection};
template <>
const FindRow FindDataAbove::kRow{2, u"FindDataAbove", 18588, 18591, 18611, 18612, u"DataAboveBelowDialog",
                                  kFindUsesDirection};
template <>
const FindRow FindDataBelow::kRow{3, u"FindDataBelow", 18588, 18592, 18613, 18614, u"DataAboveBelowDialog",
                                  kFindUsesDirection};
template <>
const FindRow FindStartOfFile::kRow{4, u"FindStartOfFile", 18579, 18580, 18599, 0, nullptr, 0x24};
template <>
const FindRow FindEndOfFile::kRow{5, u"FindEndOfFile", 18579, 18581, 18600, 0, nullptr, 0x22};
template <>
const FindRow FindStartOfRecord::kRow{6, u"FindStartOfRecord", 18579, 18582, 18601, 0, nullptr, 0x64};
template <>
const FindRow FindEndOfRecord::kRow{7, u"FindEndOfRecord", 18579, 18583, 18602, 0, nullptr, 0x62};
template <>
const FindRow FindStartOfNextRecord::kRow{8, u"FindStartOfNextRecord", 18579, 18585, 18604, 0, nullptr, 0x62};
// The numbers and the text ids run in opposite order here: number 8 is the next block with 18585,
// number 9 the previous with 18584.
template <>
const FindRow FindEndOfPreviousRecord::kRow{9, u"FindEndOfPreviousRecord", 18579, 18584, 18603, 0, nullptr, 0x24};
template <>
const FindRow FindMoveForward::kRow{10, u"FindMoveForward", 18579, 18586, 18605, 0, u"FindMoveDialog", 0x22};
template <>
const FindRow FindMoveBackward::kRow{11, u"FindMoveBackward", 18579, 18587, 18606, 0, u"FindMoveDialog", 0x24};
const FindRow FindComment::kRow{12, u"FindComment", 18593, 18594, 18607, 18610, u"FindCommentDialog",
                                kFindUsesDirection};
const FindRow FindEventMarker::kRow{13, u"FindEventMarker", 19177, 19178, 19179, 19180, u"FindEventMarkerDialog",
                                    kFindUsesDirection};

// Each case must name the type whose row has that number. A number answers the same object every
// time, which is what lets the object keep last-used parameters.
FindClassBase* FindClassOf(uint16_t number)
{
    switch (number) {
    case 0: return &TheFindClass<FindLocalMax>();
    case 1: return &TheFindClass<FindLocalMin>();
    case 2: return &TheFindClass<FindDataAbove>();
    case 3: return &TheFindClass<FindDataBelow>();
    case 4: return &TheFindClass<FindStartOfFile>();
    case 5: return &TheFindClass<FindEndOfFile>();
    case 6: return &TheFindClass<FindStartOfRecord>();
    case 7: return &TheFindClass<FindEndOfRecord>();
    case 8: return &TheFindClass<FindStartOfNextRecord>();
    case 9: return &TheFindClass<FindEndOfPreviousRecord>();
    case 10: return &TheFindClass<FindMoveForward>();
    case 11: return &TheFindClass<FindMoveBackward>();
    case 12: return &TheFindClass<FindComment>();
    case 13: return &TheFindClass<FindEventMarker>();
    default: return nullptr;
    }
}

void RegisterFindClasses(IObjectFactory* factory)
{
    if (!factory)
        return;
    // 14 goes with the cases above; a criterion added there stays out of the factory until this
    // bound is raised.
    for (uint16_t n = 0; n < 14; ++n)
        factory->RegisterClassObject(static_cast<IQuonClassObject*>(FindClassOf(n)));
}

// ---- local maximum and minimum -------------------------------------------------------------------

template <bool Maximum>
HRESULT FindLocalExtremum<Maximum>::GetObjId(TQuonId* id)
{
    return id ? (*id = FindClassId(kRow.number), S_OK) : E_POINTER;
}

template <bool Maximum>
HRESULT FindLocalExtremum<Maximum>::Write(IBinOutStream* stream)
{
    stream->WriteWord16(2);
    return stream->WriteDouble(m_params.fraction);
}

template <bool Maximum>
HRESULT FindLocalExtremum<Maximum>::Read(IBinInStream* stream)
{
    // Both values are read before anything is decided, and m_params changes only at the end, so a
    // failed or newer record leaves the old fraction. A version 1 record holding 0.1 gives 0.05.
    USHORT version = 0;
    double fraction = 0;
    stream->ReadWord16(&version);
    if (FAILED(stream->ReadDouble(&fraction)) || !KelMsg::StreamGood(stream))
        return E_FAIL;
    if (version >= 3)
        return ToHResult(0x80048205);
    // The first records kept twice the fraction.
    m_params.fraction = version == 1 ? fraction / 2 : fraction;
    return S_OK;
}

template <bool Maximum>
HRESULT FindLocalExtremum<Maximum>::Find(IKymarData2* data, int32_t channel, int32_t direction, uint32_t start,
                                         uint32_t* found)
{
    if (!data || start == kNoPosition)
        return kNotFound;
    ExtremumWalk walk(Maximum, m_params.fraction * (Maximum ? kMaximumSpan : kMinimumSpan));
    uint32_t position = kNoPosition;
    return WalkValues(data, channel, direction == 1, start, walk, position) ? Answer(found, position) : kNotFound;
}

template <bool Maximum>
HRESULT FindLocalExtremum<Maximum>::InitDialog(HWND dialog)
{
    SetControlText(dialog, kThresholdEdit, NumberText(m_params.fraction * 100));
    return S_OK;
}

template <bool Maximum>
HRESULT FindLocalExtremum<Maximum>::ReadDialog(HWND dialog)
{
    m_params.fraction = NumberOf(ControlText(dialog, kThresholdEdit), 20) * 0.01;
    // Inside the template the class name stands for this instantiation, so maximum and minimum
    // remember separate values.
    TheFindClass<FindLocalExtremum>().lastUsed = m_params;
    return S_OK;
}

template <bool Maximum>
HRESULT FindLocalExtremum<Maximum>::OnDialogCommand(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    // 1 means that the message was not handled here. The low word of wParam is the control and the
    // high word the notification, here the loss of the focus.
    if (message != kCommandMessage || (wParam & 0xFFFF) != kThresholdEdit || (wParam >> 16 & 0xFFFF) != kLostFocus)
        return 1;
    // 95 becomes 90, -5 becomes 0, and text that is no number becomes 0.
    const double percent = std::clamp(NumberOf(ControlText(dialog, kThresholdEdit), 20), 0.0, 90.0);
    SetControlText(dialog, kThresholdEdit, NumberText(percent));
    return 0;
}

template class FindLocalExtremum<true>;
template class FindLocalExtremum<false>;

// ---- data above and below ------------------------------------------------------------------------

template <bool Above>
HRESULT FindDataLevel<Above>::GetObjId(TQuonId* id)
{
    return id ? (*id = FindClassId(kRow.number), S_OK) : E_POINTER;
}

template <bool Above>
HRESULT FindDataLevel<Above>::Write(IBinOutStream* stream)
{
    stream->WriteWord16(1);
    return stream->WriteDouble(m_params.level);
}

template <bool Above>
HRESULT FindDataLevel<Above>::Read(IBinInStream* stream)
{
    USHORT version = 0;
    double level = 0;
    stream->ReadWord16(&version);
    if (FAILED(stream->ReadDouble(&level)) || !KelMsg::StreamGood(stream))
        return E_FAIL;
    m_params.level = static_cast<float>(level);
    return S_OK;
}

template <bool Above>
HRESULT FindDataLevel<Above>::Find(IKymarData2* data, int32_t channel, int32_t direction, uint32_t start,
                                   uint32_t* found)
{
    if (!data || start == kNoPosition)
        return kNotFound;
    LevelWalk walk(Above, m_params.level);
    uint32_t position = kNoPosition;
    return WalkValues(data, channel, direction == 1, start, walk, position) ? Answer(found, position) : kNotFound;
}

template <bool Above>
HRESULT FindDataLevel<Above>::InitDialog(HWND dialog)
{
    SetControlText(dialog, kLevelLabel, std::u16string(FindText(Above ? kIdsAbove : kIdsBelow).View()));
    SetControlText(dialog, kLevelEdit, NumberText(m_params.level));
    return S_OK;
}

template <bool Above>
HRESULT FindDataLevel<Above>::ReadDialog(HWND dialog)
{
    // 0.1 becomes the nearest float, which NumberText shows as 0.1 again because it prints six
    // digits.
    m_params.level = static_cast<float>(NumberOf(ControlText(dialog, kLevelEdit), 20));
    TheFindClass<FindDataLevel>().lastUsed = m_params;
    return S_OK;
}

template class FindDataLevel<true>;
template class FindDataLevel<false>;

// ---- positions -----------------------------------------------------------------------------------

template <uint16_t Number>
HRESULT FindPosition<Number>::GetObjId(TQuonId* id)
{
    return id ? (*id = FindClassId(Number), S_OK) : E_POINTER;
}

template <uint16_t Number>
HRESULT FindPosition<Number>::Find(IKymarData2* data, int32_t, int32_t, uint32_t start, uint32_t* found)
{
    if (!data)
        return kNotFound;
    const int32_t segments = SegmentCount(data);
    if constexpr (Number == 4) {
        return Answer(found, 0);
    } else if constexpr (Number == 5) {
        if (segments == 0)
            return Answer(found, 0);
        // The tick equals the length, one past the last value: two segments, the second of 200
        // values, give segment 1 and tick 200.
        return Answer(found, PackPosition(uint32_t(segments - 1), uint32_t(SegmentLength(data, segments - 1))));
    } else {
        const auto segment = static_cast<int32_t>(SegmentOf(start));
        // The remaining criteria refer to the block around the start, and a start outside the
        // recording has none.
        if (start == kNoPosition || segment >= segments)
            return kNotFound;
        int32_t first = segment;
        data->GetRecordFirstSegment(segment, &first);
        if constexpr (Number == 6) {
            return Answer(found, PackPosition(uint32_t(first), 0));
        } else if constexpr (Number == 7) {
            uint32_t a = 0, b = 0;
            return SUCCEEDED(data->GetSegmentRecordRange(segment, &a, &b)) ? Answer(found, b) : kNotFound;
        } else if constexpr (Number == 8) {
            int32_t next = 0;
            const int32_t record = RecordOf(data, segment) + 1;
            // Compared with S_OK, so a success code such as S_FALSE also means that there is no
            // next record.
            if (data->RecordToSegment(record, &next) != S_OK)
                return kNotFound;
            return Answer(found, PackPosition(uint32_t(next), 0));
        } else {
            // The first record begins in segment 0 and has none before it.
            if (first == 0)
                return kNotFound;
            // The segment before this record's first one closes the previous record. With records
            // of segments 0 to 1 and 2 to 3, a start in 3 gives first = 2 and so the end of
            // segment 1.
            return Answer(found, PackPosition(uint32_t(first - 1), uint32_t(SegmentLength(data, first - 1))));
        }
    }
}

template class FindPosition<4>;
template class FindPosition<5>;
template class FindPosition<6>;
template class FindPosition<7>;
template class FindPosition<8>;
template class FindPosition<9>;

// ---- moves ---------------------------------------------------------------------------------------

template <bool Forward>
HRESULT FindMove<Forward>::GetObjId(TQuonId* id)
{
    return id ? (*id = FindClassId(kRow.number), S_OK) : E_POINTER;
}

template <bool Forward>
HRESULT FindMove<Forward>::Write(IBinOutStream* stream)
{
    stream->WriteWord16(1);
    return stream->WriteDouble(m_params.seconds);
}

template <bool Forward>
HRESULT FindMove<Forward>::Read(IBinInStream* stream)
{
    USHORT version = 0;
    double seconds = 0;
    stream->ReadWord16(&version);
    if (FAILED(stream->ReadDouble(&seconds)) || !KelMsg::StreamGood(stream))
        return E_FAIL;
    m_params.seconds = seconds;
    return S_OK;
}

template <bool Forward>
HRESULT FindMove<Forward>::Find(IKymarData2* data, int32_t, int32_t, uint32_t start, uint32_t* found)
{
    if (!data || start == kNoPosition || SegmentOf(start) >= uint32_t(SegmentCount(data)))
        return kNotFound;
    const double s = m_params.seconds;
    // strtod accepts text for NaN and infinity, and neither can be moved by.
    if (!std::isfinite(s))
        return kNotFound;
    uint32_t moved = start;
    short hitStart = 0, ranOut = 0;
    if constexpr (Forward) {
        // At least one tick forward, so 0 seconds still move on: with 0.001 seconds a tick, 0.0002
        // becomes 0.001.
        const double step = std::max(s, SecondsPerTickOf(data, SegmentOf(start)));
        if (FAILED(data->OffsetPositionByTime(0, step, &moved, &hitStart, &ranOut)) || ranOut)
            return kNotFound;
        // A move that ends where it began would leave a repeated find in place, so it goes to the
        // next tick of the recording, which may lie in the next segment.
        if (moved == start && s != 0) {
            const uint32_t next = PositionOfTick(data, GlobalTickOf(data, start) + 1);
            return next == kNoPosition ? kNotFound : Answer(found, next);
        }
        return Answer(found, moved);
    } else {
        const HRESULT hr = data->OffsetPositionByTime(0, -s, &moved, &hitStart, &ranOut);
        // This comes before hr is looked at, so a step too small to move still goes back one tick.
        // At tick 0 there is nowhere to go.
        if (moved == start && s != 0) {
            const int64_t tick = GlobalTickOf(data, start);
            return tick <= 0 ? kNotFound : Answer(found, PositionOfTick(data, tick - 1));
        }
        return FAILED(hr) || ranOut ? kNotFound : Answer(found, moved);
    }
}

template <bool Forward>
HRESULT FindMove<Forward>::InitDialog(HWND dialog)
{
    SetControlText(dialog, kMoveEdit, NumberText(m_params.seconds));
    return S_OK;
}

template <bool Forward>
HRESULT FindMove<Forward>::ReadDialog(HWND dialog)
{
    m_params.seconds = NumberOf(ControlText(dialog, kMoveEdit), 20);
    TheFindClass<FindMove>().lastUsed = m_params;
    return S_OK;
}

template class FindMove<true>;
template class FindMove<false>;

// ---- comments and event markers ------------------------------------------------------------------

namespace {

// Searches forward from start to the end of the data, or backward from one tick before start
// down to position 0.
template <typename Search>
HRESULT SearchMarks(IKymarData2* data, int32_t direction, uint32_t start, uint32_t* found, Search&& search)
{
    if (!data || start == kNoPosition || SegmentOf(start) >= uint32_t(SegmentCount(data)))
        return kNotFound;
    uint32_t position = kNoPosition;
    if (direction == 1) {
        uint32_t end = 0;
        data->GetEndPosition(&end);
        // search gets 0 or 1 for forward or backward, the two ends and the place for its result,
        // and S_OK alone counts as a find.
        return search(0, start, end, position) == S_OK ? Answer(found, position) : kNotFound;
    }
    // Stepping back keeps a mark at the start itself from being found again by a repeated find. At
    // position 0 there is no earlier tick, so the range is that one position.
    const uint32_t from = start == 0 ? 0 : RepeatSearch::StepBackOneTick(start, data, false);
    return search(1, from, 0, position) == S_OK ? Answer(found, position) : kNotFound;
}

} // namespace

HRESULT FindComment::GetObjId(TQuonId* id) { return id ? (*id = FindClassId(kRow.number), S_OK) : E_POINTER; }

HRESULT FindComment::Write(IBinOutStream* stream)
{
    stream->WriteWord16(2);
    KelMsg::WriteValue(stream, m_params.text);
    // The byte says any channel, the reverse of the member: 0 stands for this channel only.
    return stream->WriteByte(m_params.thisChannelOnly ? 0 : 1);
}

HRESULT FindComment::Read(IBinInStream* stream)
{
    USHORT version = 0;
    Kel::String text;
    BYTE anyChannel = 0;
    stream->ReadWord16(&version);
    KelMsg::ReadValue(stream, text);
    stream->ReadByte(&anyChannel);
    // One test after the three reads covers them all; the parameters are assigned after it, so a
    // broken record leaves them as they were.
    if (!KelMsg::StreamGood(stream))
        return E_FAIL;
    m_params.text = text;
    // The first records were always limited to the channel.
    m_params.thisChannelOnly = version == 1 || anyChannel == 0;
    return S_OK;
}

HRESULT FindComment::Find(IKymarData2* data, int32_t channel, int32_t direction, uint32_t start, uint32_t* found)
{
    const int32_t searched = m_params.thisChannelOnly ? channel : RepeatSearch::kEveryChannel;
    return SearchMarks(data, direction, start, found, [&](int32_t way, uint32_t from, uint32_t to, uint32_t& at) {
        return RepeatSearch::FindCommentText(data, searched, way, from, to, &at, m_params.text);
    });
}

HRESULT FindComment::InitDialog(HWND dialog)
{
    SetControlText(dialog, kCommentEdit, std::u16string(m_params.text.View()));
    SetChecked(dialog, kCommentCheck, m_params.thisChannelOnly);
    return S_OK;
}

HRESULT FindComment::ReadDialog(HWND dialog)
{
    std::u16string text = ControlText(dialog, kCommentEdit);
    if (text.size() > size_t(kMostTextCharacters))
        text.resize(size_t(kMostTextCharacters));
    m_params.text = Kel::String(std::u16string_view(text));
    m_params.thisChannelOnly = Checked(dialog, kCommentCheck);
    // The next comment criterion starts from these, until the dialog's category entries are
    // destroyed.
    TheFindClass<FindComment>().lastUsed = m_params;
    return S_OK;
}

HRESULT FindEventMarker::GetObjId(TQuonId* id) { return id ? (*id = FindClassId(kRow.number), S_OK) : E_POINTER; }

HRESULT FindEventMarker::Write(IBinOutStream* stream)
{
    stream->WriteWord16(1);
    return stream->WriteByte(m_params.thisChannelOnly ? 0 : 1);
}

HRESULT FindEventMarker::Read(IBinInStream* stream)
{
    USHORT version = 0;
    BYTE anyChannel = 0;
    stream->ReadWord16(&version);
    stream->ReadByte(&anyChannel);
    if (!KelMsg::StreamGood(stream))
        return E_FAIL;
    // The version makes no difference here: 0 limits the search to the channel.
    m_params.thisChannelOnly = anyChannel == 0;
    return S_OK;
}

HRESULT FindEventMarker::Find(IKymarData2* data, int32_t channel, int32_t direction, uint32_t start, uint32_t* found)
{
    const int32_t searched = m_params.thisChannelOnly ? channel : RepeatSearch::kEveryChannel;
    // Unlike a comment, a marker is matched without a text.
    return SearchMarks(data, direction, start, found, [&](int32_t way, uint32_t from, uint32_t to, uint32_t& at) {
        return RepeatSearch::FindEventMarker(data, searched, way, from, to, &at);
    });
}

HRESULT FindEventMarker::InitDialog(HWND dialog)
{
    SetChecked(dialog, kCommentCheck, m_params.thisChannelOnly);
    return S_OK;
}

HRESULT FindEventMarker::ReadDialog(HWND dialog)
{
    m_params.thisChannelOnly = Checked(dialog, kCommentCheck);
    TheFindClass<FindEventMarker>().lastUsed = m_params;
    return S_OK;
}

} // namespace Kymar
