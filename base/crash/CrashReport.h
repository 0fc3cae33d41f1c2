#pragma once
// The crash report: fatal processor faults are written to the boot log (a header naming
// the exception and its address, the registers, and for masked floating-point faults
// the module list); floating-point faults of numerical code are masked and the program
// goes on. The report is composed inside the fault's signal handler, so it is built in
// fixed buffers and handed to the sink as narrow text.
#include <cstddef>
#include <cstdint>

#include "platform/com/Types.h"
#include "platform/crash/FatalSignal.h"

namespace Kel {

// Receives one finished boot-log line (time prefix included, no line end). It runs in
// a signal handler: it may only write to a file descriptor opened beforehand.
using CrashReportSink = void (*)(const char* line, size_t length);
// Null restores the default sink (standard error).
void SetCrashReportSink(CrashReportSink sink);
// The boot log's milliseconds since start (BootLogTicks); null restores the report's own clock.
using CrashReportTicks = uint32_t (*)();
void SetCrashReportTicks(CrashReportTicks ticks);

// Installs sFLTExceptionFilter for the process's fatal faults.
bool InstallCrashReport();

LONG sFLTExceptionFilter(CrashContext& context);
const char* CrashReportHeader();
// Writes the register text at the destination (room for kCrashRegisterTextSize) and
// returns the end; nothing when the registers cannot be read.
char* CrashReportRegisters(char* destination);
const char* CrashReportExceptionName();
const char* CrashReportExceptionName(DWORD code, char* buffer32);
const char* CrashReportModules();

inline constexpr size_t kCrashReportBufferSize = 204800;
inline constexpr size_t kCrashRegisterTextSize = 512;

// Set when a masked floating-point fault reached the filter; the shell reads and clears it.
bool TakeFPUExceptionsUnmasked();
unsigned MaskedFaultReports();

// The boot log's time prefix: the seconds, at most six significant digits, right-aligned
// in seven places. Writes into buffer (at least 16 bytes) and returns the length.
size_t FormatBootLogSeconds(uint32_t milliseconds, char* buffer);

}  // namespace Kel
