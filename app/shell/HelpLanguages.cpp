/*
 * Turns a topic reference into the path of a help book in the right language and gets it shown.
 * Resolve picks book and topic, takes the language from the user's stored choice or else from the
 * application, and builds the file name from the language table. ShowHelp passes the result to the
 * help library, loaded on first use, and falls back to StartViewer when that does not work.
 * Choices come in through LoadHelpLanguages and SetHelpLanguage, which share one layout of
 * settings contexts; m_lastPath carries the last path the library showed from one ShowHelp call to
 * the next.
 */
#include "app/shell/HelpLanguages.h"

#include <chrono>
#include <thread>

#include "base/containers/SmartPtr.h"
#include "framework/client/QuonAccess.h"
#include "platform/com/CodePage.h"
#include "platform/kernel/FileSystem.h"
#include "platform/kernel/Path.h"
#include "platform/kernel/Process.h"
#include "platform/registry/Registry.h"

namespace {

// Rows stand in the order of the English names, not of the identifiers, so lookups go through them
// one by one. The codes must stay in lower case, because FindLanguageCode lowers only the text it
// searches for.
constexpr HelpLanguageRow kLanguages[] = {
    {54, u"afrikaans", u"afk", 18742},  {28, u"albanian", u"sqi", 18743},   {1, u"arabic", u"ara", 18744},
    {43, u"armenian", u"hye", 18745},   {44, u"azeri", u"aze", 18747},      {45, u"basque", u"euq", 18748},
    {35, u"belarusian", u"bel", 18749}, {2, u"bulgarian", u"bgr", 18751},   {3, u"catalan", u"cat", 18752},
    {4, u"chinese", u"chs", 18753},     {26, u"croatian", u"hrv", 18754},   {5, u"czech", u"csy", 18755},
    {6, u"danish", u"dan", 18756},      {19, u"dutch", u"nld", 18758},      {9, u"english", u"enu", 18759},
    {37, u"estonian", u"eti", 18760},   {56, u"faeroese", u"fos", 18761},   {41, u"farsi", u"far", 18762},
    {11, u"finnish", u"fin", 18763},    {12, u"french", u"fra", 18764},     {86, u"galician", u"glc", 18765},
    {55, u"georgian", u"kat", 18766},   {7, u"german", u"deu", 18767},      {8, u"greek", u"ell", 18768},
    {71, u"gujarati", u"guj", 18769},   {13, u"hebrew", u"heb", 18770},     {57, u"hindi", u"hin", 18771},
    {14, u"hungarian", u"hun", 18772},  {15, u"icelandic", u"isl", 18773},  {33, u"indonesian", u"ind", 18774},
    {16, u"italian", u"ita", 18775},    {17, u"japanese", u"jpn", 18776},   {75, u"kannada", u"kan", 18777},
    {63, u"kazakh", u"kkz", 18779},     {87, u"konkani", u"knk", 18780},    {18, u"korean", u"kor", 18781},
    {64, u"kyrgyz", u"kyr", 18782},     {38, u"latvian", u"lvi", 18783},    {39, u"lithuanian", u"lth", 18784},
    {47, u"macedonian", u"mki", 18785}, {62, u"malay", u"msl", 18786},      {78, u"marathi", u"mar", 18789},
    {80, u"mongolian", u"mon", 18790},  {20, u"norwegian", u"nor", 18792},  {21, u"polish", u"plk", 18794},
    {22, u"portuguese", u"ptg", 18795}, {70, u"punjabi", u"pan", 18796},    {24, u"romanian", u"rom", 18797},
    {25, u"russian", u"rus", 18798},    {79, u"sanskrit", u"san", 18799},   {27, u"slovak", u"sky", 18802},
    {36, u"slovenian", u"slv", 18803},  {10, u"spanish", u"esp", 18804},    {65, u"swahili", u"swk", 18805},
    {29, u"swedish", u"sve", 18806},    {90, u"syriac", u"syr", 18807},     {73, u"tamil", u"tam", 18808},
    {68, u"tatar", u"ttt", 18809},      {74, u"telugu", u"tel", 18810},     {30, u"thai", u"tha", 18811},
    {31, u"turkish", u"trk", 18812},    {34, u"ukrainian", u"ukr", 18813},  {32, u"urdu", u"urd", 18814},
    {67, u"uzbek", u"uzb", 18815},      {42, u"vietnamese", u"vit", 18816},
};
static_assert(std::size(kLanguages) == 65);

constexpr char16_t kDefaultHelpKey[] = u"KymarOnlineHelp";
constexpr char16_t kBookSeparator[] = u"::";
constexpr char16_t kBookExtension[] = u".chm";
constexpr char16_t kEnglishTopicFolder[] = u"assets\\html\\english\\pc\\";
constexpr char16_t kEnglishFolderTail[] = u"english\\pc\\";
// The length of "english", with which kEnglishFolderTail starts; Resolve replaces that many
// characters there and keeps the "\pc\" behind them.
constexpr int kEnglishNameLength = 7;
constexpr char16_t kEssentialFiles[] = u"Essential Files\\";
constexpr char16_t kLanguageIdValue[] = u"langid";
constexpr char16_t kLanguageCodeValue[] = u"lang";
constexpr auto kCloseAllPause = std::chrono::milliseconds(100);
constexpr DWORD kRegistryTextBytes = 1024;

// Changes the letters A to Z only, so the result does not depend on the system's locale.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

std::u16string Lowered(std::u16string_view text)
{
    std::u16string lowered(text);
    for (char16_t& c : lowered)
        c = Lower(c);
    return lowered;
}

std::u16string CutAtExtension(std::u16string text)
{
    // Cuts at the first match and drops all that follows, so "guide.chm.chm" becomes "guide". The
    // search is for lower case.
    if (size_t at = text.find(kBookExtension); at != std::u16string::npos)
        text.erase(at);
    return text;
}

Kel::String Text(std::u16string_view text) { return Kel::String(text); }

Kel::String Joined(const Kel::String& first, const char16_t* second)
{
    Kel::String joined(first);
    joined += second;
    return joined;
}

// The default value of a key of HKEY_CLASSES_ROOT; empty when it cannot be read.
std::u16string ClassesRootDefault(const std::u16string& subKey)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {};
    char16_t buffer[kRegistryTextBytes / sizeof(char16_t)] = {};
    // One character is held back from the size offered, so the zero-filled buffer still ends in a
    // zero when the value fills the rest. A longer value makes the query fail and the result
    // empty.
    DWORD size = sizeof(buffer) - sizeof(char16_t);
    DWORD type = 0;
    const LSTATUS status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    // The size comes back in bytes and may count the stored terminator, which the loop below
    // strips.
    std::u16string text(buffer, size / sizeof(char16_t));
    while (!text.empty() && text.back() == 0)
        text.pop_back();
    return text;
}

} // namespace

std::span<const HelpLanguageRow> HelpLanguageTable() { return kLanguages; }

void LookupLanguage(uint16_t& id, Kel::String& name, Kel::String& code)
{
    for (const HelpLanguageRow& row : kLanguages)
        if (row.id == id) {
            name = row.name;
            code = row.code;
            return;
        }
    // All three outputs change together, so a caller can go on testing the identifier and trust
    // that name and code belong to it.
    id = kHelpEnglish;
    name = u"english";
    code = u"enu";
}

const HelpLanguageRow* FindLanguageCode(std::u16string_view code)
{
    const std::u16string wanted = Lowered(code);
    for (const HelpLanguageRow& row : kLanguages)
        if (wanted == row.code)
            return &row;
    return nullptr;
}

Kel::String HelpFileKey(const Kel::String& fileName) { return Text(CutAtExtension(Lowered(fileName.View()))); }

HelpBooks::~HelpBooks() { kernel::ReapProgram(m_viewer); }

void HelpBooks::AddHelpFile(const Kel::String& fileName, const Kel::String& title)
{
    m_files.emplace(title, HelpFileKey(fileName));
}

void HelpBooks::LoadHelpLanguages(IXMLSettings* settings)
{
    Kel::COMPtr<IContextEnum> entries;
    if (!settings || FAILED(settings->EnumContext(Kel::String(kHelpLanguagesContext).Interface(),
                                                  entries.ClearForOutput())) ||
        !entries)
        return;
    for (;;) {
        Kel::String name, value;
        if (entries->NextString(name.OutArg(), value.OutArg()) != S_OK)
            return;
        // Only an entry without a name is used: its value is taken as the path of a book's
        // context, to which the value names are appended directly.
        if (!name.IsEmpty())
            continue;
        LONG id = 0;
        Kel::String code;
        if (FAILED(settings->GetInt32(Joined(value, kLanguageIdValue).Interface(), &id)) ||
            FAILED(settings->GetString(Joined(value, kLanguageCodeValue).Interface(), code.OutArg())))
            continue;
        // The context's own name: the last segment of its path.
        std::u16string path(value.View());
        while (!path.empty() && kernel::IsPathSeparator(path.back()))
            path.pop_back();
        // For "Kel\HelpLangs\guide.chm\" the trailing separator is gone by now; the last segment
        // is "guide.chm" and the key becomes "guide".
        const size_t slash = path.find_last_of(u"\\/");
        const std::u16string own = slash == std::u16string::npos ? path : path.substr(slash + 1);
        m_languages[Text(CutAtExtension(own))] = Language{code, uint16_t(id)};
    }
}

void HelpBooks::SetHelpLanguage(IXMLSettings* settings, const Kel::String& key, const Kel::String& code, uint16_t id)
{
    // The choice is kept in memory first, so it holds for this run even without settings to write
    // it to.
    m_languages[key] = Language{code, id};
    if (!settings)
        return;
    // The key "guide" gives the context "Kel\HelpLangs\guide.chm\", the form that
    // LoadHelpLanguages takes apart again.
    Kel::String context(kHelpLanguagesContext);
    context += key;
    context += kBookExtension;
    context += u"\\";
    settings->SetInt32(Joined(context, kLanguageIdValue).Interface(), LONG(id));
    settings->SetString(Joined(context, kLanguageCodeValue).Interface(), code.Interface());
}

// Builds the book's path and, with a topic, the full path behind it. For the folder "C:\K\",
// German and "Guide.chm::Intro.htm" the book is "C:\K\Essential Files\guide-deu.chm" and the topic
// part "assets\html\german\pc\intro.htm".
HelpBooks::Resolved HelpBooks::Resolve(IAutoKelString* topic, const Place& place) const
{
    std::u16string key = kDefaultHelpKey;
    std::u16string topicPart;
    const Kel::String topicText(topic);
    if (!topicText.IsEmpty()) {
        const std::u16string lowered = Lowered(topicText.View());
        // Text before "::" names the book and text after it the topic; without "::" the whole text
        // is a topic of the default book.
        if (size_t at = lowered.find(kBookSeparator); at != std::u16string::npos) {
            key = CutAtExtension(lowered.substr(0, at));
            topicPart = lowered.substr(at + 2);
        } else {
            topicPart = lowered;
        }
    }
    const std::u16string base = std::u16string(place.appFolder.View()) + kEssentialFiles;
    // Drops the sublanguage, so 0x0407 becomes 7, German; without an application language English
    // is used.
    uint16_t language = place.language ? uint16_t(PRIMARYLANGID(place.language)) : kHelpEnglish;
    Kel::String name, code;
    std::u16string path;
    auto choice = m_languages.find(Text(key));
    // A language that comes only from the application is dropped for English when its book is not
    // on disk. A stored choice is followed without looking for the file.
    if (choice == m_languages.end()) {
        LookupLanguage(language, name, code);
        // LookupLanguage may just have turned an identifier the table lacks into English, so the
        // test has to come after it.
        if (language == kHelpEnglish) {
            path = base + key + kBookExtension;
        } else {
            path = base + key + u"-" + std::u16string(code.View()) + kBookExtension;
            if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
                language = kHelpEnglish;
                LookupLanguage(language, name, code);
                path = base + key + kBookExtension;
            }
        }
    } else {
        // The stored code is not used: the table decides.
        language = choice->second.id;
        LookupLanguage(language, name, code);
        path = base + key;
        if (language != kHelpEnglish)
            path += u"-" + std::u16string(code.View());
        path += kBookExtension;
    }
    Resolved resolved;
    resolved.bookPath = Text(path);
    if (!topicPart.empty()) {
        // A topic given without the folder is put under the English one first, so that the
        // replacement below finds a language name to exchange.
        if (topicPart.find(kEnglishTopicFolder) == std::u16string::npos)
            topicPart = kEnglishTopicFolder + topicPart;
        if (language != kHelpEnglish)
            if (size_t at = topicPart.find(kEnglishFolderTail); at != std::u16string::npos)
                topicPart.replace(at, kEnglishNameLength, name.View());
        path += kBookSeparator + topicPart;
    }
    resolved.path = Text(path);
    return resolved;
}

Kel::String HelpBooks::HelpPath(IAutoKelString* topic, const Place& place) const { return Resolve(topic, place).path; }

HRESULT HelpBooks::ShowHelp(IAutoKelString* topic, const Place& place)
{
    const Resolved resolved = Resolve(topic, place);
    // The last path starts with this book's path when the same book is shown again, whatever the
    // topic. Before the first success m_lastPath is empty and counts as another book, which is why
    // the tests below also check for that.
    const bool otherBook = m_lastPath.View().find(resolved.bookPath.View()) != 0;
    // A loaded library is kept for later calls; after a failed load the next call tries again.
    if (!m_library) {
        const std::u16string file = std::u16string(place.appFolder.View()) + kEssentialFiles +
                                    std::u16string(PlatformLibraryName(Kel::String(kHelpLibraryName)).View());
        m_library = comrt::Library::Load(kernel::NativePathBytes(file).c_str());
    }
    auto call = m_library ? reinterpret_cast<CallHtmlHelpFunction>(m_library.Export(kCallHtmlHelpExport)) : nullptr;
    if (call) {
        // The contents view is asked for on the first call, for another book and for the same path
        // again; only a different path in the same book asks for the topic itself.
        UINT command = kHelpDisplayToc;
        if (otherBook && !m_lastPath.IsEmpty()) {
            // The windows of the old book are closed first, and the pause gives them time to go
            // before the new book opens.
            call(nullptr, nullptr, kHelpCloseAll, 0);
            std::this_thread::sleep_for(kCloseAllPause);
        } else if (!m_lastPath.IsEmpty() && !(resolved.path == m_lastPath)) {
            command = kHelpDisplayTopic;
        }
        const std::string narrow = Utf16ToUtf8(resolved.path.View());
        // The path is remembered only after success, so a failed call does not affect how the next
        // one compares books.
        if (call(place.window, narrow.c_str(), command, 0) != 0) {
            m_lastPath = resolved.path;
            return S_OK;
        }
    }
    return StartViewer(resolved.path);
}

HRESULT HelpBooks::StartViewer(const Kel::String& path)
{
    const std::u16string type = ClassesRootDefault(u".chm");
    if (type.empty())
        return S_FALSE;
    std::u16string command = ClassesRootDefault(type + u"\\Shell\\open\\command");
    // Cuts the command at the placeholder, so "viewer.exe -x %1" leaves the program and "-x"; the
    // path is appended below as the last argument.
    if (size_t at = command.find(u"%1"); at != std::u16string::npos)
        command.erase(at);
    std::vector<std::u16string> parts = kernel::SplitCommandLine(command);
    if (parts.empty())
        return S_FALSE;
    // The path is an argument of its own: no shell splits or reads it.
    const std::u16string program = parts.front();
    parts.erase(parts.begin());
    parts.push_back(kernel::ToNativePath(path.View()));
    const int started = kernel::StartProgram(program, parts);
    if (!started)
        return S_FALSE;
    // The earlier viewer is given up only once the new one runs, so a failed start leaves m_viewer
    // as it was.
    kernel::ReapProgram(m_viewer);
    m_viewer = started;
    return S_OK;
}
