#include "platform/kernel/MachineInfo.h"

#include <fpu_control.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/com/CodePage.h"

namespace kernel {

namespace {

constexpr uint64_t kBytesPerKilobyte = 1024;
constexpr size_t kHostNameLength = 256;

#if defined(__x86_64__)
constexpr DWORD kProcessorType = PROCESSOR_AMD_X8664;
#elif defined(__i386__)
constexpr DWORD kProcessorType = PROCESSOR_INTEL_PENTIUM;
#else
constexpr DWORD kProcessorType = 0;
#endif

} // namespace

uint32_t FpuControlWord()
{
    fpu_control_t control = 0;
    _FPU_GETCW(control);
    return static_cast<uint32_t>(control);
}

ProcessorInfo GetProcessorInfo()
{
    ProcessorInfo info;
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    info.count = online > 0 ? static_cast<DWORD>(online) : std::max(1u, std::thread::hardware_concurrency());
    info.type = kProcessorType;
    long page = ::sysconf(_SC_PAGESIZE);
    info.pageSize = page > 0 ? static_cast<DWORD>(page) : 0;
    return info;
}

MemoryInfo GetMemoryInfo()
{
    MemoryInfo info;
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        uint64_t kilobytes = 0;
        if (!(fields >> name >> kilobytes))
            continue;
        const uint64_t bytes = kilobytes * kBytesPerKilobyte;
        if (name == "MemTotal:")
            info.totalPhysical = bytes;
        else if (name == "MemAvailable:")
            info.availablePhysical = bytes;
        else if (name == "SwapTotal:")
            info.totalSwap = bytes;
        else if (name == "SwapFree:")
            info.availableSwap = bytes;
    }
    return info;
}

std::u16string GetComputerName()
{
    char name[kHostNameLength + 1] = {};
    if (::gethostname(name, kHostNameLength) != 0)
        return {};
    return Utf8ToUtf16(name);
}

std::u16string GetUserName()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return Utf8ToUtf16(found->pw_name);
    if (const char* user = std::getenv("USER"); user && *user)
        return Utf8ToUtf16(user);
    return {};
}

} // namespace kernel
