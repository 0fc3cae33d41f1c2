#pragma once
// The small fixed panel at the left of each channel row: the channel's name, its range or
// its value at the cursor, the range quick-set menu, the channel setup menu and an
// information button that shows the channel's settings for new data.
#include <functional>
#include <memory>
#include <vector>

#include "base/string/KelString.h"
#include "controls/buttons/IconButtons.h"
#include "controls/bars/ToolBar.h"
#include "controls/windows/StaticText.h"
#include "framework/client/handlers/MessageHandler.h"
#include "framework/client/messages/ChannelMessages.h"
#include "platform/ui/Window.h"
#include "platform/ui/gadgets/Tooltip.h"

struct IBlockData;
struct IKymarData;
struct ISettingsRegistrar;
struct IXMLSettings;

namespace Kymar {

inline constexpr int kCmInfoButton = 20;
inline constexpr int kCmLegacyPopup = 15202;
inline constexpr int kCmComputedInput = 15203;
inline constexpr int kCmInputAmplifier = 15204;
inline constexpr int kCmInputOnOff = 15205;
inline constexpr int kCmUnitsConversion = 15206;
inline constexpr UINT kFirstCalcCommand = 15210;
inline constexpr UINT kCalcCommandLimit = 15600;
inline constexpr UINT kFirstRangeCommand = 1000;
inline constexpr UINT kReadoutId = 0x800D0003;
inline constexpr int kInfoTipWidth = 300;
inline constexpr UINT kIdsNoSampling = 18512;
inline constexpr UINT kIdsInvalidSetting = 18513;
inline constexpr UINT kIdsInputOff = 18514;
inline constexpr UINT kIdsSettingsForNewData = 18417;

// A channel's input as its settings record and the unit describe it.
struct ChannelInputState {
    bool hasSource = false;      // the channel is sampled
    bool valid = false;          // its setting is valid
    bool switchedOn = false;     // its input is on
    bool withinSettings = false; // its index is below the settings' channel count
    bool hardwareInput = false;  // it takes a hardware input of a unit available here
    int32_t sourceInput = -1;    // the input it takes
    int32_t sourceKind = 0;      // option code 1 of its settings
    bool ownInput = true;        // the source record's own-input flag

    bool IsOn() const { return hasSource && valid && switchedOn && withinSettings; }
};

// What the pane reads of the document's channel settings, of the acquisition unit (whose
// proxy may belong to another program) and of the macro player.
class ChannelParametersHost {
public:
    struct Option {
        KelDravex::QuickSetCode code;
        Kel::String text;
    };
    virtual ~ChannelParametersHost() = default;
    virtual ChannelInputState InputState(int32_t channel) = 0;
    virtual KelDravex::QuickSetCode CurrentRange(int32_t channel) = 0;
    virtual Kel::String ChannelName(int32_t channel) = 0;
    virtual TColor ChannelColour(int32_t channel) = 0;
    virtual bool UnitAvailable() = 0;
    virtual bool UnitConnected() = 0;
    virtual int32_t UnitInputCount() = 0;
    // The text of the channel's current range; false when the unit cannot give it.
    virtual bool RangeText(int32_t channel, Kel::String* text) = 0;
    // The values of an option: of the front end on the input, or of the unit's input.
    virtual std::vector<Option> OptionValues(bool frontEnd, int32_t input, USHORT optionCode) = 0;
    virtual Kel::String FrontEndName(int32_t input) = 0;
    virtual void PollFrontEnds() = 0;
    virtual bool IsSampling() = 0;
    // The macro player is inside a block or waits.
    virtual bool MacroBusy() = 0;
    virtual ISettingsRegistrar* SettingsRegistrar() = 0;
};

// The value read-out beside the range menu: a status or range text, or a value.
class ChannelReadout {
public:
    virtual ~ChannelReadout() = default;
    virtual void SetText(const Kel::String& text) = 0;
    virtual void SetTextMode(bool textMode) = 0;
    virtual bool InTextMode() const = 0;
    virtual void ShowValue(float value, IBlockData* block) = 0;
    virtual void SetCaption(const Kel::String& caption) = 0;
    virtual void SetColour(TColor colour) = 0;
    virtual void Repaint() = 0;
    virtual void Invalidate() = 0;
    // Opens the torn-off twin at the screen point, or brings it to the front.
    virtual void OpenTwin(const TPoint& screenPoint, ISettingsRegistrar* registrar) = 0;
};
using ChannelReadoutMaker = std::function<std::unique_ptr<ChannelReadout>(TWindow* parent, const TRect& bounds,
                                                                          UINT id, int32_t channel)>;

// The calculation manager's entries in the setup menu.
class ChannelCalcEntries {
public:
    virtual ~ChannelCalcEntries() = default;
    virtual void AddEntries(int32_t channel, HMENU menu) = 0;
    // True when the command was one of its entries.
    virtual bool DoCommand(UINT command) = 0;
};

// The information button: its tip or popup is the channel's settings for new data.
class InfoToolBar : public Kel::ToolBar {
public:
    static constexpr int kBitmap = 43;

    InfoToolBar(TWindow* parent, IKymarData* recording, int32_t channel, int id, TModule* module = nullptr);
    ~InfoToolBar() override;

    // The recording's description of the channel's settings for new data.
    Kel::String ChannelDescription() const;
    TTooltip* ShownTip() const { return m_tip.get(); }

protected:
    void SetupWindow() override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void ShowDescription();
    void HideDescription();

    IKymarData* m_recording; // not counted: the document's
    int32_t m_channel;
    Kel::String m_text;
    Kel::String m_buttonText;
    std::unique_ptr<TTooltip> m_tip;
};

class TKymarChannelParametersPane : public TWindow, public QuonMessageSender {
public:
    static constexpr int kWidth = 130;

    // userSettings holds "kel\kymar\show_comp_input" (absent: shown).
    TKymarChannelParametersPane(TWindow* parent, ChannelParametersHost* host, IKymarData* recording, int32_t channel,
                                IMessageHandler* messageTarget, IXMLSettings* userSettings,
                                const ChannelReadoutMaker& makeReadout = {}, ChannelCalcEntries* calcEntries = nullptr);
    ~TKymarChannelParametersPane() override;

    std::u16string GetClassName() const override { return u"KymarChannelParamPane"; }

    void SetTitle(const Kel::String& text);
    Kel::String Title();
    void ShowReadoutPopup(const TPoint& screenPoint);
    void UpdateRangeText();
    void ShowRangeText(bool show);
    void ShowValue(double value, IBlockData* block);

    static constexpr int kRangeButtonId = 1;
    static constexpr int kSetupButtonId = 15206;
    static constexpr UINT kMenuButtonBitmap = 1410;

    // The menus the two menu buttons drop down.
    HMENU RangeMenu() const { return m_rangeMenu; }
    HMENU SetupMenu() const { return m_setupMenu; }
    TMHPopupMenu* RangeButton() const { return m_rangeButton.get(); }
    TMHPopupMenu* SetupButton() const { return m_setupButton.get(); }
    const std::vector<KelDravex::QuickSetCode>& GainQuickSets() const { return m_gainQuickSets; }
    bool ShowsComputedInput() const { return m_showComputedInput; }
    ChannelReadout* Readout() const { return m_readout.get(); }
    InfoToolBar* Info() const { return m_info.get(); }

    void FillRangeMenu();
    void FillSetupMenu();
    // Fills whichever of the two menus it is.
    void EvInitMenuPopup(HMENU menu, UINT index, bool sysMenu);
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;
    void EvCommandEnable(TCommandEnabler& enabler) override;

protected:
    void SetupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    bool CanInput() const;
    bool RangeChoice(UINT command);
    void SendInputOnOff();
    void SendChannelDataMessage(TQuonId id);

    ChannelParametersHost* m_host; // not owned
    int32_t m_channel;
    IMessageHandler* m_target;     // not counted: the document's handler
    ChannelCalcEntries* m_calc;    // not owned
    bool m_showComputedInput = true;
    std::unique_ptr<TMHPopupMenu> m_rangeButton;
    std::unique_ptr<TMHPopupMenu> m_setupButton;
    HMENU m_rangeMenu = nullptr;   // the buttons'
    HMENU m_setupMenu = nullptr;   // the buttons'
    std::vector<KelDravex::QuickSetCode> m_gainQuickSets;
    std::unique_ptr<Kel::StaticText> m_title;
    std::unique_ptr<ChannelReadout> m_readout;
    std::unique_ptr<InfoToolBar> m_info;
};

} // namespace Kymar
