/*
 * Lets the user pick a help book and the language it is shown in. The left list holds the titles
 * from HelpBooks; the selected title leads to the book's key, and the key to the translated files
 * found on disk, which fill the right list. Picking a language writes the choice into HelpBooks at
 * once, with the settings handed along.
 */
#include "app/shell/SelectHelpLangsDlg.h"

#include "app/shell/AppObjectTexts.h"
#include "platform/kernel/FileSystem.h"

using namespace Shell;

namespace {

constexpr int kTitleLimit = 1024;
constexpr char16_t kTranslationSeparator = u'-';
constexpr char16_t kTranslatedBookExtension[] = u".chm";

// The program carries no resource file: the template is made here.
const DialogTemplate& SelectHelpLangsTemplate()
{
    static const DialogTemplate made = [] {
        DialogTemplate dialog;
        dialog.caption = u"Help Languages";
        dialog.cx = 250;
        dialog.cy = 130;
        // Without LBS_NOTIFY the lists would send no LBN_SELCHANGE and the response table's
        // handlers would not run.
        const DWORD list = WS_TABSTOP | WS_BORDER | LBS_NOTIFY;
        dialog.items = {
            DialogItem(kStaticClass, -1, u"Help:", 7, 7, 115, 9, 0),
            DialogItem(u"LISTBOX", kHelpBookList, u"", 7, 18, 115, 84, list),
            DialogItem(kStaticClass, -1, u"Language:", 128, 7, 115, 9, 0),
            DialogItem(u"LISTBOX", kHelpLanguageList, u"", 128, 18, 115, 84, list),
            DialogItem(kButtonClass, IDOK, u"OK", 139, 109, 50, 14, WS_TABSTOP | BS_DEFPUSHBUTTON),
            DialogItem(kButtonClass, IDCANCEL, u"Cancel", 193, 109, 50, 14, WS_TABSTOP | BS_PUSHBUTTON),
        };
        return dialog;
    }();
    return made;
}

std::u16string LowerCased(std::u16string_view text)
{
    std::u16string lowered(text);
    for (char16_t& c : lowered)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return lowered;
}

} // namespace

DEFINE_RESPONSE_TABLE1(SelectHelpLangsDlg, TDialog)
    EV_CHILD_NOTIFY(kHelpBookList, LBN_SELCHANGE, BookChanged),
    EV_CHILD_NOTIFY(kHelpLanguageList, LBN_SELCHANGE, LanguageChanged),
END_RESPONSE_TABLE;

SelectHelpLangsDlg::SelectHelpLangsDlg(TWindow* parent, HelpBooks& books, IXMLSettings* settings,
                                       const Kel::String& appFolder)
    : TWindow(parent, nullptr, nullptr),
      TDialog(parent, TResId(kSelectHelpLangsDialogName), &SelectHelpLangsTemplate(), NoAutoDelete),
      Kel::WindowLocation(this), m_helpBooks(books), m_settings(settings), m_base(appFolder)
{
    // The folder must come with its closing backslash, since the name is appended directly.
    m_base += u"Essential Files\\";
}

void SelectHelpLangsDlg::SetupWindow()
{
    TDialog::SetupWindow();
    Apply();
    for (const auto& [title, key] : m_helpBooks.Files())
        m_books.AddString(title.c_str());
    // Selecting from code sends no LBN_SELCHANGE, so the languages are filled by hand afterwards,
    // once a book is selected.
    if (m_books.GetCount() > 0)
        m_books.SetSelIndex(0);
    FillLanguages();
}

// Goes from the selected row's text back to the book's key. An empty key means no selection or a
// title not in the map, and callers stop on it.
Kel::String SelectHelpLangsDlg::SelectedKey() const
{
    const int selected = m_books.GetSelIndex();
    if (selected < 0)
        return {};
    std::u16string title = m_books.GetString(selected);
    if (title.size() > size_t(kTitleLimit))
        title.resize(kTitleLimit);
    auto found = m_helpBooks.Files().find(Kel::String(std::u16string_view(title)));
    return found == m_helpBooks.Files().end() ? Kel::String() : found->second;
}

void SelectHelpLangsDlg::FillLanguages()
{
    m_languages.ClearList();
    const Kel::String key = SelectedKey();
    if (key.IsEmpty())
        return;
    auto choice = m_helpBooks.Languages().find(key);
    // 0 stands for no stored choice; otherwise the row with the stored id is selected as it is
    // added.
    const uint16_t chosen = choice == m_helpBooks.Languages().end() ? 0 : choice->second.id;
    auto add = [&](const Kel::String& text, uint16_t id) {
        const int at = m_languages.AddString(text.c_str());
        m_languages.SetItemData(at, id);
        if (chosen == id)
            m_languages.SetSelIndex(at);
    };
    // English is offered without looking for a file, so it is there even when the search below
    // finds nothing.
    add(AppObjectText(kIdsEnglish), kHelpEnglish);
    std::u16string pattern(m_base.View());
    pattern += key.View();
    pattern += u"*";
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    // File names are lowered before the comparison but the key is not, so keys have to be lower
    // case to match. For a key "guide", Guide-DE.chm gives the stem "guide-de" and the code "de";
    // guide.chm and guide2.chm match the search pattern but fail the prefix.
    const std::u16string prefix = std::u16string(key.View()) + kTranslationSeparator;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        const std::u16string name = LowerCased(found.cFileName);
        const size_t dot = name.rfind(u'.');
        if (dot == std::u16string::npos || name.substr(dot) != kTranslatedBookExtension)
            continue;
        const std::u16string stem = name.substr(0, dot);
        // A stem no longer than the prefix has no code after the separator.
        if (stem.size() <= prefix.size() || stem.compare(0, prefix.size(), prefix) != 0)
            continue;
        // A file whose code is not in the language table gets no row.
        if (const HelpLanguageRow* row = FindLanguageCode(std::u16string_view(stem).substr(prefix.size())))
            add(AppObjectText(row->stringId), row->id);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

void SelectHelpLangsDlg::LanguageChanged()
{
    const int selected = m_languages.GetSelIndex();
    const Kel::String key = SelectedKey();
    if (selected < 0 || key.IsEmpty())
        return;
    // The row carries the language id that FillLanguages stored with it; the code is looked up
    // from that id. The book's old choice is forgotten before the new one is set.
    uint16_t id = uint16_t(m_languages.GetItemData(selected));
    Kel::String name, code;
    LookupLanguage(id, name, code);
    m_helpBooks.ForgetHelpLanguage(key);
    m_helpBooks.SetHelpLanguage(m_settings, key, code, id);
}
