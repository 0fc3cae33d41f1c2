/*
 * Gathers facts about the machine and the current user from sysconf, uname, the password database
 * and text files under /etc and /proc. The functions share no changing state and query the system
 * on each call, in any order. Text is built as bytes and converted to UTF-16 on return. When a
 * source gives nothing, the functions use a fallback or return an empty string rather than report
 * an error.
 */
#include "platform/kernel/MachineInfo.h"

#include <fpu_control.h>
#include <pwd.h>
#include <sys/utsname.h>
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
    // Stores the calling thread's floating-point control word in the variable and leaves the
    // setting itself unchanged.
    _FPU_GETCW(control);
    return static_cast<uint32_t>(control);
}

ProcessorInfo GetProcessorInfo()
{
    ProcessorInfo info;
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    // hardware_concurrency may return 0 when the count is unknown, so the maximum keeps the result
    // at 1 or more.
    info.count = online > 0 ? static_cast<DWORD>(online) : std::max(1u, std::thread::hardware_concurrency());
    info.type = kProcessorType;
    long page = ::sysconf(_SC_PAGESIZE);
    info.pageSize = page > 0 ? static_cast<DWORD>(page) : 0;
    return info;
}

namespace {

// The value of "key: value" or key=value lines, without quotes and outer blanks.
std::string ValueAfter(const std::string& line, size_t at)
{
    std::string value = line.substr(at + 1);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '"' || c == '\''; };
    while (!value.empty() && blank(value.front()))
        value.erase(value.begin());
    while (!value.empty() && blank(value.back()))
        value.pop_back();
    return value;
}

} // namespace

std::u16string GetOperatingSystemName()
{
    std::string name;
    std::ifstream release("/etc/os-release");
    std::string line;
    while (std::getline(release, line))
        if (line.rfind("PRETTY_NAME=", 0) == 0)
            name = ValueAfter(line, line.find('='));
    utsname system{};
    if (::uname(&system) == 0) {
        if (!name.empty())
            name += ", ";
        // A PRETTY_NAME of "Example 1" gives a result such as Example 1, Linux 6.1.0 x86_64.
        // Without that entry the text starts at the system name, with no leading comma.
        name += std::string(system.sysname) + " " + system.release + " " + system.machine;
    }
    return Utf8ToUtf16(name);
}

std::u16string GetProcessorName()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // Keys in /proc/cpuinfo are padded with tabs before the colon, so the padding is removed
        // before comparing. The first match is returned, as the file repeats these lines for each
        // processor.
        std::string key = line.substr(0, colon);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
        // x86 names its model; other machines their processor or its model.
        if (key == "model name" || key == "Processor" || key == "cpu model")
            return Utf8ToUtf16(ValueAfter(line, colon));
    }
    return {};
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
        // Extraction stops after the number, so the unit is not read: MemTotal: 2048 kB gives 2048
        // * 1024 = 2097152 bytes. The colon stays part of the name, and lines without a number in
        // second place are skipped.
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
    // gethostname need not terminate a name it cuts off; the zeroed extra byte makes sure the
    // string ends.
    char name[kHostNameLength + 1] = {};
    if (::gethostname(name, kHostNameLength) != 0)
        return {};
    return Utf8ToUtf16(name);
}

std::u16string GetUserName()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no suggested size, hence the fixed fallback.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are checked. The
    // name points into the local buffer and has to be converted before returning. USER is
    // consulted only when this lookup gives no name.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return Utf8ToUtf16(found->pw_name);
    if (const char* user = std::getenv("USER"); user && *user)
        return Utf8ToUtf16(user);
    return {};
}

} // namespace kernel
