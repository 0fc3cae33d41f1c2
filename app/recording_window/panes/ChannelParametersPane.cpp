/*
 * Runs the small panel at the left of a channel row, which turns the host's view of the channel
 * into texts and menus and turns the user's choices into messages. Opening either menu raises
 * WM_INITMENUPOPUP, which rebuilds that menu from the host's present state. The chosen command
 * comes back through EvCommand, which sends a message to the document's handler and does not
 * change the channel itself. The range menu and m_gainQuickSets are filled together, because a
 * command is turned back into a range by its position. The information button works apart from
 * this, asking the recording for its text while the mouse button is held.
 */
#include "app/recording_window/panes/ChannelParametersPane.h"

#include <algorithm>
#include <new>

#include "app/data/interfaces/IKymarData.h"
#include "framework/appinterfaces/Settings.h"
#include "framework/client/messages/MessageClassIds.h"
#include "hardware/unit/ShowComputedInput.h"
#include "platform/resource/Module.h"
#include "platform/resource/Resource.h"
#include "platform/ui/CommandEnabler.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/gdi/ImageList.h"
#include "platform/ui/gdi/Pictures.h"

namespace Kymar {

namespace {

constexpr UINT kIdsInputOn = 9735;
constexpr UINT kIdsInputOffItem = 9736;
constexpr UINT kIdsComputedInput = 18418;
constexpr UINT kIdsLegacy = 18419;
// This id and the next have the same numbers as kCmInputAmplifier and kCmUnitsConversion, the
// commands whose menu entries they label.
constexpr UINT kIdsInputAmplifierItem = 15204;
constexpr UINT kIdsUnitsConversionItem = 15206;
constexpr uint16_t kInputOnOffMsg = 1;
constexpr uint16_t kRangeChoiceMsg = 6;
constexpr uint16_t kInputAmplifierMsg = 0x33;
constexpr uint16_t kComputedInputMsg = 0x3A;
// A complete message id that is sent as it stands, whereas the short numbers above go through
// MakeActiveDocMsgId first.
constexpr TQuonId kUnitsConversionMsg = 0x800C0017;
constexpr uint32_t kNewDataSettingsFlags = 0xC0000000;
// The option code depends on who supplies the ranges: 4 is asked of a front end, 5 of the unit's
// own input. FillRangeMenu must pass the code that matches its frontEnd argument.
constexpr USHORT kFrontEndRangeOption = 4;
constexpr USHORT kInputRangeOption = 5;

constexpr resource::StringResource kPaneTexts[] = {
    {kIdsNoSampling, u"No sampling"},
    {kIdsInvalidSetting, u"Invalid setting"},
    {kIdsInputOff, u"Input off"},
    {kIdsSettingsForNewData, u"Settings for new data"},
    {kIdsComputedInput, u"&Computed input..."},
    {kIdsLegacy, u"Legacy"},
    {kIdsInputOn, u"Input &on"},
    {kIdsInputOffItem, u"Input &off"},
    {kIdsInputAmplifierItem, u"&Input amplifier..."},
    {kIdsUnitsConversionItem, u"&Units conversion..."},
};

const resource::PlainPicture kInfoPictures[] = {
    {InfoToolBar::kBitmap, 16, 15, RGB(0, 64, 160), RGB(255, 255, 255), {}},
};
// Registered during static initialisation, so the picture is known before SetupWindow builds an
// image list from kBitmap. It must stay below the array it refers to.
const resource::PictureRegistration kInfoRegistration(resource::ProgramModule(), RT_BITMAP_ID, kInfoPictures);

Kel::String PaneText(UINT id)
{
    // The function-local static registers the table once, on the first call and before the string
    // is loaded, so callers need no set-up step.
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kPaneTexts));
    return Kel::String(resource::ProgramModule(), id, true);
}

// Source kinds whose ranges are the front end's.
bool RangesFromFrontEnd(int32_t kind) { return kind == 1 || (kind >= 6 && kind <= 11) || (kind >= 19 && kind <= 21); }

// The record of a data message about one channel: id, one 32-bit value, the channel.
struct ChannelDataRecord {
    // SendDataMessage gets no separate id argument, so the message is identified only by this
    // field of the record.
    TQuonId id;
    uint32_t descriptor;
    uint32_t channel;
};

} // namespace

// ---- information button ----------------------------------------------------------------

InfoToolBar::InfoToolBar(TWindow* parent, IKymarData* recording, int32_t channel, int id, TModule* module)
    : TWindow(parent, nullptr, module), ToolBar(parent, id, 107, -1, 23, 23, module), m_recording(recording),
      m_channel(channel)
{
}

InfoToolBar::~InfoToolBar() = default;

// Gives an empty string when there is no recording, when the call fails or when it succeeds
// without a text. A returned interface is handed to the string through AdoptInterface, so it is
// not released here.
Kel::String InfoToolBar::ChannelDescription() const
{
    if (!m_recording)
        return {};
    IAutoKelString* text = nullptr;
    Kel::String description;
    if (SUCCEEDED(m_recording->GetBlockSettingsText(kNewDataSettingsFlags, static_cast<int32_t>(kTemplateSegment),
                                                    m_channel, &text)) &&
        text)
        description.AdoptInterface(text);
    return description;
}

void InfoToolBar::SetupWindow()
{
    ToolBar::SetupWindow();
    m_imageList = std::make_unique<TImageList>(resource::ProgramModule(), kBitmap, 16, 1, TColor(192, 192, 192));
    // A toolbar control does not take ownership of its image list, so m_imageList has to keep it
    // alive as long as the control uses it.
    SendMessage(TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(m_imageList->GetHandle()));
    // Kept in a member because the button is given only a pointer to the characters, which must
    // not die with a temporary.
    m_buttonText = PaneText(kIdsSettingsForNewData);
    TBBUTTON button;
    button.iBitmap = 0;
    button.idCommand = kCmInfoButton;
    button.fsState = TBSTATE_ENABLED;
    button.fsStyle = BTNS_AUTOSIZE;
    button.iString = reinterpret_cast<intptr_t>(m_buttonText.c_str());
    AddButton(button);
}

void InfoToolBar::ShowDescription()
{
    // The tip belongs to the pane, so that it shows above the row beside it.
    m_tip = std::make_unique<TTooltip>(GetParentO() ? GetParentO() : this);
    m_tip->Create();
    // This window is both the tool and the one that is notified, so the request for the tip's text
    // arrives in WindowProc although the tip's parent is the pane.
    m_tip->AddTool(TToolInfo(GetHandle(), GetHandle()));
    m_tip->Activate(true);
    m_tip->Popup();
}

void InfoToolBar::HideDescription()
{
    // A button release that had no press before it finds no tip and does nothing.
    if (!m_tip)
        return;
    m_tip->Pop();
    m_tip->Activate(false);
    m_tip.reset();
}

LRESULT InfoToolBar::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_LBUTTONDOWN: {
        const LRESULT result = ToolBar::WindowProc(msg, wParam, lParam);
        // Taken after the toolbar's own handling of the press, so that the release reaches this
        // window even when the mouse has left the button; otherwise the tip would stay up.
        SetCapture(GetHandle());
        ShowDescription();
        return result;
    }
    case WM_LBUTTONUP:
        ReleaseCapture();
        HideDescription();
        break;
    case WM_NOTIFY: {
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
        // With TTF_IDISHWND set, idFrom is a window handle and not a number, so the flag is tested
        // before the comparison. Requests for other tools go on to the toolbar.
        if (info && info->hdr.code == TTN_GETDISPINFOW && (info->uFlags & TTF_IDISHWND) &&
            reinterpret_cast<HWND>(info->hdr.idFrom) == GetHandle()) {
            // The description is fetched anew for each request and kept in m_text, because the
            // tooltip reads through lpszText after this handler has returned. Setting a maximum
            // width lets the tip break a long text into several lines.
            m_text = ChannelDescription();
            info->lpszText = const_cast<char16_t*>(m_text.c_str());
            ::SendMessage(info->hdr.hwndFrom, TTM_SETMAXTIPWIDTH, 0, kInfoTipWidth);
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return ToolBar::WindowProc(msg, wParam, lParam);
}

// ---- the pane ----------------------------------------------------------------------------

TKymarChannelParametersPane::TKymarChannelParametersPane(TWindow* parent, ChannelParametersHost* host,
                                                         IKymarData* recording, int32_t channel,
                                                         IMessageHandler* messageTarget, IXMLSettings* userSettings,
                                                         const ChannelReadoutMaker& makeReadout,
                                                         ChannelCalcEntries* calcEntries)
    : TWindow(parent), m_host(host), m_channel(channel), m_target(messageTarget),
      m_calc(calcEntries)
{
    Attr.Style = WS_CHILD | WS_VISIBLE;
    // The information bar starts at x 107 and is 23 wide, so it ends exactly at 130, the pane's
    // width. A change to either needs the other checked.
    Attr.W = kWidth;
    Attr.H = 40;
    // Read once here, so a later change of the user setting does not reach a pane that already
    // exists.
    m_showComputedInput = ShowComputedInput(userSettings);
    m_gainQuickSets.reserve(20);
    m_rangeButton = std::make_unique<TMHPopupMenu>(this, kRangeButtonId, 3, 2, 16, 16, nullptr, kMenuButtonBitmap,
                                                   parent ? parent->GetModule() : nullptr);
    m_setupButton = std::make_unique<TMHPopupMenu>(this, kSetupButtonId, 112, 23, 16, 16, nullptr, kMenuButtonBitmap,
                                                   parent ? parent->GetModule() : nullptr);
    m_rangeMenu = m_rangeButton->GetPopup();
    m_setupMenu = m_setupButton->GetPopup();
    m_title = std::make_unique<Kel::StaticText>(this, 1, nullptr, 4, 23, 108, 16);
    // Without a maker there is no read-out; the methods that use m_readout therefore test it
    // first.
    if (makeReadout)
        m_readout = makeReadout(this, TRect(TPoint(22, 2), TSize(85, 16)), kReadoutId, channel);
    if (m_readout && m_host)
        m_readout->SetColour(m_host->ChannelColour(channel));
    m_info = std::make_unique<InfoToolBar>(this, recording, channel, 5);
}

// The child controls are destroyed while the pane is still whole. The two menu handles belong to
// the buttons and must not be used after these are gone.
TKymarChannelParametersPane::~TKymarChannelParametersPane()
{
    m_info.reset();
    m_readout.reset();
    m_title.reset();
    m_rangeButton.reset();
    m_setupButton.reset();
}

void TKymarChannelParametersPane::SetupWindow()
{
    TWindow::SetupWindow();
    UpdateRangeText();
    if (m_readout) {
        m_readout->SetText(Kel::String());
        m_readout->SetTextMode(true);
    }
    SetTitle(m_host ? m_host->ChannelName(m_channel) : Kel::String());
}

void TKymarChannelParametersPane::Paint(TDC& dc, bool, TRect&)
{
    const TRect client = GetClientRect();
    // The system colour is read at each paint, so a changed colour scheme shows at the next
    // redraw.
    const TBrush face(TColor(GetSysColor(COLOR_BTNFACE)));
    dc.FillRect(client, face);
}

LRESULT TKymarChannelParametersPane::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_SETCURSOR && LOWORD(lParam) == HTCLIENT) {
        static const HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
        // Returning TRUE ends the cursor handling, so the default processing cannot replace the
        // arrow. The cursor is a shared system one and is not destroyed.
        SetCursor(arrow);
        return TRUE;
    }
    // Windows sends this just before a popup appears, which is the moment to fill it; wParam is
    // the menu and the high word of lParam tells whether it is the window menu.
    if (msg == WM_INITMENUPOPUP) {
        EvInitMenuPopup(reinterpret_cast<HMENU>(wParam), LOWORD(lParam), HIWORD(lParam) != 0);
        return 0;
    }
    return TWindow::WindowProc(msg, wParam, lParam);
}

// The text is written straight into the control's stream buffer, so the control has to be
// invalidated to show it. The read-out gets the same text as its caption.
void TKymarChannelParametersPane::SetTitle(const Kel::String& text)
{
    m_title->Stream().Buffer().SetString(text);
    m_title->Invalidate();
    if (m_readout)
        m_readout->SetCaption(text);
}

Kel::String TKymarChannelParametersPane::Title() { return m_title->Stream().str(); }

void TKymarChannelParametersPane::ShowReadoutPopup(const TPoint& screenPoint)
{
    if (!m_readout || !m_host)
        return;
    m_readout->OpenTwin(screenPoint, m_host->SettingsRegistrar());
    m_readout->SetColour(m_host->ChannelColour(m_channel));
    m_readout->SetCaption(m_host->ChannelName(m_channel));
}

// The first failing test decides the text, so a channel that is not sampled says so even if its
// setting is also invalid. A channel that is valid but switched off shows "Input off" only where
// computed input is offered, and an empty text otherwise. The range is asked for only when all
// three tests pass.
void TKymarChannelParametersPane::UpdateRangeText()
{
    if (!m_readout || !m_host)
        return;
    const ChannelInputState state = m_host->InputState(m_channel);
    Kel::String text;
    if (!state.hasSource)
        text = PaneText(kIdsNoSampling);
    else if (!state.valid)
        text = PaneText(kIdsInvalidSetting);
    else if (!state.switchedOn)
        text = m_showComputedInput ? PaneText(kIdsInputOff) : Kel::String();
    else if (!m_host->RangeText(m_channel, &text))
        return; // the unit belongs to another program: the text stays
    m_readout->SetText(text);
    // In value mode the new text is only stored, and the value on show is not redrawn.
    if (m_readout->InTextMode())
        m_readout->Repaint();
}

// A request to leave text mode is granted only while the input is on: show false with the input
// off still gives text mode, which keeps the status visible. A missing host counts as off.
void TKymarChannelParametersPane::ShowRangeText(bool show)
{
    if (!m_readout)
        return;
    const bool inputOn = m_host && m_host->InputState(m_channel).IsOn();
    m_readout->SetTextMode(show || !inputOn);
}

void TKymarChannelParametersPane::ShowValue(double value, IBlockData* block)
{
    if (!m_readout)
        return;
    m_readout->ShowValue(static_cast<float>(value), block);
    m_readout->SetTextMode(false);
    m_readout->Invalidate();
}

// Channel indexes start at 0, so with 4 unit inputs channel 3 passes and channel 4 does not,
// unless computed input is offered, which lets it take another input.
bool TKymarChannelParametersPane::CanInput() const
{
    return (m_host && m_channel < m_host->UnitInputCount()) || m_showComputedInput;
}

void TKymarChannelParametersPane::FillRangeMenu()
{
    // Cleared before any early return, so that a range command arriving while the menu is empty
    // matches no entry in RangeChoice.
    m_gainQuickSets.clear();
    while (GetMenuItemCount(m_rangeMenu) > 0)
        DeleteMenu(m_rangeMenu, 0, MF_BYPOSITION);
    if (!m_host)
        return;
    const ChannelInputState state = m_host->InputState(m_channel);
    if (!state.hardwareInput || !state.IsOn() || !CanInput() || !m_host->UnitConnected())
        return;
    const bool frontEnd = RangesFromFrontEnd(state.sourceKind);
    const auto options =
        m_host->OptionValues(frontEnd, state.sourceInput, frontEnd ? kFrontEndRangeOption : kInputRangeOption);
    // Commands are numbered in step with the vector: entry 0 gets 1000, entry 2 gets 1002. An
    // option added to one but not the other would make RangeChoice send the wrong range.
    UINT command = kFirstRangeCommand;
    for (const auto& option : options) {
        AppendMenu(m_rangeMenu, MF_STRING, command++, option.text.c_str());
        m_gainQuickSets.push_back(option.code);
    }
    // Both code and value must match for the check mark. If the current range is not among the
    // options, no entry is checked.
    const KelDravex::QuickSetCode current = m_host->CurrentRange(m_channel);
    const auto found = std::find_if(m_gainQuickSets.begin(), m_gainQuickSets.end(), [&](const auto& entry) {
        return entry.code == current.code && entry.value == current.value;
    });
    if (found != m_gainQuickSets.end())
        CheckMenuItem(m_rangeMenu, kFirstRangeCommand + static_cast<UINT>(found - m_gainQuickSets.begin()),
                      MF_BYCOMMAND | MF_CHECKED);
}

void TKymarChannelParametersPane::FillSetupMenu()
{
    // Built afresh each time: texts, gray states, checks and the calculation entries follow
    // the unit as it is now.
    while (GetMenuItemCount(m_setupMenu) > 0)
        DeleteMenu(m_setupMenu, 0, MF_BYPOSITION);
    if (!m_host)
        return;
    // Polled before the input state and the front end's name are read for the entries below.
    m_host->PollFrontEnds();
    const ChannelInputState state = m_host->InputState(m_channel);
    const bool canInput = CanInput();
    const bool inputOn = state.IsOn() && canInput;
    const bool macroBusy = m_host->MacroBusy();
    // Gates both the amplifier entry and the computed input entry: the input must be on, the unit
    // available and no macro busy.
    const bool amplifierAllowed = inputOn && m_host->UnitAvailable() && !macroBusy;
    const UINT grayedUnless = MF_GRAYED;

    if (canInput) {
        // The text names what the command will do, not the present state, so an input that is on
        // offers "Input off".
        AppendMenu(m_setupMenu, MF_STRING | (state.hardwareInput ? 0 : grayedUnless), kCmInputOnOff,
                   PaneText(inputOn ? kIdsInputOffItem : kIdsInputOn).c_str());
        Kel::String amplifier = PaneText(kIdsInputAmplifierItem);
        if (state.hardwareInput) {
            amplifier = m_host->FrontEndName(state.sourceInput);
            amplifier += u"...";
        }
        AppendMenu(m_setupMenu, MF_STRING | (amplifierAllowed ? 0 : grayedUnless), kCmInputAmplifier,
                   amplifier.c_str());
        // Unlike the amplifier entry, this one does not need the input to be on; only sampling or
        // a busy macro grays it.
        const bool unitsBlocked = m_host->IsSampling() || macroBusy;
        AppendMenu(m_setupMenu, MF_STRING | (unitsBlocked ? grayedUnless : 0), kCmUnitsConversion,
                   PaneText(kIdsUnitsConversionItem).c_str());
    }
    if (m_showComputedInput) {
        // Channel 2 taking input 5 is computed, and so is channel 2 taking input 2 without the
        // own-input flag. A channel without a source has sourceInput -1 and would count too, but
        // amplifierAllowed keeps it unchecked.
        const bool computed = state.sourceInput != m_channel || !state.ownInput;
        const bool checked = amplifierAllowed && computed;
        // Once appended, this popup belongs to the setup menu, and DeleteMenu destroys it together
        // with its item at the next filling.
        HMENU legacy = CreatePopupMenu();
        AppendMenu(legacy, MF_STRING | (amplifierAllowed ? 0 : grayedUnless) | (checked ? MF_CHECKED : 0),
                   kCmComputedInput, PaneText(kIdsComputedInput).c_str());
        AppendMenu(m_setupMenu, MF_SEPARATOR, 0, nullptr);
        AppendMenu(m_setupMenu, MF_POPUP | (checked ? MF_CHECKED : 0), reinterpret_cast<UINT_PTR>(legacy),
                   PaneText(kIdsLegacy).c_str());
    }
    if (m_calc)
        m_calc->AddEntries(m_channel, m_setupMenu);
}

// The Legacy submenu also raises this event when it opens; it matches neither handle and keeps the
// entries it was given.
void TKymarChannelParametersPane::EvInitMenuPopup(HMENU menu, UINT, bool)
{
    if (menu == m_rangeMenu)
        FillRangeMenu();
    else if (menu == m_setupMenu)
        FillSetupMenu();
}

// Returns true when the command lies in the range menu's span, even if no message could be
// allocated, so that EvCommand looks no further. With three entries the span is 1000 to 1002.
bool TKymarChannelParametersPane::RangeChoice(UINT command)
{
    if (command < kFirstRangeCommand || command >= kFirstRangeCommand + m_gainQuickSets.size())
        return false;
    const KelDravex::QuickSetCode& entry = m_gainQuickSets[command - kFirstRangeCommand];
    auto* made = new (std::nothrow)
        KelDravex::ChannelOptionMsg(KymarIds::MakeActiveDocMsgId(kRangeChoiceMsg), 0, static_cast<ULONG>(m_channel), entry);
    if (!made)
        return true;
    Kel::COMPtr<IMessage> message(made->AsMessage());
    Send(m_target, message.get());
    return true;
}

// Sends the opposite of the state read at this moment: 0 if the input is on, 1 if it is off or
// there is no host. Text mode comes first, so that the read-out shows the status instead of an old
// value.
void TKymarChannelParametersPane::SendInputOnOff()
{
    if (m_readout)
        m_readout->SetTextMode(true);
    const bool on = m_host && m_host->InputState(m_channel).IsOn();
    auto* made = new (std::nothrow) KelDravex::ChannelParamStateMsg(KymarIds::MakeActiveDocMsgId(kInputOnOffMsg), 0,
                                                                    static_cast<ULONG>(m_channel), on ? 0 : 1);
    if (!made)
        return;
    Kel::COMPtr<IMessage> message(made->AsMessage());
    Send(m_target, message.get());
}

void TKymarChannelParametersPane::SendChannelDataMessage(TQuonId id)
{
    // The middle value is 1 for all three commands that use this; only the id and the channel
    // differ.
    const ChannelDataRecord record{id, 1, static_cast<uint32_t>(m_channel)};
    SendDataMessage(m_target, &record, 0);
}

// The test of control matters because kSetupButtonId and kCmUnitsConversion are both 15206: a
// click on the button carries a window handle, the menu entry does not. Range commands are tried
// next, then calculation commands from 15210 to 15599, and one that DoCommand declines goes on to
// the switch.
LRESULT TKymarChannelParametersPane::EvCommand(UINT id, HWND control, UINT notifyCode)
{
    // A menu button's own click only drops its menu down.
    if (control && (id == kRangeButtonId || id == kSetupButtonId))
        return 0;
    if (RangeChoice(id))
        return 0;
    if (id >= kFirstCalcCommand && id < kCalcCommandLimit && m_calc && m_calc->DoCommand(id))
        return 0;
    switch (id) {
    case kCmInputOnOff:
        SendInputOnOff();
        return 0;
    case kCmInputAmplifier:
        SendChannelDataMessage(KymarIds::MakeActiveDocMsgId(kInputAmplifierMsg));
        // The range text is read again once the message has been sent, as the front end or the
        // source input may now differ.
        UpdateRangeText();
        return 0;
    case kCmComputedInput:
        SendChannelDataMessage(KymarIds::MakeActiveDocMsgId(kComputedInputMsg));
        UpdateRangeText();
        return 0;
    case kCmUnitsConversion:
        SendChannelDataMessage(kUnitsConversionMsg);
        return 0;
    // Pressing and releasing the mouse already shows and hides the tip, so the command itself has
    // nothing left to do.
    case kCmInfoButton:
        return 0;
    default:
        return TWindow::EvCommand(id, control, notifyCode);
    }
}

void TKymarChannelParametersPane::EvCommandEnable(TCommandEnabler& enabler)
{
    // The button stays enabled whatever the channel's state, since it only shows a description.
    if (enabler.GetId() == static_cast<UINT>(kCmInfoButton)) {
        enabler.Enable(true);
        enabler.SetText(PaneText(kIdsSettingsForNewData).c_str());
        return;
    }
    TWindow::EvCommandEnable(enabler);
}

} // namespace Kymar
