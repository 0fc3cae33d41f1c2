/*
 * Builds named memory blocks out of POSIX shared memory objects, each starting with a header that
 * lists the pids holding it. Creating or opening a name goes through OpenExisting, which takes the
 * object's flock, drops dead pids and enters this process; the resulting handle is a heap Mapping
 * that owns the descriptor. Views are mapped from a handle and found again by the user's pointer
 * in a process-wide table. Handles are counted per block within the process, so that closing the
 * last one clears its pid, and the last process to leave removes the name.
 */
#include "platform/ipc/FileMapping.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/com/CodePage.h"
#include "platform/com/HResult.h"

namespace {

// Each block begins with this header; the caller's bytes follow it.
struct BlockHeader {
    static constexpr uint32_t kMagic = 0x4B53484D;  // "KSHM"
    static constexpr int kMaxHolders = 64;
    uint32_t magic;
    uint32_t pad;
    uint64_t size;
    int32_t holders[kMaxHolders];  // pids, 0 for a free slot
};
// The caller's bytes start this far into the object, so processes that share a block must agree on
// it. The header itself takes 4 + 4 + 8 + 64 * 4 = 272 bytes.
constexpr size_t kHeaderSize = 4096;
static_assert(sizeof(BlockHeader) <= kHeaderSize);

// What a HANDLE points to here: allocated by MakeHandle and deleted by CloseFileMapping, which
// also closes fd.
struct Mapping {
    int fd = -1;
    std::string shmName;
    uint64_t size = 0;
};

struct ViewTable {
    std::mutex mutex;
    std::map<const void*, size_t> views;  // user pointer -> mapped length
};

ViewTable& Views()
{
    // Allocated and never deleted, so views can still be unmapped by destructors that run at exit.
    static ViewTable* table = new ViewTable;
    return *table;
}

std::string ShmName(LPCWSTR name)
{
    std::string utf8 = Utf16ToUtf8(name);
    std::string out = "/kymar.";
    out += std::to_string(getuid());
    out += '.';
    // After the leading slash no other should appear in a shared memory name. For user 1000,
    // "Local\Foo" becomes "/kymar.1000.Local_Foo"; the uid keeps the blocks of different users
    // apart.
    for (char c : utf8)
        out += (c == '/' || c == '\\') ? '_' : c;
    return out.substr(0, 250);
}

// Signal 0 sends nothing and only tests whether the pid exists; EPERM means that it does, under
// another user.
bool Alive(int32_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// Under the block's lock: drops dead holders, adds this process. False when the block
// had holders and all of them are dead (a stale block).
bool Join(BlockHeader& h, bool& stale)
{
    int32_t self = int32_t(getpid());
    int alive = 0, dead = 0;
    for (int32_t& pid : h.holders) {
        if (pid == 0)
            continue;
        if (Alive(pid))
            ++alive;
        else
            ++dead, pid = 0;
    }
    // Judged before this process is entered: a list with just one dead pid is stale, one with a
    // dead and a living pid is not.
    stale = alive == 0 && dead > 0;
    // A process takes one slot however many handles it opens, which is why HandleCounts decides
    // when it leaves.
    for (int32_t& pid : h.holders)
        if (pid == self)
            return true;
    for (int32_t& pid : h.holders)
        if (pid == 0) {
            pid = self;
            return true;
        }
    return false;
}

BlockHeader* MapHeader(int fd)
{
    void* p = mmap(nullptr, kHeaderSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<BlockHeader*>(p);
}

enum class Found { Missing, Joined, Stale, NotABlock, Unfinished };

// Opens an existing block and joins it (fd set only when Joined). A block's size is taken
// only as far as the object really reaches, so that a damaged header cannot send a reader
// past the end of its mapping.
Found OpenExisting(const std::string& shmName, uint64_t& size, bool unlinkStale, int& joined)
{
    joined = -1;
    int fd = shm_open(shmName.c_str(), O_RDWR, 0600);
    if (fd < 0)
        return Found::Missing;
    flock(fd, LOCK_EX);
    struct stat st {};
    const bool sized = fstat(fd, &st) == 0 && size_t(st.st_size) >= kHeaderSize;
    BlockHeader* h = sized ? MapHeader(fd) : nullptr;
    // An object of size 0 may have been created but not yet sized by ftruncate, so it can still
    // become a block; a size from 1 to 4095 does not count as one.
    Found found = sized ? Found::NotABlock : (st.st_size == 0 ? Found::Unfinished : Found::NotABlock);
    if (h && h->magic == BlockHeader::kMagic) {
        bool stale = false;
        found = Join(*h, stale) && !stale ? Found::Joined : Found::Stale;
        // With a header claiming 10000 bytes in an object of 8192, reach is 4096 and that becomes
        // the size.
        const uint64_t reach = uint64_t(st.st_size) - kHeaderSize;
        size = h->size < reach ? h->size : reach;
    }
    if (found == Found::Stale && unlinkStale)
        shm_unlink(shmName.c_str());
    if (h)
        munmap(h, kHeaderSize);
    flock(fd, LOCK_UN);
    if (found != Found::Joined) {
        close(fd);
        return found;
    }
    joined = fd;
    return found;
}

// Handles of this process per block: the process leaves a block with its last handle.
std::map<std::string, int>& HandleCounts()
{
    static auto* counts = new std::map<std::string, int>;
    return *counts;
}
std::mutex g_countsMutex;

HANDLE MakeHandle(int fd, std::string shmName, uint64_t size)
{
    std::lock_guard lock(g_countsMutex);
    ++HandleCounts()[shmName];
    return new Mapping{fd, std::move(shmName), size};
}

}  // namespace

HANDLE CreateFileMappingW(HANDLE file, void*, DWORD protect, DWORD sizeHigh, DWORD sizeLow, LPCWSTR name)
{
    uint64_t size = (uint64_t(sizeHigh) << 32) | sizeLow;
    if (file != INVALID_HANDLE_VALUE || !name || !*name || size == 0 || (protect != PAGE_READWRITE && protect != PAGE_READONLY)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string shmName = ShmName(name);
    bool foreign = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        uint64_t existingSize = 0;
        int joined = -1;
        const Found found = OpenExisting(shmName, existingSize, true, joined);
        if (found == Found::Joined) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return MakeHandle(joined, shmName, existingSize);
        }
        // The name belongs to an object that is not a block (or one that never got made).
        foreign = found == Found::NotABlock || found == Found::Unfinished;
        if (found == Found::NotABlock)
            break;
        if (found == Found::Unfinished) {
            usleep(1000);
            continue;
        }
        int fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;  // made by another process meanwhile
            SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // Another process that locks the new object before this line does finds size 0 and retries
        // as Unfinished; afterwards it waits on the lock until the header is complete.
        flock(fd, LOCK_EX);
        BlockHeader* h = ftruncate(fd, off_t(kHeaderSize + size)) == 0 ? MapHeader(fd) : nullptr;
        if (!h) {
            shm_unlink(shmName.c_str());
            close(fd);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        std::memset(h, 0, sizeof(BlockHeader));
        h->size = size;
        h->holders[0] = int32_t(getpid());
        h->magic = BlockHeader::kMagic;
        munmap(h, kHeaderSize);
        flock(fd, LOCK_UN);
        SetLastError(ERROR_SUCCESS);
        return MakeHandle(fd, shmName, size);
    }
    SetLastError(foreign ? ERROR_INVALID_HANDLE : ERROR_ACCESS_DENIED);
    return nullptr;
}

HANDLE OpenFileMappingW(DWORD, BOOL, LPCWSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string shmName = ShmName(name);
    uint64_t size = 0;
    int fd = -1;
    // Nothing is created or unlinked here; each outcome but Joined gives the same error.
    if (OpenExisting(shmName, size, false, fd) != Found::Joined) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return MakeHandle(fd, shmName, size);
}

void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes)
{
    auto* m = static_cast<Mapping*>(mapping);
    if (!m || offsetHigh || offsetLow || bytes > m->size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int prot = PROT_READ | ((access & FILE_MAP_WRITE) || access == FILE_MAP_ALL_ACCESS ? PROT_WRITE : 0);
    // The whole block is mapped whatever bytes asks for, header included: 100 bytes of data make a
    // mapping of 4196. The caller gets the address behind the header.
    size_t length = kHeaderSize + size_t(m->size);
    void* p = mmap(nullptr, length, prot, MAP_SHARED, m->fd, 0);
    if (p == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* user = static_cast<char*>(p) + kHeaderSize;
    auto& views = Views();
    std::lock_guard lock(views.mutex);
    views.views[user] = length;
    return user;
}

BOOL UnmapViewOfFile(const void* view)
{
    auto& views = Views();
    std::lock_guard lock(views.mutex);
    auto found = views.views.find(view);
    if (found == views.views.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // munmap needs the start of the mapping, which lies one header before the user's pointer.
    munmap(const_cast<char*>(static_cast<const char*>(view)) - kHeaderSize, found->second);
    views.views.erase(found);
    return TRUE;
}

BOOL CloseFileMapping(HANDLE mapping)
{
    auto* m = static_cast<Mapping*>(mapping);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    bool last = false;
    {
        std::lock_guard lock(g_countsMutex);
        auto found = HandleCounts().find(m->shmName);
        last = found == HandleCounts().end() || --found->second <= 0;
        if (last && found != HandleCounts().end())
            HandleCounts().erase(found);
    }
    // Leave the block with the process's last handle; the last holder removes its name.
    flock(m->fd, LOCK_EX);
    // The header is mapped just for the last handle; with others left, h is null and the pid stays
    // listed.
    if (BlockHeader* h = last ? MapHeader(m->fd) : nullptr) {
        int32_t self = int32_t(getpid());
        bool others = false;
        for (int32_t& pid : h->holders) {
            if (pid == self)
                pid = 0;
            else if (pid != 0 && Alive(pid))
                others = true;
        }
        // Removing the name leaves existing views intact: the memory goes when the last mapping
        // and descriptor are gone.
        if (!others)
            shm_unlink(m->shmName.c_str());
        munmap(h, kHeaderSize);
    }
    flock(m->fd, LOCK_UN);
    close(m->fd);
    delete m;
    return TRUE;
}

SIZE_T FileMappingSize(HANDLE mapping)
{
    auto* m = static_cast<Mapping*>(mapping);
    return m ? SIZE_T(m->size) : 0;
}
