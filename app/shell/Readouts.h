#pragma once
// The read-outs of the recording window's top pane: the time at the data cursor, the time
// scale, the value under the cursor and the gain. Each is a static text that the user can
// drag out of its place: the drag leaves the read-out where it is and opens a floating copy
// (a torn window) that keeps showing the same text in large form, remembers its place in
// the document's settings and shows and hides with its document.
#include "app/data/units/UnitsInterfaces.h"
#include "app/shell/RecordingWindowFaces.h"
#include "base/containers/SmartPtr.h"
#include "controls/windows/StaticText.h"
#include "framework/client/handlers/MessageHandler.h"
#include "framework/windows/OwnedWindow.h"
#include "framework/windows/PersistantWnd.h"

class TearableStaticText;

namespace Readouts {
// The text of a time between marker and cursor that the recording cannot tell.
inline constexpr UINT kIdsOutsideMarkerBlock = 18741;
// The text of a difference between channels of different units.
inline constexpr UINT kIdsInvalidData = 18578;
// A torn window recorded as open (the closing value of its closed message).
inline constexpr ULONG kTornWindowOpen = 1;
inline constexpr ULONG kTornWindowOpenFlags = 0x100020;
} // namespace Readouts

// The floating copy of a read-out: its client shows the read-out's text.
class TornMiniWin : public Kel::MiniWindow, public PersistantWnd, public OwnedBase {
public:
    // At the point (the top edge's middle), with the pane's context, handler and window
    // identifiers; the placement stored in the registrar, when given, is applied.
    TornMiniWin(TearableStaticText& pane, TWindow* parent, const TPoint& point, ISettingsRegistrar* storedSettings);
    ~TornMiniWin() override;

    using TWindow::SendMessage;
    using PersistantWnd::SendMessage;

    bool Create() override { return MiniWindow::Create(); }
    void UpdateText() override;
    TearableStaticText& Pane() const { return m_pane; }
    // A drag moved it: its next paint repaints the whole frame.
    void MarkMoved() { m_moved = true; }

protected:
    void SetupWindow() override { MiniWindow::SetupWindow(); }
    void EvClose() override { PersistantWnd::EvClose(); }

    DECLARE_RESPONSE_TABLE(TornMiniWin);

private:
    TearableStaticText& m_pane;
    bool m_moved = false;
};

class TearableStaticText : public Kel::StaticText, public QuonMessageSender {
public:
    // Messages go to the handler, which is also the parent handler of the torn windows; the
    // context and the two identifiers are the torn window's.
    TearableStaticText(TWindow* parent, int id, const char16_t* title, int x, int y, int w, int h,
                       IMessageHandler* handler, DWORD context, ULONG windowId1, ULONG windowId2,
                       TModule* module = nullptr);
    ~TearableStaticText() override;

    // Starts a drag: the pane's torn window goes and a new floating copy appears at the
    // screen point; true when it exists.
    virtual bool TearOff(const TPoint& screenPoint);
    // The drag window becomes the torn window.
    virtual void CommitTearOff();
    // Raises an existing torn window (false), else opens one with the stored placement at
    // the screen point; true when it exists.
    virtual bool OpenTornWindow(ISettingsRegistrar* storedSettings, const TPoint& screenPoint);
    // Rebuilds the text when the read-out is dirty; true when it did.
    virtual bool UpdateText() { return false; }

    // Off after construction; the owner switches it on.
    void EnableTearOff(bool enable) { m_tearOffEnabled = enable; }
    bool IsTearOffEnabled() const { return m_tearOffEnabled; }
    // The text colour, which the torn windows take too.
    void SetColour(TColor colour);
    TColor Colour() const { return m_colour; }

    TornMiniWin* TornWindow() const { return m_torn.As<TornMiniWin>(); }
    TornMiniWin* DragWindow() const { return m_drag.As<TornMiniWin>(); }
    Kel::OStringStream* TextSource() const { return m_source; }
    IMessageHandler* Handler() const { return m_handler; }
    DWORD WindowContext() const { return m_context; }
    ULONG WindowId1() const { return m_windowId1; }
    ULONG WindowId2() const { return m_windowId2; }
    // Invalidates the pane, and the torn window while it has a window.
    void Repaint();

protected:
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    void EvLButtonDown(UINT keys, const TPoint& point);
    void EvMouseMove(UINT keys, const TPoint& point);
    void EvRButtonDown(UINT keys, const TPoint& point);
    void EvLButtonUp(UINT keys, const TPoint& point);

    DECLARE_RESPONSE_TABLE(TearableStaticText);

private:
    TornMiniWin* MakeTornWindow(const TPoint& screenPoint, ISettingsRegistrar* storedSettings);
    // The document's settings record the torn window as open.
    void RecordTornWindowOpen();

    TColor m_colour;
    OwnedWindowHolder m_torn;
    OwnedWindowHolder m_drag;
    IMessageHandler* m_handler = nullptr;
    DWORD m_context = 0;
    ULONG m_windowId1 = 0;
    ULONG m_windowId2 = 0;
    bool m_tearOffEnabled = false;
};

// The time at the data cursor, or from the marker to the cursor.
class TimeDisplayPane : public TearableStaticText {
public:
    static constexpr uint32_t kNoPosition = 0xFFFF0000;

    TimeDisplayPane(TWindow* parent, int id, const char16_t* title, int x, int y, int w, int h,
                    IMessageHandler* handler, DWORD context, ULONG windowId1, ULONG windowId2,
                    RecordingTimes* data, int32_t timeMode, TModule* module = nullptr);

    // Repaints the pane and its torn window.
    void SetTimeMode(int32_t mode);
    int32_t TimeMode() const { return m_timeMode; }
    // Each marks the read-out dirty; the owner repaints.
    void SetPosition(uint32_t position);
    void SetMarkerPosition(uint32_t position);
    // Off: the time from the marker to the cursor.
    void SetPlainTime(bool plain);
    void SetDirty() { m_dirty = true; }
    bool UpdateText() override;

protected:
    // A marker drag runs in the marker box of the parent (the recording window's top pane).
    bool MarkerDragRunning() const;

private:
    uint32_t m_position = kNoPosition;
    uint32_t m_markerPosition = kNoPosition;
    RecordingTimes* m_data;
    ClockTime m_timeFormat;
    int32_t m_timeMode;
    bool m_dirty = false;
    bool m_plainTime = true;
};

// The time read-out that shows the time scale as a sampling speed while in speed mode.
class TimeSpeedDisplayPane : public TimeDisplayPane {
public:
    using TimeDisplayPane::TimeDisplayPane;

    void SetSecondsPerSample(double seconds);
    void SetSpeedMode(bool on);
    bool SpeedMode() const { return m_speedMode; }
    bool UpdateText() override;

    // "1 s/sample", "2 /s", "1k /s", "2 min/sample"; empty for a time that is no positive
    // number.
    static void WriteSpeed(Kel::WOStream& stream, double secondsPerSample);

private:
    Kel::OStringStream m_speedStream;
    double m_secondsPerSample = 0.5;
    bool m_speedDirty = false;
    bool m_speedMode = true;
};

// The value under the cursor, or its difference to the marker's value.
class ValueDisplayPane : public TearableStaticText {
public:
    ValueDisplayPane(TWindow* parent, int id, const char16_t* title, int x, int y, int w, int h,
                     IMessageHandler* handler, DWORD context, ULONG windowId1, ULONG windowId2,
                     TModule* module = nullptr);

    // The raw value and its channel's units conversion (none: the shared default one);
    // with now the pane and its torn window paint at once.
    void SetValue(float value, IUnitsConversion* units, bool now);
    void SetMarkerValue(float value, IUnitsConversion* units);
    void SetDifferenceMode(bool on);
    // No value: an empty text.
    void ClearValue();
    void SetDirty() { m_dirty = true; }
    bool UpdateText() override;

protected:
    // A marker drag runs in the marker box of the grandparent (the recording view).
    bool MarkerDragRunning() const;

private:
    Kel::COMPtr<IUnitsConversion> m_markerUnits;
    Kel::COMPtr<IUnitsConversion> m_units;
    float m_markerValue = 0;
    float m_value = 0;
    bool m_dirty = false;
    bool m_differenceMode = false;
    bool m_hasValue = false;
};

// The value read-out that shows a gain text while in gain mode.
class GainValueDisplayPane : public ValueDisplayPane {
public:
    GainValueDisplayPane(TWindow* parent, int id, const char16_t* title, int x, int y, int w, int h,
                         IMessageHandler* handler, DWORD context, ULONG windowId1, ULONG windowId2,
                         TModule* module = nullptr);

    void SetGainText(const Kel::String& text);
    void SetGainMode(bool on);
    bool GainMode() const { return m_gainMode; }
    bool UpdateText() override;

private:
    Kel::OStringStream m_gainStream;
    bool m_gainMode = true;
};
