#pragma once
// The help-language dialog: the registered help books, and for the chosen book English and
// the languages of its translated files in "Essential Files". A choice takes effect at
// once and is kept in the per-user settings; OK and Cancel only close the dialog.
#include "app/shell/HelpLanguages.h"
#include "base/containers/SmartPtr.h"
#include "base/winops/WindowPlacement.h"
#include "platform/ui/controls/Controls.h"

inline constexpr char16_t kSelectHelpLangsDialogName[] = u"SelHelpLangDlg";
inline constexpr int kHelpBookList = 1001;
inline constexpr int kHelpLanguageList = 1003;

class SelectHelpLangsDlg : public TDialog, public Kel::WindowLocation {
public:
    SelectHelpLangsDlg(TWindow* parent, HelpBooks& books, IXMLSettings* settings, const Kel::String& appFolder);

    TListBox& Books() { return m_books; }
    TListBox& Languages() { return m_languages; }

protected:
    void SetupWindow() override;
    void BookChanged() { FillLanguages(); }
    void LanguageChanged();

    DECLARE_RESPONSE_TABLE(SelectHelpLangsDlg);

private:
    Kel::String SelectedKey() const;
    void FillLanguages();

    HelpBooks& m_helpBooks;
    Kel::COMPtr<IXMLSettings> m_settings;
    Kel::String m_base;
    TListBox m_books{this, kHelpBookList};
    TListBox m_languages{this, kHelpLanguageList};
};
