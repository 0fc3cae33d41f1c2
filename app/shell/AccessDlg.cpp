/*
 * Builds the special access dialog from an in-memory template and closes it with the id of the
 * button pressed. The constructor hands the template to the base class, SetupWindow places the
 * window, and the response table sends the four action buttons to handlers that end the dialog.
 */
#include "app/shell/AccessDlg.h"

#include "base/winops/WindowPlacement.h"

namespace {

// The dialog's template: the program carries no resource file, so it is made here.
const DialogTemplate& AccessTemplate()
{
    // Built on the first call and kept for the program's life, so the address given to TDialog
    // stays valid after the constructor returns.
    static const DialogTemplate made = [] {
        DialogTemplate dialog;
        dialog.caption = u"Special access";
        dialog.cx = 160;
        dialog.cy = 112;
        const struct {
            int id;
            const char16_t* text;
        } buttons[] = {
            {Quon::kAccessMenuEditor, u"Edit menus..."},
            {Quon::kAccessDefaultSettings, u"Default settings..."},
            {Quon::kAccessSaveAs, u"Save as..."},
            {Quon::kAccessDataBuffering, u"Data buffering..."},
            {IDCANCEL, u"Cancel"},
        };
        // Tops step by 20 from 7, giving 7, 27, 47, 67 and 87; the last button ends at 101 within
        // the height of 112. A sixth button would need a larger cy.
        int y = 7;
        for (const auto& button : buttons) {
            DialogItemTemplate item;
            item.className = kButtonClass;
            item.id = button.id;
            item.text = button.text;
            item.x = 20;
            item.y = y;
            item.cx = 120;
            item.cy = 14;
            item.style = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
            dialog.items.push_back(item);
            y += 20;
        }
        return dialog;
    }();
    return made;
}

} // namespace

DEFINE_RESPONSE_TABLE1(AccessDlg, TDialog)
    EV_COMMAND(Quon::kAccessMenuEditor, CmMenuEditor),
    EV_COMMAND(Quon::kAccessDefaultSettings, CmDefaultSettings),
    EV_COMMAND(Quon::kAccessSaveAs, CmSaveAs),
    EV_COMMAND(Quon::kAccessDataBuffering, CmDataBuffering),
END_RESPONSE_TABLE;

// TWindow is a virtual base, so this most derived class must initialise it itself.
AccessDlg::AccessDlg(TWindow* parent)
    : TWindow(parent, nullptr, nullptr), TDialog(parent, TResId(kAccessDialogName), &AccessTemplate(), NoAutoDelete)
{
}

void AccessDlg::SetupWindow()
{
    TDialog::SetupWindow();
    Kel::PositionWindow(*this, Kel::kCentreOnMainWindow, TPoint());
}
