#pragma once
// The program's command line as the system hands it over: the program path, then one word
// per argument. A word that begins with '/' is a switch (it ends at its first blank), unless
// a further '/' makes it a path; the registrar's options ("-Embedding", "/RegServer", ...)
// are no files either. Every other word names a file.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CommandLine {
public:
    CommandLine() = default;
    // words[0] is the program path.
    explicit CommandLine(std::vector<std::u16string> words) : m_words(std::move(words)) {}
    static CommandLine FromArguments(int argc, const char16_t* const* argv);

    const std::vector<std::u16string>& Words() const { return m_words; }
    // The whole line for the boot log: the words between blanks, a word that holds a blank
    // in double quotes.
    std::u16string Text() const;

    // The switch a word stands for, cut at its first blank; empty for a word that is none.
    static std::u16string_view SwitchOf(std::u16string_view word);
    // "-" or "/" and one of the registrar's option names, in any case.
    static bool IsRegistrarOption(std::u16string_view word);
    static bool IsFileWord(std::u16string_view word);

    // The words that name files, the program path not counted.
    int CountFileArguments() const;
    std::vector<std::u16string> FileArguments() const;

private:
    std::vector<std::u16string> m_words;
};

// Walks the files of the line: a path that names an existing entry is made absolute (a
// later instance starts elsewhere), its last part spelled as the file system stores it,
// and handed to the operation; a path that names nothing goes to `missing`. The number of
// paths for which the operation answered true.
using FileOperation = std::function<bool(const std::u16string& path)>;
using MissingFile = std::function<void(const std::u16string& path)>;
int ForEachCommandLineFile(const CommandLine& line, const FileOperation& operation, const MissingFile& missing);

// Each switch, lower-cased, to the hardware start-up: "/noscsi", "/nousb", "/analysis",
// "/scsi", "/usb", and a slash with a quoted unit name; others are left to the registrar.
void ApplyCommandLineSwitches(const CommandLine& line);
