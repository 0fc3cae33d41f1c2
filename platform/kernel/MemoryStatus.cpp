/*
 * Fills one memory report from several Linux sources: /proc/meminfo for physical memory and swap,
 * with sysinfo as the fallback, the address-space resource limit for the virtual total, and
 * /proc/self/statm for what is mapped. The figures are gathered in a local result and copied to
 * the caller at the end, which overwrites the whole structure. A source that cannot be read leads
 * to zeros or a default, not to an error.
 */
#include "platform/kernel/MemoryStatus.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace {

// The user half of the x86-64 address space (47 bits), as a 64-bit Windows process has.
constexpr uint64_t kUserAddressSpace = uint64_t{1} << 47;
constexpr uint64_t kBytesPerKiB = 1024;
constexpr uint64_t kPerCent = 100;

struct MemInfo {
    uint64_t total = 0;
    uint64_t available = 0;
    uint64_t swapTotal = 0;
    uint64_t swapFree = 0;
    bool haveAvailable = false;
};

MemInfo ReadMemInfo()
{
    MemInfo info;
    std::ifstream file("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    std::string unit;
    while (file >> key >> kib) {
        // Taking the rest of the line, not one word, keeps a row without a unit from swallowing
        // the next key.
        std::getline(file, unit);
        const uint64_t bytes = kib * kBytesPerKiB;
        if (key == "MemTotal:")
            info.total = bytes;
        else if (key == "MemAvailable:") {
            info.available = bytes;
            info.haveAvailable = true;
        } else if (key == "SwapTotal:")
            info.swapTotal = bytes;
        else if (key == "SwapFree:")
            info.swapFree = bytes;
    }
    // Without a total or MemAvailable, sysinfo replaces all four figures together; if it fails
    // too, those read so far stand.
    if (info.total != 0 && info.haveAvailable)
        return info;
    struct sysinfo si {};
    if (::sysinfo(&si) == 0) {
        const uint64_t unitSize = si.mem_unit ? si.mem_unit : 1;
        info.total = uint64_t{si.totalram} * unitSize;
        info.available = (uint64_t{si.freeram} + si.bufferram) * unitSize;
        info.swapTotal = uint64_t{si.totalswap} * unitSize;
        info.swapFree = uint64_t{si.freeswap} * unitSize;
    }
    return info;
}

// Bytes of address space the process has mapped now.
uint64_t MappedBytes()
{
    std::ifstream file("/proc/self/statm");
    uint64_t pages = 0;
    if (!(file >> pages))
        return 0;
    return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

uint64_t AddressSpaceLimit()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return std::min<uint64_t>(limit.rlim_cur, kUserAddressSpace);
    return kUserAddressSpace;
}

} // namespace

void GlobalMemoryStatus(MEMORYSTATUS* status)
{
    if (!status)
        return;
    const MemInfo info = ReadMemInfo();
    MEMORYSTATUS result;
    result.dwTotalPhys = info.total;
    // The cap keeps the unsigned subtraction below from wrapping.
    result.dwAvailPhys = std::min(info.available, info.total);
    // With 8 GiB in total and 2 GiB available this gives (8 - 2) * 100 / 8 = 75.
    result.dwMemoryLoad = info.total ? static_cast<DWORD>((info.total - result.dwAvailPhys) * kPerCent / info.total) : 0;
    result.dwTotalPageFile = info.total + info.swapTotal;
    result.dwAvailPageFile = result.dwAvailPhys + std::min(info.swapFree, info.swapTotal);
    result.dwTotalVirtual = AddressSpaceLimit();
    const uint64_t mapped = MappedBytes();
    result.dwAvailVirtual = mapped < result.dwTotalVirtual ? result.dwTotalVirtual - mapped : 0;
    *status = result;
}
