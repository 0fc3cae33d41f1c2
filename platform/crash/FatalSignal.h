#pragma once
// Fatal processor faults of the process, caught on an alternate stack and handed to one
// filter with the faulting thread's context; and the loaded-module list for the report.
// Everything a filter calls runs inside a signal handler: it may only use
// async-signal-safe means (no allocation, no locks, no stdio).
#include <cstddef>
#include <cstdint>

#include "platform/com/Types.h"

// The Windows exception codes the faults are reported as.
inline constexpr DWORD EXCEPTION_GUARD_PAGE = 0x80000001;
inline constexpr DWORD EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002;
inline constexpr DWORD EXCEPTION_BREAKPOINT = 0x80000003;
inline constexpr DWORD EXCEPTION_SINGLE_STEP = 0x80000004;
inline constexpr DWORD EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
inline constexpr DWORD EXCEPTION_IN_PAGE_ERROR = 0xC0000006;
inline constexpr DWORD EXCEPTION_INVALID_HANDLE = 0xC0000008;
inline constexpr DWORD EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D;
inline constexpr DWORD EXCEPTION_NONCONTINUABLE_EXCEPTION = 0xC0000025;
inline constexpr DWORD EXCEPTION_INVALID_DISPOSITION = 0xC0000026;
inline constexpr DWORD EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008C;
inline constexpr DWORD EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008D;
inline constexpr DWORD EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008E;
inline constexpr DWORD EXCEPTION_FLT_INEXACT_RESULT = 0xC000008F;
inline constexpr DWORD EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090;
inline constexpr DWORD EXCEPTION_FLT_OVERFLOW = 0xC0000091;
inline constexpr DWORD EXCEPTION_FLT_STACK_CHECK = 0xC0000092;
inline constexpr DWORD EXCEPTION_FLT_UNDERFLOW = 0xC0000093;
inline constexpr DWORD EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094;
inline constexpr DWORD EXCEPTION_INT_OVERFLOW = 0xC0000095;
inline constexpr DWORD EXCEPTION_PRIV_INSTRUCTION = 0xC0000096;
inline constexpr DWORD EXCEPTION_STACK_OVERFLOW = 0xC00000FD;

inline constexpr LONG EXCEPTION_CONTINUE_SEARCH = 0;
inline constexpr LONG EXCEPTION_CONTINUE_EXECUTION = -1;

// The x86-64 registers of the faulting thread.
struct CrashContext {
    DWORD code = 0;
    uint64_t address = 0;  // of the faulting instruction
    uint64_t dataAddress = 0;
    bool registersReadable = false;
    uint64_t rax = 0, rbx = 0, rcx = 0, rdx = 0, rsi = 0, rdi = 0, rbp = 0, rsp = 0, rip = 0;
    uint64_t r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
    uint32_t eflags = 0;
    uint16_t cs = 0, fs = 0, gs = 0;
    uint16_t fpuControl = 0;
    uint16_t fpuStatus = 0;
    uint32_t mxcsr = 0;
    // Set by a filter that continues execution: the listed floating-point exceptions
    // (x87 control-word bits: 0x01 invalid, 0x04 divide by zero, 0x08 overflow) are masked
    // in the faulting context and their status flags cleared, for the x87 unit and SSE alike.
    uint16_t maskFloatingPointFaults = 0;
};

// EXCEPTION_CONTINUE_SEARCH ends the process with the fault; EXCEPTION_CONTINUE_EXECUTION
// runs the faulting instruction again with the context's changes.
using CrashFilter = LONG (*)(CrashContext& context);

// Catches SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGTRAP; false when it cannot.
bool InstallCrashFilter(CrashFilter filter);
void UninstallCrashFilter();

// Visits the loaded modules in ascending order of load address (at most 1024).
using ModuleVisitor = void (*)(void* state, uint64_t base, uint64_t size, const char* path);
void ForEachLoadedModule(ModuleVisitor visitor, void* state);

// Writes all of the bytes to a file descriptor; safe in a signal handler.
void CrashWrite(int fd, const char* bytes, size_t count);
inline constexpr int kCrashStandardError = 2;
