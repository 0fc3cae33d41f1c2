/*
 * Reserves ranges of address space with mmap and lays shared views of files over them.
 * ReserveAddressSpace supplies an aligned range without access, MapFileView can replace part of it
 * through its last argument, and ReserveAt turns that part back into reservation. UnmapFileView
 * and ReleaseAddressSpace instead give the range up, so another mapping may then land there. The
 * caller keeps addresses and sizes, as nothing is recorded here.
 */
#include "platform/kernel/FileView.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/com/HResult.h"
#include "platform/kernel/internal/FileHelpers.h"
#include "platform/kernel/internal/SystemError.h"

namespace kernel {

namespace {

constexpr size_t kGranularity = 64 * 1024;

size_t RoundUpToPage(size_t size)
{
    const size_t page = PageSize();
    // Integer division drops the remainder: with 4096-byte pages, 5000 becomes 9095 / 4096 = 2
    // pages, or 8192, while 4096 stays 4096.
    return (size + page - 1) / page * page;
}

// PROT_NONE mappings with these flags hold addresses only; MAP_NORESERVE asks the kernel not to
// set swap space aside for them.
constexpr int kReservationFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;

} // namespace

size_t PageSize()
{
    static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

size_t AllocationGranularity()
{
    return kGranularity;
}

size_t RoundUpToGranularity(size_t size)
{
    return (size + kGranularity - 1) / kGranularity * kGranularity;
}

void* ReserveAddressSpace(size_t size)
{
    if (size == 0 || size > SIZE_MAX - kGranularity) {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    size = RoundUpToPage(size);
    // Over-reserve by the granularity and trim both ends to an aligned range.
    const size_t padded = size + kGranularity;
    void* raw = ::mmap(nullptr, padded, PROT_NONE, kReservationFlags, -1, 0);
    if (raw == MAP_FAILED) {
        FailFromErrno();
        return nullptr;
    }
    const auto start = reinterpret_cast<uintptr_t>(raw);
    // mmap aligns to pages only. A start of 0x12345000 gives 0x12350000, so 0xB000 bytes are cut
    // in front and the remaining 0x5000 of the padding behind, leaving exactly size bytes.
    const uintptr_t aligned = (start + kGranularity - 1) / kGranularity * kGranularity;
    if (aligned > start)
        ::munmap(raw, aligned - start);
    const uintptr_t end = start + padded;
    if (end > aligned + size)
        ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    return reinterpret_cast<void*>(aligned);
}

bool ReleaseAddressSpace(void* address, size_t size)
{
    if (!address || size == 0)
        return Fail(ERROR_INVALID_PARAMETER);
    // The size is rounded up because mappings cover whole pages, so a caller may pass the same
    // unrounded size it mapped.
    return ::munmap(address, RoundUpToPage(size)) == 0 ? true : FailFromErrno();
}

bool ReserveAt(void* address, size_t size)
{
    if (!address || size == 0)
        return Fail(ERROR_INVALID_PARAMETER);
    // MAP_FIXED swaps out whatever is mapped in the range within a single call. Unmapping first
    // would open a gap that another thread's mmap could take.
    void* got = ::mmap(address, RoundUpToPage(size), PROT_NONE, kReservationFlags | MAP_FIXED, -1, 0);
    return got == address ? true : FailFromErrno();
}

void* MapFileView(HANDLE file, size_t size, ViewAccess access, void* at)
{
    const int fd = FileDescriptorOf(file);
    if (fd < 0 || size == 0) {
        Fail(fd < 0 ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        FailFromErrno();
        return nullptr;
    }
    const bool writable = access == ViewAccess::ReadWrite;
    if (static_cast<uint64_t>(info.st_size) < size) {
        // Pages past the end of a file cannot be used: a read-only view may not reach
        // them, a writable one makes the file long enough.
        if (!writable) {
            Fail(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // Lengthening has to come before the mapping is used, since touching a page wholly past
        // the end of the file raises SIGBUS. The added bytes read as zero.
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            FailFromErrno();
            return nullptr;
        }
    }
    const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    const int flags = MAP_SHARED | (at ? MAP_FIXED : 0);
    void* view = ::mmap(at, size, protection, flags, fd, 0);
    if (view == MAP_FAILED) {
        // errno is saved first, because the calls made by ReserveAt may overwrite it before it is
        // reported.
        const int error = errno;
        // A failed fixed mapping may have taken the range away: put the reservation back.
        if (at)
            ReserveAt(at, size);
        Fail(ErrorFromErrno(error));
        return nullptr;
    }
    return view;
}

bool UnmapFileView(void* view, size_t size)
{
    return ReleaseAddressSpace(view, size);
}

bool FlushFileView(void* view, size_t size)
{
    if (!view || size == 0)
        return true;
    // Any address inside the view may start the range: it is widened to whole pages.
    const auto start = reinterpret_cast<uintptr_t>(view);
    // msync needs a page-aligned start. With 4096-byte pages, address 0x10010 and size 0x1000 give
    // pageStart 0x10000 and length 0x2000, since the range reaches 0x10 bytes into the second
    // page.
    const uintptr_t pageStart = start / PageSize() * PageSize();
    const size_t length = RoundUpToPage(size + (start - pageStart));
    return ::msync(reinterpret_cast<void*>(pageStart), length, MS_SYNC) == 0 ? true : FailFromErrno();
}

} // namespace kernel
