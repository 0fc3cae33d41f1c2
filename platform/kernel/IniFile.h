#pragma once
// Settings files of the "[section]" and "key=value" form, read as the Windows profile
// calls read them: sections and keys compare without regard to case, values are trimmed
// and lose one pair of enclosing quotes, lines starting with ';' are comments. Files
// are UTF-8 (the ANSI code page) or UTF-16LE with a byte-order mark.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Types.h"

namespace kernel {

class IniFile {
public:
    // Reads the file; false (and no sections) when it cannot be read.
    bool Load(std::u16string_view path);
    // Reads the file's bytes; anything that is not a section or a key line is skipped.
    void Parse(std::string_view bytes);

    // The value of the first such key in the first such section.
    std::optional<std::u16string> Value(std::u16string_view section, std::u16string_view key) const;

private:
    struct Entry {
        std::u16string key;
        std::u16string value;
    };
    struct Section {
        std::u16string name;
        std::vector<Entry> entries;
    };
    std::vector<Section> m_sections;
};

} // namespace kernel

// Copies the key's value (or the default, trailing blanks removed) into out, cut to
// size - 1 characters and terminated; returns the characters copied.
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText, LPWSTR out, DWORD size,
                               LPCWSTR fileName);
