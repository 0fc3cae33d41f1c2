#pragma once
// The two buttons that start and steer acquisition in the recording window: the
// record/monitor toggle and Start/Stop. They only issue commands 32 and 34; the view
// handles them and tells the pane when sampling starts and stops.
#include "controls/bars/ButtonGadgets.h"

struct IXMLSettings;

namespace Kymar {

inline constexpr int kCmRecordMode = 32;
inline constexpr int kCmStartStop = 34;
inline constexpr UINT kIdsStart = 18400;
inline constexpr UINT kIdsStop = 18401;
inline constexpr int kRecordModeGlyph = 14;
inline constexpr int kStartStopGlyph = 41; // 42 while down

// A toggle whose up state (monitoring only) shows a red cross over the lower half of
// its glyph: dark red while disabled, light red while enabled.
class RedXButtonGadget : public Kel::SizableButtonGadget {
public:
    static constexpr COLORREF kDisabledCross = RGB(153, 0, 0);
    static constexpr COLORREF kEnabledCross = RGB(255, 0, 0);

    using SizableButtonGadget::SizableButtonGadget;
    void Paint(TDC& dc) override;
};

// The application settings refuse monitoring ("kel\\application\\nomonitormode").
bool MonitoringRefused(IXMLSettings* settings);

class SamplingControlPane : public Kel::FixedGadgetWindow {
public:
    // The application settings say whether monitoring is offered
    // ("kel\application\nomonitormode"; absent or no settings: offered). `sampling` is the
    // document's state at creation.
    SamplingControlPane(TWindow* parent, IXMLSettings* applicationSettings, bool sampling, TModule* module = nullptr);

    // Stop text and down while sampling, Start text and up otherwise.
    void SetSampling(bool sampling);
    // Down records, up only watches.
    void SetRecordButtonState(bool down);

    RedXButtonGadget& RecordToggle() const { return *m_toggle; }
    Kel::TextButtonGadget& StartStopButton() const { return *m_startStop; }

protected:
    void SetupWindow() override;

private:
    RedXButtonGadget* m_toggle;          // owned by the window once inserted
    Kel::TextButtonGadget* m_startStop;  // owned by the window once inserted
};

} // namespace Kymar
