/*
 * Parses settings files into sections of key and value pairs kept in file order, and looks values
 * up in them. Load reads the bytes and passes them to Parse, which decodes them and splits them
 * into lines; Value then searches the result. GetPrivateProfileStringW loads the file anew on each
 * lookup, so it sees changes made between calls.
 */
#include "platform/kernel/IniFile.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/com/CodePage.h"
#include "platform/crt/WideChar.h"
#include "platform/kernel/Path.h"

namespace kernel {
namespace {

// A settings file is small; anything larger is not one.
constexpr std::streamoff kMaxFileBytes = 16 * 1024 * 1024;

std::u16string Decode(std::string_view bytes)
{
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string text;
        text.reserve(bytes.size() / 2);
        // The loop starts after the two mark bytes and takes low byte first: 41 00 becomes U+0041.
        // An odd byte at the end is dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        return text;
    }
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    return Utf8ToUtf16(bytes);
}

std::u16string_view Trim(std::u16string_view text)
{
    while (!text.empty() && crt::iswspace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && crt::iswspace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::u16string_view Unquoted(std::u16string_view value)
{
    // The length check keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

} // namespace

bool IniFile::Load(std::u16string_view path)
{
    // Cleared before anything can fail, so a failed load does not leave the sections of an earlier
    // file behind.
    m_sections.clear();
    std::ifstream file(NativePathBytes(path), std::ios::binary | std::ios::ate);
    if (!file)
        return false;
    // The stream was opened at its end, so this position is the file size.
    std::streamoff size = file.tellg();
    if (size < 0 || size > kMaxFileBytes)
        return false;
    std::string bytes(static_cast<size_t>(size), '\0');
    file.seekg(0);
    if (!file.read(bytes.data(), size))
        return false;
    Parse(bytes);
    return true;
}

void IniFile::Parse(std::string_view bytes)
{
    m_sections.clear();
    const std::u16string text = Decode(bytes);
    Section* current = nullptr;
    size_t start = 0;
    while (start <= text.size()) {
        // CR and LF each end a line. A CRLF pair therefore yields an extra empty line, which is
        // skipped below.
        size_t end = text.find_first_of(u"\r\n", start);
        if (end == std::u16string::npos)
            end = text.size();
        std::u16string_view line = Trim(std::u16string_view(text).substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == u';')
            continue;
        if (line.front() == u'[') {
            size_t close = line.find(u']');
            // Without a closing bracket the rest of the line is the name; text after the bracket
            // is ignored.
            std::u16string_view name = line.substr(1, close == std::u16string_view::npos ? line.size() - 1 : close - 1);
            m_sections.push_back({std::u16string(Trim(name)), {}});
            // Adding a section may move the vector's elements, so the pointer is taken again after
            // each push_back.
            current = &m_sections.back();
            continue;
        }
        size_t equals = line.find(u'=');
        // Keys ahead of the first section header belong to no section and are dropped.
        if (!current || equals == std::u16string_view::npos)
            continue;
        // The first '=' splits the line, so later ones stay in the value. Trimming comes before
        // unquoting, which keeps blanks inside quotes: the line k = " a=b " gives the key k and
        // the value a=b with a blank on either side.
        current->entries.push_back(
            {std::u16string(Trim(line.substr(0, equals))), std::u16string(Unquoted(Trim(line.substr(equals + 1))))});
    }
}

std::optional<std::u16string> IniFile::Value(std::u16string_view section, std::u16string_view key) const
{
    // A repeated section is not merged: only the first one with the name is searched, even when
    // the key stands in a later one.
    auto found = std::find_if(m_sections.begin(), m_sections.end(),
                              [&](const Section& s) { return crt::EqualNoCase(s.name, Trim(section)); });
    if (found == m_sections.end())
        return std::nullopt;
    for (const Entry& entry : found->entries)
        if (crt::EqualNoCase(entry.key, Trim(key)))
            return entry.value;
    return std::nullopt;
}

} // namespace kernel

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText, LPWSTR out, DWORD size,
                               LPCWSTR fileName)
{
    if (!out || size == 0)
        return 0;
    std::optional<std::u16string> value;
    if (section && key && fileName) {
        kernel::IniFile file;
        if (file.Load(fileName))
            value = file.Value(section, key);
    }
    // The default applies only when no value was found; a key with an empty value yields an empty
    // string.
    if (!value) {
        std::u16string_view fallback = defaultText ? std::u16string_view(defaultText) : std::u16string_view();
        while (!fallback.empty() && fallback.back() == u' ')
            fallback.remove_suffix(1);
        value = std::u16string(fallback);
    }
    // One place is kept for the terminator: a value of 5 characters with size 4 copies 3 and
    // returns 3.
    size_t n = std::min<size_t>(value->size(), size - 1);
    std::memcpy(out, value->data(), n * sizeof(char16_t));
    out[n] = 0;
    return static_cast<DWORD>(n);
}
