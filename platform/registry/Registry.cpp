/*
 * Keeps a registry of three hives, each a tree in memory and a text file that processes share.
 * Calls that touch hives or open handles take one process-wide mutex, and Locate turns the handle
 * into a hive and a path. Reads go through ReadKey, which refreshes the hive first. Changes go
 * through Modify, which also takes the hive's lock file, refreshes, applies the change and lets
 * Save replace the file by rename. Handles store paths, not key pointers, because a refresh
 * replaces the tree. The internal helpers expect the mutex to be held already.
 */
#include "platform/registry/Registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/crt/WideChar.h"
#include "platform/ipc/LockFile.h"
#include "platform/registry/internal/HiveText.h"

namespace {

using namespace registry_detail;

// Counted in UTF-16 units without the terminator.
constexpr size_t kMaxValueNameLength = 16383;
constexpr char kFolderName[] = "KymarRegistry";
// Save builds temporary names with this mark and RemoveStaleTemporaries finds them by it. The
// .lock file does not match.
constexpr char kTemporaryMark[] = ".tmp.";
// Enough of a hive file to hold its header line.
constexpr size_t kHeaderBytes = 64;

// --- hives -----------------------------------------------------------------------------

struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    // False for a missing file. Two such stamps compare equal, so a file that is still missing
    // needs no new read.
    bool exists = false;

    bool operator==(const FileStamp& o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

// The root always points to a tree, empty when the file is missing or corrupt. The path records
// which file was read, so a changed folder forces a reload, and clearing loaded does the same. The
// corrupt flag stays with the stamp, so an unchanged broken file is not parsed again.
struct Hive {
    explicit Hive(const char* name) : fileName(name) {}
    const char* fileName;
    std::unique_ptr<Key> root = std::make_unique<Key>();
    std::string path;
    FileStamp stamp;
    uint64_t generation = 0;
    bool loaded = false;
    bool corrupt = false;
};

// A handle is the address of one of these. The path runs from the hive's root, and access is what
// the caller asked for when opening.
struct HandleData {
    int hive = 0;
    std::vector<std::u16string> path;
    REGSAM access = 0;
};

// The mutex is not recursive, so code that holds it must not call the public Reg functions that
// lock it.
std::mutex& Lock()
{
    static std::mutex mutex;
    return mutex;
}

// The order matters: the index is the distance of a predefined handle from 0x80000000, so
// HKEY_LOCAL_MACHINE, 0x80000002, is entry 2.
Hive* Hives()
{
    static Hive hives[3] = {Hive("HKEY_CLASSES_ROOT.reg"), Hive("HKEY_CURRENT_USER.reg"), Hive("HKEY_LOCAL_MACHINE.reg")};
    return hives;
}

// A handle is looked up here before it is used as a pointer, so a closed or invented one gives an
// error instead of a stray read.
std::set<HKEY>& OpenHandles()
{
    static std::set<HKEY> handles;
    return handles;
}

// The environment is read on each call. A relative XDG_CONFIG_HOME is ignored in favour of HOME.
std::string Folder()
{
    std::string base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        base = config;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        base = "/tmp";
    return base + "/" + kFolderName;
}

// Creates the folders from the top down: /a/b makes /a, then /a/b. Starting at 1 skips the leading
// slash, and a folder that exists already is no error.
bool MakeFolders(const std::string& path)
{
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/')
            continue;
        std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

FileStamp StampOf(const struct stat& st)
{
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    return stamp;
}

FileStamp StampOf(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? StampOf(st) : FileStamp{};
}

// Reads the file, or its first `limit` bytes, with the stamp of what was read. A missing
// file is no error: it reads as nothing, with a stamp that says so.
bool ReadHiveFile(const std::string& path, std::string& text, FileStamp& stamp, size_t limit = SIZE_MAX)
{
    text.clear();
    stamp = FileStamp{};
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    struct stat st{};
    // Asks the open descriptor, not the path, so stamp and bytes belong to the same file even if
    // another is renamed over it meanwhile.
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    stamp = StampOf(st);
    char buffer[65536];
    while (text.size() < limit) {
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - text.size()));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file, reached before the limit, and counts as success.
        if (n <= 0) {
            ::close(fd);
            return n == 0;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

// Whether the hive in memory is still the one in the file: the same file, and the same
// generation in its header (a later file can have the size, time and even the inode
// number of an earlier one).
bool Current(const Hive& hive, const std::string& path)
{
    // The path differs when the environment now leads to another folder.
    if (!hive.loaded || path != hive.path)
        return false;
    std::string head;
    FileStamp stamp;
    if (!ReadHiveFile(path, head, stamp, kHeaderBytes) || !(stamp == hive.stamp))
        return false;
    // A missing or corrupt file has no generation to compare, so the stamp alone decides.
    if (!stamp.exists || hive.corrupt)
        return true;
    uint64_t generation = 0;
    return ParseGeneration(head, generation) && generation == hive.generation;
}

// Brings the hive up to date with its file; a replaced file is read again.
void Refresh(Hive& hive)
{
    std::string path = Folder() + "/" + hive.fileName;
    if (Current(hive, path))
        return;
    hive.path = path;
    // Set before the read, so a failure leaves an empty hive marked corrupt, not the old contents.
    hive.loaded = true;
    hive.corrupt = false;
    hive.generation = 0;
    hive.root = std::make_unique<Key>();
    std::string text;
    // Parsed into a separate tree, because a failed parse may leave it half filled.
    auto root = std::make_unique<Key>();
    uint64_t generation = 0;
    if (!ReadHiveFile(path, text, hive.stamp)) {
        hive.corrupt = true;
        return;
    }
    // A missing file is an empty hive, which the first change will create.
    if (!hive.stamp.exists)
        return;
    if (!Parse(text, *root, generation)) {
        hive.corrupt = true;
        return;
    }
    hive.root = std::move(root);
    hive.generation = generation;
}

// One write may take just part of the text, so the loop goes on from where it stopped. A call
// interrupted by a signal is repeated.
bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Temporary files of the hive that a writer left when it died before its rename. Only
// holders of the hive's lock make them, so under the lock every one found is stale.
void RemoveStaleTemporaries(const std::string& folder, const std::string& hiveFile)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    // The prefix includes the hive's file name, because temporaries of other hives belong to locks
    // not held here.
    const std::string prefix = hiveFile + kTemporaryMark;
    while (dirent* entry = ::readdir(dir)) {
        if (std::string_view(entry->d_name).starts_with(prefix))
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// Writes the hive as its next generation. Runs under the hive's lock.
bool Save(Hive& hive, const std::string& folder)
{
    // The process id and this counter keep names apart between processes and within one, as in
    // .tmp.1234.0.
    static std::atomic<unsigned> counter{0};
    RemoveStaleTemporaries(folder, hive.fileName);
    std::string temp = hive.path + kTemporaryMark + std::to_string(::getpid()) + "." + std::to_string(counter++);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // O_EXCL refuses an existing file. One left over under the same name is removed, and the open
    // is tried once more.
    if (fd < 0 && errno == EEXIST && ::unlink(temp.c_str()) == 0)
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const uint64_t generation = hive.generation + 1;
    // The data is flushed before the rename, so that after a crash the hive's name does not lead
    // to contents that never reached the disk.
    bool ok = WriteAll(fd, Serialise(*hive.root, generation)) && ::fsync(fd) == 0;
    // The close stands first so that it runs even when writing failed, and its own failure counts
    // too.
    ok = ::close(fd) == 0 && ok;
    // The rename swaps the file in one step, so readers, who take no file lock, see either the old
    // text or the new one in full.
    if (!ok || ::rename(temp.c_str(), hive.path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // The stamp and generation change only after the rename, so the next Refresh recognises this
    // process's own file and does not read it again.
    hive.stamp = StampOf(hive.path);
    hive.generation = generation;
    return true;
}

struct Location {
    int hive = -1;
    std::vector<std::u16string> path;
    REGSAM access = KEY_ALL_ACCESS;
};

LSTATUS Locate(HKEY key, Location& where)
{
    auto bits = reinterpret_cast<uintptr_t>(key);
    // Predefined handles are plain numbers with nothing stored behind them. They stand for a
    // hive's root with full access.
    if (bits >= 0x80000000u && bits <= 0x80000002u) {
        where.hive = static_cast<int>(bits - 0x80000000u);
        where.path.clear();
        where.access = KEY_ALL_ACCESS;
        return ERROR_SUCCESS;
    }
    if (!key || !OpenHandles().count(key))
        return ERROR_INVALID_HANDLE;
    auto* data = reinterpret_cast<HandleData*>(key);
    where.hive = data->hive;
    where.path = data->path;
    where.access = data->access;
    return ERROR_SUCCESS;
}

LSTATUS SplitPath(LPCWSTR subKey, std::vector<std::u16string>& parts)
{
    parts.clear();
    if (!subKey)
        return ERROR_SUCCESS;
    std::u16string_view text(subKey, crt::wcslen(subKey));
    if (!text.empty() && text.front() == u'\\')
        return ERROR_BAD_PATHNAME;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u'\\', start);
        if (end == std::u16string_view::npos)
            end = text.size();
        if (end > start) {
            if (end - start > kMaxKeyNameLength)
                return ERROR_INVALID_PARAMETER;
            parts.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

// The count lets a caller stop early, for example at the parent; a count of 0 gives the root. Null
// means that a name on the way is missing.
Key* Walk(Key& root, const std::vector<std::u16string>& path, size_t count)
{
    Key* key = &root;
    for (size_t i = 0; i < count && key; ++i) {
        auto it = key->subkeys.find(Fold(path[i]));
        key = it == key->subkeys.end() ? nullptr : it->second.get();
    }
    return key;
}

Key* Walk(Key& root, const std::vector<std::u16string>& path) { return Walk(root, path, path.size()); }

// Runs a change under both locks on an up-to-date hive and writes it when `change` says so.
template <typename Change>
LSTATUS Modify(int hiveIndex, Change&& change)
{
    Hive& hive = Hives()[hiveIndex];
    std::string folder = Folder();
    // The folder must exist before the lock file inside it can be made.
    if (!MakeFolders(folder))
        return ERROR_CANTWRITE;
    // The lock is a separate file because each save replaces the hive file itself.
    ipc::LockFile fileLock(folder + "/" + hive.fileName + ".lock");
    if (!fileLock.Held())
        return ERROR_CANTWRITE;
    // Refreshing under the file lock keeps another process from saving between this read and the
    // write below, which would lose its change.
    Refresh(hive);
    if (hive.corrupt)
        return ERROR_BADDB;
    bool changed = false;
    LSTATUS status = change(*hive.root, changed);
    // Nothing is written unless the change reports one, so errors and calls that find everything
    // in place leave the file alone.
    if (!changed)
        return status;
    if (!Save(hive, folder)) {
        hive.loaded = false; // forget the change, so the memory matches the file again
        return ERROR_CANTWRITE;
    }
    return status;
}

// Brings the hive up to date for reading and finds the handle's key.
LSTATUS ReadKey(HKEY handle, REGSAM needed, Key*& key)
{
    Location where;
    if (LSTATUS status = Locate(handle, where); status != ERROR_SUCCESS)
        return status;
    // All needed rights must be present; 0 accepts any handle.
    if ((where.access & needed) != needed)
        return ERROR_ACCESS_DENIED;
    Hive& hive = Hives()[where.hive];
    Refresh(hive);
    if (hive.corrupt)
        return ERROR_BADDB;
    // The handle may outlive its key. The pointer holds only until the hive is next refreshed or
    // changed, so callers use it while they keep the mutex.
    key = Walk(*hive.root, where.path);
    return key ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// The handle owns its data until RegCloseKey deletes it.
HKEY NewHandle(int hive, std::vector<std::u16string> path, REGSAM access)
{
    auto* data = new HandleData{hive, std::move(path), access};
    HKEY handle = reinterpret_cast<HKEY>(data);
    OpenHandles().insert(handle);
    return handle;
}

// A null name and an empty one both mean the default value. The view points into the caller's
// string.
std::u16string_view NameOf(LPCWSTR name) { return name ? std::u16string_view(name, crt::wcslen(name)) : std::u16string_view(); }

// The size counts the terminator on the way in but not on success. For "abc" a size of 4 is enough
// and comes back as 3; a size of 3 fails and comes back as 4.
LSTATUS CopyName(const std::u16string& name, LPWSTR out, LPDWORD size)
{
    if (!out || !size)
        return ERROR_INVALID_PARAMETER;
    if (name.size() + 1 > *size) {
        *size = static_cast<DWORD>(name.size() + 1);
        return ERROR_MORE_DATA;
    }
    std::copy(name.begin(), name.end(), out);
    out[name.size()] = 0;
    *size = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// With a size but no buffer it just reports the bytes needed. The type is filled in even when the
// buffer is too small.
LSTATUS CopyData(const Value& v, LPDWORD type, LPBYTE data, LPDWORD size)
{
    if (type)
        *type = v.type;
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    if (!size)
        return ERROR_SUCCESS;
    DWORD needed = static_cast<DWORD>(v.data.size());
    if (data && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data)
        std::copy(v.data.begin(), v.data.end(), data);
    *size = needed;
    return ERROR_SUCCESS;
}

} // namespace

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                        const LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard guard(Lock());
    Location where;
    if (LSTATUS status = Locate(key, where); status != ERROR_SUCCESS)
        return status;
    std::vector<std::u16string> parts;
    if (LSTATUS status = SplitPath(subKey, parts); status != ERROR_SUCCESS)
        return status;
    DWORD outcome = REG_OPENED_EXISTING_KEY;
    // Looking and creating happen under the same locks, so two processes cannot both report that
    // they created the key.
    LSTATUS status = Modify(where.hive, [&](Key& root, bool& changed) -> LSTATUS {
        Key* k = Walk(root, where.path);
        if (!k)
            return ERROR_KEY_DELETED;
        // An existing key opens without the right to create subkeys and without a write to the
        // file.
        if (Walk(*k, parts))
            return ERROR_SUCCESS;
        if (!(where.access & KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        // Levels that exist are reused and missing ones are made, so one call can create a whole
        // path.
        for (const auto& part : parts)
            k = ChildOrCreate(*k, part);
        outcome = REG_CREATED_NEW_KEY;
        changed = true;
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS)
        return status;
    std::vector<std::u16string> path = where.path;
    path.insert(path.end(), parts.begin(), parts.end());
    *result = NewHandle(where.hive, std::move(path), access);
    if (disposition)
        *disposition = outcome;
    return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard guard(Lock());
    Key* k = nullptr;
    // Asks for no rights, so any valid handle can serve as the starting point.
    if (LSTATUS status = ReadKey(key, 0, k); status != ERROR_SUCCESS)
        return status;
    std::vector<std::u16string> parts;
    if (LSTATUS status = SplitPath(subKey, parts); status != ERROR_SUCCESS)
        return status;
    if (!Walk(*k, parts))
        return ERROR_FILE_NOT_FOUND;
    Location where;
    // The result needs no check: ReadKey has just resolved the same handle under the same lock.
    Locate(key, where);
    std::vector<std::u16string> path = where.path;
    path.insert(path.end(), parts.begin(), parts.end());
    *result = NewHandle(where.hive, std::move(path), access);
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key)
{
    auto bits = reinterpret_cast<uintptr_t>(key);
    if (bits >= 0x80000000u && bits <= 0x80000002u)
        return ERROR_SUCCESS;
    std::lock_guard guard(Lock());
    // Erasing comes before the delete, so a second close finds nothing and returns an error
    // instead of freeing twice.
    if (!key || OpenHandles().erase(key) == 0)
        return ERROR_INVALID_HANDLE;
    delete reinterpret_cast<HandleData*>(key);
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
{
    if (size && !data)
        return ERROR_INVALID_PARAMETER;
    std::u16string_view name = NameOf(valueName);
    if (name.size() > kMaxValueNameLength)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard guard(Lock());
    Location where;
    if (LSTATUS status = Locate(key, where); status != ERROR_SUCCESS)
        return status;
    if (!(where.access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    return Modify(where.hive, [&](Key& root, bool& changed) -> LSTATUS {
        Key* k = Walk(root, where.path);
        if (!k)
            return ERROR_KEY_DELETED;
        Value v{std::u16string(name), type, std::vector<BYTE>(data, data + size)};
        if (Value* old = FindValue(*k, name)) {
            // Replacing keeps the stored spelling and the place in the enumeration; only type and
            // data change.
            v.name = old->name;
            *old = std::move(v);
        } else {
            k->values.push_back(std::move(v));
        }
        changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size)
{
    std::lock_guard guard(Lock());
    Key* k = nullptr;
    if (LSTATUS status = ReadKey(key, KEY_QUERY_VALUE, k); status != ERROR_SUCCESS)
        return status;
    const Value* v = FindValue(*k, NameOf(valueName));
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    return CopyData(*v, type, data, size);
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName)
{
    std::lock_guard guard(Lock());
    Location where;
    if (LSTATUS status = Locate(key, where); status != ERROR_SUCCESS)
        return status;
    if (!(where.access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    std::u16string_view name = NameOf(valueName);
    return Modify(where.hive, [&](Key& root, bool& changed) -> LSTATUS {
        Key* k = Walk(root, where.path);
        if (!k)
            return ERROR_KEY_DELETED;
        // Searches by iterator because erase needs one. Names match without regard to case.
        auto it = std::find_if(k->values.begin(), k->values.end(), [&](const Value& v) { return SameName(v.name, name); });
        if (it == k->values.end())
            return ERROR_FILE_NOT_FOUND;
        k->values.erase(it);
        changed = true;
        return ERROR_SUCCESS;
    });
}

namespace {

// With wholeTree set and no subkey named, it empties the key and keeps it. Otherwise the named key
// is removed, and without wholeTree it must have no subkeys.
LSTATUS DeleteKey(HKEY key, LPCWSTR subKey, bool wholeTree)
{
    std::lock_guard guard(Lock());
    Location where;
    if (LSTATUS status = Locate(key, where); status != ERROR_SUCCESS)
        return status;
    std::vector<std::u16string> parts;
    if (LSTATUS status = SplitPath(subKey, parts); status != ERROR_SUCCESS)
        return status;
    std::vector<std::u16string> path = where.path;
    path.insert(path.end(), parts.begin(), parts.end());
    return Modify(where.hive, [&](Key& root, bool& changed) -> LSTATUS {
        Key* target = Walk(root, path);
        // Tells a handle whose own key has gone from a subkey that was not found.
        if (!target)
            return parts.empty() ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
        if (wholeTree && parts.empty()) {
            // Everything below the key goes; the key itself stays.
            changed = !target->subkeys.empty() || !target->values.empty();
            target->subkeys.clear();
            target->values.clear();
            return ERROR_SUCCESS;
        }
        if (path.empty())
            return ERROR_ACCESS_DENIED; // a hive's root is never deleted
        if (!wholeTree && !target->subkeys.empty())
            return ERROR_ACCESS_DENIED;
        // The path is not empty here and the target was found, so the parent must exist.
        Key* parent = Walk(root, path, path.size() - 1);
        // This frees the whole subtree. Handles still open on it report ERROR_KEY_DELETED
        // afterwards, unless the path is created again.
        parent->subkeys.erase(Fold(path.back()));
        changed = true;
        return ERROR_SUCCESS;
    });
}

} // namespace

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey)
{
    // A null would mean the handle's own key, which only RegDeleteTreeW accepts.
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    return DeleteKey(key, subKey, false);
}

LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey) { return DeleteKey(key, subKey, true); }

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPWSTR keyClass,
                      LPDWORD classSize, PFILETIME lastWrite)
{
    std::lock_guard guard(Lock());
    Key* k = nullptr;
    if (LSTATUS status = ReadKey(key, KEY_ENUMERATE_SUB_KEYS, k); status != ERROR_SUCCESS)
        return status;
    // The index is a position in the current map, so deleting a key while counting up shifts those
    // behind it.
    if (index >= k->subkeys.size())
        return ERROR_NO_MORE_ITEMS;
    auto it = std::next(k->subkeys.begin(), index);
    if (LSTATUS status = CopyName(it->second->name, name, nameSize); status != ERROR_SUCCESS)
        return status;
    // No class is stored with a key, so an empty one is reported, and the write time below is
    // zero.
    if (keyClass && classSize && *classSize > 0)
        keyClass[0] = 0;
    if (classSize)
        *classSize = 0;
    if (lastWrite)
        *lastWrite = FILETIME{};
    return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD dataSize)
{
    std::lock_guard guard(Lock());
    Key* k = nullptr;
    if (LSTATUS status = ReadKey(key, KEY_QUERY_VALUE, k); status != ERROR_SUCCESS)
        return status;
    if (index >= k->values.size())
        return ERROR_NO_MORE_ITEMS;
    const Value& v = k->values[index];
    // The name is copied first, so it is already filled in when the data buffer proves too small.
    if (LSTATUS status = CopyName(v.name, name, nameSize); status != ERROR_SUCCESS)
        return status;
    return CopyData(v, type, data, dataSize);
}

namespace registry {

// Asks for the size, then for the bytes. The mutex is released between the two, so a value that
// grows meanwhile makes the second query fail. The caller's text stays untouched on failure.
bool QueryString(HKEY key, LPCWSTR subKey, LPCWSTR valueName, std::u16string& text)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(key, subKey, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    bool ok = RegQueryValueExW(opened, valueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
              (type == REG_SZ || type == REG_EXPAND_SZ);
    std::vector<BYTE> bytes(size);
    ok = ok && RegQueryValueExW(opened, valueName, nullptr, &type, bytes.data(), &size) == ERROR_SUCCESS;
    RegCloseKey(opened);
    if (!ok)
        return false;
    // The size is in bytes, so 6 bytes give 3 units and an odd last byte is dropped. Trailing
    // terminators are then removed: "ab" stored with its terminator comes back as two units.
    text.assign(size / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    while (!text.empty() && text.back() == u'\0')
        text.pop_back();
    return true;
}

// Creates the key if it is missing. The stored size is in bytes and includes the terminator, so
// "ab" takes 6.
LSTATUS SetString(HKEY key, LPCWSTR subKey, LPCWSTR valueName, std::u16string_view text)
{
    HKEY opened = nullptr;
    if (LSTATUS status = RegCreateKeyExW(key, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                         &opened, nullptr);
        status != ERROR_SUCCESS)
        return status;
    // The view need not end in a terminator, so a copy is made to add one.
    std::u16string terminated(text);
    terminated.push_back(u'\0');
    LSTATUS status = RegSetValueExW(opened, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(terminated.data()),
                                    static_cast<DWORD>(terminated.size() * 2));
    RegCloseKey(opened);
    return status;
}

} // namespace registry
