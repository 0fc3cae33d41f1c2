#pragma once
// The symbols a shared library gives to others: the defined, global or weak, visible
// entries of its dynamic symbol table (what `nm -D --defined-only` lists), read from the
// file itself. Tests of a library's exports compare them with the names they expect.
#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace dynamic_symbols_detail {

// Names the static linker defines in every shared object; they are nobody's exports.
inline bool IsLinkerDefined(const std::string& name)
{
    return name == "_init" || name == "_fini" || name == "_edata" || name == "_end" || name == "__bss_start";
}

} // namespace dynamic_symbols_detail

// The exported names of the 64-bit ELF file, without the linker's own; empty when the
// file cannot be read or is no such file.
inline std::set<std::string> DynamicSymbols(const std::string& path)
{
    // One read: a sanitized library is tens of megabytes, too many for a byte-wise copy.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<char> bytes(in ? static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)) : 0);
    if (!in.seekg(0) || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        bytes.clear();
    std::set<std::string> names;
    Elf64_Ehdr header{};
    if (bytes.size() < sizeof header)
        return names;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shentsize != sizeof(Elf64_Shdr))
        return names;
    auto section = [&](size_t index, Elf64_Shdr& out) {
        const size_t at = header.e_shoff + index * sizeof(Elf64_Shdr);
        if (index >= header.e_shnum || at + sizeof out > bytes.size())
            return false;
        std::memcpy(&out, bytes.data() + at, sizeof out);
        return out.sh_offset + out.sh_size <= bytes.size();
    };
    for (size_t index = 0; index < header.e_shnum; ++index) {
        Elf64_Shdr symbols{};
        Elf64_Shdr strings{};
        if (!section(index, symbols) || symbols.sh_type != SHT_DYNSYM || !section(symbols.sh_link, strings))
            continue;
        for (size_t at = 0; at + sizeof(Elf64_Sym) <= symbols.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol{};
            std::memcpy(&symbol, bytes.data() + symbols.sh_offset + at, sizeof symbol);
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK) ||
                ELF64_ST_VISIBILITY(symbol.st_other) != STV_DEFAULT || symbol.st_name >= strings.sh_size)
                continue;
            const char* name = bytes.data() + strings.sh_offset + symbol.st_name;
            const std::string text(name, strnlen(name, strings.sh_size - symbol.st_name));
            if (!dynamic_symbols_detail::IsLinkerDefined(text))
                names.insert(text);
        }
    }
    return names;
}
