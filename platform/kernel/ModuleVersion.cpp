/*
 * Finds a module's version section by walking the ELF section headers, decodes its blocks into a
 * VersionTable and reports failures through the thread's last error. ElfReader works on a
 * ByteSource, so a file on disk and an image in memory take the same path. DecodeVersionBlocks
 * serves both the file reader and the registration that runs inside a loaded module. Offsets and
 * lengths taken from the input are checked against its size before the bytes they point to are
 * used.
 */
#include "platform/kernel/ModuleVersion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/com/HResult.h"
#include "platform/kernel/FileSystem.h"
#include "platform/kernel/Path.h"
#include "platform/kernel/internal/SystemError.h"

namespace kernel {

namespace {

// The parts of the ELF64 layout read here.
constexpr uint8_t kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr size_t kElfClassAt = 4;
constexpr size_t kElfDataAt = 5;
constexpr uint8_t kElfClass64 = 2;
constexpr uint8_t kElfLittleEndian = 1;
constexpr size_t kElfTypeAt = 16;
constexpr uint16_t kElfTypeShared = 3;
constexpr size_t kElfHeaderSize = 64;
constexpr size_t kSectionTableAt = 0x28;
constexpr size_t kSectionEntrySizeAt = 0x3A;
constexpr size_t kSectionCountAt = 0x3C;
constexpr size_t kSectionNamesIndexAt = 0x3E;
constexpr size_t kSectionHeaderSize = 64;
constexpr uint16_t kSectionIndexEscape = 0xFFFF; // SHN_XINDEX
constexpr uint32_t kSectionTypeNoBits = 8;       // SHT_NOBITS
// More sections than this is no library built here.
constexpr uint64_t kMaxSections = 1u << 20;

// Built up from single bytes, so neither the alignment of p nor the host's byte order matters:
// 0x34 0x12 gives 0x1234.
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t DoubleWord(const uint8_t* p) { return Word(p) | (static_cast<uint32_t>(Word(p + 2)) << 16); }
uint64_t QuadWord(const uint8_t* p) { return DoubleWord(p) | (static_cast<uint64_t>(DoubleWord(p + 4)) << 32); }

// Random access to the bytes of a module image, wherever they are kept. Both implementations
// borrow their bytes or descriptor, which must outlive them.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // False unless all the bytes lie inside the source and were read.
    virtual bool Read(uint64_t offset, void* out, size_t size) const = 0;

protected:
    // Subtracts instead of adding, because offset + size could overflow. In a source of 100 bytes,
    // offset 90 with size 20 fails since 20 > 10.
    bool Inside(uint64_t offset, uint64_t size) const { return offset <= Size() && size <= Size() - offset; }
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
    uint64_t Size() const override { return m_bytes.size(); }
    bool Read(uint64_t offset, void* out, size_t size) const override
    {
        if (!Inside(offset, size))
            return false;
        // An empty read may come with null pointers, which memcpy must not be given even for 0
        // bytes.
        if (size)
            std::memcpy(out, m_bytes.data() + offset, size);
        return true;
    }

private:
    std::span<const uint8_t> m_bytes;
};

class FileSource final : public ByteSource {
public:
    FileSource(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    uint64_t Size() const override { return m_size; }
    // Uses pread, which leaves the descriptor's file position alone and may deliver fewer bytes
    // than asked, hence the loop.
    bool Read(uint64_t offset, void* out, size_t size) const override
    {
        if (!Inside(offset, size))
            return false;
        auto* at = static_cast<uint8_t*>(out);
        while (size > 0) {
            ssize_t got = ::pread(m_fd, at, size, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            // A result of 0 means the file ended earlier than the size recorded when it was
            // opened; giving up here also keeps the loop from running forever.
            if (got <= 0)
                return false;
            at += got;
            offset += static_cast<uint64_t>(got);
            size -= static_cast<size_t>(got);
        }
        return true;
    }

private:
    int m_fd;
    uint64_t m_size;
};

struct SectionHeader {
    uint32_t name = 0;
    uint32_t type = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t link = 0;
};

// Reads one module image. ReadTable sets the position and entry size of the section table first,
// since ReadSection depends on both.
class ElfReader {
public:
    explicit ElfReader(const ByteSource& source) : m_source(source) {}

    ModuleTableRead ReadTable(VersionTable& table)
    {
        uint8_t header[kElfHeaderSize];
        // The length check comes first, so the header fields are looked at only when all 64 bytes
        // were read.
        if (!m_source.Read(0, header, sizeof header) || std::memcmp(header, kElfMagic, sizeof kElfMagic) != 0 ||
            header[kElfClassAt] != kElfClass64 || header[kElfDataAt] != kElfLittleEndian ||
            Word(header + kElfTypeAt) != kElfTypeShared)
            return ModuleTableRead::Unreadable;
        m_tableAt = QuadWord(header + kSectionTableAt);
        m_entrySize = Word(header + kSectionEntrySizeAt);
        uint64_t count = Word(header + kSectionCountAt);
        uint32_t namesIndex = Word(header + kSectionNamesIndexAt);
        if (m_tableAt == 0)
            return ModuleTableRead::NoTable; // no section table at all
        // Larger entries are accepted: m_entrySize is the step between headers, while only the
        // first 64 bytes of each are decoded.
        if (m_entrySize < kSectionHeaderSize)
            return ModuleTableRead::Unreadable;
        // Counts that do not fit the header's fields live in the first section header.
        if (count == 0 || namesIndex == kSectionIndexEscape) {
            SectionHeader first;
            if (!ReadSection(0, first))
                return ModuleTableRead::Unreadable;
            // An image with 70000 sections cannot state that in 16 bits, so its count field is 0
            // and the first header's size field holds 70000. The index of the names section is
            // escaped separately, through the link field.
            if (count == 0)
                count = first.size;
            if (namesIndex == kSectionIndexEscape)
                namesIndex = first.link;
        }
        // The limit on count also keeps the product from overflowing: at most 2^20 entries of at
        // most 65535 bytes stay below 2^36.
        if (count == 0 || count > kMaxSections || namesIndex >= count ||
            !Inside(m_tableAt, count * m_entrySize))
            return ModuleTableRead::Unreadable;
        SectionHeader names;
        // Checking the whole name table once lets IsVersionSection compare name offsets with
        // names.size alone.
        if (!ReadSection(namesIndex, names) || names.type == kSectionTypeNoBits || !Inside(names.offset, names.size))
            return ModuleTableRead::Unreadable;
        for (uint64_t index = 0; index < count; ++index) {
            SectionHeader section;
            if (!ReadSection(index, section))
                return ModuleTableRead::Unreadable;
            // The first section with the name decides the result, even when its content turns out
            // to be unreadable.
            if (IsVersionSection(names, section))
                return ReadVersionSection(section, table);
        }
        return ModuleTableRead::NoTable;
    }

private:
    bool Inside(uint64_t offset, uint64_t size) const
    {
        return offset <= m_source.Size() && size <= m_source.Size() - offset;
    }

    bool ReadSection(uint64_t index, SectionHeader& section) const
    {
        uint8_t bytes[kSectionHeaderSize];
        if (!m_source.Read(m_tableAt + index * m_entrySize, bytes, sizeof bytes))
            return false;
        // The flags and the address, bytes 8 to 23 of the header, are skipped.
        section.name = DoubleWord(bytes);
        section.type = DoubleWord(bytes + 4);
        section.offset = QuadWord(bytes + 24);
        section.size = QuadWord(bytes + 32);
        section.link = DoubleWord(bytes + 40);
        return true;
    }

    bool IsVersionSection(const SectionHeader& names, const SectionHeader& section) const
    {
        // Comparing the NUL as well makes this a match of the whole name; a longer name that
        // merely begins the same way is refused.
        constexpr size_t length = sizeof kVersionSectionName; // with its NUL
        if (section.name >= names.size || names.size - section.name < length)
            return false;
        char name[length];
        return m_source.Read(names.offset + section.name, name, length) &&
               std::memcmp(name, kVersionSectionName, length) == 0;
    }

    ModuleTableRead ReadVersionSection(const SectionHeader& section, VersionTable& table) const
    {
        // A NOBITS section has no bytes in the file. The size limit is tested before the buffer is
        // allocated, so a damaged size field cannot demand a huge one.
        if (section.type == kSectionTypeNoBits || section.size > kMaxVersionSectionSize)
            return ModuleTableRead::Unreadable;
        std::vector<uint8_t> bytes(static_cast<size_t>(section.size));
        if (!m_source.Read(section.offset, bytes.data(), bytes.size()))
            return ModuleTableRead::Unreadable;
        // Decoded into a local table, so the caller's table stays untouched on failure and is
        // replaced, not added to, on success.
        VersionTable read;
        if (!DecodeVersionBlocks(bytes, read))
            return ModuleTableRead::Unreadable;
        table = std::move(read);
        return ModuleTableRead::Found;
    }

    const ByteSource& m_source;
    uint64_t m_tableAt = 0;
    uint64_t m_entrySize = 0;
};

// Translates the outcome into the thread's last error; Found leaves that error as it was.
ModuleTableRead Finish(ModuleTableRead result)
{
    if (result == ModuleTableRead::Unreadable)
        SetLastError(ERROR_INVALID_DATA);
    else if (result == ModuleTableRead::NoTable)
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return result;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor twice.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

bool DecodeVersionBlocks(std::span<const uint8_t> bytes, VersionTable& table)
{
    size_t at = 0;
    // Steps over size bytes if that many are left. It keeps at <= bytes.size(), so the subtraction
    // cannot wrap.
    auto take = [&](size_t size) {
        if (size > bytes.size() - at)
            return false;
        at += size;
        return true;
    };
    // Reads a 16-bit length in UTF-16 units, then the units themselves. The text "AB" takes 2 + 2
    // * 2 = 6 bytes.
    auto text = [&](std::u16string& out) {
        const size_t lengthAt = at;
        if (!take(2))
            return false;
        const size_t length = Word(&bytes[lengthAt]);
        const size_t unitsAt = at;
        if (!take(2 * length))
            return false;
        out.resize(length);
        for (size_t i = 0; i < length; ++i)
            out[i] = static_cast<char16_t>(Word(&bytes[unitsAt + 2 * i]));
        return true;
    };
    while (at < bytes.size()) {
        // The linker may pad between the blocks of several objects.
        if (bytes[at] == 0) {
            // A zero byte is skipped only where a block could start; it cannot be mistaken for
            // one, as the magic begins with 'K'.
            ++at;
            continue;
        }
        const size_t headerAt = at;
        if (!take(kVersionBlockHeaderSize) || std::memcmp(&bytes[headerAt], kVersionBlockMagic, 4) != 0 ||
            Word(&bytes[headerAt + 4]) != kVersionBlockFormat)
            return false;
        const size_t count = Word(&bytes[headerAt + 6]);
        for (size_t i = 0; i < count; ++i) {
            std::u16string key, value;
            if (!text(key) || !text(value))
                return false;
            // Entries go into the table as they are read, so those before a damaged spot remain
            // when false is returned.
            table.Set(key, value);
        }
    }
    return true;
}

VersionBlockRegistration::VersionBlockRegistration(std::u16string_view moduleName, std::span<const uint8_t> blocks)
{
    VersionTable table;
    DecodeVersionBlocks(blocks, table);
    std::vector<VersionEntry> entries;
    entries.reserve(table.Entries().size());
    // The entries point into the strings of table, which must stay alive and unchanged until
    // AddVersionTable has returned.
    for (const auto& [key, value] : table.Entries())
        entries.push_back({key.c_str(), value.c_str()});
    AddVersionTable(resource::ModuleNamed(moduleName), entries);
}

ModuleTableRead ReadModuleImageVersionTable(std::span<const uint8_t> image, VersionTable& table)
{
    MemorySource source(image);
    return Finish(ElfReader(source).ReadTable(table));
}

ModuleTableRead ReadModuleVersionTable(std::u16string_view path, VersionTable& table)
{
    // Non-blocking, so that a named pipe in a module folder cannot stall the start-up.
    FileDescriptor file(::open(NativePathBytes(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0) {
        // Goes around Finish, which would replace the specific open error with ERROR_INVALID_DATA.
        SetLastError(kernel::ErrorFromErrno(errno));
        return ModuleTableRead::Unreadable;
    }
    struct stat info {};
    // Directories and pipes can be opened too, but only a regular file has the size and the
    // positioned reads that FileSource relies on.
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return Finish(ModuleTableRead::Unreadable);
    FileSource source(file.Get(), static_cast<uint64_t>(info.st_size));
    return Finish(ElfReader(source).ReadTable(table));
}

} // namespace kernel
