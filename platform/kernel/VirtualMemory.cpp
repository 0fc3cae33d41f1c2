#include "platform/kernel/VirtualMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "platform/com/HResult.h"
#include "platform/kernel/FileSystem.h"

namespace {

// The reservations made here, by start address, so that a commit can be checked against
// its range and a release knows the size.
class Reservations {
public:
    void Add(uintptr_t start, size_t size)
    {
        std::lock_guard lock(m_mutex);
        m_ranges[start] = size;
    }
    // The size of the reservation that starts at start; 0 when there is none.
    size_t Take(uintptr_t start)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_ranges.find(start);
        if (it == m_ranges.end())
            return 0;
        const size_t size = it->second;
        m_ranges.erase(it);
        return size;
    }
    bool Contains(uintptr_t start, uintptr_t end)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_ranges.upper_bound(start);
        if (it == m_ranges.begin())
            return false;
        --it;
        return start >= it->first && end <= it->first + it->second && end > start;
    }

private:
    std::mutex m_mutex;
    std::map<uintptr_t, size_t> m_ranges;
};

// Never destroyed: reservations are released by static destructors too.
Reservations& TheReservations()
{
    static Reservations* const reservations = new Reservations;
    return *reservations;
}

uintptr_t PageSize()
{
    static const uintptr_t size = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

uintptr_t RoundUp(uintptr_t value, uintptr_t unit) { return (value + unit - 1) & ~(unit - 1); }

int ProtectionOf(DWORD protect)
{
    switch (protect) {
    case PAGE_READWRITE:
        return PROT_READ | PROT_WRITE;
    case PAGE_READONLY:
        return PROT_READ;
    default:
        return PROT_NONE;
    }
}

// A new range of whole pages on a granularity boundary, with the given access.
LPVOID Reserve(SIZE_T size, int protection)
{
    if (size == 0 || size > SIZE_MAX - kAllocationGranularity) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const size_t length = RoundUp(size, PageSize());
    const size_t mapped = length + kAllocationGranularity;
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (protection == PROT_NONE ? MAP_NORESERVE : 0);
    void* raw = ::mmap(nullptr, mapped, protection, flags, -1, 0);
    if (raw == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const uintptr_t first = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t start = RoundUp(first, kAllocationGranularity);
    if (start > first)
        ::munmap(raw, start - first);
    const uintptr_t tail = start + length;
    if (first + mapped > tail)
        ::munmap(reinterpret_cast<void*>(tail), first + mapped - tail);
    TheReservations().Add(start, length);
    return reinterpret_cast<LPVOID>(start);
}

} // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect)
{
    if (!(allocationType & (MEM_COMMIT | MEM_RESERVE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const bool commit = (allocationType & MEM_COMMIT) != 0;
    if (!address)
        return Reserve(size, commit ? ProtectionOf(protect) : PROT_NONE);
    if (!commit) {
        // Reserving at a chosen address is not offered.
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(address) & ~(PageSize() - 1);
    const uintptr_t end = RoundUp(reinterpret_cast<uintptr_t>(address) + size, PageSize());
    if (size == 0 || !TheReservations().Contains(start, end)) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    if (::mprotect(reinterpret_cast<void*>(start), end - start, ProtectionOf(protect)) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return address;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    if (freeType == MEM_RELEASE) {
        const size_t length = size == 0 ? TheReservations().Take(at) : 0;
        if (length == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        ::munmap(address, length);
        return TRUE;
    }
    if (freeType != MEM_DECOMMIT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uintptr_t start = at & ~(PageSize() - 1);
    const uintptr_t end = RoundUp(at + size, PageSize());
    if (size == 0 || !TheReservations().Contains(start, end)) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    // Dropped pages read as zeros when they are committed again, as on Windows.
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
    ::mprotect(reinterpret_cast<void*>(start), end - start, PROT_NONE);
    return TRUE;
}

BOOL PrefaultPages(LPVOID address, SIZE_T size)
{
    // Writable population leaves the contents alone (unlike touching the pages), so it may
    // run beside writers of the same pages; kernels before 5.14 do not know it.
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    const uintptr_t start = at & ~(PageSize() - 1);
    const uintptr_t end = RoundUp(at + size, PageSize());
    if (size == 0 || !TheReservations().Contains(start, end)) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    if (::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}
