/*
 * Lets the user describe a repeated selection by time, comment or event marker, in one dialog that
 * swaps in a page of controls for the chosen kind. RunRepeatSelectEveryDialog builds the dialog,
 * which edits a working copy of the record; the pages write into that copy, and CmOk copies it to
 * the caller once the page shown is valid. A page is created as a dialog of its own, then its
 * controls are moved into the main dialog. Their messages therefore arrive at the main WindowProc,
 * which hands those the page owns back to it. A page has to deliver its values through CanClose
 * before it is replaced.
 */
#include "app/macros/dialogs/RepeatSelectEveryDlg.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "base/containers/SmartPtr.h"
#include "framework/appinterfaces/Application.h"
#include "platform/comrt/ClassObjects.h"
#include "platform/resource/Resource.h"
#include "platform/ui/MessageBox.h"

namespace Kymar {
namespace {

constexpr UINT kIdsByTime = 19165;
constexpr UINT kIdsByComment = 19166;
constexpr UINT kIdsByMarker = 19167;
constexpr UINT kIdsAllChannels = 19168;
constexpr UINT kIdsNotSpecified = 19169;
constexpr UINT kIdsAdd = 19170;
constexpr UINT kIdsStepTooShort = 19171;
constexpr UINT kIdsStepDetail = 19172;
constexpr UINT kIdsProgram = 19173;
constexpr UINT kIdsInvalid = 19174;
constexpr UINT kIdsAfter = 19318;
constexpr UINT kIdsAround = 19319;
constexpr UINT kIdsBefore = 19320;
// Seven days: 7 * 24 * 3600 = 604800. It is the upper bound of the length entries on the three
// pages.
constexpr double kWeekSeconds = 604800.0;

// Each id loaded through RepeatText needs an entry here. The table has static storage, so the span
// handed to the registration stays valid for the whole run.
constexpr resource::StringResource kRepeatTexts[] = {
    {kIdsByTime, u"Time"},
    {kIdsByComment, u"Comment"},
    {kIdsByMarker, u"Event marker"},
    {kIdsAllChannels, u"All"},
    {kIdsNotSpecified, u"(not specified)"},
    {kIdsAdd, u"Add"},
    {kIdsStepTooShort, u"Step time too short"},
    {kIdsStepDetail, u"The step time must not be shorter than the selection time."},
    {kIdsProgram, u"Kymar"},
    {kIdsInvalid, u"Some settings are invalid. They are marked with a red exclamation mark and must be corrected."},
    {kIdsAfter, u"After"},
    {kIdsAround, u"Before and after"},
    {kIdsBefore, u"Before"},
};

Kel::String RepeatText(UINT id)
{
    // A function-local static is set up once, on the first call, so the table is registered before
    // the LoadText below asks for an entry. Code that loads these ids should therefore come
    // through this function.
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kRepeatTexts));
    return Kel::String(std::u16string_view(resource::LoadText(resource::ProgramModule(), id)));
}

DialogItemTemplate PageLabel(int id, const char16_t* text, int x, int y, int w)
{
    return DialogItem(kStaticClass, id, text, x, y, w, 9, SS_LEFT);
}
DialogItemTemplate PageEdit(int id, int x, int y, int w) { return DialogItem(kEditClass, id, u"", x, y, w, 12, WS_TABSTOP | WS_BORDER); }
// The style leaves out CBS_SORT, so entries stay in the order they are added. FillChannels and
// ChannelOf depend on that, because they turn list positions into channel numbers.
DialogItemTemplate PageCombo(int id, int x, int y, int w)
{
    return DialogItem(u"COMBOBOX", id, u"", x, y, w, 13, WS_TABSTOP | CBS_DROPDOWNLIST);
}
DialogItemTemplate PageCheck(int id, const char16_t* text, int x, int y, int w)
{
    return DialogItem(kButtonClass, id, text, x, y, w, 10, WS_TABSTOP | BS_AUTOCHECKBOX);
}
DialogItemTemplate PageRadio(int id, const char16_t* text, int x, int y, int w)
{
    return DialogItem(kButtonClass, id, text, x, y, w, 10, WS_TABSTOP | BS_AUTORADIOBUTTON);
}
DialogItemTemplate PageIcon(int id, int x, int y) { return DialogItem(kStaticClass, id, u"", x, y, 10, 12, 0); }

// The size equals the 230 by 70 page area in ParentTemplate, so a page's controls fit the room
// kept for them. No caption or border is asked for, which lets Place measure control offsets from
// the corner of the page window.
DialogTemplate Page(std::vector<DialogItemTemplate> items)
{
    DialogTemplate page;
    page.style = WS_POPUP;
    page.cx = 230;
    page.cy = 70;
    page.items = std::move(items);
    return page;
}

void RegisterTemplates()
{
    // The static runs the lambda on the first call only, so building a new page at each change of
    // kind does not add the templates again.
    static const bool registered = [] {
        using T = TimePage;
        TModule::AddSharedDialog(u"REPEATSELECTEVERYDLG_TIME_PAGE",
                                 Page({
                                     PageLabel(-1, u"Selection &length:", 0, 2, 70),
                                     PageEdit(T::kLength, 72, 0, 60), PageIcon(T::kLengthError, 134, 0),
                                     PageCombo(T::kLengthUnits, 146, 0, 70),
                                     PageCheck(T::kStep, u"&Step every:", 0, 18, 70), PageIcon(T::kStepError, 60, 17),
                                     PageEdit(T::kStepLength, 72, 16, 60), PageIcon(T::kStepLengthError, 134, 16),
                                     PageCombo(T::kStepUnits, 146, 16, 70),
                                     PageCheck(T::kPartial, u"Include a last &part shorter than the selection", 0, 36,
                                           200),
                                 }));
        using C = CommentPage;
        TModule::AddSharedDialog(u"REPEATSELECTEVERYDLG_COMMENT_PAGE",
                                 Page({
                                     PageLabel(-1, u"C&hannel:", 0, 2, 40), PageCombo(C::kChannel, 42, 0, 90),
                                     PageLabel(-1, u"&Text:", 136, 2, 24), PageEdit(C::kText, 160, 0, 68),
                                     PageRadio(C::kPointMode, u"At the comment", 0, 18, 80),
                                     PageRadio(C::kRegionMode, u"", 0, 31, 10),
                                     DialogItem(kStaticClass, C::kRegionLabel, u"A region of", 12, 32, 44, 9,
                                                SS_LEFT | SS_NOTIFY),
                                     PageEdit(C::kRegion, 58, 30, 50), PageIcon(C::kRegionError, 110, 30),
                                     PageCombo(C::kRegionUnits, 122, 30, 50), PageCombo(C::kDirection, 176, 30, 52),
                                     PageRadio(C::kNextMode, u"Up to the next comment with", 0, 46, 118),
                                     PageEdit(C::kEndText, 120, 44, 108),
                                 }));
        using M = MarkerPage;
        TModule::AddSharedDialog(u"REPEATSELECTEVERYDLG_MARKER_PAGE",
                                 Page({
                                     PageLabel(-1, u"C&hannel:", 0, 2, 40), PageCombo(M::kChannel, 42, 0, 90),
                                     PageRadio(M::kPointMode, u"At the event marker", 0, 18, 90),
                                     PageRadio(M::kRegionMode, u"", 0, 31, 10),
                                     DialogItem(kStaticClass, M::kRegionLabel, u"A region of", 12, 32, 44, 9,
                                                SS_LEFT | SS_NOTIFY),
                                     PageEdit(M::kRegion, 58, 30, 50), PageIcon(M::kRegionError, 110, 30),
                                     PageCombo(M::kRegionUnits, 122, 30, 50), PageCombo(M::kDirection, 176, 30, 52),
                                     PageRadio(M::kNextMode, u"Up to the next event marker", 0, 46, 120),
                                 }));
        return true;
    }();
    (void)registered;
}

// Built once and returned by reference, because the dialog's constructor passes its address on to
// TDialog. The empty kPageArea item only marks where a page's controls go. WS_GROUP on the
// whole-file button starts a new radio group, so the scope buttons and the page's mode buttons do
// not clear one another.
const DialogTemplate& ParentTemplate()
{
    static const DialogTemplate made = [] {
        using D = RepeatSelectEveryDlgImp;
        DialogTemplate dialog;
        dialog.caption = u"Repeat Select Every";
        dialog.cx = 300;
        dialog.cy = 150;
        dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
        dialog.items = {
            PageLabel(D::kKindLabel, u"Select &by:", 7, 9, 40),
            PageCombo(D::kKind, 50, 7, 100),
            DialogItem(kStaticClass, D::kPageArea, u"", 7, 26, 230, 70, 0),
            PageLabel(D::kScopeLabel, u"Search in:", 7, 100, 50),
            DialogItem(kButtonClass, D::kWholeFile, u"The &whole file", 60, 100, 120, 10,
                       WS_TABSTOP | BS_AUTORADIOBUTTON | WS_GROUP),
            DialogItem(kButtonClass, D::kBlock, u"The bl&ock holding the selection", 60, 112, 140, 10,
                       WS_TABSTOP | BS_AUTORADIOBUTTON),
            DialogItem(kButtonClass, D::kWithinSelection, u"Within the &selection", 60, 124, 120, 10,
                       WS_TABSTOP | BS_AUTORADIOBUTTON),
            DialogItem(kButtonClass, IDOK, u"OK", 243, 7, 50, 14, WS_TABSTOP | BS_DEFPUSHBUTTON),
            DialogItem(kButtonClass, IDCANCEL, u"Cancel", 243, 25, 50, 14, WS_TABSTOP | BS_PUSHBUTTON),
            DialogItem(kButtonClass, D::kHelp, u"Help", 243, 43, 50, 14, WS_TABSTOP | BS_PUSHBUTTON),
        };
        return dialog;
    }();
    return made;
}

// Keeps the face and size of the given font but forces weight 400, so the result is of normal
// weight even if the given font is bold.
TFont ItalicOf(const TFont& font)
{
    LOGFONTW italic = font.GetObject();
    italic.lfItalic = 1;
    italic.lfWeight = 400;
    return TFont(italic);
}

} // namespace

// ---- pages ---------------------------------------------------------------------------------------

RepeatSelectPage::RepeatSelectPage(TDialog* parent, const char16_t* templateName, RepeatSelectData& work)
    : TWindow(parent, nullptr, nullptr), TDialog(parent, TResId(templateName)), m_work(work)
{
    // Every page passes through this constructor, so the named template is registered before Place
    // calls Create.
    RegisterTemplates();
}

// Creates the page as a hidden dialog, then moves its controls into the main dialog at the same
// offsets inside the area. The area must be in client coordinates of the main dialog. False means
// the window could not be created, and nothing has been moved.
bool RepeatSelectPage::Place(const TRect& area)
{
    if (!Create())
        return false;
    ::ShowWindow(GetHandle(), SW_HIDE);
    const TRect page = GetWindowRect();
    // The list is held as a copy, because SetParent below may change the page's own list while the
    // loop runs.
    const std::vector<TWindow*> children = GetChildren();
    for (TWindow* child : children) {
        if (!child->GetHandle())
            continue;
        // Both rectangles are in screen coordinates, so their difference is the offset within the
        // page. With area.left 12, page.left 400 and at.left 508, x is 12 + 508 - 400 = 120.
        const TRect at = child->GetWindowRect();
        const int x = area.left + at.left - page.left;
        const int y = area.top + at.top - page.top;
        m_ids.push_back(child->Attr.Id);
        m_placed.push_back(child->GetHandle());
        // The new parent is set before the move, because SetWindowPos reads x and y relative to
        // the parent the control has at that moment.
        child->SetParent(GetParentO());
        ::SetWindowPos(child->GetHandle(), nullptr, x, y, at.Width(), at.Height(), SWP_NOZORDER | SWP_NOSIZE);
    }
    return true;
}

// WindowProc asks this before it looks at the dialog's own ids, so a page control must not share
// an id with the kind list, the help button or the scope buttons: the page would take their
// commands.
bool RepeatSelectPage::Owns(int controlId) const
{
    return std::find(m_ids.begin(), m_ids.end(), controlId) != m_ids.end();
}

// The unit control works on the edit beside it and starts from the stored seconds, entry values
// and text. The range given here begins at 0; the pages widen it slightly in SetupWindow.
RepeatSelectPage::TimeEntry::TimeEntry(TWindow* page, int editId, int unitsId, int iconId,
                                       const TimeLengthSetting& length)
    : edit(page, editId, new KelControls::ErrorProvider(page, iconId, KelControls::ErrorProvider::kErrorIcon)),
      units(page, unitsId, &edit, length.lengthSeconds, length.entry1, length.entry2, length.entryText, 0, kWeekSeconds,
            KelTimeUnitCtrl::kUnitMicroseconds, KelTimeUnitCtrl::kUnitHoursMinutesSeconds, 0)
{
}

// The unit goes to entry1 and the error to entry2, the fields the constructor reads when the page
// is built again, so an entry survives a change of kind. It copies without testing validity, so
// callers rely on IsValid for that.
void RepeatSelectPage::TimeEntry::ReadInto(TimeLengthSetting& length)
{
    const Kel::TimeValue value = units.GetValue();
    length.lengthSeconds = value.value;
    length.entry1 = value.unit;
    length.entry2 = value.error;
    length.entryText = value.text;
}

void RepeatSelectPage::FillDirections(Kel::TypedComboBox<int32_t>& box, LONG direction)
{
    box.AddItemValue(0, RepeatText(kIdsAfter).c_str());
    box.AddItemValue(1, RepeatText(kIdsAround).c_str());
    box.AddItemValue(2, RepeatText(kIdsBefore).c_str());
    // A stored direction that is not in the list falls back to 1, the same value CanClose takes
    // when nothing is selected.
    if (!box.SelectValue(direction))
        box.SelectValue(1);
}

void RepeatSelectPage::FillChannels(TComboBox& box, const RepeatSelectDocument& document, LONG channel)
{
    box.AddString(RepeatText(kIdsAllChannels).c_str());
    for (const Kel::String& title : document.channelTitles)
        box.AddString(title.c_str());
    // Position 0 is the entry for all channels, so channel n sits at n + 1. With four titles,
    // channel 2 gives index 3, while channel 5 or a negative one gives 0.
    const int index = channel < 0 || channel >= LONG(document.channelTitles.size()) ? 0 : int(channel) + 1;
    box.SetSelIndex(index);
}

// The reverse of FillChannels: index 3 gives channel 2, while index 0 or no selection gives -2. A
// stored channel beyond the document's titles therefore comes back as -2 once the page hands over
// its values.
LONG RepeatSelectPage::ChannelOf(const TComboBox& box)
{
    const int index = box.GetSelIndex();
    return index <= 0 ? -2 : LONG(index - 1);
}

// TWindow is a virtual base, so the most derived class has to initialise it; the TWindow
// initialiser in RepeatSelectPage is ignored when a TimePage is built.
TimePage::TimePage(TDialog* parent, RepeatSelectData& work)
    : TWindow(parent, nullptr, nullptr), RepeatSelectPage(parent, u"REPEATSELECTEVERYDLG_TIME_PAGE", work),
      m_length(this, kLength, kLengthUnits, kLengthError, work.SelectionLength),
      m_stepLength(this, kStepLength, kStepUnits, kStepLengthError, work.StepLength), m_step(this, kStep),
      m_partial(this, kPartial), m_stepError(this, kStepError, KelControls::ErrorProvider::kErrorIcon)
{
}

void TimePage::SetupWindow()
{
    RepeatSelectPage::SetupWindow();
    // The lower bound lies a hair below 0, so that a length of 0 is inside the range even after a
    // tiny rounding error.
    m_length.units.SetRange(-1e-12, kWeekSeconds);
    m_stepLength.units.SetRange(-1e-12, kWeekSeconds);
    m_step.SetCheck(m_work.StepOn ? BST_CHECKED : BST_UNCHECKED);
    // Reads the check box back, so it must follow SetCheck. It also enables or disables the step
    // length to match.
    StepClicked();
    m_partial.SetCheck(m_work.IncludePartial ? BST_CHECKED : BST_UNCHECKED);
    // Set last: until then Command and Notify ignore changes of the selection length, so no
    // comparison starts from a half-filled page.
    m_set = true;
}

// The switch goes straight into the working record, which is why CanClose does not read this box.
void TimePage::StepClicked()
{
    m_work.StepOn = m_step.GetCheck() == BST_CHECKED;
    m_stepLength.Enable(m_work.StepOn);
    StepCheck();
}

// Clears the mark first, so a corrected entry loses it. A selection of 2 s with a step of 1.5 s is
// marked, while 2 s with 2 s is not. If either entry is invalid there is nothing meaningful to
// compare, so no mark is set.
void TimePage::StepCheck()
{
    m_stepError.SetError(false, {}, {});
    if (m_work.StepOn && m_length.Valid() && m_stepLength.Valid() && m_length.Seconds() > m_stepLength.Seconds())
        m_stepError.SetError(true, RepeatText(kIdsStepTooShort), RepeatText(kIdsStepDetail));
}

void TimePage::Command(int id, UINT code)
{
    if (id == kStep && code == BN_CLICKED)
        StepClicked();
    else if ((id == kLength && m_set) || id == kStepLength)
        StepCheck();
}

void TimePage::Notify(int id)
{
    if ((id == kLength && m_set) || id == kStepLength)
        StepCheck();
}

bool TimePage::IsValid()
{
    if (!m_length.Valid())
        return false;
    // With the step off, the content of the step length does not matter, so a bad value left in
    // the disabled field cannot block OK.
    if (!m_work.StepOn)
        return true;
    if (!m_stepLength.Valid())
        return false;
    // Refreshes the mark so that the user sees why OK was refused; the return value repeats the
    // same comparison.
    StepCheck();
    return m_length.Seconds() <= m_stepLength.Seconds();
}

// Stores the entries even when they are invalid and never refuses, so an unfinished page does not
// stop a change of kind. Validity is enforced by IsValid when OK is pressed.
bool TimePage::CanClose()
{
    m_length.ReadInto(m_work.SelectionLength);
    m_stepLength.ReadInto(m_work.StepLength);
    m_work.IncludePartial = m_partial.GetCheck() == BST_CHECKED;
    // Derived from the length read above, so it has to come after ReadInto. The whole length is
    // passed as seconds: 90 s goes in as 0, 0, 90.
    m_work.Interval.FromTimeOfDay(0, 0, m_work.SelectionLength.lengthSeconds);
    return true;
}

// Each entry of m_hints ties an edit to the string it fills in the working record, so the focus
// handlers serve both fields; CanClose relies on there being two. The italic font is made from
// m_plainFont, which must therefore be declared before it.
CommentPage::CommentPage(TDialog* parent, RepeatSelectData& work, const RepeatSelectDocument& document)
    : TWindow(parent, nullptr, nullptr), RepeatSelectPage(parent, u"REPEATSELECTEVERYDLG_COMMENT_PAGE", work),
      m_document(document), m_channel(this, kChannel), m_text(this, kText, kTextLimit), m_endText(this, kEndText, kTextLimit),
      m_point(this, kPointMode), m_region(this, kRegionMode), m_next(this, kNextMode),
      m_regionLength(this, kRegion, kRegionUnits, kRegionError, work.CommentRegionLength), m_direction(this, kDirection),
      m_hints{{&m_text, &work.CommentText}, {&m_endText, &work.EndCommentText}}, m_plainFont(DefaultGuiFont()),
      m_italicFont(ItalicOf(m_plainFont))
{
}

void CommentPage::SetupWindow()
{
    RepeatSelectPage::SetupWindow();
    m_regionLength.units.SetRange(-1e-12, kWeekSeconds);
    FillChannels(m_channel, m_document, m_work.CommentChannel);
    // Besides ending the editing state, Leave shows the stored text or the hint, so it also serves
    // as the first fill.
    for (HintedText& field : m_hints)
        Leave(field);
    SetMode(m_work.CommentSelectionMode);
    FillDirections(m_direction, m_work.CommentRegionDirection);
}

void CommentPage::SetMode(LONG mode)
{
    // An unknown stored mode is forced into range and written back below: -1 becomes 0 and 7
    // becomes 2.
    mode = std::clamp<LONG>(mode, 0, 2);
    // The three buttons are set by hand because a click on the region label also lands here, and
    // that does not move the check mark by itself.
    m_point.SetCheck(mode == 0 ? BST_CHECKED : BST_UNCHECKED);
    m_region.SetCheck(mode == 1 ? BST_CHECKED : BST_UNCHECKED);
    m_next.SetCheck(mode == 2 ? BST_CHECKED : BST_UNCHECKED);
    m_regionLength.Enable(mode == 1);
    m_direction.EnableWindow(mode == 1);
    m_endText.EnableWindow(mode == 2);
    m_work.CommentSelectionMode = mode;
}

void CommentPage::Focus(HintedText& field)
{
    // Set before SetText, which raises EN_CHANGE: Changed then merely stores the same text again.
    // The real text replaces the hint, so an empty field is empty while the user types.
    field.editing = true;
    field.edit->SetWindowFont(m_plainFont, true);
    field.edit->SetText(field.text->c_str());
}

void CommentPage::Changed(HintedText& field)
{
    // Leave also changes the edit's text when it shows the hint. Without this test the hint would
    // be stored as if the user had typed it.
    if (!field.editing)
        return;
    std::u16string text = field.edit->GetText();
    if (text.size() > size_t(kTextLimit))
        text.resize(size_t(kTextLimit));
    *field.text = Kel::String(std::u16string_view(text));
}

void CommentPage::Leave(HintedText& field)
{
    // Cleared before the SetText calls below, so that the EN_CHANGE they raise is ignored by
    // Changed.
    field.editing = false;
    if (!field.text->IsEmpty()) {
        field.edit->SetWindowFont(m_plainFont, true);
        field.edit->SetText(field.text->c_str());
        return;
    }
    field.edit->SetWindowFont(m_italicFont, true);
    field.edit->SetText(RepeatText(kIdsNotSpecified).c_str());
}

// True only when the field is not being edited, its stored text is empty and its font is italic.
// The font pointer is tested before it is used.
bool CommentPage::ShowsHint(int id)
{
    HintedText& field = Hinted(id);
    return !field.editing && field.text->IsEmpty() && field.edit->GetWindowFont() &&
           field.edit->GetWindowFont()->GetObject().lfItalic;
}

void CommentPage::Command(int id, UINT code)
{
    // Only a click picks a mode: the radios also tell when they gain or lose the focus.
    const bool clicked = code == BN_CLICKED;
    switch (id) {
    case kPointMode:
        if (clicked)
            SetMode(0);
        return;
    case kRegionMode:
    // The label is a static with SS_NOTIFY, whose STN_CLICKED code is 0, the same as BN_CLICKED. A
    // click on it therefore passes the test above and selects the region mode like the button
    // itself.
    case kRegionLabel:
        if (clicked)
            SetMode(1);
        return;
    case kNextMode:
        if (clicked)
            SetMode(2);
        return;
    case kText:
    case kEndText:
        if (code == EN_SETFOCUS)
            Focus(Hinted(id));
        else if (code == EN_CHANGE)
            Changed(Hinted(id));
        else if (code == EN_KILLFOCUS)
            Leave(Hinted(id));
        return;
    default: return;
    }
}

// The region length counts only in mode 1; in the other modes its field is disabled and its
// content is ignored.
bool CommentPage::IsValid() { return m_work.CommentSelectionMode != 1 || m_regionLength.Valid(); }

// The two texts are not read from the edits here, because Changed has stored them at each
// keystroke. Region length and direction are saved in the other modes too, so they are still there
// if the user returns to the region mode.
bool CommentPage::CanClose()
{
    m_work.CommentChannel = ChannelOf(m_channel);
    // The hint never reaches the record, also while a field has the focus.
    Leave(m_hints[0]);
    m_regionLength.ReadInto(m_work.CommentRegionLength);
    m_work.CommentRegionDirection = m_direction.SelectedValue(1);
    Leave(m_hints[1]);
    return true;
}

MarkerPage::MarkerPage(TDialog* parent, RepeatSelectData& work, const RepeatSelectDocument& document)
    : TWindow(parent, nullptr, nullptr), RepeatSelectPage(parent, u"REPEATSELECTEVERYDLG_MARKER_PAGE", work),
      m_document(document), m_channel(this, kChannel), m_point(this, kPointMode), m_region(this, kRegionMode),
      m_next(this, kNextMode), m_regionLength(this, kRegion, kRegionUnits, kRegionError, work.MarkerRegionLength),
      m_direction(this, kDirection)
{
}

void MarkerPage::SetupWindow()
{
    RepeatSelectPage::SetupWindow();
    m_regionLength.units.SetRange(-1e-12, kWeekSeconds);
    FillChannels(m_channel, m_document, m_work.MarkerChannel);
    SetMode(m_work.MarkerSelectionMode);
    FillDirections(m_direction, m_work.MarkerRegionDirection);
}

// Works like its counterpart on the comment page, with the mode kept in the marker's own field, so
// both pages remember their choice separately.
void MarkerPage::SetMode(LONG mode)
{
    mode = std::clamp<LONG>(mode, 0, 2);
    m_point.SetCheck(mode == 0 ? BST_CHECKED : BST_UNCHECKED);
    m_region.SetCheck(mode == 1 ? BST_CHECKED : BST_UNCHECKED);
    m_next.SetCheck(mode == 2 ? BST_CHECKED : BST_UNCHECKED);
    m_regionLength.Enable(mode == 1);
    m_direction.EnableWindow(mode == 1);
    m_work.MarkerSelectionMode = mode;
}

void MarkerPage::Command(int id, UINT code)
{
    // One test serves the radio buttons and the region label, since both report a click with code
    // 0.
    if (code != BN_CLICKED)
        return;
    if (id == kPointMode)
        SetMode(0);
    else if (id == kRegionMode || id == kRegionLabel)
        SetMode(1);
    else if (id == kNextMode)
        SetMode(2);
}

bool MarkerPage::IsValid() { return m_work.MarkerSelectionMode != 1 || m_regionLength.Valid(); }

// Values are stored whether valid or not, and the result is always true; IsValid alone decides
// whether OK goes through.
bool MarkerPage::CanClose()
{
    m_work.MarkerChannel = ChannelOf(m_channel);
    m_regionLength.ReadInto(m_work.MarkerRegionLength);
    m_work.MarkerRegionDirection = m_direction.SelectedValue(1);
    return true;
}

// ---- the dialog ----------------------------------------------------------------------------------

RepeatSelectEveryDlgImp::RepeatSelectEveryDlgImp(TWindow* parent, const RepeatSelectDocument& document, bool adding,
                                                 RepeatSelectData& data, bool recording, TModule* module)
    : TWindow(parent, nullptr, module),
      TDialog(parent, TResId(kRepeatSelectEveryDialogName), &ParentTemplate(), NoAutoDelete, module), m_data(data),
      m_work(data), m_document(document), m_adding(adding), m_recording(recording), m_kind(this, kKind, module),
      m_whole(this, kWholeFile, nullptr, module), m_block(this, kBlock, nullptr, module),
      m_within(this, kWithinSelection, nullptr, module)
{
}

// Deletes the page while the working record it refers to and the parent dialog still exist,
// whatever the order of the members.
RepeatSelectEveryDlgImp::~RepeatSelectEveryDlgImp() { m_page.reset(); }

void RepeatSelectEveryDlgImp::SetupWindow()
{
    TDialog::SetupWindow();
    m_kind.AddItemValue(0, RepeatText(kIdsByTime).c_str());
    m_kind.AddItemValue(1, RepeatText(kIdsByComment).c_str());
    m_kind.AddItemValue(2, RepeatText(kIdsByMarker).c_str());
    // A kind or scope the dialog does not know opens as the first.
    if (m_work.SearchKind < 0 || m_work.SearchKind > 2)
        m_work.SearchKind = 0;
    if (m_work.Scope < 0 || m_work.Scope > 2)
        m_work.Scope = 0;
    m_kind.SelectValue(m_work.SearchKind);
    // Recorded separately from the list's selection, so KindChanged can tell a real change from a
    // repeated choice and can put the list back if the page refuses to close.
    m_shown = m_work.SearchKind;
    ShowPage(m_shown);
    m_whole.SetCheck(m_work.Scope == 0 ? BST_CHECKED : BST_UNCHECKED);
    // Only this case ties the scope to the document: the block needs a selected channel, and the
    // selection scope needs a range as well. UpdateOk comes last because it reads the buttons set
    // here.
    if (m_adding && !m_recording) {
        SetDlgItemText(IDOK, RepeatText(kIdsAdd).c_str());
        m_block.EnableWindow(m_document.channelSelected);
        m_block.SetCheck(m_work.Scope == 1 ? BST_CHECKED : BST_UNCHECKED);
        m_within.EnableWindow(m_document.channelSelected && m_document.selectionIsRange);
        m_within.SetCheck(m_work.Scope == 2 ? BST_CHECKED : BST_UNCHECKED);
        UpdateOk();
    }
}

// OK needs a scope that the document can supply. If the record asks for the selection scope but no
// range is selected, that button is checked yet disabled, and OK stays disabled until another
// scope is chosen.
void RepeatSelectEveryDlgImp::UpdateOk()
{
    if (!m_adding || m_recording)
        return;
    const bool whole = m_whole.GetCheck() == BST_CHECKED;
    const bool block = m_block.GetCheck() == BST_CHECKED;
    const bool within = m_within.GetCheck() == BST_CHECKED;
    ::EnableWindow(GetDlgItem(IDOK),
                   whole || (m_document.channelSelected && (block || (m_document.selectionIsRange && within))));
}

// Builds the page from the working record, so values handed over by an earlier page of the same
// kind reappear. If Place fails, m_page is left null; callers test for that, and KindChanged then
// allows another try with the same kind.
void RepeatSelectEveryDlgImp::ShowPage(LONG kind)
{
    const TRect area = MapWindowRect(GetDlgItem(kPageArea), GetHandle());
    switch (kind) {
    case 1: m_page = std::make_unique<CommentPage>(this, m_work, m_document); break;
    case 2: m_page = std::make_unique<MarkerPage>(this, m_work, m_document); break;
    default: m_page = std::make_unique<TimePage>(this, m_work); break;
    }
    if (!m_page->Place(area)) {
        m_page.reset();
        return;
    }
    // The page's controls take the page area's place in the tab order, ahead of the scope.
    HWND previous = nullptr;
    // Puts each control directly behind the previous one in the window order, which is also the
    // tab order. Missing controls are skipped without breaking the chain, and the first one only
    // serves as the anchor.
    const auto follow = [&](HWND control) {
        if (!control)
            return;
        if (previous)
            ::SetWindowPos(control, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        previous = control;
    };
    for (int id : {int(kKindLabel), int(kKind), int(kPageArea)})
        follow(GetDlgItem(id));
    for (HWND control : m_page->Placed())
        follow(control);
    for (int id : {int(kScopeLabel), int(kWholeFile), int(kBlock), int(kWithinSelection)})
        follow(GetDlgItem(id));
}

void RepeatSelectEveryDlgImp::KindChanged()
{
    const LONG kind = m_kind.SelectedValue(0);
    if (kind == m_shown && m_page)
        return;
    // The old page has to store its values before it is deleted, and it is deleted before the new
    // one is built, because both use the same area. On refusal the list returns to the kind still
    // shown.
    if (m_page) {
        if (!m_page->CanClose()) {
            m_kind.SelectValue(m_shown);
            return;
        }
        m_page.reset();
    }
    m_shown = kind;
    m_work.SearchKind = kind;
    ShowPage(kind);
}

// The scope is stored at once, so CmOk does not need to read the radio buttons.
void RepeatSelectEveryDlgImp::ScopeClicked(int id)
{
    m_work.Scope = id == kWholeFile ? 0 : id == kBlock ? 1 : 2;
    UpdateOk();
}

LRESULT RepeatSelectEveryDlgImp::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COMMAND) {
        const int id = int(LOWORD(wParam));
        const UINT code = HIWORD(wParam);
        // The page comes first, and its commands end here without reaching TDialog. Notifications
        // below are treated differently: the page sees them, and they still go on to the base
        // class.
        if (m_page && m_page->Owns(id)) {
            m_page->Command(id, code);
            return 0;
        }
        if (id == kKind && code == CBN_SELCHANGE) {
            KindChanged();
            return 0;
        }
        if (id == kHelp && code == BN_CLICKED) {
            Kel::COMPtr<IQuonApplication> application;
            // Asks for the class object in a local server process. If that fails or yields
            // nothing, the click has no effect and no message appears.
            if (SUCCEEDED(CoGetClassObject(Quon::CLSID_QuonApplication, CLSCTX_LOCAL_SERVER, nullptr,
                                           IQuonApplication::iid, application.ClearForOutputVoid())) &&
                application)
                application->ShowHelp(Kel::String(u"def-multaddtodpdlg1.htm").Interface());
            return 0;
        }
        if ((id == kWholeFile || id == kBlock || id == kWithinSelection) && code == BN_CLICKED) {
            ScopeClicked(id);
            return 0;
        }
    } else if (msg == WM_NOTIFY && m_page && lParam) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (m_page->Owns(int(header->idFrom)))
            m_page->Notify(int(header->idFrom));
    }
    return TDialog::WindowProc(msg, wParam, lParam);
}

void RepeatSelectEveryDlgImp::CmOk()
{
    // CanClose runs first, so the values are in the working record even when IsValid then refuses.
    // After a refusal the dialog stays open and the caller's record is unchanged. Without a page
    // there is nothing to check.
    if (m_page && (!m_page->CanClose() || !m_page->IsValid())) {
        MessageBox(GetHandle(), RepeatText(kIdsInvalid).c_str(), RepeatText(kIdsProgram).c_str(), MB_OK | MB_ICONSTOP);
        return;
    }
    // The only place that writes to the caller's record, so Cancel leaves it as it was. It comes
    // before the base CmOk, which ends the dialog.
    m_data = m_work;
    TDialog::CmOk();
}

int RunRepeatSelectEveryDialog(HWND parent, const RepeatSelectDocument& document, bool adding, RepeatSelectData& data,
                               bool recording, TModule* module, const Kel::String* caption)
{
    // Declared before the dialog so that it is destroyed after it: the dialog's parent may be the
    // window object held here.
    std::optional<TWindow> alias;
    RepeatSelectEveryDlgImp dialog(WindowOrAlias(parent, alias), document, adding, data, recording, module);
    // With a null caption the dialog keeps the title from its template.
    if (caption)
        dialog.SetCaption(caption->c_str());
    return dialog.Execute();
}

} // namespace Kymar
