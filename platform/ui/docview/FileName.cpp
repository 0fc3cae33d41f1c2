/*
 * Takes a file name apart from left to right: the constructor strips the server and device, then
 * the folders, and splits what is left at its last dot. Each piece is cut from the front of one
 * shrinking view, so the five parts together hold the whole text. GetParts joins chosen parts back
 * in that same order, and HasParts and Canonical rest on it. SetPart replaces one part and adds
 * the separator or dot that joining relies on.
 */
#include "platform/ui/docview/FileName.h"

#include "platform/kernel/FileSystem.h"
#include "platform/kernel/Path.h"

namespace {

size_t NextSeparator(std::u16string_view text, size_t from)
{
    for (size_t i = from; i < text.size(); ++i)
        if (kernel::IsPathSeparator(text[i]))
            return i;
    return std::u16string_view::npos;
}

size_t LastSeparator(std::u16string_view text)
{
    for (size_t i = text.size(); i > 0; --i)
        if (kernel::IsPathSeparator(text[i - 1]))
            return i - 1;
    return std::u16string_view::npos;
}

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

}  // namespace

TFileName::TFileName(std::u16string_view name)
{
    std::u16string_view rest = name;
    const bool network = rest.size() > 2 && kernel::IsPathSeparator(rest[0]) && kernel::IsPathSeparator(rest[1]);
    if (network) {
        // With no further separator this is npos, and substr then takes the whole rest as the
        // server.
        const size_t serverEnd = NextSeparator(rest, 2);
        m_server = rest.substr(0, serverEnd);
        rest.remove_prefix(m_server.size());
        if (!rest.empty()) {
            // The search starts at 1 because rest[0] is the separator that ended the server.
            // "\\srv\share\dir\a.txt" gives "\\srv", "\share", "\dir\", "a" and ".txt".
            const size_t shareEnd = NextSeparator(rest, 1);
            m_device = rest.substr(0, shareEnd);
            rest.remove_prefix(m_device.size());
        }
    } else if (rest.size() >= 2 && rest[1] == u':' && IsDriveLetter(rest[0])) {
        m_device = rest.substr(0, 2);
        rest.remove_prefix(2);
    }
    const size_t last = LastSeparator(rest);
    if (last != std::u16string_view::npos) {
        m_path = rest.substr(0, last + 1);
        rest.remove_prefix(last + 1);
    }
    // The folders are gone by now, so a dot in a folder name cannot be taken for an extension.
    // "a.tar.gz" splits into "a.tar" and ".gz".
    const size_t dot = rest.rfind(u'.');
    if (dot == std::u16string_view::npos) {
        m_file = rest;
        return;
    }
    m_file = rest.substr(0, dot);
    m_ext = rest.substr(dot);
}

std::u16string TFileName::GetParts(unsigned parts) const
{
    std::u16string out;
    if (parts & Server)
        out += m_server;
    if (parts & Device)
        out += m_device;
    if (parts & Path)
        out += m_path;
    if (parts & File)
        out += m_file;
    if (parts & Ext)
        out += m_ext;
    return out;
}

bool TFileName::HasParts(unsigned parts) const { return !GetParts(parts).empty(); }

TFileName& TFileName::SetPart(unsigned part, std::u16string_view text)
{
    switch (part) {
    case Server:
        m_server = text;
        break;
    case Device:
        m_device = text;
        break;
    case Path:
        m_path = text;
        if (!m_path.empty() && !kernel::IsPathSeparator(m_path.back()))
            m_path += u'/';
        break;
    case File:
        m_file = text;
        break;
    case Ext:
        m_ext = text;
        if (!m_ext.empty() && m_ext.front() != u'.')
            m_ext.insert(m_ext.begin(), u'.');
        break;
    default:
        break;
    }
    return *this;
}

bool TFileName::Exists() const
{
    const std::u16string name = Canonical();
    return !name.empty() && GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}
