#pragma once
// What the system tells of the machine it runs on, for the configuration report.
#include <cstdint>
#include <string>

#include "platform/com/Types.h"

namespace kernel {

// The processor types of the Windows system information that the report tells apart;
// 64-bit x86 processors answer PROCESSOR_AMD_X8664 as they do there.
inline constexpr DWORD PROCESSOR_INTEL_386 = 386;
inline constexpr DWORD PROCESSOR_INTEL_486 = 486;
inline constexpr DWORD PROCESSOR_INTEL_PENTIUM = 586;
inline constexpr DWORD PROCESSOR_AMD_X8664 = 8664;

struct ProcessorInfo {
    DWORD count = 1;
    DWORD type = 0;
    DWORD pageSize = 0;
};
ProcessorInfo GetProcessorInfo();

// The x87 control word of the calling thread.
uint32_t FpuControlWord();
// The operating system as the system names it: the distribution's name, the kernel's name,
// release and machine ("Debian GNU/Linux 12 (bookworm), Linux 6.1.0 x86_64"); empty when
// the system does not tell.
std::u16string GetOperatingSystemName();
// The processors' model name as the system lists it; empty when it does not tell.
std::u16string GetProcessorName();

// Bytes; 0 for what the system does not tell.
struct MemoryInfo {
    uint64_t totalPhysical = 0;
    uint64_t availablePhysical = 0;
    uint64_t totalSwap = 0;
    uint64_t availableSwap = 0;
};
MemoryInfo GetMemoryInfo();

// The machine's host name and the account name of the process's user; empty when the
// system does not tell.
std::u16string GetComputerName();
std::u16string GetUserName();

} // namespace kernel
