/*
 * Delivers the peaks of one sample source as events, using a cursor that reads through caches
 * shared across the recording. SetParams parses the parameter text, fetches the recording's
 * coordinator and configures the cursor; Start then binds the sample reader and places the cursor.
 * NextEvents, SeekEvents and SkipEvents reach the cursor through Search, which turns a lack of
 * memory into a failed status, and then refresh the reported event position. Neither Stop nor
 * Start clears that status, and Search refuses to run while it is set.
 */
#include "calc/peaks/PeakCycEnum.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <locale>
#include <new>
#include <sstream>
#include <string>

#include "base/errors/Errors.h"
#include "calc/framework/CalcEnumClass.h"
#include "calc/parser/ParserTexts.h"
#include "platform/resource/Resource.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Win.h"

namespace PeakCycEnum {

namespace {

// Reported as the event position once the cursor has nothing more; as the largest tick it is at or
// past every endTick, so the loop in NextEvents ends on it.
constexpr int32_t kNoMoreEvents = std::numeric_limits<int32_t>::max();
constexpr int32_t kPeakChangeFlags = 0x20000002;
constexpr int32_t kPeakTraits = 0x10000000;
constexpr UINT kOutOfMemoryCaption = 2003;
constexpr UINT kOutOfMemoryText = 2004;
constexpr UINT kOutOfMemoryStyle = MB_ICONHAND | MB_TASKMODAL;

const resource::StringResource kPeakTexts[] = {
    {kOutOfMemoryCaption, u"Out of Memory"},
    {kOutOfMemoryText, u"KYMAR has run out of memory. Cyclic Measurements is unable to continue."},
};

Kel::String PeakText(UINT id)
{
    static const bool registered = [] {
        resource::AddStringTable(CalcParser::ParserTextModule(), LANG_NEUTRAL, kPeakTexts);
        return true;
    }();
    (void)registered;
    return Kel::String(CalcParser::ParserTextModule(), id, false);
}

bool IsBlank(char16_t ch) { return ch == u' ' || ch == u'\t' || ch == u'\n' || ch == u'\r' || ch == u'\v' || ch == u'\f'; }

// A unit outside ASCII becomes '?', which no number contains, so the parsing in SetParams stops
// there.
std::string Narrow(std::u16string_view text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (char16_t ch : text)
        narrow.push_back(ch < 0x80 ? static_cast<char>(ch) : '?');
    return narrow;
}

} // namespace

PeakCycEnum::PeakCycEnum(ICalcEnumClass2* classObject, IKymarData2* recording)
    : CalcEnumEventBase(classObject, recording)
{
}

PeakCycEnum::PeakCycEnum(const PeakCycEnum& other)
    : CalcEnumEventBase(other), m_secsPerTick(other.m_secsPerTick), m_sourceUnits(other.m_sourceUnits),
      m_outputUnits(other.m_outputUnits), m_unusedText(other.m_unusedText), m_reader(other.m_reader),
      m_coordinator(other.m_coordinator), m_minHeight(other.m_minHeight), m_minPeriod(other.m_minPeriod),
      m_resetTime(other.m_resetTime), m_callIndex(other.m_callIndex), m_eventPosition(other.m_eventPosition),
      m_status(other.m_status != 0 ? int16_t{-1} : int16_t{0}), m_sourceText(other.m_sourceText),
      m_cursor(other.m_cursor)
{
    // The copied cursor must use this object's reader, because the other one may be unbound or
    // destroyed while the copy is still searching.
    m_cursor.SetReader(&m_reader);
}

PeakCycEnum::~PeakCycEnum() { m_cursor.Release(); }

// Numbers are read left to right and the first one missing ends the reading, so the rest keep the
// defaults set here: ADC1, a TAB, then "3 2.5" gives index 3 and height 2.5, with period 0 and
// reset time 120. An unreadable index, or one outside 32 bits, leaves all three at their defaults.
// A blank text keeps the earlier source text and call index.
HRESULT PeakCycEnum::SetParams(IAutoKelString* text, int32_t* changeFlags)
{
    return Kel::GuardedCall([&] {
        const Kel::String given(text);
        const std::u16string_view all = given.View();
        m_minHeight = 1.0;
        m_minPeriod = 0.0;
        m_resetTime = 120.0;
        size_t at = 0;
        while (at < all.size() && IsBlank(all[at]))
            ++at;
        // The source text runs to the TAB: a normalised text keeps blanks inside quotes.
        size_t end = all.find(u'\t', at);
        // Without a TAB the source text ends at the first blank: in "ADC1 3 2.5" it is ADC1 and
        // the numbers follow.
        if (end == std::u16string_view::npos) {
            end = at;
            while (end < all.size() && !IsBlank(all[end]))
                ++end;
        }
        if (end > at) {
            m_sourceText = Kel::String(all.substr(at, end - at));
            std::istringstream in(Narrow(all.substr(end)));
            in.imbue(std::locale::classic());
            long long index = 0;
            if (in >> index && index >= std::numeric_limits<int32_t>::min() &&
                index <= std::numeric_limits<int32_t>::max()) {
                m_callIndex = static_cast<int32_t>(index);
                double number = 0;
                if (in >> number) {
                    m_minHeight = number;
                    if (in >> number) {
                        m_minPeriod = number;
                        if (in >> number)
                            m_resetTime = number;
                    }
                }
            }
        }
        if (changeFlags)
            *changeFlags = kPeakChangeFlags;
        if (auto coordinator = CoordinatorOf(Recording(), true))
            m_coordinator = coordinator;
        m_cursor.Configure(m_minHeight, m_minPeriod, m_resetTime, m_sourceText.ToU16String(), m_coordinator.get());
        return S_OK;
    });
}

HRESULT PeakCycEnum::GetParams(IAutoKelString** text)
{
    if (!text)
        return E_POINTER;
    *text = nullptr;
    return Kel::GuardedCall([&] {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        // Only the three numbers are written, so SetParams would take the first of them for a
        // source text. The stream's default precision is six significant digits: 0.12345678
        // becomes 0.123457.
        out << m_minHeight << '\t' << m_minPeriod << '\t' << m_resetTime;
        return ShareCalcText(Kel::String(out.str().c_str()), text);
    });
}

// The result is S_OK even when the allocation fails, with *copy null, so a caller must test the
// pointer as well.
HRESULT PeakCycEnum::Clone(ICalcEnum** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = new (std::nothrow) PeakCycEnum(*this);
    return S_OK;
}

HRESULT PeakCycEnum::Clone(IEnumEventEx** copy)
{
    if (!copy)
        return E_POINTER;
    auto* made = new (std::nothrow) PeakCycEnum(*this);
    *copy = made ? static_cast<IEnumEventEx*>(made) : nullptr;
    return S_OK;
}

HRESULT PeakCycEnum::Start(int32_t segment, int32_t count, IUnknown** sources, IAutoKelString** units,
                           double secsPerTick, int32_t)
{
    return Kel::GuardedCall([&] {
        if (m_status != 0 || count != 1 || !sources || !sources[0])
            return E_FAIL;
        m_sourceUnits = units ? Kel::String(units[0]) : Kel::String();
        m_outputUnits = m_sourceUnits;
        m_secsPerTick = secsPerTick;
        Kel::COMPtr<IEnumFloatEx> values;
        if (FAILED(sources[0]->QueryInterface(IEnumFloatEx::iid, values.ClearForOutputVoid())) || !values)
            return E_FAIL;
        // The position is asked before Bind, because Bind fills the reader's buffer and thereby
        // moves the source on.
        int32_t position = 0;
        values->GetPosition(&position);
        m_eventPosition = position;
        if (!m_reader.Bind(sources[0]))
            return E_FAIL;
        // A failed lookup or a negative record number falls back to record 0; the channel cache
        // casts the number to size_t, where a negative one would become a huge index.
        int32_t record = 0;
        if (Recording() && FAILED(Recording()->GetSegmentRecordNumber(segment, &record)))
            record = 0;
        m_cursor.StartRecord(&m_reader, secsPerTick, std::max(record, 0));
        m_cursor.currentTick =
            static_cast<int32_t>(std::clamp<int64_t>(m_reader.Position(), 0, std::numeric_limits<int32_t>::max()));
        return S_OK;
    });
}

HRESULT PeakCycEnum::Stop()
{
    m_reader.Unbind();
    return S_OK;
}

HRESULT PeakCycEnum::GetOutputInfo(double* secsPerTick, IAutoKelString** units)
{
    if (secsPerTick)
        *secsPerTick = m_secsPerTick;
    if (units)
        return ShareCalcText(m_outputUnits, units);
    return S_OK;
}

HRESULT PeakCycEnum::GetTraits(int32_t* traits)
{
    if (!traits)
        return E_POINTER;
    *traits = kPeakTraits;
    return S_OK;
}

// Sets the status but does not clear it. The coordinator is shared within the recording, so a peak
// finder that ran out of memory stops the others at their next NextEvents or SeekEvents.
void PeakCycEnum::CopyFailedMark()
{
    if (!m_coordinator)
        return;
    VARIANT_BOOL failed = 0;
    m_coordinator->GetFailed(&failed);
    if (failed)
        m_status = -1;
}

void PeakCycEnum::UpdatePosition()
{
    m_eventPosition = m_cursor.MayHaveMore() ? m_cursor.currentTick : kNoMoreEvents;
}

// False means either no peak or a failure; callers tell the two apart by m_status.
bool PeakCycEnum::Search(bool forward, int32_t lower, int32_t upper, PeakEntry* found)
{
    if (m_status != 0)
        return false;
    try {
        return m_cursor.NextPeak(forward, lower, upper, found);
    } catch (const std::bad_alloc&) {
        MessageBox(nullptr, PeakText(kOutOfMemoryText).c_str(), PeakText(kOutOfMemoryCaption).c_str(),
                   kOutOfMemoryStyle);
        if (m_coordinator) {
            m_coordinator->SetFailed(-1);
            m_coordinator->EmptyChannel(m_cursor.Channel());
        }
        // The cursor's own cache is emptied separately, because there may be no coordinator to do
        // it.
        if (const auto& cache = m_cursor.Cache())
            cache->EmptyRecords(0, cache->SlotCount());
        m_status = -1;
        return false;
    }
}

HRESULT PeakCycEnum::NextEvents(int32_t bufferBytes, int32_t endTick, CalcEvent* events, int32_t* count,
                                int32_t* position)
{
    return Kel::GuardedCall([&]() -> HRESULT {
        if (count)
            *count = 0;
        CopyFailedMark();
        if (m_status != 0)
            return E_FAIL;
        const int32_t room = bufferBytes > 0 && events ? bufferBytes / static_cast<int32_t>(sizeof(CalcEvent)) : 0;
        int32_t written = 0;
        while (room > 0 && m_status == 0) {
            UpdatePosition();
            if (m_eventPosition >= endTick) {
                // A cursor beyond the caller's limit is pulled back to it: with endTick 5000 and
                // the cursor at 5200, it returns to 5000.
                if (m_cursor.currentTick > endTick)
                    m_cursor.currentTick = endTick;
                break;
            }
            PeakEntry found;
            if (!Search(true, 0, endTick, &found) || m_status != 0)
                break;
            events[written] = CalcEvent{found.tick, found.offset, static_cast<double>(found.value)};
            // A quiet period arrives as an event whose value is not finite. Widening such a float
            // need not give the bit pattern used for no value, so that pattern is written
            // outright.
            if (IsNoValue(found.value))
                events[written].value = std::bit_cast<double>(kCalcNoValueDoubleBits);
            if (++written == room)
                break;
        }
        if (count)
            *count = written;
        UpdatePosition();
        if (position)
            *position = m_eventPosition;
        // Running out of memory in the middle of the loop gives S_FALSE with the events written so
        // far; the next call answers E_FAIL.
        return m_status == 0 && m_cursor.MayHaveMore() ? S_OK : S_FALSE;
    });
}

HRESULT PeakCycEnum::SeekEvents(int32_t backward, int32_t target, int32_t lower, int32_t upper)
{
    return Kel::GuardedCall([&]() -> HRESULT {
        // Every return below, failures included, must leave the reported position matching the
        // cursor, so a destructor does the update.
        struct PositionOnExit {
            PeakCycEnum& self;
            ~PositionOnExit() { self.UpdatePosition(); }
        } onExit{*this};
        CopyFailedMark();
        if (m_status != 0)
            return E_FAIL;
        if (upper == 0 || lower == upper) {
            m_cursor.currentTick = upper;
            return S_FALSE;
        }
        if (target < lower)
            target = lower;
        if (target >= upper)
            target = upper - 1;
        m_cursor.currentTick = target;
        PeakEntry found;
        const bool forward = backward == 0;
        const bool hit = Search(forward, lower, upper, &found);
        if (m_status != 0)
            return E_FAIL;
        if (hit) {
            m_cursor.currentTick = found.tick;
            return S_OK;
        }
        // After a miss the cursor goes as far as the search result is known, but not past upper,
        // or past lower when searching backward. A rise still open ends the known stretch at its
        // maximum, so a peak confirmed later is not passed over.
        if (forward)
            m_cursor.currentTick = std::min(m_cursor.KnownUntil(target), upper);
        else
            m_cursor.currentTick = std::min(m_cursor.KnownUntil(lower), lower);
        return S_FALSE;
    });
}

HRESULT PeakCycEnum::GetEventPosition(int32_t* tick)
{
    if (!tick)
        return E_POINTER;
    *tick = m_eventPosition;
    return S_OK;
}

HRESULT PeakCycEnum::SkipEvents(int32_t count, int32_t* skipped)
{
    return Kel::GuardedCall([&]() -> HRESULT {
        // Carries the sign of count: a count of -3 with only two peaks before the cursor ends at
        // -2.
        int32_t moved = 0;
        while (moved != count) {
            PeakEntry found;
            // No upper limit: -1 is none.
            if (!Search(count > 0, 0, -1, &found))
                break;
            moved += count > 0 ? 1 : -1;
        }
        if (skipped)
            *skipped = moved;
        UpdatePosition();
        return m_cursor.MayHaveMore() ? S_OK : S_FALSE;
    });
}

HRESULT PeakCycEnum::IsComplete(VARIANT_BOOL* complete)
{
    if (!complete)
        return E_POINTER;
    const bool more = m_cursor.MayHaveMore();
    *complete = more ? VARIANT_TRUE : VARIANT_FALSE;
    return more ? S_OK : S_FALSE;
}

// ---- the class object ---------------------------------------------------------------------

namespace {

// One static object serves all callers, so AddRef and Release return a fixed 1 and handing out the
// coordinator creator counts nothing.
class PeakCycEnumClassObject final : public CalcEnums::CalcEnumNumericParamsClass<PeakCycEnum>,
                                     public IPeakCycCoordinatorCreator {
public:
    PeakCycEnumClassObject() : CalcEnumNumericParamsClass(CalcEnumRow::PeakCycEnum) {}

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (object && riid == IPeakCycCoordinatorCreator::iid) {
            *object = static_cast<IPeakCycCoordinatorCreator*>(this);
            return S_OK;
        }
        return CalcEnumNumericParamsClass::QueryInterface(riid, object);
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    HRESULT CreateCoordinator(IPeakCycCoordinator** made) override
    {
        if (!made)
            return E_POINTER;
        *made = NewCoordinator();
        return S_OK;
    }
};

PeakCycEnumClassObject gPeakCycEnumClass;

} // namespace

ICalcEnumClass2* PeakCycClass() { return &gPeakCycEnumClass; }

const std::vector<ICalcEnumClass2*>& PeakClassObjects()
{
    static const std::vector<ICalcEnumClass2*> classes = {&gPeakCycEnumClass};
    return classes;
}

} // namespace PeakCycEnum
