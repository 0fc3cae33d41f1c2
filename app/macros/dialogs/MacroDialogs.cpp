/*
 * Runs the dialogs that name a new recording, delete macros and ask whether an incoming macro may
 * replace an existing one. Each Run function builds its dialog on the stack, executes it and
 * returns the answer. In the new-macro dialog UpdateOkState() validates the names and then the hot
 * key, shows one message and switches the OK button; CmOk() is the place where the macro is
 * written. The delete dialog collects its choices in m_waiting and changes the library in CmOk(),
 * so leaving by Cancel keeps every macro.
 */
#include "app/macros/dialogs/MacroDialogs.h"

#include <span>
#include <string>
#include <utility>

#include "base/text/FormatStream.h"
#include "base/time/TimeDate.h"
#include "framework/client/commands/MenuModel.h"
#include "platform/resource/Resource.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"

namespace Kymar {
namespace {

using namespace MacroTexts;

constexpr int kWrapWidth = 70;
constexpr int kFreeLettersShown = 10;
constexpr UINT kMenuTextLimit = 19;
constexpr UINT kItemTextLimit = 39;
constexpr int kDeleteButton = 102;
constexpr int kQuestionText = 1003;
constexpr int kExistingText = 1004;
constexpr int kIncomingText = 1005;

// %1 and %2 take the values in the order they are written to the stream, so DescribeMacro() must
// write the step count before the date.
constexpr resource::StringResource kDialogTexts[] = {
    {kMenuNameRequired, u"A valid menu name is required."},
    {kItemNameRequired, u"A valid menu item name is required."},
    {kDuplicateItem, u"Duplicate menu items are not allowed."},
    {kKeyInUseFreeKeys, u"This key is already in use. These keys are free: %1"},
    {kKeyInUseNoneFree, u"This key is already in use, and no other key is free."},
    {kDeleteCalledMacro, u"The macro %1 is played by other macros. Do you want to delete it?"},
    {kKeyInUse, u"This key is already in use. Please choose another key."},
    {kAlreadyHolds, u"This file already holds a macro named '%1'."},
    {kNoDate, u"(recording date unknown)"},
    {kSteps, u"%1 steps, recorded %2"},
    {kOneStep, u"%1 step, recorded %2"},
};

MacroQuestion g_question;

// A question set by a test answers in place of the message box, which would wait for a user.
// Without an application object the caption falls back to Kymar.
int Ask(HWND owner, const Kel::String& text)
{
    if (g_question)
        return g_question(owner, text);
    TApplication* application = GetApplicationObject();
    const std::u16string caption = application ? application->GetName() : std::u16string(u"Kymar");
    return MessageBox(owner, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION);
}

Kel::String Wrapped(Kel::String text)
{
    text.WrapLines(kWrapWidth, Kel::String(u"\n"), Kel::String(u" \t,.\\;:?]})!/|"));
    return text;
}

Kel::String Formatted(UINT id, const Kel::String& argument)
{
    Kel::OFormatStringStream formatted(MacroDialogText(id));
    formatted << argument;
    return formatted.str();
}

// These characters have a meaning in menu texts and paths: & marks a mnemonic, | separates menu
// and item, and ^ begins the suffix of a container path.
bool HasForbidden(const Kel::String& text) { return text.FindOneOf(u"&|^") >= 0; }
// Spaces and tabs count as blank, and so does an empty text, in which nothing is found.
bool HasNonBlank(const Kel::String& text) { return text.FindFirstNotOf(u" \t") >= 0; }

// Cuts the text at the limit, counted in UTF-16 units, so the checks and the stored names see the
// same length whatever the control holds.
Kel::String ControlText(const TWindow& control, int limit)
{
    std::u16string text = control.GetCaption();
    if (int(text.size()) > limit)
        text.resize(size_t(limit));
    return Kel::String(std::u16string_view(text));
}

DialogTemplate NewMacroTemplate()
{
    using namespace NewMacroIds;
    DialogTemplate dialog;
    dialog.caption = u"New Macro";
    dialog.cx = 250;
    dialog.cy = 112;
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    dialog.items = {
        DialogItem(kStaticClass, -1, u"&Menu:", 7, 9, 50, 8, 0),
        DialogItem(u"COMBOBOX", kMenu, u"", 60, 7, 110, 13, WS_TABSTOP | CBS_DROPDOWN),
        DialogItem(kStaticClass, -1, u"Menu &item:", 7, 27, 50, 8, 0),
        DialogItem(kEditClass, kItem, u"", 60, 25, 110, 12, WS_TABSTOP | WS_BORDER),
        DialogItem(kStaticClass, -1, u"&Hot key:", 7, 45, 50, 8, 0),
        DialogItem(kEditClass, kHotKey, u"", 60, 43, 110, 12, WS_TABSTOP | WS_BORDER),
        DialogItem(kStaticClass, -1, u"Steps:", 7, 63, 50, 8, 0),
        DialogItem(kStaticClass, kStepCount, u"", 60, 63, 50, 8, 0),
        DialogItem(kStaticClass, -1, u"Size (bytes):", 7, 75, 50, 8, 0),
        DialogItem(kStaticClass, kSize, u"", 60, 75, 50, 8, 0),
        DialogItem(kStaticClass, kMessage, u"", 7, 90, 236, 18, 0),
        DialogItem(kButtonClass, IDOK, u"OK", 190, 7, 50, 14, WS_TABSTOP | BS_DEFPUSHBUTTON),
        DialogItem(kButtonClass, IDCANCEL, u"Cancel", 190, 25, 50, 14, WS_TABSTOP | BS_PUSHBUTTON),
        DialogItem(kButtonClass, kDiscard, u"&Discard", 190, 43, 50, 14, WS_TABSTOP | BS_PUSHBUTTON),
    };
    return dialog;
}

// Built at the first call and kept until the process ends. The dialog is given its address, so it
// must not be a temporary.
const DialogTemplate& NewMacroTemplateOnce()
{
    static const DialogTemplate made = NewMacroTemplate();
    return made;
}

const DialogTemplate& DeleteTemplateOnce()
{
    static const DialogTemplate made = [] {
        DialogTemplate dialog;
        dialog.caption = u"Delete Macro";
        dialog.cx = 220;
        dialog.cy = 120;
        dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
        // LBS_SORT orders the rows by text, so a row number says nothing about the place in the
        // library; each row carries its macro as item data instead. The id 101 must equal the one
        // given to m_list.
        dialog.items = {
            DialogItem(u"LISTBOX", 101, u"", 7, 7, 150, 106,
                       WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_SORT | LBS_EXTENDEDSEL | LBS_NOTIFY),
            DialogItem(kButtonClass, IDOK, u"OK", 163, 7, 50, 14, WS_TABSTOP | BS_DEFPUSHBUTTON),
            DialogItem(kButtonClass, IDCANCEL, u"Cancel", 163, 25, 50, 14, WS_TABSTOP | BS_PUSHBUTTON),
            DialogItem(kButtonClass, kDeleteButton, u"&Delete", 163, 49, 50, 14, WS_TABSTOP | BS_PUSHBUTTON),
        };
        return dialog;
    }();
    return made;
}

const DialogTemplate& ReplaceTemplateOnce()
{
    static const DialogTemplate made = [] {
        DialogTemplate dialog;
        dialog.caption = u"Import Macros";
        dialog.cx = 260;
        dialog.cy = 96;
        // Without WS_SYSMENU the caption has no close button.
        dialog.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
        // The buttons use the ReplaceAnswer values as their ids, so the id of the pressed button
        // can serve as the answer.
        dialog.items = {
            DialogItem(kStaticClass, kQuestionText, u"", 7, 7, 246, 10, 0),
            DialogItem(kStaticClass, -1, u"Existing:", 7, 22, 50, 8, 0),
            DialogItem(kStaticClass, kExistingText, u"", 60, 22, 193, 8, 0),
            DialogItem(kStaticClass, -1, u"Incoming:", 7, 34, 50, 8, 0),
            DialogItem(kStaticClass, kIncomingText, u"", 60, 34, 193, 8, 0),
            DialogItem(kStaticClass, -1, u"Replace the existing macro?", 7, 50, 246, 8, 0),
            DialogItem(kButtonClass, ReplaceAnswer::kYes, u"&Yes", 7, 72, 56, 14, WS_TABSTOP | BS_DEFPUSHBUTTON),
            DialogItem(kButtonClass, ReplaceAnswer::kYesToAll, u"Yes to &All", 69, 72, 56, 14,
                       WS_TABSTOP | BS_PUSHBUTTON),
            DialogItem(kButtonClass, ReplaceAnswer::kNo, u"&No", 131, 72, 56, 14, WS_TABSTOP | BS_PUSHBUTTON),
            DialogItem(kButtonClass, ReplaceAnswer::kCancel, u"Cancel", 193, 72, 56, 14, WS_TABSTOP | BS_PUSHBUTTON),
        };
        return dialog;
    }();
    return made;
}

} // namespace

Kel::String MacroDialogText(UINT id)
{
    // Registers the table once, when the first text is asked for and before LoadText() looks for
    // it.
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kDialogTexts));
    return Kel::String(std::u16string_view(resource::LoadText(resource::ProgramModule(), id)));
}

// Passing an empty function brings the message box back.
void SetMacroQuestionForTest(MacroQuestion question) { g_question = std::move(question); }

// ---- hot keys --------------------------------------------------------------------------------

void HotKeyDown(KeyCombination& key, UINT vk)
{
    // The combination grows by one key press at a time: Shift and Control set a flag, and F1 to
    // F12 or a letter completes it. Control and then K gives the code K with the Control flag. K
    // alone leaves the key empty, because a letter needs Control or Alt, and other keys change
    // nothing. Backspace clears it all.
    if (vk == VK_BACK) {
        key = KeyCombination(0, KeyCombination::kVirtualKey);
        return;
    }
    // A key code other than 0 means the combination is complete, so the next press begins a new
    // one without the old modifiers.
    if (key.Key() != 0)
        key = KeyCombination(0, KeyCombination::kVirtualKey);
    uint32_t flags = key.Flags();
    uint32_t code = key.Key();
    if (vk == VK_SHIFT)
        flags |= KeyCombination::kShift;
    else if (vk == VK_CONTROL)
        flags |= KeyCombination::kControl;
    else if (vk >= VK_F1 && vk <= VK_F12)
        code = vk, flags |= KeyCombination::kVirtualKey;
    else if (vk >= 'A' && vk <= 'Z' && (flags & (KeyCombination::kControl | KeyCombination::kAlt)))
        code = vk, flags |= KeyCombination::kVirtualKey;
    key = KeyCombination(code, flags);
}

// While the key code is still 0, letting go of a modifier takes its flag back, so pressing and
// releasing Control leaves nothing behind. A complete combination keeps its flags: after Control+K
// the releases have no effect.
void HotKeyUp(KeyCombination& key, UINT vk)
{
    if (key.Key() != 0)
        return;
    uint32_t flags = key.Flags();
    if (vk == VK_SHIFT)
        flags &= ~KeyCombination::kShift;
    else if (vk == VK_CONTROL)
        flags &= ~KeyCombination::kControl;
    key = KeyCombination(0, flags);
}

DEFINE_RESPONSE_TABLE1(KeyControl, TEdit)
EV_WM_KEYDOWN,
EV_WM_KEYUP,
EV_MESSAGE(WM_PASTE, EvPaste),
END_RESPONSE_TABLE;

KeyControl::KeyControl(TWindow* parent, int resourceId, KeyCombination& key, TModule* module)
    : TWindow(parent, nullptr, module), TEdit(parent, resourceId, kTextLimit, module), m_key(key)
{
}

void KeyControl::SetupWindow()
{
    TEdit::SetupWindow();
    ShowKeyCombination();
}

void KeyControl::ShowKeyCombination()
{
    // Without a window there is no text to change; SetupWindow() shows the key once the window
    // exists.
    if (!GetHandle())
        return;
    Clear();
    Insert(m_key.GetText(false).c_str());
}

void KeyControl::EvKeyDown(UINT key, UINT, UINT)
{
    HotKeyDown(m_key, key);
    ShowKeyCombination();
}

void KeyControl::EvKeyUp(UINT key, UINT, UINT)
{
    // HotKeyUp() would change nothing here either; returning early also saves writing the text
    // again.
    if (m_key.Key() != 0)
        return;
    HotKeyUp(m_key, key);
    ShowKeyCombination();
}

ValidHotKeyControl::ValidHotKeyControl(TWindow* parent, int resourceId, KeyCombination& key, TModule* module)
    : TWindow(parent, nullptr, module), KeyControl(parent, resourceId, key, module), Kel::ValidControl(this)
{
}

void ValidHotKeyControl::ShowKeyCombination()
{
    if (!GetHandle())
        return;
    const Kel::String shown = m_key.GetText(true);
    std::u16string current = GetText();
    if (current.size() > 19)
        current.resize(19);
    // Text that already matches is not set again, which spares the control a needless change.
    if (std::u16string_view(current) != shown.View())
        SetText(shown.c_str());
    // The field may sit in some other window, hence the cast. In a NewMacroDlg a new key can make
    // OK available or not, so the check runs at once.
    if (auto* dialog = dynamic_cast<NewMacroDlg*>(GetParentO()))
        dialog->UpdateOkState();
}

// ---- the new-macro dialog ----------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(NewMacroDlg, TDialog)
EV_COMMAND(NewMacroIds::kDiscard, CmDiscard),
EV_CHILD_NOTIFY(NewMacroIds::kItem, EN_CHANGE, EvMenuChanged),
EV_CHILD_NOTIFY(NewMacroIds::kMenu, CBN_EDITUPDATE, EvMenuChanged),
EV_CHILD_NOTIFY(NewMacroIds::kMenu, CBN_EDITCHANGE, EvMenuChanged),
EV_CHILD_NOTIFY(NewMacroIds::kMenu, CBN_SELCHANGE, EvMenuChanged),
END_RESPONSE_TABLE;

// Starts from the macro's accelerator in m_key, which the hot-key field edits. The macro itself is
// written in CmOk(), so leaving by Cancel or Discard keeps its placement and key as they were.
NewMacroDlg::NewMacroDlg(TWindow* parent, Macro& macro, const Quon::Menu& menus, const MacroLibrary&, TModule* module)
    : TWindow(parent, nullptr, module),
      TDialog(parent, TResId(kNewMacroDialogName), &NewMacroTemplateOnce(), NoAutoDelete, module),
      Kel::WindowLocation(this, 0), m_macro(macro), m_menus(menus), m_key(macro.GetAccelerator()),
      m_menu(this, NewMacroIds::kMenu, kMenuTextLimit, module), m_item(this, NewMacroIds::kItem, kItemTextLimit, module),
      m_hotKey(this, NewMacroIds::kHotKey, m_key, module), m_steps(this, NewMacroIds::kStepCount, module),
      m_size(this, NewMacroIds::kSize, module), m_message(this, NewMacroIds::kMessage, module)
{
}

NewMacroDlg::~NewMacroDlg() = default;

void NewMacroDlg::SetupWindow()
{
    TDialog::SetupWindow();
    Apply();
    // Offers the existing top menus that have a text. The combo box has no CBS_SORT, so adding to
    // m_menu and m_paths in step makes a row number valid for both, which MenuName() relies on.
    for (Quon::MenuItem* item = m_menus.FirstChild(); item; item = item->NextItem()) {
        if (!dynamic_cast<Quon::Menu*>(item) || !item->HasText())
            continue;
        const Kel::String text = NormaliseMenuText(Quon::StripMnemonic(item->MenuText()));
        if (text.IsEmpty())
            continue;
        m_menu.AddString(text.c_str());
        m_paths.push_back(text);
    }
    m_menu.SetText(NormaliseMenuText(Quon::StripMnemonic(m_macro.GetMenuPath())).c_str());
    m_item.SetText(NormaliseMenuText(m_macro.GetItemText()).c_str());
    m_steps.SetText(Kel::String(std::to_string(m_macro.GetStepCount()).c_str()).c_str());
    m_size.SetText(Kel::String(std::to_string(m_macro.GetSize()).c_str()).c_str());
    // Up to here UpdateOkState() returns at once, so filling the fields one by one brings up no
    // messages about those still empty. The call that follows makes the first full check.
    m_ready = true;
    UpdateOkState();
    m_item.SetFocus();
}

// A selected row counts while the text shown still equals it. Once the user has edited the text,
// the typed name is used, even if a row is still reported as selected.
Kel::String NewMacroDlg::MenuName() const
{
    const int selected = m_menu.GetSelIndex();
    const Kel::String shown = ControlText(m_menu, int(kMenuTextLimit));
    if (selected >= 0 && size_t(selected) < m_paths.size() && std::u16string_view(m_menu.GetString(selected)) == shown.View())
        return NormaliseMenuText(m_paths[size_t(selected)]);
    return NormaliseMenuText(shown);
}

Kel::String NewMacroDlg::ItemName() const { return NormaliseMenuText(ControlText(m_item, int(kItemTextLimit))); }

void NewMacroDlg::ShowMessage(const Kel::String& text) { m_message.SetText(text.c_str()); }

bool NewMacroDlg::ValidateMenuName(bool show)
{
    const Kel::String shown = ControlText(m_menu, int(kMenuTextLimit));
    // Forbidden characters are sought in the text as typed, before NormaliseMenuText() has worked
    // on it; the blank check looks at the name that would be stored.
    const bool valid = !HasForbidden(shown) && HasNonBlank(MenuName());
    if (show) {
        m_menu.SetValid(valid);
        if (!valid)
            ShowMessage(MacroDialogText(kMenuNameRequired));
    }
    return valid;
}

bool NewMacroDlg::ValidateItemName(bool show)
{
    const Kel::String typed = ControlText(m_item, int(kItemTextLimit));
    const bool valid = !HasForbidden(typed) && HasNonBlank(ItemName());
    if (show) {
        m_item.SetValid(valid);
        if (!valid)
            ShowMessage(MacroDialogText(kItemNameRequired));
    }
    return valid;
}

NewMacroDlg::Names NewMacroDlg::ValidateNames(bool show)
{
    // The first failure decides: menu name, then item name, then duplicate. Returning at once
    // keeps a later check from replacing the message of an earlier one.
    if (!ValidateMenuName(show)) {
        ValidateItemName(false);
        return Names::Invalid;
    }
    if (!ValidateItemName(show))
        return Names::Invalid;
    // Menu Macro and item Trim give the path Macro|Trim, which must not exist in the menus yet.
    Kel::String path = MenuName();
    path += u'|';
    path += ItemName();
    if (m_menus.FindByPath(NormaliseMenuText(path))) {
        if (show) {
            m_item.SetValid(false);
            ShowMessage(MacroDialogText(kDuplicateItem));
        }
        return Names::Duplicate;
    }
    return Names::Valid;
}

// Returns false when the key is taken and also when the names are not valid. A key code of 0 means
// no hot key, which is allowed and skips the search.
bool NewMacroDlg::ValidateHotKey(bool show)
{
    Kel::String where;
    if (m_key.Key() != 0 && m_menus.FindKey(m_key, where)) {
        m_hotKey.SetValid(false);
        if (show) {
            if (m_key.Flags() & KeyCombination::kControl) {
                Kel::String free;
                int found = 0;
                // Tries A to Z with the modifiers the user pressed and stops after ten free
                // letters. For a taken Control+Shift+K it looks at Control+Shift+A, then
                // Control+Shift+B and so on.
                for (uint32_t letter = 'A'; letter <= 'Z' && found < kFreeLettersShown; ++letter) {
                    Kel::String unused;
                    if (!m_menus.FindKey(KeyCombination(letter, m_key.Flags()), unused)) {
                        free += char16_t(letter);
                        free += u' ';
                        ++found;
                    }
                }
                ShowMessage(found ? Wrapped(Formatted(kKeyInUseFreeKeys, free)) : MacroDialogText(kKeyInUseNoneFree));
            } else {
                // Without Control, as for a plain F5, no letters are proposed.
                ShowMessage(MacroDialogText(kKeyInUse));
            }
        }
        return false;
    }
    if (ValidateNames(show) != Names::Valid)
        return false;
    m_hotKey.SetValid(true);
    return true;
}

void NewMacroDlg::UpdateOkState()
{
    if (!m_ready || !GetHandle())
        return;
    // The key is checked after the names have passed, so a message about the key cannot cover one
    // about a name. OK needs both, and the message is cleared when both hold.
    const bool names = ValidateNames(true) == Names::Valid;
    const bool key = names && ValidateHotKey(true);
    if (HWND ok = GetDlgItem(IDOK))
        ::EnableWindow(ok, names && key);
    if (names && key)
        ShowMessage(Kel::String());
}

bool NewMacroDlg::OkEnabled() const
{
    // A missing button counts as disabled, so CmOk() then does nothing.
    HWND ok = GetDlgItem(IDOK);
    return ok && ::IsWindowEnabled(ok);
}

void NewMacroDlg::CmOk()
{
    // The button's state is the verdict of the last UpdateOkState(). A command that arrives while
    // it is off must not write names that failed the checks.
    if (!OkEnabled())
        return;
    m_macro.SetPlacement(MenuName(), ItemName(), ControlText(m_menu, int(kMenuTextLimit)));
    m_macro.SetAccelerator(m_key);
    CloseWindow(IDOK);
}

void NewMacroDlg::CmDiscard() { CloseWindow(NewMacroIds::kDiscard); }

int RunNewMacroDialog(HWND parent, Macro& macro, const Quon::Menu& menus, const MacroLibrary& library)
{
    // Declared before the dialog, so it is destroyed after it and can serve as its parent the
    // whole time.
    std::optional<TWindow> alias;
    NewMacroDlg dialog(WindowOrAlias(parent, alias), macro, menus, library);
    const int result = dialog.Execute();
    // Results other than save and discard, a failed Execute() included, become IDCANCEL. Its value
    // is 2, which MacroController::StopRecording() takes as keep recording, so the recorded steps
    // are not lost.
    return result == IDOK || result == NewMacroIds::kDiscard ? result : IDCANCEL;
}

// ---- the delete dialog ---------------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(DeleteMacroDialog, TDialog)
EV_COMMAND(kDeleteButton, CmDelete),
END_RESPONSE_TABLE;

DeleteMacroDialog::DeleteMacroDialog(TWindow* parent, const char16_t* templateName, MacroLibrary& library,
                                     TModule* module)
    : TWindow(parent, nullptr, module),
      TDialog(parent, TResId(templateName), &DeleteTemplateOnce(), NoAutoDelete, module), Kel::WindowLocation(this, 0),
      m_library(library), m_list(this, 101, module)
{
}

void DeleteMacroDialog::SetupWindow()
{
    TDialog::SetupWindow();
    Apply();
    for (int32_t i = 0; i < m_library.Count(); ++i) {
        // AddString() returns the row the text was sorted into, or a negative value on failure.
        // The interface pointer stored with the row is what CmDelete() later identifies the macro
        // by.
        const int at = m_list.AddString(m_library.At(i).GetName().c_str());
        if (at >= 0)
            m_list.SetItemData(at, reinterpret_cast<ULONG_PTR>(m_library.At(i).Get()));
    }
}

void DeleteMacroDialog::CmDelete()
{
    std::vector<int> selected = m_list.GetSelIndexes();
    // Works from the last selected row to the first, because deleting a row moves up those below
    // it. With rows 1 and 3 selected, removing 3 leaves 1 in place; the other way round, row 3
    // would have become row 2.
    for (auto at = selected.rbegin(); at != selected.rend(); ++at) {
        auto* macro = reinterpret_cast<IMacro*>(m_list.GetItemData(*at));
        const Macro* entry = nullptr;
        // The row's pointer is compared with the library's entries before the macro is used, and a
        // row without a match is skipped.
        for (const Macro& candidate : m_library.Entries())
            if (candidate.Get() == macro)
                entry = &candidate;
        if (!entry)
            continue;
        // Other macros play this one, so the user is asked first. Any answer but Yes keeps the
        // row, and the loop goes on with the next.
        if (entry->CallCount() != 0) {
            const Kel::String text = Wrapped(Formatted(kDeleteCalledMacro, entry->GetName()));
            if (Ask(GetHandle(), text) != IDYES)
                continue;
        }
        // The row disappears now, while the macro stays in the library until CmOk().
        m_waiting.emplace_back(macro);
        m_list.DeleteString(*at);
    }
}

void DeleteMacroDialog::CmOk()
{
    for (const Kel::COMPtr<IMacro>& macro : m_waiting) {
        // The index is searched afresh for each macro, since a removal shifts the entries behind
        // it. The break matters for the same reason: after RemoveAt() the index no longer fits.
        for (int32_t i = 0; i < m_library.Count(); ++i)
            if (m_library.At(i).Get() == macro.get()) {
                m_library.RemoveAt(i);
                break;
            }
    }
    m_waiting.clear();
    CloseWindow(IDOK);
}

int RunDeleteMacroDialog(HWND parent, const char16_t* templateName, MacroLibrary& library)
{
    std::optional<TWindow> alias;
    DeleteMacroDialog dialog(WindowOrAlias(parent, alias), templateName, library);
    return dialog.Execute();
}

// ---- the overwrite question ------------------------------------------------------------------------

Kel::String DescribeMacro(IMacro* macro)
{
    const Macro entry(macro);
    const uint32_t steps = entry.GetStepCount();
    // The singular text is for exactly one step; 0 takes the plural. Two steps without a creation
    // time read: 2 steps, recorded (recording date unknown).
    Kel::OFormatStringStream formatted(MacroDialogText(steps == 1 ? kOneStep : kSteps));
    formatted << int(steps);
    TimeDate recorded;
    if (entry.GetCreationTime(recorded)) {
        // The conversion to local time works on this local value and leaves the macro's own
        // creation time alone.
        recorded.ApplyLocalZone(false);
        formatted << recorded.FormatDateTime(false, 0, false);
    } else {
        formatted << MacroDialogText(kNoDate);
    }
    return formatted.str();
}

// The four buttons share one handler, which is passed the id of the button pressed.
DEFINE_RESPONSE_TABLE1(MacroReplaceQueryDlg, TDialog)
EV_COMMAND_AND_ID(ReplaceAnswer::kYes, CmAnswer),
EV_COMMAND_AND_ID(ReplaceAnswer::kYesToAll, CmAnswer),
EV_COMMAND_AND_ID(ReplaceAnswer::kNo, CmAnswer),
EV_COMMAND_AND_ID(ReplaceAnswer::kCancel, CmAnswer),
END_RESPONSE_TABLE;

MacroReplaceQueryDlg::MacroReplaceQueryDlg(TWindow* parent, IMacro* existing, IMacro* incoming, TModule* module)
    : TWindow(parent, nullptr, module),
      TDialog(parent, TResId(kMacroReplaceQueryName), &ReplaceTemplateOnce(), NoAutoDelete, module),
      m_existing(existing), m_incoming(incoming), m_question(this, kQuestionText, module),
      m_existingText(this, kExistingText, module), m_incomingText(this, kIncomingText, module)
{
}

void MacroReplaceQueryDlg::SetupWindow()
{
    TDialog::SetupWindow();
    m_question.SetText(Formatted(kAlreadyHolds, Macro(m_existing.get()).GetName()).c_str());
    m_existingText.SetText(DescribeMacro(m_existing.get()).c_str());
    m_incomingText.SetText(DescribeMacro(m_incoming.get()).c_str());
}

std::u16string MacroReplaceQueryDlg::Text(int id) const { return GetDlgItemText(id); }

int RunMacroReplaceQuery(HWND parent, IMacro* existing, IMacro* incoming)
{
    std::optional<TWindow> alias;
    MacroReplaceQueryDlg dialog(WindowOrAlias(parent, alias), existing, incoming);
    const int result = dialog.Execute();
    // A negative result, as from a dialog that could not be run, counts as Cancel, so a failure is
    // not taken for consent to replace the macro.
    return result < 0 ? ReplaceAnswer::kCancel : result;
}

} // namespace Kymar
