#include "platform/registry/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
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

namespace {

constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;
constexpr char kFileHeader[] = "KymarRegistry 1";
constexpr char kFolderName[] = "KymarRegistry";

struct Value {
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct Key {
    std::u16string name;
    std::map<std::u16string, std::unique_ptr<Key>> subkeys; // by folded name
    std::vector<Value> values;                              // in order of first setting
};

std::u16string Fold(std::u16string_view text)
{
    std::u16string folded(text);
    for (auto& c : folded)
        c = crt::towupper(c);
    return folded;
}

bool SameName(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (crt::towupper(a[i]) != crt::towupper(b[i]))
            return false;
    return true;
}

Value* FindValue(Key& key, std::u16string_view name)
{
    for (auto& v : key.values)
        if (SameName(v.name, name))
            return &v;
    return nullptr;
}

// --- file form -------------------------------------------------------------------------

bool NeedsEscape(char16_t c)
{
    return c < 0x21 || c > 0x7E || c == '%' || c == '[' || c == ']' || c == '=' || c == '\\' || c == '@';
}

void AppendEscaped(std::string& out, std::u16string_view text)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (char16_t c : text) {
        if (!NeedsEscape(c)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        out.push_back('%');
        for (int shift = 12; shift >= 0; shift -= 4)
            out.push_back(kHex[(c >> shift) & 0xF]);
    }
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool Unescape(std::string_view text, std::u16string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '%') {
            if (NeedsEscape(static_cast<unsigned char>(c)))
                return false;
            out.push_back(static_cast<char16_t>(c));
            continue;
        }
        if (i + 4 >= text.size())
            return false;
        char16_t unit = 0;
        for (int k = 1; k <= 4; ++k) {
            int d = HexValue(text[i + k]);
            if (d < 0)
                return false;
            unit = static_cast<char16_t>(unit * 16 + d);
        }
        out.push_back(unit);
        i += 4;
    }
    return true;
}

void WriteKey(std::string& out, const Key& key, std::u16string& path)
{
    out += '[';
    for (size_t i = 0, start = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == u'\\') {
            AppendEscaped(out, std::u16string_view(path).substr(start, i - start));
            if (i != path.size())
                out += '\\';
            start = i + 1;
        }
    }
    out += "]\n";
    static const char kHex[] = "0123456789abcdef";
    for (const auto& v : key.values) {
        if (v.name.empty())
            out += '@';
        else
            AppendEscaped(out, v.name);
        out += '=';
        out += std::to_string(v.type);
        out += ':';
        for (BYTE b : v.data) {
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0xF]);
        }
        out += '\n';
    }
    for (const auto& [folded, child] : key.subkeys) {
        size_t mark = path.size();
        if (!path.empty())
            path += u'\\';
        path += child->name;
        WriteKey(out, *child, path);
        path.resize(mark);
    }
}

std::string Serialise(const Key& root)
{
    std::string out = kFileHeader;
    out += '\n';
    std::u16string path;
    WriteKey(out, root, path);
    return out;
}

Key* ChildOrCreate(Key& key, const std::u16string& name)
{
    auto& slot = key.subkeys[Fold(name)];
    if (!slot) {
        slot = std::make_unique<Key>();
        slot->name = name;
    }
    return slot.get();
}

bool ParseValueLine(std::string_view line, Key& key)
{
    size_t eq = line.find('=');
    size_t colon = line.find(':', eq == std::string_view::npos ? 0 : eq);
    if (eq == std::string_view::npos || colon == std::string_view::npos)
        return false;
    Value v;
    std::string_view name = line.substr(0, eq);
    if (name != "@" && (name.empty() || !Unescape(name, v.name)))
        return false;
    std::string_view type = line.substr(eq + 1, colon - eq - 1);
    if (type.empty() || type.size() > 10)
        return false;
    uint64_t t = 0;
    for (char c : type) {
        if (c < '0' || c > '9')
            return false;
        t = t * 10 + static_cast<uint64_t>(c - '0');
    }
    if (t > 0xFFFFFFFFull)
        return false;
    v.type = static_cast<DWORD>(t);
    std::string_view hex = line.substr(colon + 1);
    if (hex.size() % 2 != 0)
        return false;
    v.data.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        v.data.push_back(static_cast<BYTE>(hi * 16 + lo));
    }
    if (Value* old = FindValue(key, v.name))
        *old = std::move(v);
    else
        key.values.push_back(std::move(v));
    return true;
}

bool Parse(std::string_view text, Key& root)
{
    size_t pos = 0;
    auto nextLine = [&](std::string_view& line) {
        if (pos >= text.size())
            return false;
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        line = text.substr(pos, end - pos);
        pos = end + 1;
        return true;
    };
    std::string_view line;
    if (!nextLine(line) || line != kFileHeader)
        return false;
    Key* current = nullptr;
    while (nextLine(line)) {
        if (line.empty())
            continue;
        if (line.front() == '[') {
            if (line.back() != ']')
                return false;
            std::string_view path = line.substr(1, line.size() - 2);
            current = &root;
            size_t start = 0;
            while (start < path.size()) {
                size_t end = path.find('\\', start);
                if (end == std::string_view::npos)
                    end = path.size();
                std::u16string name;
                if (end == start || !Unescape(path.substr(start, end - start), name) ||
                    name.size() > kMaxKeyNameLength)
                    return false;
                current = ChildOrCreate(*current, name);
                start = end + 1;
            }
            continue;
        }
        if (!current || !ParseValueLine(line, *current))
            return false;
    }
    return true;
}

// --- hives -----------------------------------------------------------------------------

struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool exists = false;

    bool operator==(const FileStamp& o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

struct Hive {
    explicit Hive(const char* name) : fileName(name) {}
    const char* fileName;
    std::unique_ptr<Key> root = std::make_unique<Key>();
    std::string path;
    FileStamp stamp;
    bool loaded = false;
    bool corrupt = false;
};

struct HandleData {
    int hive = 0;
    std::vector<std::u16string> path;
    REGSAM access = 0;
};

std::mutex& Lock()
{
    static std::mutex mutex;
    return mutex;
}

Hive* Hives()
{
    static Hive hives[3] = {Hive("HKEY_CLASSES_ROOT.reg"), Hive("HKEY_CURRENT_USER.reg"), Hive("HKEY_LOCAL_MACHINE.reg")};
    return hives;
}

std::set<HKEY>& OpenHandles()
{
    static std::set<HKEY> handles;
    return handles;
}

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

FileStamp StampOf(const std::string& path)
{
    FileStamp stamp;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    return stamp;
}

bool ReadWhole(const std::string& path, std::string& text)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    text.clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return n == 0;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
}

// Brings the hive up to date with its file; a replaced file is read again.
void Refresh(Hive& hive)
{
    std::string path = Folder() + "/" + hive.fileName;
    FileStamp stamp = StampOf(path);
    if (hive.loaded && path == hive.path && stamp == hive.stamp)
        return;
    hive.path = path;
    hive.stamp = stamp;
    hive.loaded = true;
    hive.corrupt = false;
    hive.root = std::make_unique<Key>();
    if (!stamp.exists)
        return;
    std::string text;
    auto root = std::make_unique<Key>();
    if (!ReadWhole(path, text) || !Parse(text, *root)) {
        hive.corrupt = true;
        return;
    }
    hive.root = std::move(root);
}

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

bool Save(Hive& hive)
{
    static std::atomic<unsigned> counter{0};
    std::string temp = hive.path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, Serialise(*hive.root)) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), hive.path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    hive.stamp = StampOf(hive.path);
    return true;
}

// Holds the cross-process lock of one hive for the length of a change.
class HiveFileLock {
public:
    explicit HiveFileLock(const std::string& lockPath)
    {
        fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0)
            return;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~HiveFileLock()
    {
        if (fd_ >= 0)
            ::close(fd_); // closing drops the lock
    }
    HiveFileLock(const HiveFileLock&) = delete;
    HiveFileLock& operator=(const HiveFileLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

struct Location {
    int hive = -1;
    std::vector<std::u16string> path;
    REGSAM access = KEY_ALL_ACCESS;
};

LSTATUS Locate(HKEY key, Location& where)
{
    auto bits = reinterpret_cast<uintptr_t>(key);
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
    if (!MakeFolders(folder))
        return ERROR_CANTWRITE;
    HiveFileLock fileLock(folder + "/" + hive.fileName + ".lock");
    if (!fileLock.Held())
        return ERROR_CANTWRITE;
    Refresh(hive);
    if (hive.corrupt)
        return ERROR_BADDB;
    bool changed = false;
    LSTATUS status = change(*hive.root, changed);
    if (!changed)
        return status;
    if (!Save(hive)) {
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
    if ((where.access & needed) != needed)
        return ERROR_ACCESS_DENIED;
    Hive& hive = Hives()[where.hive];
    Refresh(hive);
    if (hive.corrupt)
        return ERROR_BADDB;
    key = Walk(*hive.root, where.path);
    return key ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

HKEY NewHandle(int hive, std::vector<std::u16string> path, REGSAM access)
{
    auto* data = new HandleData{hive, std::move(path), access};
    HKEY handle = reinterpret_cast<HKEY>(data);
    OpenHandles().insert(handle);
    return handle;
}

std::u16string_view NameOf(LPCWSTR name) { return name ? std::u16string_view(name, crt::wcslen(name)) : std::u16string_view(); }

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
    LSTATUS status = Modify(where.hive, [&](Key& root, bool& changed) -> LSTATUS {
        Key* k = Walk(root, where.path);
        if (!k)
            return ERROR_KEY_DELETED;
        if (Walk(*k, parts))
            return ERROR_SUCCESS;
        if (!(where.access & KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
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
    if (LSTATUS status = ReadKey(key, 0, k); status != ERROR_SUCCESS)
        return status;
    std::vector<std::u16string> parts;
    if (LSTATUS status = SplitPath(subKey, parts); status != ERROR_SUCCESS)
        return status;
    if (!Walk(*k, parts))
        return ERROR_FILE_NOT_FOUND;
    Location where;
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
        auto it = std::find_if(k->values.begin(), k->values.end(), [&](const Value& v) { return SameName(v.name, name); });
        if (it == k->values.end())
            return ERROR_FILE_NOT_FOUND;
        k->values.erase(it);
        changed = true;
        return ERROR_SUCCESS;
    });
}

namespace {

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
        Key* parent = Walk(root, path, path.size() - 1);
        parent->subkeys.erase(Fold(path.back()));
        changed = true;
        return ERROR_SUCCESS;
    });
}

} // namespace

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey)
{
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
    if (index >= k->subkeys.size())
        return ERROR_NO_MORE_ITEMS;
    auto it = std::next(k->subkeys.begin(), index);
    if (LSTATUS status = CopyName(it->second->name, name, nameSize); status != ERROR_SUCCESS)
        return status;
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
    if (LSTATUS status = CopyName(v.name, name, nameSize); status != ERROR_SUCCESS)
        return status;
    return CopyData(v, type, data, dataSize);
}

namespace registry {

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
    text.assign(size / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    while (!text.empty() && text.back() == u'\0')
        text.pop_back();
    return true;
}

LSTATUS SetString(HKEY key, LPCWSTR subKey, LPCWSTR valueName, std::u16string_view text)
{
    HKEY opened = nullptr;
    if (LSTATUS status = RegCreateKeyExW(key, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                         &opened, nullptr);
        status != ERROR_SUCCESS)
        return status;
    std::u16string terminated(text);
    terminated.push_back(u'\0');
    LSTATUS status = RegSetValueExW(opened, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(terminated.data()),
                                    static_cast<DWORD>(terminated.size() * 2));
    RegCloseKey(opened);
    return status;
}

} // namespace registry
