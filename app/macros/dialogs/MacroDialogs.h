#pragma once
// The dialogs through which the user manages macros: naming a finished recording (its menu,
// menu item and hot key), deleting macros, and the overwrite question of an import; and the
// edit controls that capture a hot key.
#include <functional>
#include <vector>

#include "app/macros/library/MacroLibrary.h"
#include "base/winops/WindowPlacement.h"
#include "controls/edits/ValidEdits.h"
#include "framework/keys/KeyCombination.h"
#include "platform/ui/Dialog.h"

namespace Quon {
class Menu;
}

namespace Kymar {

inline constexpr char16_t kNewMacroDialogName[] = u"NewMacroDlg";
inline constexpr char16_t kMacroDeleteDialogName[] = u"MacroDeleteDlg";
inline constexpr char16_t kMacroReplaceQueryName[] = u"MACROREPLACEQUERY";

namespace NewMacroIds {
inline constexpr int kMenu = 101;
inline constexpr int kItem = 102;
inline constexpr int kHotKey = 103;
inline constexpr int kStepCount = 104;
inline constexpr int kSize = 105;
inline constexpr int kDiscard = 106;
inline constexpr int kMessage = 111;
} // namespace NewMacroIds

namespace MacroTexts {
inline constexpr UINT kMenuNameRequired = 18112;
inline constexpr UINT kItemNameRequired = 18114;
inline constexpr UINT kDuplicateItem = 18120;
inline constexpr UINT kKeyInUseFreeKeys = 18122;
inline constexpr UINT kKeyInUseNoneFree = 18123;
inline constexpr UINT kDeleteCalledMacro = 18125;
inline constexpr UINT kKeyInUse = 18127;
inline constexpr UINT kAlreadyHolds = 18128;
inline constexpr UINT kNoDate = 18129;
inline constexpr UINT kSteps = 18130;
inline constexpr UINT kOneStep = 18131;
} // namespace MacroTexts

// A text of the macro dialogs' string table.
Kel::String MacroDialogText(UINT id);

// What a key press and release do to a hot key being captured.
void HotKeyDown(KeyCombination& key, UINT virtualKey);
void HotKeyUp(KeyCombination& key, UINT virtualKey);

// An edit that captures a hot key into a combination its dialog owns.
class KeyControl : public TEdit {
public:
    static constexpr UINT kTextLimit = 9;

    KeyControl(TWindow* parent, int resourceId, KeyCombination& key, TModule* module = nullptr);

    // Shows the bound combination.
    virtual void ShowKeyCombination();
    const KeyCombination& Key() const { return m_key; }

protected:
    void SetupWindow() override;
    bool ForwardsKeys() const override { return true; }
    void EvKeyDown(UINT key, UINT repeat, UINT flags);
    void EvKeyUp(UINT key, UINT repeat, UINT flags);
    LRESULT EvPaste(WPARAM, LPARAM) { return 0; }

    KeyCombination& m_key;

    DECLARE_RESPONSE_TABLE(KeyControl);
};

class NewMacroDlg;

// The hot-key control of the new-macro dialog: a partial combination shows ("Ctrl+"), and
// each change runs the dialog's OK-state update.
class ValidHotKeyControl : public KeyControl, public Kel::ValidControl {
public:
    ValidHotKeyControl(TWindow* parent, int resourceId, KeyCombination& key, TModule* module = nullptr);
    void ShowKeyCombination() override;
};

class NewMacroDlg : public TDialog, public Kel::WindowLocation {
public:
    NewMacroDlg(TWindow* parent, Macro& macro, const Quon::Menu& menus, const MacroLibrary& library,
                TModule* module = nullptr);
    ~NewMacroDlg() override;

    // Validates with the message line shown and enables OK only when all is valid.
    void UpdateOkState();
    std::u16string MessageLine() const { return m_message.GetText(); }
    bool OkEnabled() const;
    Kel::ValidComboBox& MenuBox() { return m_menu; }
    Kel::ValidEdit& ItemEdit() { return m_item; }
    ValidHotKeyControl& HotKey() { return m_hotKey; }
    KeyCombination& EditedKey() { return m_key; }
    void CmOk() override;
    void CmDiscard();

protected:
    void SetupWindow() override;

private:
    enum class Names { Valid, Invalid, Duplicate };
    Kel::String MenuName() const;
    Kel::String ItemName() const;
    bool ValidateMenuName(bool show);
    bool ValidateItemName(bool show);
    Names ValidateNames(bool show);
    bool ValidateHotKey(bool show);
    void ShowMessage(const Kel::String& text);
    void EvMenuChanged() { UpdateOkState(); }

    Macro& m_macro;
    const Quon::Menu& m_menus;
    KeyCombination m_key;
    Kel::ValidComboBox m_menu;
    Kel::ValidEdit m_item;
    ValidHotKeyControl m_hotKey;
    TStatic m_steps;
    TStatic m_size;
    TStatic m_message;
    std::vector<Kel::String> m_paths;
    bool m_ready = false;

    DECLARE_RESPONSE_TABLE(NewMacroDlg);
};

class DeleteMacroDialog : public TDialog, public Kel::WindowLocation {
public:
    DeleteMacroDialog(TWindow* parent, const char16_t* templateName, MacroLibrary& library, TModule* module = nullptr);

    TListBox& List() { return m_list; }
    // The selected entries, last first: a called one only after the user agrees.
    void CmDelete();
    void CmOk() override;
    size_t Waiting() const { return m_waiting.size(); }

protected:
    void SetupWindow() override;

private:
    MacroLibrary& m_library;
    TListBox m_list;
    // The entries waiting for deletion, by their macro object: the list may hold two of one name.
    std::vector<Kel::COMPtr<IMacro>> m_waiting;

    DECLARE_RESPONSE_TABLE(DeleteMacroDialog);
};

class MacroReplaceQueryDlg : public TDialog {
public:
    MacroReplaceQueryDlg(TWindow* parent, IMacro* existing, IMacro* incoming, TModule* module = nullptr);

    std::u16string Text(int id) const;

protected:
    void SetupWindow() override;

private:
    void CmAnswer(UINT id) { CloseWindow(int(id)); }

    Kel::COMPtr<IMacro> m_existing;
    Kel::COMPtr<IMacro> m_incoming;
    TStatic m_question;
    TStatic m_existingText;
    TStatic m_incomingText;

    DECLARE_RESPONSE_TABLE(MacroReplaceQueryDlg);
};

// How a macro is described in the overwrite question: its steps and when it was recorded.
Kel::String DescribeMacro(IMacro* macro);

// 1 OK (the macro has its placement, name and hot key), 2 Cancel, 3 Discard.
int RunNewMacroDialog(HWND parent, Macro& macro, const Quon::Menu& menus, const MacroLibrary& library);
// The dialog's result; on 1 the macros are removed.
int RunDeleteMacroDialog(HWND parent, const char16_t* templateName, MacroLibrary& library);
// One of ReplaceAnswer.
int RunMacroReplaceQuery(HWND parent, IMacro* existing, IMacro* incoming);

// The Yes/No question asked before a called macro is deleted; a message box unless a test
// gives its own (null restores it).
using MacroQuestion = std::function<int(HWND owner, const Kel::String& text)>;
void SetMacroQuestionForTest(MacroQuestion question);

} // namespace Kymar
