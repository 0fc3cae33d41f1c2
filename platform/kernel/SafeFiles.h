#pragma once
// Writing a file so that a reader finds either the old or the new contents, never a part
// of them, and keeping a file aside under a name of its own. Failures set the thread's
// last error (GetLastError).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kernel {

// Creates the folder and every missing folder above it (readable by the user only); true
// when it exists afterwards.
bool CreateFolderPath(std::u16string_view folder);

// A folder of the user's own inside parent: "<parent>/<stem>-<user id>", made readable,
// writable and searchable by the user only. An existing one is taken only when it is a
// real folder (not a link) owned by the user, and is closed to others again. The folder's
// path, without a trailing separator, on success.
bool PrivateFolderIn(std::u16string_view parent, std::u16string_view stem, std::u16string& folder);

// A new version of a file, written beside it and put in its place only by Commit. Until
// then (and when the process dies before) the old file stays whole; a writer destroyed
// without Commit removes what it wrote.
class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary file in the target's folder.
    bool Begin(std::u16string_view path);
    bool Write(std::span<const uint8_t> bytes);
    // Flushes the bytes to the disk and renames the temporary file over the target.
    bool Commit();

private:
    void Discard();

    int m_fd = -1;
    bool m_failed = false;
    std::string m_target;
    std::string m_temporary;
};

// Begin, Write and Commit in one.
bool WriteFileAtomically(std::u16string_view path, std::span<const uint8_t> bytes);

// Renames the file to path + suffix, or path + suffix + "-2", "-3", ... when that exists;
// an existing file is never replaced. The new path on success.
// Gives the file a second name (a hard link); false when the name exists or the file system
// has no hard links.
bool LinkFile(std::u16string_view existing, std::u16string_view newName);

bool MoveFileAside(std::u16string_view path, std::u16string_view suffix, std::u16string& newPath);

// What a path names, links followed: nothing, a regular file, a folder, something else (a
// named pipe, a device, a socket), or a path longer than the system allows (as a whole or
// in one of its names).
enum class FileKind { None, Regular, Folder, Other, TooLong };
FileKind KindOfFile(std::u16string_view path);

// The full path of the file a symbolic link leads to, every link on the way resolved; empty
// when the path is no link, or a link that leads nowhere.
std::u16string LinkTarget(std::u16string_view path);

// Which file a path names and how it was when asked: another program that rewrites, cuts or
// replaces the file changes it. Unknown (all zero) when the path names no file.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    bool Known() const { return inode != 0; }
    bool SameFile(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
    bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOf(std::u16string_view path);

// Gives the file the permission bits, owner and group of another file. The owner and group
// are given only where the process may; false when the bits could not be given.
bool CopyFileAccess(std::u16string_view from, std::u16string_view to);

} // namespace kernel
