/*
 * Shows preference dialogs and passes on what the user chose. Controls are filled in SetupWindow,
 * after the base class has set up the windows, and the answers leave on OK in different ways. The
 * cursor dialog writes through the caller's pointer; the data pad dialog sends one options object
 * as a message; the display dialog queues a message per change and dispatches the queue at the
 * end, so its target hears nothing before OK. The nested dialog at the end passes on commands that
 * belong to other windows.
 */
#include "app/shell/PreferenceDlgs.h"

#include <cmath>
#include <locale>
#include <sstream>

#include "app/shell/ColourLibrary.h"
#include "app/shell/DialogResources.h"
#include "base/text/FormatStream.h"
#include "controls/buttons/PopupMenu.h"
#include "base/winops/AppShell.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/client/messages/NewMessageSet.h"

using Kymar::AutoAddDataPadOptions;

namespace {

Kel::COMPtr<ISettingsRegistrarKey> SettingKey(TQuonId id)
{
    Kel::COMPtr<ISettingsRegistrarKey> key;
    key.Attach(CreatePersistIdKey(id, 0));
    return key;
}

// The classic locale gives a decimal point and no digit grouping whatever the global locale is.
// The stream's default of six significant digits applies: 2.5 gives "2.5", 1234567 gives
// "1.23457e+06".
Kel::String ClassicNumber(double value)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << value;
    return Kel::String(text.str().c_str());
}

// The program's palette: the colour library's other colours.
std::vector<COLORREF> ProgramPalette()
{
    // The order counts: the grid colour setting is stored as an index into this list.
    ColourLibrary& library = TheColourLibrary();
    std::vector<COLORREF> colours;
    for (int16_t i = 0; i < library.OtherColourCount(); ++i)
        colours.push_back(library.OtherColour(uint16_t(i)));
    return colours;
}

// The grid colour menu: one swatch per palette colour, the chosen one shown in the face.
class DisplayColourMenu final : public ColourMenu, public DisplayColourChoice {
public:
    DisplayColourMenu(TWindow* parent, int resourceId)
        : TWindow(parent, nullptr, nullptr), ColourMenu(parent, resourceId, kIgnoreUnmatched)
    {
    }

    void SetColours(int firstId, const std::vector<COLORREF>& colours) override
    {
        // The items point into this copy, so it changes only together with them.
        ClearItems();
        m_colours = colours;
        AppendOwnerDrawItems(UINT(firstId), int(m_colours.size()), m_colours.data());
    }
    void SelectItem(int id) override { PopupMenu::SelectItem(UINT(id)); }
    // Only the low 16 bits are taken as the item's id: a selected id of 0x10065 gives 0x65, which
    // is 101. Without a selection the result is -1.
    int GetSelectedItem() const override { return HasSelection() ? int(GetSelectedId() & 0xFFFF) : -1; }

private:
    std::vector<COLORREF> m_colours;
};

} // namespace

// ---- CursorPreferencesDlg ------------------------------------------------------------------

CursorPreferencesDlg::CursorPreferencesDlg(TWindow* parent, int32_t* shape, const TResId& resId, TModule* module)
    : TWindow(parent, nullptr, module), TDialog(parent, resId, module), m_shape(shape)
{
    Shell::EnsureDialogResources();
    // A button's position in kShapeButtons is its shape number: the third button stands for shape
    // 2. Reordering the ids would change the meaning of the caller's number.
    for (int id : kShapeButtons)
        m_buttons.push_back(std::make_unique<TRadioButton>(this, id));
}

void CursorPreferencesDlg::SetupWindow()
{
    TDialog::SetupWindow();
    m_location.Apply();
    if (m_shape && *m_shape >= 0 && size_t(*m_shape) < m_buttons.size())
        m_buttons[size_t(*m_shape)]->Check();
}

void CursorPreferencesDlg::CmOk()
{
    if (!CanClose())
        return;
    // With no button checked the caller's number stays as it was. The buttons are read before
    // Destroy, as their windows go with the dialog.
    for (size_t shape = 0; shape < m_buttons.size(); ++shape)
        if (m_shape && m_buttons[shape]->IsChecked())
            *m_shape = int32_t(shape);
    Destroy(IDOK);
}

// ---- NewDocSettsDlg ------------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(NewDocSettsDlg, TDialog)
    EV_COMMAND(NewDocSettsDlg::kSave, CmSave),
    EV_COMMAND(NewDocSettsDlg::kRevert, CmRevert),
END_RESPONSE_TABLE;

NewDocSettsDlg::NewDocSettsDlg(TWindow* parent, const Kel::String& documentName, const TResId& resId,
                               TModule* module)
    : TWindow(parent, nullptr, module),
      TDialog(parent, resId, module),
      m_documentName(documentName),
      m_saveText(this, kSaveText)
{
    Shell::EnsureDialogResources();
}

void NewDocSettsDlg::SetupWindow()
{
    TDialog::SetupWindow();
    m_location.Apply();
    Kel::OFormatStringStream text(Shell::DialogText(Shell::kIdsSaveAsDefaults));
    text << m_documentName;
    m_saveText.SetText(text.str().c_str());
}

// ---- AutoAddDataPadDialogImp ---------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(AutoAddDataPadDialogImp, TDialog)
    EV_CHILD_NOTIFY(AutoAddDataPadDialogImp::kAutoAdd, BN_CLICKED, CmAutoAdd),
    EV_CHILD_NOTIFY(AutoAddDataPadDialogImp::kInterval, EN_CHANGE, EnIntervalChange),
END_RESPONSE_TABLE;

AutoAddDataPadDialogImp::AutoAddDataPadDialogImp(TWindow* parent, ISettingsRegistrar* source,
                                                 ISimpleMessageHandler* sink, const TResId& resId, TModule* module)
    : TWindow(parent, nullptr, module),
      TDialog(parent, resId, module),
      m_source(source),
      m_sink(sink),
      m_options(new AutoAddDataPadOptions),
      m_autoAdd(this, kAutoAdd),
      m_label(this, kLabel),
      m_units(this, kUnits),
      m_interval(this, kInterval, AutoAddDataPadOptions::kMinimumInterval, AutoAddDataPadOptions::kMaximumInterval),
      m_errors(this, kErrorIcon, 0)
{
    Shell::EnsureDialogResources();
}

void AutoAddDataPadDialogImp::SetupWindow()
{
    TDialog::SetupWindow();
    m_location.Apply();
    m_interval.SetRange(AutoAddDataPadOptions::kMinimumInterval, AutoAddDataPadOptions::kMaximumInterval);
    // The options made in the constructor supply the defaults. They are replaced only when the
    // source holds an object under this class's key and it really is an AutoAddDataPadOptions; a
    // null source, a failed read or another class leaves them in place.
    const Kel::COMPtr<ISettingsRegistrarKey> key = SettingKey(AutoAddDataPadOptions::StaticClassId());
    Kel::COMPtr<IPersistObject> stored;
    if (m_source && key && SUCCEEDED(m_source->GetData(key, stored.ClearForOutput())) && stored)
        if (auto* options = dynamic_cast<AutoAddDataPadOptions*>(static_cast<IPersistObject*>(stored)))
            m_options = options;
    m_autoAdd.SetCheck(m_options->enabled ? BST_CHECKED : BST_UNCHECKED);
    m_interval.SetValue(m_options->interval);
    EnableInterval();
}

// Label, field and units follow the check box together. Disabling the field does not clear it, so
// CmOk still reads and checks the interval.
void AutoAddDataPadDialogImp::EnableInterval()
{
    const bool on = m_autoAdd.IsChecked();
    m_label.EnableWindow(on);
    m_interval.EnableWindow(on);
    m_units.EnableWindow(on);
}

// Both limits are inside the range. A NaN fails both comparisons and so counts as out of range.
bool AutoAddDataPadDialogImp::IntervalInRange() const
{
    const double value = m_interval.GetValue();
    return value >= AutoAddDataPadOptions::kMinimumInterval && value <= AutoAddDataPadOptions::kMaximumInterval;
}

// The old error is cleared first, so a value that is back in range leaves no mark. This only
// informs the user; CmOk makes the same test and refuses.
void AutoAddDataPadDialogImp::EnIntervalChange()
{
    m_errors.SetError(false, Kel::String(), Kel::String());
    if (IntervalInRange())
        return;
    Kel::OFormatStringStream detail(Shell::DialogText(Shell::kIdsValueMustLieBetween));
    detail << ClassicNumber(AutoAddDataPadOptions::kMinimumInterval)
           << ClassicNumber(AutoAddDataPadOptions::kMaximumInterval);
    m_errors.SetError(true, Shell::DialogText(Shell::kIdsValueOutOfRange), detail.str());
}

void AutoAddDataPadDialogImp::CmOk()
{
    // Tested even when the check box is off, because the interval is sent either way. The dialog
    // stays open after the box.
    if (!IntervalInRange()) {
        Kel::ShowAppMessageBox(GetHandle(), Shell::DialogText(Shell::kIdsInvalidSettings),
                               Shell::DialogText(Shell::kIdsProductName), MB_OK | MB_ICONHAND);
        return;
    }
    if (!CanClose())
        return;
    // A fresh object carries the answer, so m_options keeps what was loaded. The controls are read
    // before Destroy and the message goes out after it; with no sink the choice is dropped.
    const Kel::COMPtr<AutoAddDataPadOptions> chosen(new AutoAddDataPadOptions);
    chosen->enabled = m_autoAdd.IsChecked();
    chosen->interval = m_interval.GetValue();
    Destroy(IDOK);
    if (m_sink)
        m_sink->DispatchKelMessage(chosen->AsMessage());
}

int RunAutoAddDataPadDialog(TWindow* parent, ISettingsRegistrar* source, ISimpleMessageHandler* sink,
                            TModule* module)
{
    AutoAddDataPadDialogImp dialog(parent, source, sink, TResId(Shell::kAutoAddDataPadTemplate), module);
    return dialog.Execute();
}

// ---- DisplaySettingsDlg --------------------------------------------------------------------

namespace {

struct BoolControl {
    TQuonId key;
    int id;
};
constexpr BoolControl kBoolControls[] = {
    {DisplaySettingsDlg::kLinesBetweenBlocks, 101}, {DisplaySettingsDlg::kShowComments, 102},
    {DisplaySettingsDlg::kShowCommentLines, 103},   {DisplaySettingsDlg::kShowLabels, 125},
    {DisplaySettingsDlg::kShowDate, 110},
};
// Radio pairs: the setting's value for the first button, the other gets the other value.
struct RadioPair {
    // For kShowGrid, button 105 stands for 1 and 106 for 0. On reading, any value but firstValue
    // selects the second button.
    TQuonId key;
    int first;
    int second;
    uint32_t firstValue;
    uint32_t secondValue;
};
constexpr RadioPair kRadioPairs[] = {
    {DisplaySettingsDlg::kSweepMode, 122, 124, 0, 1},
    {DisplaySettingsDlg::kShowGrid, 105, 106, 1, 0},
    {DisplaySettingsDlg::kGridStyle, 112, 113, 0, 1},
};
// The time controls, ids 115 to 118 and 123, are not in the tables above because they share one
// setting, kTimeFormat, which TimeFormat packs and SetupWindow unpacks.
constexpr int kFromBlockStart = 115;
constexpr int kFromFileStart = 116;
constexpr int kTimeOfDayButton = 117;
constexpr int kAlwaysSeconds = 118;
constexpr int kShowUtc = 123;
constexpr int kCheckBoxIds[] = {101, 102, 103, 125, 110, kAlwaysSeconds, kShowUtc};
constexpr int kRadioIds[] = {122, 124, 105, 106, 112, 113, kFromBlockStart, kFromFileStart, kTimeOfDayButton};
constexpr int kGroupIds[] = {114, 120, 119, 121};

} // namespace

DisplaySettingsDlg::DisplaySettingsDlg(TWindow* parent, ISettingsRegistrar* source, ISimpleMessageHandler* target,
                                       const TResId& resId, TModule* module, std::vector<COLORREF> palette)
    : TWindow(parent, nullptr, module),
      TDialog(parent, resId, module),
      m_source(source),
      m_target(target),
      m_palette(std::move(palette))
{
    Shell::EnsureDialogResources();
    m_messages.Attach(NewMessageSet());
    for (int id : kCheckBoxIds)
        m_buttons.push_back(std::make_unique<TCheckBox>(this, id));
    for (int id : kRadioIds)
        m_buttons.push_back(std::make_unique<TRadioButton>(this, id));
    for (int id : kGroupIds)
        m_groups.push_back(std::make_unique<TGroupBox>(this, id));
    m_colourChoice = std::make_unique<DisplayColourMenu>(this, kColourMenu);
    if (m_palette.empty())
        m_palette = ProgramPalette();
}

bool DisplaySettingsDlg::Checked(int id) const
{
    return ::SendMessage(::GetDlgItem(GetHandle(), id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// BM_SETCHECK raises no BN_CLICKED, so filling the dialog queues no message. It does not clear the
// other buttons of a radio group either, so SetupWindow sets each one on or off.
void DisplaySettingsDlg::Check(int id, bool on)
{
    ::SendMessage(::GetDlgItem(GetHandle(), id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Returns false and leaves value alone when there is no source or key, or when both reads fail. A
// negative signed value wraps: -1 arrives as 4294967295.
bool DisplaySettingsDlg::ReadUint32(TQuonId key, uint32_t& value) const
{
    const Kel::COMPtr<ISettingsRegistrarKey> settingKey = SettingKey(key);
    if (!m_source || !settingKey)
        return false;
    // Booleans and indexes are kept unsigned, the grid style signed.
    ULONG read = 0;
    if (SUCCEEDED(m_source->GetUint32(settingKey, &read))) {
        value = read;
        return true;
    }
    LONG signedRead = 0;
    if (FAILED(m_source->GetInt32(settingKey, &signedRead)))
        return false;
    value = uint32_t(signedRead);
    return true;
}

void DisplaySettingsDlg::SetupWindow()
{
    TDialog::SetupWindow();
    m_location.Apply();
    uint32_t value = 0;
    for (const BoolControl& control : kBoolControls)
        Check(control.id, ReadUint32(control.key, value) && value != 0);
    // Without a stored value neither button is checked. Otherwise exactly one is: for kSweepMode,
    // 0 checks 122 and anything else 124.
    for (const RadioPair& pair : kRadioPairs) {
        const bool read = ReadUint32(pair.key, value);
        Check(pair.first, read && value == pair.firstValue);
        Check(pair.second, read && value != pair.firstValue);
    }
    if (ReadUint32(kTimeFormat, value)) {
        // The low byte is the kind of time, matched against the three radio buttons; the UTC and
        // seconds flags are tested on the whole value.
        const uint32_t kind = value & 0xFF;
        Check(kFromFileStart, kind == kTimeFromFileStart);
        Check(kFromBlockStart, kind == kTimeFromBlockStart);
        Check(kTimeOfDayButton, kind == kTimeOfDay);
        Check(kShowUtc, (value & kTimeShowUtc) != 0);
        Check(kAlwaysSeconds, (value & kTimeAlwaysSeconds) != 0);
    }
    // The items must exist before one can be selected. An item's id is its index plus
    // kFirstColourItem, so a stored 3 selects kFirstColourItem + 3; EvCommand subtracts it again.
    m_colourChoice->SetColours(kFirstColourItem, m_palette);
    if (ReadUint32(kGridColour, value))
        m_colourChoice->SelectItem(int(value) + kFirstColourItem);
    ApplyDependencies();
}

// Box 103 depends on 102, box 125 on both, and UTC on the time-of-day button. A disabled box keeps
// its check, so the choice is back when it is enabled again.
void DisplaySettingsDlg::ApplyDependencies()
{
    const bool comments = Checked(102);
    ::EnableWindow(::GetDlgItem(GetHandle(), 103), comments);
    ::EnableWindow(::GetDlgItem(GetHandle(), 125), comments && Checked(103));
    ::EnableWindow(::GetDlgItem(GetHandle(), kShowUtc), Checked(kTimeOfDayButton));
}

// The inverse of the unpacking in SetupWindow. With none of the three buttons checked the kind is
// time of day. The UTC flag follows its box even while that is disabled, so file start with UTC
// checked gives kTimeFromFileStart | kTimeShowUtc.
uint32_t DisplaySettingsDlg::TimeFormat() const
{
    uint32_t format = Checked(kFromBlockStart) ? kTimeFromBlockStart
                      : Checked(kFromFileStart) ? kTimeFromFileStart
                                                : kTimeOfDay;
    if (Checked(kAlwaysSeconds))
        format |= kTimeAlwaysSeconds;
    if (Checked(kShowUtc))
        format |= kTimeShowUtc;
    return format;
}

// Despite the name this only queues the change in m_messages; CmOk dispatches it.
void DisplaySettingsDlg::Send(TQuonId key, uint32_t value)
{
    IStandardMsgFactory* factory = GetStandardMsgFactory();
    if (!factory || !m_messages)
        return;
    Kel::COMPtr<IMessage> message;
    if (SUCCEEDED(factory->CreateUint32Message(key, kSettingsFlags, 0, 0, nullptr, value, message.ClearForOutput())) &&
        message)
        m_messages->AddMessage(message);
}

LRESULT DisplaySettingsDlg::EvCommand(UINT id, HWND control, UINT notifyCode)
{
    const int item = int(id);
    // Colour items come first, since a menu command has no control handle and the next test would
    // pass it on. The lower bound is checked before the cast to size_t; with 12 colours the
    // offsets 0 to 11 are taken.
    if (item >= kFirstColourItem && size_t(item - kFirstColourItem) < m_palette.size()) {
        m_colourChoice->SelectItem(item);
        Send(kGridColour, uint32_t(item - kFirstColourItem));
        return 0;
    }
    if (notifyCode != BN_CLICKED || !control)
        return TDialog::EvCommand(id, control, notifyCode);
    for (const BoolControl& box : kBoolControls)
        if (box.id == item) {
            Send(box.key, Checked(item) ? 1 : 0);
            ApplyDependencies();
            return 0;
        }
    for (const RadioPair& pair : kRadioPairs)
        if (pair.first == item || pair.second == item) {
            // Only the first button is asked, whichever was clicked: with 106 checked, 105 is not,
            // so kShowGrid is sent as 0.
            Send(pair.key, Checked(pair.first) ? pair.firstValue : pair.secondValue);
            return 0;
        }
    switch (item) {
    case kFromBlockStart:
    case kFromFileStart:
    case kTimeOfDayButton:
    case kShowUtc:
    case kAlwaysSeconds:
        // One setting holds all five controls, so a click on one sends the whole value anew.
        Send(kTimeFormat, TimeFormat());
        ApplyDependencies();
        return 0;
    default:
        return TDialog::EvCommand(id, control, notifyCode);
    }
}

void DisplaySettingsDlg::CmOk()
{
    if (!CanClose())
        return;
    // Local references keep the queue and the target usable whatever Destroy does to the dialog's
    // members, as the dispatch comes after it.
    const Kel::COMPtr<IMessageSet> messages = m_messages;
    const Kel::COMPtr<ISimpleMessageHandler> target = m_target;
    Destroy(IDOK);
    if (messages && target)
        messages->DispatchAll(target);
}

int RunDisplaySettingsDlg(TWindow* parent, ISettingsRegistrar* source, ISimpleMessageHandler* target,
                          TModule* module)
{
    DisplaySettingsDlg dialog(parent, source, target, TResId(Shell::kDisplaySettingsTemplate), module);
    return dialog.Execute();
}

// ---- NestedDialogControl -------------------------------------------------------------------

NestedDialogControl::NestedDialogControl(TWindow* parent, int resourceId, TModule* module)
    : TWindow(parent, nullptr, module), TControl(parent, resourceId, module)
{
}

void NestedDialogControl::SetupWindow()
{
    TControl::SetupWindow();
    if (HWND parent = GetParentH())
        m_placement = MapWindowRect(GetHandle(), parent);
}

LRESULT NestedDialogControl::TemplateDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COMMAND) {
        // The whole parameter is the control's handle.
        const auto control = reinterpret_cast<HWND>(lParam);
        // A command from a control outside this dialog is sent to that control's own parent and
        // not handled here. It cannot come back, since a control whose parent is this dialog
        // counts as its child. Commands without a control, from a menu or an accelerator, take the
        // normal way.
        if (control && !IsChild(GetHandle(), control)) {
            if (HWND parent = ::GetParent(control))
                ::SendMessage(parent, msg, wParam, lParam);
            return 0;
        }
    }
    return TDialog::WindowProc(msg, wParam, lParam);
}
