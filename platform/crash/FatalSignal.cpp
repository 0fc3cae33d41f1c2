/*
 * Turns fatal processor signals into Windows-style exception codes for one process-wide filter,
 * and lists the loaded modules for a report. InstallCrashFilter points the signals at Handler,
 * which copies the registers out of the signal frame, derives a code and asks the filter for a
 * verdict. Depending on that, the frame is patched so the instruction can run again, or the
 * default action is restored and the fault ends the process. The module table and the handler's
 * stack are static storage, not heap.
 */
#include "platform/crash/FatalSignal.h"

#include <link.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
constexpr size_t kAltStackSize = 256 * 1024;
constexpr uint16_t kX87MaskShift = 7;  // SSE mask bits sit 7 places above the flags

CrashFilter g_filter = nullptr;
struct sigaction g_previous[sizeof(kSignals) / sizeof(kSignals[0])];
alignas(16) char g_altStack[kAltStackSize];

DWORD CodeFor(int sig, const siginfo_t* info, uint64_t sp)
{
    switch (sig) {
    case SIGSEGV: {
        // With sp at 0x7000000, fault addresses from 0x6FF0000 to 0x7000100 inclusive count as
        // stack overflow; anything outside that window is a plain access violation.
        auto addr = uint64_t(reinterpret_cast<uintptr_t>(info->si_addr));
        // A fault just below the stack pointer is the stack running out.
        if (addr + 65536 >= sp && addr <= sp + 256)
            return EXCEPTION_STACK_OVERFLOW;
        return EXCEPTION_ACCESS_VIOLATION;
    }
    case SIGBUS:
        return info->si_code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_IN_PAGE_ERROR;
    case SIGILL:
        return info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG ? EXCEPTION_PRIV_INSTRUCTION : EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGTRAP:
        return info->si_code == TRAP_TRACE ? EXCEPTION_SINGLE_STEP : EXCEPTION_BREAKPOINT;
    case SIGFPE:
        switch (info->si_code) {
        case FPE_INTDIV:
            return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF:
            return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV:
            return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF:
            return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND:
            return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES:
            return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTSUB:
            return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        // FPE_FLTINV has no case of its own and comes out here.
        default:
            return EXCEPTION_FLT_INVALID_OPERATION;
        }
    default:
        return EXCEPTION_NONCONTINUABLE_EXCEPTION;
    }
}

void ReadContext(const ucontext_t* uc, CrashContext& c)
{
    const greg_t* g = uc->uc_mcontext.gregs;
    c.rax = uint64_t(g[REG_RAX]), c.rbx = uint64_t(g[REG_RBX]), c.rcx = uint64_t(g[REG_RCX]);
    c.rdx = uint64_t(g[REG_RDX]), c.rsi = uint64_t(g[REG_RSI]), c.rdi = uint64_t(g[REG_RDI]);
    c.rbp = uint64_t(g[REG_RBP]), c.rsp = uint64_t(g[REG_RSP]), c.rip = uint64_t(g[REG_RIP]);
    c.r8 = uint64_t(g[REG_R8]), c.r9 = uint64_t(g[REG_R9]), c.r10 = uint64_t(g[REG_R10]), c.r11 = uint64_t(g[REG_R11]);
    c.r12 = uint64_t(g[REG_R12]), c.r13 = uint64_t(g[REG_R13]), c.r14 = uint64_t(g[REG_R14]), c.r15 = uint64_t(g[REG_R15]);
    c.eflags = uint32_t(g[REG_EFL]);
    auto segments = uint64_t(g[REG_CSGSFS]);  // cs, gs, fs, 16 bits each
    c.cs = uint16_t(segments), c.gs = uint16_t(segments >> 16), c.fs = uint16_t(segments >> 32);
    if (uc->uc_mcontext.fpregs) {
        c.fpuControl = uc->uc_mcontext.fpregs->cwd;
        c.fpuStatus = uc->uc_mcontext.fpregs->swd;
        c.mxcsr = uc->uc_mcontext.fpregs->mxcsr;
    }
    c.registersReadable = true;
}

void ApplyMask(ucontext_t* uc, uint16_t bits)
{
    // The same bit numbers serve both units, as the SSE flags use the x87 layout. For bits 0x04
    // the control word gains 0x04, the status word loses it, and mxcsr gains 0x200 (0x04 << 7) and
    // loses 0x04.
    if (!bits || !uc->uc_mcontext.fpregs)
        return;
    auto* fp = uc->uc_mcontext.fpregs;
    fp->cwd = uint16_t(fp->cwd | bits);
    fp->swd = uint16_t(fp->swd & ~bits);
    fp->mxcsr = (fp->mxcsr | (uint32_t(bits) << kX87MaskShift)) & ~uint32_t(bits);
}

void PassOn(int sig)
{
    // The default action: the process ends with the signal once the handler returns.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    // A breakpoint trap is reported after its instruction has run, so returning would carry on
    // instead of faulting again. The raised signal stays pending, because SIGTRAP is blocked
    // during its own handler, and takes effect on return.
    if (sig == SIGTRAP)
        raise(sig);
}

void Handler(int sig, siginfo_t* info, void* raw)
{
    int savedErrno = errno;
    auto* uc = static_cast<ucontext_t*>(raw);
    CrashContext context;
    if (uc)
        ReadContext(uc, context);
    // Needs ReadContext first, since rsp tells a stack overflow from an access violation.
    context.code = CodeFor(sig, info, context.rsp);
    context.address = context.rip;
    context.dataAddress = uint64_t(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr));
    LONG verdict = g_filter ? g_filter(context) : EXCEPTION_CONTINUE_SEARCH;
    // Continuing takes a nonzero mask as well as the verdict; with no mask the fault is passed on.
    // Of what the filter changes in the context, the mask alone is written back to the frame.
    if (verdict == EXCEPTION_CONTINUE_EXECUTION && uc && context.maskFloatingPointFaults)
        ApplyMask(uc, context.maskFloatingPointFaults);
    else
        PassOn(sig);
    errno = savedErrno;
}

struct ModuleEntry {
    uint64_t base;
    uint64_t size;
    const char* path;
};
constexpr int kMaxModules = 1024;
ModuleEntry g_modules[kMaxModules];
char g_exePath[4096];

int Collect(dl_phdr_info* info, size_t, void* data)
{
    int& count = *static_cast<int*>(data);
    if (count >= kMaxModules)
        return 1;
    // The image spans from its lowest to its highest loaded byte: segments at 0 (size 0x1000) and
    // 0x2000 (size 0x500) give low 0 and high 0x2500.
    uint64_t low = UINT64_MAX, high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        low = ph.p_vaddr < low ? ph.p_vaddr : low;
        high = ph.p_vaddr + ph.p_memsz > high ? ph.p_vaddr + ph.p_memsz : high;
    }
    if (low == UINT64_MAX)
        return 0;
    const char* path = info->dlpi_name;
    if (!path || !*path) {
        if (count != 0)
            return 0;  // the vdso and other nameless images
        // The first nameless entry is the main program. readlink adds no terminator, hence the
        // spare byte and the zero written at n; on failure the path is empty.
        ssize_t n = readlink("/proc/self/exe", g_exePath, sizeof(g_exePath) - 1);
        g_exePath[n > 0 ? n : 0] = 0;
        path = g_exePath;
    }
    g_modules[count++] = {info->dlpi_addr + low, high - low, path};
    return 0;
}

}  // namespace

bool InstallCrashFilter(CrashFilter filter)
{
    g_filter = filter;
    stack_t alt {};
    alt.ss_sp = g_altStack;
    alt.ss_size = kAltStackSize;
    if (sigaltstack(&alt, nullptr) != 0)
        return false;
    for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
        struct sigaction action {};
        action.sa_sigaction = Handler;
        // SA_ONSTACK lets the handler run after a stack overflow, when the normal stack has no
        // room for its frame.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        if (sigaction(kSignals[i], &action, &g_previous[i]) != 0)
            return false;
    }
    return true;
}

void UninstallCrashFilter()
{
    // The old actions come back before the filter is cleared, so a fault in between still reaches
    // it.
    for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    g_filter = nullptr;
}

void ForEachLoadedModule(ModuleVisitor visitor, void* state)
{
    // The table is static and refilled by each call, so calls must not overlap, nor may a visitor
    // call this again.
    int count = 0;
    dl_iterate_phdr(Collect, &count);
    for (int i = 1; i < count; ++i)  // by load address
        for (int j = i; j > 0 && g_modules[j].base < g_modules[j - 1].base; --j) {
            ModuleEntry t = g_modules[j];
            g_modules[j] = g_modules[j - 1];
            g_modules[j - 1] = t;
        }
    for (int i = 0; i < count; ++i)
        visitor(state, g_modules[i].base, g_modules[i].size, g_modules[i].path);
}

void CrashWrite(int fd, const char* bytes, size_t count)
{
    while (count > 0) {
        // A short write goes on with the remaining bytes, and an interrupted one is repeated; any
        // other failure drops the rest silently.
        ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        count -= size_t(n);
    }
}
