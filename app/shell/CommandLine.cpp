/*
 * Sorts the words of the command line into switches, registrar options and files, and acts on the
 * first and the last of these. SwitchOf and IsRegistrarOption decide what a word is, and
 * IsFileWord accepts what both turn down. ForEachCommandLineFile then resolves the file words
 * against the file system, while ApplyCommandLineSwitches sets the scan options. Both passes begin
 * at word 1, because word 0 is the program path.
 */
#include "app/shell/CommandLine.h"

#include "app/shell/ScanOptions.h"
#include "platform/kernel/FileSystem.h"

namespace {

constexpr std::u16string_view kBlanks = u" \t";

constexpr std::u16string_view kRegistrarOptions[] = {u"regserver", u"unregserver", u"typelib", u"embedding",
                                                     u"automation", u"debugprompt", u"language"};

// Changes the letters A to Z alone, whatever the user's language; the option words it is compared
// with hold no others.
std::u16string LowerCase(std::u16string_view text)
{
    std::u16string lower(text);
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return lower;
}

std::u16string CurrentFolder()
{
    std::u16string folder(MAX_PATH, u'\0');
    DWORD length = GetCurrentDirectoryW(DWORD(folder.size()), folder.data());
    // When the buffer is too small the call returns the size it needs, terminator included; when
    // it fits, the length without the terminator. A second result that still does not fit, as when
    // the folder changed between the calls, gives an empty string.
    if (length >= folder.size()) {
        folder.resize(length);
        length = GetCurrentDirectoryW(DWORD(folder.size()), folder.data());
    }
    if (length == 0 || length >= folder.size())
        return {};
    folder.resize(length);
    return folder;
}

// A switch as a whole lower-case word, slash included, with the scan option it sets.
struct SwitchAction {
    std::u16string_view word;
    int option;
};
constexpr SwitchAction kSwitches[] = {
    {u"/noscsi", Dravex::kSkipScsi}, {u"/nousb", Dravex::kSkipUsb}, {u"/analysis", Dravex::kAnalysisMode},
    {u"/scsi", Dravex::kScanScsi},   {u"/usb", Dravex::kScanUsb},
};

} // namespace

CommandLine CommandLine::FromArguments(int argc, const char16_t* const* argv)
{
    std::vector<std::u16string> words;
    // A null array gives a line without words, and a null entry ends the words early.
    for (int i = 0; i < argc && argv && argv[i]; ++i)
        words.emplace_back(argv[i]);
    return CommandLine(std::move(words));
}

std::u16string CommandLine::Text() const
{
    std::u16string text;
    for (const std::u16string& word : m_words) {
        if (!text.empty())
            text += u' ';
        if (word.find_first_of(kBlanks) != std::u16string::npos)
            text += u'"' + word + u'"';
        else
            text += word;
    }
    return text;
}

std::u16string_view CommandLine::SwitchOf(std::u16string_view word)
{
    if (word.empty() || word[0] != u'/')
        return {};
    // "/usb extra" is cut to "/usb" before the test for a second slash, so a slash after the blank
    // does not turn the switch into a path.
    const std::u16string_view cut = word.substr(0, word.find_first_of(kBlanks));
    // "/home/..." is a path; a quoted unit name may hold anything.
    if (cut.size() > 1 && cut[1] != u'"' && cut.find(u'/', 1) != std::u16string_view::npos)
        return {};
    return cut;
}

bool CommandLine::IsRegistrarOption(std::u16string_view word)
{
    if (word.size() < 2 || (word[0] != u'-' && word[0] != u'/'))
        return false;
    // The whole rest of the word must match: "-Embedding" does, "-Embedding2" does not and counts
    // as a file.
    const std::u16string name = LowerCase(word.substr(1));
    for (std::u16string_view option : kRegistrarOptions)
        if (name == option)
            return true;
    return false;
}

bool CommandLine::IsFileWord(std::u16string_view word)
{
    // Registrar options with a slash are already caught by SwitchOf; the second test matters for
    // those with a dash.
    return !word.empty() && SwitchOf(word).empty() && !IsRegistrarOption(word);
}

int CommandLine::CountFileArguments() const { return int(FileArguments().size()); }

std::vector<std::u16string> CommandLine::FileArguments() const
{
    std::vector<std::u16string> files;
    for (size_t i = 1; i < m_words.size(); ++i)
        if (IsFileWord(m_words[i]))
            files.push_back(m_words[i]);
    return files;
}

int ForEachCommandLineFile(const CommandLine& line, const FileOperation& operation, const MissingFile& missing)
{
    int count = 0;
    for (const std::u16string& word : line.FileArguments()) {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(word.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            if (missing)
                missing(word);
            continue;
        }
        // Only the entry's stored name is needed, so the search ends at once.
        FindClose(search);
        std::u16string path = word;
        const size_t cut = path.find_last_of(u"/\\");
        // The folder part stays as typed and only the last part is replaced: "data/RUN.txt" stored
        // as "run.txt" becomes "data/run.txt", and with the current folder "/work" then
        // "/work/data/run.txt".
        path = (cut == std::u16string::npos ? std::u16string() : path.substr(0, cut + 1)) +
               std::u16string(found.cFileName);
        if (path[0] != u'/')
            path = CurrentFolder() + u'/' + path;
        if (operation && operation(path))
            ++count;
    }
    return count;
}

void ApplyCommandLineSwitches(const CommandLine& line)
{
    const std::vector<std::u16string>& words = line.Words();
    for (size_t i = 1; i < words.size(); ++i) {
        const std::u16string_view word = CommandLine::SwitchOf(words[i]);
        if (word.empty())
            continue;
        // Used for comparing only; a unit name is passed on in its own case.
        const std::u16string lower = LowerCase(word);
        bool known = false;
        for (const SwitchAction& action : kSwitches) {
            if (lower == action.word) {
                Dravex::SetScanOption(action.option);
                known = true;
            }
        }
        // More than two characters are required so that the opening quote cannot also pass as the
        // closing one. The slash is dropped and the quotes stay: /"Abc" hands over "Abc" with its
        // quotes.
        if (!known && word.size() > 2 && word[1] == u'"' && word.back() == u'"')
            Dravex::MatchSpecificUnit(Kel::String(word.substr(1)));
    }
}
