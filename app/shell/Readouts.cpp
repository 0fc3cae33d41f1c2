/*
 * Draws the time, sampling speed, value and gain texts and lets the user drag such a text out into
 * a floating window. Setters store new data and mark the text dirty; painting calls UpdateText,
 * which rebuilds the pane's text stream if it is dirty. A floating window keeps a reference to its
 * pane and points its client at the pane's current stream, so both show one text. The mouse
 * handlers move a floating window from the drag holder to the torn holder: button down takes the
 * capture, a move outside the pane makes the window, and button up commits it and reports it to
 * the handler.
 */
#include "app/shell/Readouts.h"

#include <algorithm>
#include <cmath>

#include "app/data/units/UnitConversion.h"
#include "app/shell/MarkerWindow.h"
#include "app/shell/ShellTexts.h"
#include "platform/resource/Resource.h"
#include "platform/ui/Application.h"

namespace {

constexpr resource::StringResource kReadoutTexts[] = {
    {Readouts::kIdsOutsideMarkerBlock, u"Outside the marker's block"},
    {Readouts::kIdsInvalidData, u"Invalid data"},
};
// A static object registers the texts in its constructor; the table is constexpr, so it is ready
// before that constructor runs.
const resource::StringTableRegistration kReadoutTextRegistration(resource::ProgramModule(),
                                                                 MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                                                 kReadoutTexts);

constexpr char16_t kDelta = u'\u0394';
constexpr double kSecondsPerMinute = 60;
constexpr long long kSamplesPerKilo = 1000;
// Window identifiers, then one word: the payload kinds of the closed message.
constexpr uint32_t kIdsAndWord = 0x114;
// Shared by the plain value and the difference, so both are written in the same style.
constexpr ULONG kValueFlags = UnitsFlags::kPrefixed;

#pragma pack(push, 1)
// Packed to one byte so that no padding comes between the fields: the record is handed over by its
// address, with a descriptor word telling its layout.
struct ClosedRecord {
    TQuonId messageId = Quon::kMsgWindowClosed;
    uint32_t descriptor = kIdsAndWord;
    TQuonId id1 = 0;
    ULONG id2 = 0;
    ULONG closing = 0;
};
#pragma pack(pop)

// The whole part of a rounded count, kept inside the range a count is written in.
long long WholePart(double value)
{
    // Converting a double beyond the range of long long is undefined, and 9.0e18 lies just below
    // that limit of about 9.22e18. A tiny time per sample can make 1 / seconds infinite, which
    // ends here as 9.0e18.
    constexpr double kLargest = 9.0e18;
    return static_cast<long long>(std::min(std::floor(value), kLargest));
}

IUnitsConversion* DefaultUnits() { return UnitConvert::Conversion::Default(); }

// False as well for a null window, a window that is no MarkerBoxHolder, and a holder without a
// marker box, so callers can pass on whatever parent they find.
bool DragRunsIn(TWindow* holderWindow)
{
    auto* holder = dynamic_cast<MarkerBoxHolder*>(holderWindow);
    MarkerWindow* box = holder ? holder->GetMarkerWindow() : nullptr;
    return box && box->IsDragging();
}

// The client is a window of its own, so the frame and the client are invalidated separately, each
// only once it has a handle.
void InvalidateWithClient(TornMiniWin* torn)
{
    if (!torn || !torn->GetHandle())
        return;
    torn->Invalidate(true);
    if (Kel::StaticText* client = torn->Client(); client && client->GetHandle())
        client->Invalidate(true);
}

} // namespace

// ---- TornMiniWin ----------------------------------------------------------------------

DEFINE_RESPONSE_TABLE2(TornMiniWin, MiniWindow, PersistantWnd)
END_RESPONSE_TABLE;

// TWindow and TFrameWindow are virtual bases, so the most derived class has to initialise them
// itself; the arguments MiniWindow passes to them are not used here.
TornMiniWin::TornMiniWin(TearableStaticText& pane, TWindow* parent, const TPoint& point,
                         ISettingsRegistrar* storedSettings)
    : TWindow(parent, nullptr, nullptr),
      TFrameWindow(parent, nullptr, nullptr, false, nullptr),
      MiniWindow(parent, point, pane.WindowContext()),
      PersistantWnd(PersistantWnd::NoVisibilityRule{}, parent, pane.Handler(), pane.WindowId1(), pane.WindowId2(), 0),
      m_pane(pane)
{
    // A torn window the user closes goes; its OwnedBase part tells the pane.
    SetFlag(wfDeleteOnClose);
    // A window made by a drag gets null here and stays at the cursor; one reopened through
    // OpenTornWindow can take its stored place.
    if (storedSettings)
        ApplyStoredWindowSettings(*this, storedSettings);
}

TornMiniWin::~TornMiniWin() = default;

// The pane goes first: its UpdateText may switch to another stream, as when speed or gain mode
// changes, and the client must then be pointed at the new one. The pane's result is ignored
// because the stream can have changed without a rebuild.
void TornMiniWin::UpdateText()
{
    m_pane.UpdateText();
    if (Kel::StaticText* client = Client())
        client->SetTextSource(m_pane.TextSource());
    if (m_moved) {
        // Cleared before invalidating, so that one move costs one full repaint and the repaint
        // does not ask for another.
        m_moved = false;
        Invalidate(true);
    }
}

// ---- TearableStaticText -----------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(TearableStaticText, Kel::StaticText)
    EV_WM_LBUTTONDOWN,
    EV_WM_MOUSEMOVE,
    EV_WM_RBUTTONDOWN,
    EV_WM_LBUTTONUP,
END_RESPONSE_TABLE;

TearableStaticText::TearableStaticText(TWindow* parent, int id, const char16_t* title, int x, int y, int w, int h,
                                       IMessageHandler* handler, DWORD context, ULONG windowId1, ULONG windowId2,
                                       TModule* module)
    : StaticText(parent, id, title, x, y, w, h, 0, module),
      m_colour(m_textColor),
      m_handler(handler),
      m_context(context),
      m_windowId1(windowId1),
      m_windowId2(windowId2)
{
    // The torn windows take the pane's caption.
    SetCaption(title);
    SetHandler(handler, false);
}

// A TornMiniWin refers to its pane by plain reference, so neither window may outlive the pane.
TearableStaticText::~TearableStaticText()
{
    // The floating copies go before the pane they show.
    m_drag.Reset(nullptr);
    m_torn.Reset(nullptr);
}

void TearableStaticText::SetColour(TColor colour)
{
    // Kept as well as applied, because MakeTornWindow gives this colour to floating windows made
    // later.
    m_colour = colour;
    SetTextColor(colour);
    if (TornMiniWin* torn = TornWindow(); torn && torn->Client())
        torn->Client()->SetTextColor(colour);
}

// The new window belongs to no holder yet: the caller must put it into m_drag or m_torn. It is
// returned even when Create yields no handle, so callers test GetHandle for success.
TornMiniWin* TearableStaticText::MakeTornWindow(const TPoint& screenPoint, ISettingsRegistrar* storedSettings)
{
    TApplication* application = GetApplication();
    TWindow* owner = application ? application->GetMainWindow() : nullptr;
    auto* window = new TornMiniWin(*this, owner, screenPoint, storedSettings);
    if (Kel::StaticText* client = window->Client())
        client->SetTextColor(m_colour);
    window->Create();
    window->SetCaption(GetCaption().c_str());
    return window;
}

bool TearableStaticText::TearOff(const TPoint& screenPoint)
{
    // A pane has one torn window at most, so the old one goes as soon as a new drag starts, not
    // when the drag is committed.
    m_torn.Reset(nullptr);
    TornMiniWin* window = MakeTornWindow(screenPoint, nullptr);
    m_drag.Reset(window);
    return window->GetHandle() != nullptr;
}

void TearableStaticText::CommitTearOff()
{
    TornMiniWin* window = DragWindow();
    if (!window)
        return;
    window->SendPlacement(true);
    // The drag holder lets go before the torn holder takes the window, so that the two never hold
    // it together. The local pointer is needed because DragWindow no longer finds it after this.
    m_drag.Release();
    m_torn.Reset(window);
    Repaint();
}

bool TearableStaticText::OpenTornWindow(ISettingsRegistrar* storedSettings, const TPoint& screenPoint)
{
    if (TornMiniWin* torn = TornWindow(); torn && torn->GetHandle()) {
        // Without SWP_NOZORDER the null second argument means HWND_TOP, so the window rises above
        // the others, while SWP_NOACTIVATE leaves the focus where it is.
        torn->SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return false;
    }
    TornMiniWin* window = MakeTornWindow(screenPoint, storedSettings);
    m_torn.Reset(window);
    // False can thus mean two things to the caller: an open window was raised, or the new one got
    // no handle.
    return window->GetHandle() != nullptr;
}

void TearableStaticText::Repaint()
{
    if (GetHandle())
        Invalidate(true);
    InvalidateWithClient(TornWindow());
}

// Sends the window-closed message with a closing value that means open. Without a settings key the
// message still goes out, with an empty key object.
void TearableStaticText::RecordTornWindowOpen()
{
    ClosedRecord record;
    record.id1 = m_windowId1;
    record.id2 = m_windowId2;
    record.closing = Readouts::kTornWindowOpen;
    Kel::COMPtr<IPersistObject> keyObject;
    const Kel::COMPtr<ISettingsRegistrarKey> key = MakeWindowSettingsKey(Quon::kMsgWindowClosed, m_windowId1,
                                                                         m_windowId2);
    if (key)
        key->QueryInterface(IPersistObject::iid, keyObject.ClearForOutputVoid());
    SendObjectMessage(m_handler, &record, keyObject, Readouts::kTornWindowOpenFlags);
}

void TearableStaticText::Paint(TDC& dc, bool erase, TRect& rect)
{
    // The text is built here and not in the setters, so several changes between two paints cost
    // one formatting.
    UpdateText();
    StaticText::Paint(dc, erase, rect);
}

void TearableStaticText::EvLButtonDown(UINT, const TPoint&)
{
    // The capture keeps mouse moves coming once the cursor has left the pane, which is where a
    // tear-off begins. With tear-off disabled no capture is taken, and EvMouseMove then ignores
    // the moves.
    if (m_tearOffEnabled && !DragWindow())
        ::SetCapture(GetHandle());
}

void TearableStaticText::EvMouseMove(UINT keys, const TPoint& point)
{
    if (!(keys & MK_LBUTTON) || !GetHandle() || ::GetCapture() != GetHandle())
        return;
    // Mouse points are relative to the pane and GetWindowRect is in screen coordinates, so the
    // point is converted before the two are compared.
    POINT screen{point.x, point.y};
    ::ClientToScreen(GetHandle(), &screen);
    const TPoint cursor(screen.x, screen.y);
    const bool inside = GetWindowRect().Contains(cursor);
    TornMiniWin* drag = DragWindow();
    if (!drag) {
        if (!inside)
            TearOff(cursor);
        return;
    }
    // The torn window that TearOff removed at the start does not come back. Leaving the pane again
    // with the button still down makes a new drag window.
    if (inside) {
        // Back over the pane: the drag is abandoned, the capture stays until the button goes up.
        m_drag.Reset(nullptr);
        return;
    }
    const TRect place = drag->GetWindowRect();
    // Keeps the middle of the top edge under the cursor: with a width of 200 and the cursor at x
    // 500, the left edge goes to 400.
    drag->SetWindowPos(nullptr, cursor.x - place.Width() / 2, cursor.y, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    drag->MarkMoved();
}

void TearableStaticText::EvRButtonDown(UINT, const TPoint&)
{
    if (!DragWindow())
        return;
    m_drag.Reset(nullptr);
    // Giving up the capture ends the gesture: later moves with the left button still down tear
    // nothing off, and the button up finds no drag window to commit.
    if (::GetCapture() == GetHandle())
        ::ReleaseCapture();
}

void TearableStaticText::EvLButtonUp(UINT, const TPoint&)
{
    // A plain click has no drag window, so it changes nothing and merely gives the capture back.
    if (DragWindow()) {
        CommitTearOff();
        RecordTornWindowOpen();
    }
    if (GetHandle() && ::GetCapture() == GetHandle())
        ::ReleaseCapture();
}

// ---- TimeDisplayPane ----------------------------------------------------------------------

TimeDisplayPane::TimeDisplayPane(TWindow* parent, int id, const char16_t* title, int x, int y, int w, int h,
                                 IMessageHandler* handler, DWORD context, ULONG windowId1, ULONG windowId2,
                                 RecordingTimes* data, int32_t timeMode, TModule* module)
    : TearableStaticText(parent, id, title, x, y, w, h, handler, context, windowId1, windowId2, module),
      m_data(data),
      m_timeMode(timeMode)
{
    // Plain seconds, six decimals, " UT" after a universal time.
    m_timeFormat.modeWord = ClockTime::kPlainSeconds;
    m_timeFormat.displayFlags = ClockTime::kAppendUT;
    m_timeFormat.decimals = 6;
}

void TimeDisplayPane::SetTimeMode(int32_t mode)
{
    m_timeMode = mode;
    m_dirty = true;
    Repaint();
}

// Does not repaint, so a caller can set the position and the marker together and then repaint
// once.
void TimeDisplayPane::SetPosition(uint32_t position)
{
    m_position = position;
    m_dirty = true;
}

void TimeDisplayPane::SetMarkerPosition(uint32_t position)
{
    m_markerPosition = position;
    m_dirty = true;
}

void TimeDisplayPane::SetPlainTime(bool plain)
{
    m_plainTime = plain;
    m_dirty = true;
}

bool TimeDisplayPane::MarkerDragRunning() const { return DragRunsIn(GetParentO()); }

bool TimeDisplayPane::UpdateText()
{
    if (!m_dirty)
        return false;
    m_dirty = false;
    Kel::OStringStream& out = Stream();
    out.Buffer().Clear();
    // While the marker is being dragged the plain time shows even in difference mode. The drag is
    // looked at only during a rebuild, so its start or end shows once something marks the text
    // dirty.
    if (m_plainTime || MarkerDragRunning()) {
        // The stream is already cleared, so with no recording, or a time that cannot be told, the
        // text is empty and not the old one.
        if (m_data && m_data->FormatPositionTime(m_position, m_timeFormat, m_timeMode))
            m_timeFormat.Format(out, m_timeFormat.displayFlags | ClockTime::kSecondsSuffix);
    } else if (m_data && m_data->FormatTimeBetween(m_markerPosition, m_position, m_timeFormat, m_timeMode)) {
        out << kDelta;
        m_timeFormat.Format(out, m_timeFormat.displayFlags | ClockTime::kSecondsSuffix | ClockTime::kSpan);
    } else if (m_data) {
        // Reached when there is a recording but it cannot tell the time between the two positions.
        out << Shell::ShellText(Readouts::kIdsOutsideMarkerBlock);
    }
    out.Buffer().Terminate();
    return true;
}

// ---- TimeSpeedDisplayPane -----------------------------------------------------------------

void TimeSpeedDisplayPane::SetSecondsPerSample(double seconds)
{
    m_secondsPerSample = seconds;
    m_speedDirty = true;
}

void TimeSpeedDisplayPane::SetSpeedMode(bool on)
{
    m_speedMode = on;
    // The other text may be stale.
    m_speedDirty = true;
    SetDirty();
}

void TimeSpeedDisplayPane::WriteSpeed(Kel::WOStream& out, double seconds)
{
    // The negated comparison also catches NaN, which a test for seconds <= 0 would let through.
    if (!(seconds > 0) || !std::isfinite(seconds))
        return;
    // Half is added so that WholePart rounds to nearest. 59.5 gives 60 and so counts as minutes,
    // written "1 min/sample"; 90 gives 90 / 60 + 0.5 = 2, "2 min/sample".
    const double rounded = seconds + 0.5;
    if (rounded >= kSecondsPerMinute) {
        out << WholePart(seconds / kSecondsPerMinute + 0.5) << u" min/sample";
        return;
    }
    // 0.5 gives exactly 1 and falls through to the rate, 1 / 0.5 + 0.5 = 2.5, written "2 /s"; 0.6
    // gives 1.1 and becomes "1 s/sample".
    if (rounded > 1) {
        out << WholePart(rounded) << u" s/sample";
        return;
    }
    const long long perSecond = WholePart(1 / seconds + 0.5);
    if (perSecond < kSamplesPerKilo)
        out << perSecond;
    else
        out << perSecond / kSamplesPerKilo << u'k';
    out << u" /s";
}

bool TimeSpeedDisplayPane::UpdateText()
{
    if (!m_speedMode) {
        // The source is chosen before the dirty test, since the mode can change while the text to
        // show is still up to date. Time and speed have separate streams and dirty flags.
        SetTextSource(&Stream());
        return TimeDisplayPane::UpdateText();
    }
    SetTextSource(&m_speedStream);
    if (!m_speedDirty)
        return false;
    m_speedDirty = false;
    m_speedStream.Buffer().Clear();
    WriteSpeed(m_speedStream, m_secondsPerSample);
    m_speedStream.Buffer().Terminate();
    return true;
}

// ---- ValueDisplayPane -------------------------------------------------------------------

ValueDisplayPane::ValueDisplayPane(TWindow* parent, int id, const char16_t* title, int x, int y, int w, int h,
                                   IMessageHandler* handler, DWORD context, ULONG windowId1, ULONG windowId2,
                                   TModule* module)
    : TearableStaticText(parent, id, title, x, y, w, h, handler, context, windowId1, windowId2, module),
      m_markerUnits(DefaultUnits()),
      m_units(DefaultUnits())
{
}

void ValueDisplayPane::SetValue(float value, IUnitsConversion* units, bool now)
{
    m_value = value;
    // UpdateText calls through m_units without a null test, so the default conversion stands in
    // for null. Two channels without units then also compare as having the same units.
    m_units = units ? units : DefaultUnits();
    m_hasValue = true;
    m_dirty = true;
    if (!now) {
        Repaint();
        return;
    }
    Repaint();
    // UpdateWindow paints at once, but only what Repaint has invalidated. The pane goes first and
    // rebuilds the shared stream, so the torn client then draws the new text.
    if (GetHandle())
        UpdateWindow();
    if (TornMiniWin* torn = TornWindow(); torn && torn->GetHandle() && torn->Client() && torn->Client()->GetHandle())
        torn->Client()->UpdateWindow();
}

void ValueDisplayPane::SetMarkerValue(float value, IUnitsConversion* units)
{
    m_markerValue = value;
    m_markerUnits = units ? units : DefaultUnits();
    m_dirty = true;
}

void ValueDisplayPane::SetDifferenceMode(bool on)
{
    m_differenceMode = on;
    m_dirty = true;
}

void ValueDisplayPane::ClearValue()
{
    // The number and its units stay stored; m_hasValue alone makes UpdateText leave the text
    // empty.
    m_hasValue = false;
    m_dirty = true;
}

bool ValueDisplayPane::MarkerDragRunning() const
{
    TWindow* parent = GetParentO();
    // The marker box is looked for one level higher than in TimeDisplayPane; a missing parent
    // counts as no drag.
    return DragRunsIn(parent ? parent->GetParentO() : nullptr);
}

bool ValueDisplayPane::UpdateText()
{
    if (!m_dirty)
        return false;
    m_dirty = false;
    Kel::OStringStream& out = Stream();
    out.Buffer().Clear();
    if (m_hasValue) {
        Kel::String text;
        if (!m_differenceMode || MarkerDragRunning()) {
            m_units->FormatValueWithUnits(kValueFlags, m_value, text.OutArg());
            out << text;
        } else if (m_units.get() == m_markerUnits.get()) {
            m_units->FormatDifferenceWithUnits(kValueFlags, m_value, m_markerValue, text.OutArg());
            out << text;
        } else {
            out << kDelta << u' ' << Shell::ShellText(Readouts::kIdsInvalidData);
        }
    }
    out.Buffer().Terminate();
    return true;
}

// ---- GainValueDisplayPane ---------------------------------------------------------------

GainValueDisplayPane::GainValueDisplayPane(TWindow* parent, int id, const char16_t* title, int x, int y, int w,
                                           int h, IMessageHandler* handler, DWORD context, ULONG windowId1,
                                           ULONG windowId2, TModule* module)
    : ValueDisplayPane(parent, id, title, x, y, w, h, handler, context, windowId1, windowId2, module)
{
    // Gain mode is on from the start, so the gain stream has to be the source before the first
    // UpdateText.
    SetTextSource(&m_gainStream);
}

void GainValueDisplayPane::SetGainText(const Kel::String& text)
{
    // The text is stored in either mode, so it is ready when gain mode comes on, but a repaint is
    // needed only while it shows.
    m_gainStream.Buffer().SetString(text);
    if (m_gainMode && GetHandle())
        Repaint();
}

void GainValueDisplayPane::SetGainMode(bool on)
{
    if (on == m_gainMode)
        return;
    m_gainMode = on;
    // The value's text is built afresh when it shows again.
    if (!on)
        SetDirty();
    if (GetHandle())
        Repaint();
}

bool GainValueDisplayPane::UpdateText()
{
    if (m_gainMode) {
        SetTextSource(&m_gainStream);
        // Nothing is rebuilt in this mode, because SetGainText has already written the stream.
        return false;
    }
    SetTextSource(&Stream());
    return ValueDisplayPane::UpdateText();
}
