#pragma once
// The strip across the top of the recording window: live comment entry (channel chooser,
// the next comment's number, the comment edit and its Add button), the date at the cursor,
// the sampling-rate menu and the rate or cursor-time read-out.
#include <cstdint>
#include <memory>

#include "app/recording_window/panes/KymarSpeedMenu.h"
#include "app/shell/RecordingWindowFaces.h"
#include "base/string/KelString.h"
#include "controls/bars/ButtonGadgets.h"
#include "platform/ui/Window.h"
#include "platform/ui/controls/Controls.h"

class PopupMenuWithTooltip;
class TimeSpeedDisplayPane;

namespace Kel {
class SpinWin;
}

namespace Kymar {

class DateDisplayPane;
class KymarDisplayInfo;
class KymarWindowFace;

inline constexpr UINT kCmAddComment = 6;
inline constexpr TQuonId kMsgAddComment = 0x800C0003;
inline constexpr ULONG kRateReadoutId = 0x800D0007;
inline constexpr ULONG kDateReadoutId = 0x800D0008;
inline constexpr int kCommentLimit = 255;

class TCommentEdit : public TEdit {
public:
    TCommentEdit(TWindow* parent, KymarWindowFace& view, int id);

    void AddComment();
    // Enabled while the main section follows a sampling of a present unit.
    bool UpdateCommentState();

protected:
    void SetupWindow() override;
    bool PreProcessMsg(MSG& msg) override;
    void EvCommandEnable(TCommandEnabler& enabler) override;
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;

private:
    KymarWindowFace& m_view;
};

class KymarWinTopPane : public TWindow, public RecordingTimes, public MarkerBoxHolder {
public:
    static constexpr int kSpinId = 5;
    static constexpr int kCommentId = 1;
    static constexpr int kSpeedMenuId = 3;
    static constexpr int kSpeedMenuLeft = 125;
    static constexpr int kRateLeft = 107;
    static constexpr int kReadoutHeight = 16;

    KymarWinTopPane(KymarWindowFace& view, SamplingRateSource* rates, TModule* module = nullptr);
    ~KymarWinTopPane() override;

    std::u16string GetClassName() const override { return u"KymrWndTopClass"; }

    // The pane's content height; the window makes the pane 6 pixels taller.
    int ContentHeight() const { return m_contentHeight; }
    void PaintCommentNumber(TDC& dc);
    void RepaintCommentNumber();
    void ShowCursorPosition(uint32_t position, bool redrawNow);
    void ClearCursorPosition();
    void ShowRate(bool rate);
    void ShowDate(bool show);
    // The read-outs take the document's time display: the date read-out its universal-time flag.
    void ApplyDisplaySettings(const KymarDisplayInfo& display);
    void EnableCommentControls(bool enable);
    void SetChannelRange(int count);
    void SetChannelChoice(int value);
    int ChannelChoice() const;
    void SetSecondsPerTick(double seconds);
    void UpdateSpeedMenuTip();
    // The rate/time read-out takes the marker's position (none: it has no marker).
    void SetMarkerPosition(uint32_t position);

    Kel::SpinWin* Spin() const { return m_spin.get(); }
    TCommentEdit* CommentEdit() const { return m_edit.get(); }
    Kel::BorderlessGadgetWindow* AddBar() const { return m_addBar.get(); }
    Kel::TextButtonGadget* AddButton() const { return m_addButton; }
    PopupMenuWithTooltip* SpeedButton() const { return m_speedButton.get(); }
    KymarSpeedMenu& SpeedMenu() const { return *m_speedMenu; }
    TimeSpeedDisplayPane* RateReadout() const { return m_rate.get(); }
    DateDisplayPane* DateReadout() const { return m_date.get(); }
    bool ControlsHidden() const { return m_controlsHidden; }
    bool DateShown() const { return m_dateShown; }
    const TRect& NumberBox() const { return m_numberBox; }
    const TRect& EditRect() const { return m_editRect; }
    const TRect& SpinRect() const { return m_spinRect; }
    int DateWidth() const { return m_dateWidth; }

    // RecordingTimes
    bool FormatPositionTime(uint32_t position, ClockTime& time, int32_t timeMode) override;
    bool FormatTimeBetween(uint32_t from, uint32_t to, ClockTime& time, int32_t timeMode) override;
    // MarkerBoxHolder
    MarkerWindow* GetMarkerWindow() override;

protected:
    void SetupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    void EvSize(UINT sizeType, const TSize& size) override;
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;
    void EvCommandEnable(TCommandEnabler& enabler) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void LayoutChildren(const TSize& size);

    KymarWindowFace& m_view;
    std::unique_ptr<TFont> m_font;
    std::unique_ptr<TFont> m_spinFont;
    int m_contentHeight = 0;
    int m_averageWidth = 0;
    int m_charHeight = 0;
    TRect m_editRect{0, 0, 0, 0};
    TRect m_spinRect{0, 0, 0, 0};
    TRect m_labelRect{0, 0, 0, 0};
    TRect m_numberBox{0, 0, 0, 0};
    std::unique_ptr<Kel::SpinWin> m_spin;
    std::unique_ptr<TCommentEdit> m_edit;
    std::unique_ptr<Kel::BorderlessGadgetWindow> m_addBar;
    Kel::TextButtonGadget* m_addButton = nullptr; // the bar's
    std::unique_ptr<PopupMenuWithTooltip> m_speedButton;
    std::unique_ptr<KymarSpeedMenu> m_speedMenu;
    std::unique_ptr<TimeSpeedDisplayPane> m_rate;
    std::unique_ptr<DateDisplayPane> m_date;
    int m_dateWidth = 0;
    int m_channelCount = 0;
    bool m_controlsHidden = false;
    bool m_dateShown = true;
    bool m_rateShown = true;
};

// A two-pixel sunken well around the rectangle: a frame on its edge in the button-text and
// button-face colours, one pixel further out in the shadow and highlight colours.
void DrawInsetFrame(TDC& dc, const TRect& rect);

inline TRect Inflated(const TRect& rect, int dx, int dy)
{
    return TRect(rect.left - dx, rect.top - dy, rect.right + dx, rect.bottom + dy);
}

} // namespace Kymar
