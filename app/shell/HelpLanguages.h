#pragma once
// Help books: the books the host and the modules register, the language the user chose for
// each (kept in the per-user settings), the rules that turn a topic reference into a file
// path, and the help library that shows it, with the registered viewer as a fall-back.
#include <cstdint>
#include <map>
#include <span>
#include <string_view>

#include "base/string/KelString.h"
#include "framework/appinterfaces/Settings.h"
#include "platform/comrt/InprocServer.h"
#include "platform/ui/Win.h"

struct HelpLanguageRow {
    uint16_t id;           // primary language identifier
    const char16_t* name;  // as it stands in the books' folders: "german"
    const char16_t* code;  // as it ends a translated book's name: "deu"
    UINT stringId;         // its display name
};

inline constexpr uint16_t kHelpEnglish = 9;

// The 65 languages a book may be translated into.
std::span<const HelpLanguageRow> HelpLanguageTable();
// The row of the identifier; an identifier the table lacks becomes 9, "english", "enu".
void LookupLanguage(uint16_t& id, Kel::String& name, Kel::String& code);
// The row of a code, compared without regard to case; null when none has it.
const HelpLanguageRow* FindLanguageCode(std::u16string_view code);

// The help library's export: window, help path (narrow), command, data; non-zero on success.
using CallHtmlHelpFunction = intptr_t (*)(HWND window, const char* path, UINT command, uintptr_t data);
inline constexpr char kCallHtmlHelpExport[] = "CallHtmlHelp";
inline constexpr char16_t kHelpLibraryName[] = u"HTMLHelp.dll";
inline constexpr UINT kHelpDisplayTopic = 0;
inline constexpr UINT kHelpDisplayToc = 1;
inline constexpr UINT kHelpCloseAll = 18;

// The key of a book file: lower case, cut at its first ".chm".
Kel::String HelpFileKey(const Kel::String& fileName);

class HelpBooks {
public:
    struct Language {
        Kel::String code;
        uint16_t id = kHelpEnglish;
    };
    // Where a topic is opened: the program folder (with its trailing separator), the
    // application's language (0 without an application) and the window the help belongs to.
    struct Place {
        Kel::String appFolder;
        LANGID language = 0;
        HWND window = nullptr;
    };

    HelpBooks() = default;
    ~HelpBooks();
    HelpBooks(const HelpBooks&) = delete;
    HelpBooks& operator=(const HelpBooks&) = delete;

    // A title registered before keeps its first book.
    void AddHelpFile(const Kel::String& fileName, const Kel::String& title);
    // The choices stored in the settings; entries that cannot be read are skipped.
    void LoadHelpLanguages(IXMLSettings* settings);
    // Keeps the choice and writes it to the settings (when there are any).
    void SetHelpLanguage(IXMLSettings* settings, const Kel::String& key, const Kel::String& code, uint16_t id);
    void ForgetHelpLanguage(const Kel::String& key) { m_languages.erase(key); }

    // The file path (with "::" and the topic when there is one) that a topic reference opens.
    Kel::String HelpPath(IAutoKelString* topic, const Place& place) const;
    // S_OK when the help library or the viewer showed it, S_FALSE when neither could.
    HRESULT ShowHelp(IAutoKelString* topic, const Place& place);

    const std::map<Kel::String, Kel::String>& Files() const { return m_files; }
    const std::map<Kel::String, Language>& Languages() const { return m_languages; }
    const Kel::String& LastHelpPath() const { return m_lastPath; }
    // The viewer the fall-back started last (its process id), 0 for none.
    int ViewerProcess() const { return m_viewer; }

private:
    struct Resolved {
        Kel::String bookPath;
        Kel::String path;
    };
    Resolved Resolve(IAutoKelString* topic, const Place& place) const;
    HRESULT StartViewer(const Kel::String& path);

    std::map<Kel::String, Kel::String> m_files;      // title -> key
    std::map<Kel::String, Language> m_languages;     // key -> choice
    comrt::Library m_library;
    Kel::String m_lastPath;
    int m_viewer = 0;
};

// The settings context of the choices, and of one book's choice.
inline constexpr char16_t kHelpLanguagesContext[] = u"Kel\\HelpLangs\\";
