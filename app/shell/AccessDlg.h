#pragma once
// The special access dialog of the main frame (Ctrl+Shift+1): the menu editor, the
// default settings, save as and the data-buffering set-up, each ending the dialog with
// its own button id; Cancel ends it with IDCANCEL.
#include "framework/interfaces/QuonTypes.h"
#include "platform/ui/Dialog.h"

namespace Quon {
inline constexpr int kAccessMenuEditor = 101;
inline constexpr int kAccessDefaultSettings = 102;
inline constexpr int kAccessSaveAs = 103;
inline constexpr int kAccessDataBuffering = 104;
// The messages the first three send to the active view.
inline constexpr TQuonId kMsgEditMenus = 0x800C0018;
inline constexpr TQuonId kMsgDefaultSettings = 0x800C002B;
inline constexpr TQuonId kMsgSaveAs = 0x800C0037;
inline constexpr ULONG kAccessMessageFlags = 0x104;
} // namespace Quon

inline constexpr char16_t kAccessDialogName[] = u"ACCESSDLG";

class AccessDlg : public TDialog {
public:
    explicit AccessDlg(TWindow* parent);

protected:
    void SetupWindow() override;
    void CmMenuEditor() { CloseWindow(Quon::kAccessMenuEditor); }
    void CmDefaultSettings() { CloseWindow(Quon::kAccessDefaultSettings); }
    void CmSaveAs() { CloseWindow(Quon::kAccessSaveAs); }
    void CmDataBuffering() { CloseWindow(Quon::kAccessDataBuffering); }

    DECLARE_RESPONSE_TABLE(AccessDlg);
};
