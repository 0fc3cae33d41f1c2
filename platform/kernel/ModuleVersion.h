#pragma once
// The version table of a module file. A module (a shared library with the extension
// "kyxmod", or a system file "kelsys") carries its table twice over from one source: as
// bytes in its own ELF section, which the host reads from the file without loading the
// module (a refused module runs no code), and as the in-process table the module
// registers on its module handle when it is loaded (VersionTable.h). Both are made by
// one line in a source file of the module:
//
//     KYMAR_MODULE_VERSION_TABLE(u"Arithmetic.kyxmod",
//         {kernel::kVersionInternalVersion, u"13.20"},
//         {kernel::kVersionExtensionClsid, u"{...}"},
//         {kernel::kVersionFileVersion, u"5.3.0.1024"})
//
// (the build's kymar_module helper writes it from its arguments).
//
// The section ".kymar.version" holds one or more blocks, each (little-endian):
//     "KYVT", format (u16, 1), entry count (u16),
//     then per entry: key length (u16, UTF-16 units), key, value length (u16), value.
// Several blocks add up as several registrations do: a later key replaces an earlier one.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <type_traits>

#include "platform/kernel/VersionTable.h"

#define KYMAR_VERSION_SECTION ".kymar.version"

namespace kernel {

inline constexpr char kVersionSectionName[] = KYMAR_VERSION_SECTION;
inline constexpr uint8_t kVersionBlockMagic[4] = {'K', 'Y', 'V', 'T'};
inline constexpr uint16_t kVersionBlockFormat = 1;
inline constexpr size_t kVersionBlockHeaderSize = 8;
// A section larger than this is no version table.
inline constexpr size_t kMaxVersionSectionSize = 64 * 1024;

namespace version_detail {

// At compile time a null text does not compile (and g++ cannot compare the address of an
// instrumented global with null in a constant expression).
constexpr size_t TextLength(const char16_t* text)
{
    if (!std::is_constant_evaluated() && !text)
        return 0;
    return std::char_traits<char16_t>::length(text);
}

template <size_t N>
constexpr void PutWord(std::array<uint8_t, N>& out, size_t& at, size_t value)
{
    out[at++] = static_cast<uint8_t>(value & 0xFF);
    out[at++] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

template <size_t N>
constexpr void PutText(std::array<uint8_t, N>& out, size_t& at, const char16_t* text)
{
    const size_t length = TextLength(text);
    PutWord(out, at, length);
    for (size_t i = 0; i < length; ++i)
        PutWord(out, at, text[i]);
}

} // namespace version_detail

// The size of the block of these entries.
constexpr size_t VersionBlockSize(std::span<const VersionEntry> entries)
{
    size_t size = kVersionBlockHeaderSize;
    for (const VersionEntry& entry : entries)
        size += 4 + 2 * (version_detail::TextLength(entry.key) + version_detail::TextLength(entry.value));
    return size;
}

// The block of the entries; N is VersionBlockSize(entries). Texts longer than 65535 units
// and more than 65535 entries do not compile.
template <size_t N>
constexpr std::array<uint8_t, N> EncodeVersionBlock(std::span<const VersionEntry> entries)
{
    std::array<uint8_t, N> out{};
    size_t at = 0;
    for (uint8_t byte : kVersionBlockMagic)
        out[at++] = byte;
    version_detail::PutWord(out, at, kVersionBlockFormat);
    if (entries.size() > 0xFFFF)
        throw "too many version entries";
    version_detail::PutWord(out, at, entries.size());
    for (const VersionEntry& entry : entries) {
        if (version_detail::TextLength(entry.key) > 0xFFFF || version_detail::TextLength(entry.value) > 0xFFFF)
            throw "version text too long";
        version_detail::PutText(out, at, entry.key);
        version_detail::PutText(out, at, entry.value);
    }
    return out;
}

// Adds the entries of every block in the bytes to the table; false (table as far as it
// was read) when the bytes are no sequence of whole blocks.
bool DecodeVersionBlocks(std::span<const uint8_t> bytes, VersionTable& table);

// The in-process half: a static object of the module registers its blocks on its
// module handle (resource::ModuleNamed of the module's file name).
class VersionBlockRegistration {
public:
    VersionBlockRegistration(std::u16string_view moduleName, std::span<const uint8_t> blocks);
};

// Reading a module file's table without loading it.
enum class ModuleTableRead {
    Found,      // the table (possibly with no entries)
    NoTable,    // a library without the section
    Unreadable, // cannot be opened, is no 64-bit little-endian ELF library, or is damaged
};
// Sets the thread's last error when the table is not found: the file's own error,
// ERROR_INVALID_DATA for a file that is no intact library, ERROR_RESOURCE_DATA_NOT_FOUND
// for a library without a table.
ModuleTableRead ReadModuleVersionTable(std::u16string_view path, VersionTable& table);
// The same over a file image in memory.
ModuleTableRead ReadModuleImageVersionTable(std::span<const uint8_t> image, VersionTable& table);

} // namespace kernel

#define KYMAR_MODULE_VERSION_TABLE(moduleName, ...)                                                          \
    namespace {                                                                                            \
    constexpr ::kernel::VersionEntry kKymarVersionEntries[] = {__VA_ARGS__};                               \
    [[gnu::used, gnu::section(KYMAR_VERSION_SECTION)]] constexpr auto kKymarVersionBlock =                   \
        ::kernel::EncodeVersionBlock<::kernel::VersionBlockSize(kKymarVersionEntries)>(kKymarVersionEntries); \
    const ::kernel::VersionBlockRegistration kKymarVersionRegistration(moduleName, kKymarVersionBlock);     \
    }
