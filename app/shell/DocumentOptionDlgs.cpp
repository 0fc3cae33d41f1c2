/*
 * Runs three option dialogs that edit a record or the settings of their caller. Each takes the
 * same path: SetupWindow fills the controls once the window exists, and CmOk reads them back after
 * CanClose agrees, then ends the dialog with IDOK. The text and new-file dialogs write straight
 * into a struct held by reference, which must outlive them. The controls dialog goes through the
 * two Boolean helpers to a settings registrar instead.
 */
#include "app/shell/DocumentOptionDlgs.h"

#include <algorithm>
#include <string>

#include "app/shell/DialogResources.h"
#include "base/text/FormatStream.h"
#include "framework/appinterfaces/Application.h"
#include "framework/client/QuonAccess.h"
#include "platform/comrt/ClassObjects.h"

namespace {

constexpr char16_t kTextOptionsHelpTopic[] = u"def-copykymdatadlg1.htm";
constexpr int kChannelButtonChars = 2;

UINT CheckState(bool on) { return on ? BST_CHECKED : BST_UNCHECKED; }

std::u16string Decimal(int32_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// The leading decimal integer of a text, 0 when it has none.
int32_t ReductionOf(const std::u16string& text)
{
    size_t at = 0;
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t'))
        ++at;
    // A sign counts only directly before the digits: "- 5" stops at the blank and gives 0.
    bool negative = false;
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+'))
        negative = text[at++] == u'-';
    int64_t value = 0;
    // Saturates at INT32_MAX after each digit, so a long run of digits cannot overflow the 64-bit
    // value. Reading stops at the first other character: "25ms" gives 25.
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at)
        value = std::min<int64_t>(value * 10 + (text[at] - u'0'), INT32_MAX);
    return int32_t(negative ? -value : value);
}

Kel::String Formatted(UINT id, const Kel::String& argument)
{
    Kel::OFormatStringStream text(Shell::DialogText(id));
    text << argument;
    return text.str();
}

Kel::COMPtr<ISettingsRegistrarKey> PersistIdKey(TQuonId id)
{
    Kel::COMPtr<ISettingsRegistrarKey> key;
    key.Attach(CreatePersistIdKey(id, 0));
    return key;
}

} // namespace

// A missing registrar, a missing key and a failed read all give the same false as a stored 0. Any
// stored value other than 0 reads as true.
bool GetSettingsBoolean(ISettingsRegistrar* settings, TQuonId id)
{
    const Kel::COMPtr<ISettingsRegistrarKey> key = PersistIdKey(id);
    ULONG value = 0;
    if (!settings || !key || FAILED(settings->GetUint32(key, &value)))
        return false;
    return value != 0;
}

// Does nothing without a registrar or a key, so a dialog run without settings can still be closed
// with OK.
void SetSettingsBoolean(ISettingsRegistrar* settings, TQuonId id, bool value)
{
    const Kel::COMPtr<ISettingsRegistrarKey> key = PersistIdKey(id);
    if (settings && key)
        settings->SetUint32(key, value ? 1 : 0);
}

// ---- TextOptionsDialog -------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(TextOptionsDialog, TDialog)
    EV_COMMAND(TextOptionsDialog::kHelp, CmHelp),
    EV_CHILD_NOTIFY(TextOptionsDialog::kTime, BN_CLICKED, CmTime),
    EV_CHILD_NOTIFY(TextOptionsDialog::kReduction, EN_KILLFOCUS, ClampReduction),
END_RESPONSE_TABLE;

// Both public constructors end here. Without a link from the caller, m_link points at m_ownLink,
// so CmOk can store through it in either case. The channel count is held to 0..32 because each
// channel is one bit of a 32-bit mask, and a shift by 32 or more is undefined.
TextOptionsDialog::TextOptionsDialog(TWindow* parent, const Kel::String& caption, TextOptions& options,
                                     bool* linkToSelection, uint32_t availableChannels, int channelCount,
                                     HWND window, TModule* module)
    : TWindow(parent, nullptr, module),
      TDialog(parent, TResId(Shell::kTextOptionsTemplate), module),
      m_options(options),
      m_link(linkToSelection ? linkToSelection : &m_ownLink),
      m_hasLink(linkToSelection != nullptr),
      m_available(availableChannels),
      m_channelCount(std::clamp(channelCount, 0, 32)),
      m_window(window),
      m_time(this, kTime),
      m_alwaysSeconds(this, kAlwaysSeconds),
      m_channelSettings(this, kChannelSettings),
      m_comments(this, kComments),
      m_includeGroup(this, 101),
      m_rangeGroup(this, 109),
      m_clip(this, kClip),
      m_nan(this, kNaN),
      m_reduction(this, kReduction),
      m_spin(this, kReductionSpin, &m_reduction),
      m_linkBox(this, kLinkToSelection),
      m_ignoreRegional(this, kIgnoreRegional)
{
    Shell::EnsureDialogResources();
    SetCaption(caption.c_str());
    if (m_window)
        Attr.ExStyle |= WS_EX_TOPMOST;
    m_buttons = std::make_unique<Kel::BorderlessGadgetWindow>(this);
    // Button i stands for bit i and is labelled i + 1: with three channels and a selection of
    // 0b101, buttons 1 and 3 start down. A selected channel starts down even when it is not
    // available.
    for (int channel = 0; channel < m_channelCount; ++channel) {
        const uint32_t bit = 1u << channel;
        auto* button = new Kel::TextButtonGadget(kFirstChannelButton + channel, Kel::TextButtonGadget::AlignCentre,
                                                 kChannelButtonChars, Decimal(channel + 1).c_str(),
                                                 TButtonGadget::NonExclusive, (m_available & bit) != 0,
                                                 (m_options.channelSelection & bit) ? TButtonGadget::Down
                                                                                    : TButtonGadget::Up);
        m_buttons->Insert(*button);
        // CmOk matches index to bit, so these pointers must stay in channel order.
        m_channelButtons.push_back(button);
    }
}

TextOptionsDialog::TextOptionsDialog(TWindow* parent, const Kel::String& caption, TextOptions& options,
                                     bool& linkToSelection, uint32_t availableChannels, int channelCount, HWND window,
                                     TModule* module)
    : TextOptionsDialog(parent, caption, options, &linkToSelection, availableChannels, channelCount, window, module)
{
}

TextOptionsDialog::TextOptionsDialog(TWindow* parent, const Kel::String& caption, TextOptions& options,
                                     uint32_t availableChannels, int channelCount, HWND window, TModule* module)
    : TextOptionsDialog(parent, caption, options, nullptr, availableChannels, channelCount, window, module)
{
}

void TextOptionsDialog::SetupWindow()
{
    // The base call comes first because the controls need their window handles before they can be
    // set.
    TDialog::SetupWindow();
    m_location.Apply();
    m_time.SetCheck(CheckState(m_options.includeTime));
    m_alwaysSeconds.SetCheck(CheckState(m_options.alwaysSeconds));
    m_comments.SetCheck(CheckState(m_options.includeComments));
    m_channelSettings.SetCheck(CheckState(m_options.includeChannelSettings));
    m_alwaysSeconds.EnableWindow(m_time.IsChecked());
    (m_options.clipOutOfRange ? m_clip : m_nan).Check();
    m_ignoreRegional.SetCheck(CheckState(m_options.ignoreRegionalOptions));
    m_reduction.SetText(Decimal(m_options.reduction).c_str());
    m_spin.SetRange(TextOptions::kMinimumReduction, TextOptions::kMaximumReduction);
    m_linkBox.SetCheck(CheckState(m_hasLink && *m_link));
    m_linkBox.EnableWindow(m_hasLink);

    if (HWND frame = ::GetDlgItem(GetHandle(), kChannelFrame)) {
        // A child window is placed relative to its parent's client area, so the frame's rectangle
        // is mapped into the dialog's coordinates first. Without shrink wrap the button row keeps
        // the frame's size.
        const TRect place = MapWindowRect(frame, GetHandle());
        m_buttons->SetShrinkWrap(false, false);
        m_buttons->SetWindowPos(nullptr, place.left, place.top, place.Width(), place.Height(),
                                SWP_NOZORDER | SWP_NOREDRAW);
        m_buttons->LayoutSession();
    }
}

void TextOptionsDialog::CleanupWindow()
{
    // Comes before the base clean-up, while the dialog still exists to hand the foreground on.
    if (m_window)
        SetForegroundWindow(m_window);
    TDialog::CleanupWindow();
}

// Only the enabling changes: the seconds box keeps its check mark while disabled, and CmOk stores
// it either way.
void TextOptionsDialog::CmTime() { m_alwaysSeconds.EnableWindow(m_time.IsChecked()); }

// Runs when the edit loses focus and again from CmOk. Text without a number reads as 0 and becomes
// 1, "-5" also becomes 1, and "2500" becomes 1000; the edit then shows the value that was kept.
void TextOptionsDialog::ClampReduction()
{
    const std::u16string text = m_reduction.GetText().substr(0, kReductionReadLimit);
    m_options.reduction = std::clamp(ReductionOf(text), TextOptions::kMinimumReduction, TextOptions::kMaximumReduction);
    m_reduction.SetText(Decimal(m_options.reduction).c_str());
}

void TextOptionsDialog::CmOk()
{
    // The record is only taken when the dialog closes.
    if (!CanClose())
        return;
    // Pressing Enter for OK leaves the focus in the edit, so the last typed text may not have been
    // read yet.
    ClampReduction();
    m_options.includeTime = m_time.IsChecked();
    m_options.alwaysSeconds = m_alwaysSeconds.IsChecked();
    m_options.includeComments = m_comments.IsChecked();
    m_options.includeChannelSettings = m_channelSettings.IsChecked();
    m_options.clipOutOfRange = m_clip.IsChecked();
    m_options.ignoreRegionalOptions = m_ignoreRegional.IsChecked();
    *m_link = m_linkBox.IsChecked();
    // Only bits that have a button are rewritten. With three channels and an old selection of
    // 0b11000, bits 3 and 4 survive whatever the buttons say.
    for (size_t channel = 0; channel < m_channelButtons.size(); ++channel) {
        const uint32_t bit = 1u << channel;
        if (m_channelButtons[channel]->GetButtonState() == TButtonGadget::Down)
            m_options.channelSelection |= bit;
        else
            m_options.channelSelection &= ~bit;
    }
    Destroy(IDOK);
}

// Asks the local server's class object directly for the application interface, so no instance is
// created. If it cannot be had, the command ends quietly.
void TextOptionsDialog::CmHelp()
{
    Kel::COMPtr<IQuonApplication> application;
    if (FAILED(CoGetClassObject(Quon::CLSID_QuonApplication, CLSCTX_LOCAL_SERVER, nullptr, IQuonApplication::iid,
                                application.ClearForOutputVoid())) ||
        !application)
        return;
    application->ShowHelp(Kel::String(kTextOptionsHelpTopic).Interface());
}

// ---- NewDocumentDlg ------------------------------------------------------------------------

NewDocumentDlg::NewDocumentDlg(TWindow* parent, const Kel::String& currentFileName, NewDocumentChoice& choice,
                               TModule* module)
    : TWindow(parent, nullptr, module),
      TDialog(parent, TResId(Shell::kNewDocumentTemplate), module),
      m_fileName(currentFileName),
      m_choice(choice),
      m_defaults(this, kDefaults),
      m_currentFile(this, kCurrentFile),
      m_closeCurrent(this, kCloseCurrent)
{
    Shell::EnsureDialogResources();
}

// A choice that is neither of the two known values leaves both radio buttons clear, and CmOk then
// keeps that value unless the user picks one.
void NewDocumentDlg::SetupWindow()
{
    TDialog::SetupWindow();
    m_location.Apply();
    m_closeCurrent.SetCaption(Formatted(Shell::kIdsCloseAfterNew, m_fileName).c_str());
    m_currentFile.SetCaption(Formatted(Shell::kIdsSettingsOfFile, m_fileName).c_str());
    if (m_choice.choice == NewDocumentChoice::kDefaultSettings)
        m_defaults.Check();
    else if (m_choice.choice == NewDocumentChoice::kCurrentFileSettings)
        m_currentFile.Check();
    m_closeCurrent.SetCheck(CheckState(m_choice.closeCurrentFile));
}

void NewDocumentDlg::CmOk()
{
    if (!CanClose())
        return;
    if (m_defaults.IsChecked())
        m_choice.choice = NewDocumentChoice::kDefaultSettings;
    else if (m_currentFile.IsChecked())
        m_choice.choice = NewDocumentChoice::kCurrentFileSettings;
    m_choice.closeCurrentFile = m_closeCurrent.IsChecked();
    Destroy(IDOK);
}

// ---- ControlsDlg ---------------------------------------------------------------------------

ControlsDlg::ControlsDlg(TWindow* parent, ISettingsRegistrar* settings, TModule* module)
    : TWindow(parent, nullptr, module),
      TDialog(parent, TResId(Shell::kControlsTemplate), module),
      m_settings(settings),
      m_printWholeFile(this, kPrintWholeFile),
      m_enableControls(this, kEnableControls)
{
    Shell::EnsureDialogResources();
}

void ControlsDlg::SetupWindow()
{
    TDialog::SetupWindow();
    m_location.Apply();
    m_printWholeFile.SetCheck(CheckState(GetSettingsBoolean(m_settings, kPrintWholeFileId)));
    // This switch is stored as "off", so the read here and the write in CmOk both negate it. A
    // document with nothing stored opens with whole-file printing unchecked and the controls
    // enabled.
    m_enableControls.SetCheck(CheckState(!GetSettingsBoolean(m_settings, kControlsOffId)));
}

// The registrar is written only here, so leaving the dialog in another way keeps the stored
// switches.
void ControlsDlg::CmOk()
{
    if (!CanClose())
        return;
    SetSettingsBoolean(m_settings, kPrintWholeFileId, m_printWholeFile.IsChecked());
    SetSettingsBoolean(m_settings, kControlsOffId, !m_enableControls.IsChecked());
    Destroy(IDOK);
}
