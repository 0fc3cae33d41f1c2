/*
 * Turns a caught exception into boot-log lines and decides whether the program goes on. The filter
 * publishes the context in a global, the report functions read it to build text in static buffers,
 * and WriteLine puts a time in front and hands the line to the sink. Floating-point faults are
 * masked and the instruction is run again; other exceptions are logged and passed on. The header
 * and the module list share one buffer, so each must be written out before the next is built. The
 * globals have no lock.
 */
#include "base/crash/CrashReport.h"

#include <chrono>
#include <cstring>

namespace Kel {
namespace {

// The stack fault bit of the x87 status word. It separates a register stack overflow or underflow
// from an ordinary invalid operation, as both arrive under the same exception code.
constexpr uint16_t kFpuStackFault = 0x40;
constexpr uint16_t kMaskedFaultBits = 0x0D;  // invalid operation, divide by zero, overflow
// Limits the logging only; later faults are still masked and resumed.
constexpr unsigned kReportedMaskedFaults = 2;
constexpr size_t kLineSize = 65536 * 4;

// Set only while the filter runs. Outside it the report functions find null and fall back to code
// 0, address 0 and no registers.
const CrashContext* g_context = nullptr;
// Static, so that building a report needs neither the heap nor much stack in a process that has
// just faulted.
char g_report[kCrashReportBufferSize];
// Separate from g_report, because WriteLine copies the report text into this buffer.
char g_line[kLineSize];
volatile BYTE g_fpuUnmasked = 0;
unsigned g_maskedFaults = 0;

const auto g_start = std::chrono::steady_clock::now();

// Milliseconds since this module's statics were initialised. The 32-bit value wraps after about
// 49.7 days.
uint32_t OwnTicks()
{
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_start).count());
}

// Adds the line end itself; the text a sink receives has none from WriteLine.
void StandardErrorSink(const char* line, size_t length)
{
    CrashWrite(kCrashStandardError, line, length);
    CrashWrite(kCrashStandardError, "\r\n", 2);
}

CrashReportSink g_sink = StandardErrorSink;
CrashReportTicks g_ticks = OwnTicks;

// Appending into a fixed buffer, cut where it is full.
class Text {
public:
    // Keeps one byte back for the terminating zero, so the size must be at least 1.
    Text(char* buffer, size_t size) : m_begin(buffer), m_at(buffer), m_end(buffer + size - 1) { *m_at = 0; }
    Text& Add(const char* s)
    {
        // A null string adds nothing.
        while (s && *s && m_at < m_end)
            *m_at++ = *s++;
        *m_at = 0;
        return *this;
    }
    Text& Add(const char* s, size_t n)
    {
        for (size_t i = 0; i < n && m_at < m_end; ++i)
            *m_at++ = s[i];
        *m_at = 0;
        return *this;
    }
    // Collects digits from the lowest up and then writes them in reverse, padded with zeros: 0x1A
    // with minDigits 4 gives 001A. Zero still yields one digit. The local array limits minDigits
    // to 17.
    Text& Hex(uint64_t v, int minDigits, bool upper = true)
    {
        char digits[17];
        int n = 0;
        const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        do {
            digits[n++] = set[v & 0xF];
            v >>= 4;
        } while (v && n < 16);
        while (n < minDigits)
            digits[n++] = '0';
        while (n > 0 && m_at < m_end)
            *m_at++ = digits[--n];
        *m_at = 0;
        return *this;
    }
    // Points at the terminating zero, so another writer can continue the text from there.
    char* End() const { return m_at; }
    size_t Length() const { return size_t(m_at - m_begin); }
    bool Full() const { return m_at >= m_end; }

private:
    char* m_begin;
    char* m_at;
    char* m_end;
};

struct NamedCode {
    DWORD code;
    const char* name;
};

constexpr NamedCode kNames[] = {
    {EXCEPTION_GUARD_PAGE, "EXCEPTION_GUARD_PAGE"},
    {EXCEPTION_DATATYPE_MISALIGNMENT, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {EXCEPTION_BREAKPOINT, "EXCEPTION_BREAKPOINT"},
    {EXCEPTION_SINGLE_STEP, "EXCEPTION_SINGLE_STEP"},
    {EXCEPTION_ACCESS_VIOLATION, "EXCEPTION_ACCESS_VIOLATION"},
    {EXCEPTION_IN_PAGE_ERROR, "EXCEPTION_IN_PAGE_ERROR"},
    {EXCEPTION_INVALID_HANDLE, "EXCEPTION_INVALID_HANDLE"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {EXCEPTION_NONCONTINUABLE_EXCEPTION, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {EXCEPTION_INVALID_DISPOSITION, "EXCEPTION_INVALID_DISPOSITION"},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {EXCEPTION_FLT_DENORMAL_OPERAND, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {EXCEPTION_FLT_INEXACT_RESULT, "EXCEPTION_FLT_INEXACT_RESULT"},
    {EXCEPTION_FLT_INVALID_OPERATION, "EXCEPTION_FLT_INVALID_OPERATION"},
    {EXCEPTION_FLT_OVERFLOW, "EXCEPTION_FLT_OVERFLOW"},
    {EXCEPTION_FLT_STACK_CHECK, "EXCEPTION_FLT_STACK_CHECK"},
    {EXCEPTION_FLT_UNDERFLOW, "EXCEPTION_FLT_UNDERFLOW"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {EXCEPTION_INT_OVERFLOW, "EXCEPTION_INT_OVERFLOW"},
    {EXCEPTION_PRIV_INSTRUCTION, "EXCEPTION_PRIV_INSTRUCTION"},
    {EXCEPTION_STACK_OVERFLOW, "EXCEPTION_STACK_OVERFLOW"},
};

char g_nameBuffer[32];

// One boot-log line: the time prefix, ": ", the message parts.
void WriteLine(const char* first, const char* second)
{
    Text line(g_line, sizeof(g_line));
    char prefix[16];
    // The prefix has no terminating zero, so its length has to be passed on. The longest result,
    // such as 4.29497e+06, is 11 characters and fits in 16.
    size_t n = FormatBootLogSeconds(g_ticks(), prefix);
    line.Add(prefix, n).Add(": ").Add(first).Add(second);
    g_sink(g_line, line.Length());
}

struct ModuleListState {
    Text* text;
};

// Callback for ForEachLoadedModule; the state pointer carries the text to append to. Modules
// without a path are left out.
void AddModule(void* state, uint64_t base, uint64_t size, const char* path)
{
    Text& t = *static_cast<ModuleListState*>(state)->text;
    if (!path || !*path)
        return;
    // The third column is the end address: base 0x400000 and size 0x1000 give 0x00401000.
    t.Add("\t0x").Hex(base, 8).Add(" 0x").Hex(size, 8).Add(" 0x").Hex(base + size, 8).Add(" ").Add(path).Add("\r\n");
}

}  // namespace

// Null restores the default, so the pointer can be called without a check.
void SetCrashReportSink(CrashReportSink sink) { g_sink = sink ? sink : StandardErrorSink; }
void SetCrashReportTicks(CrashReportTicks ticks) { g_ticks = ticks ? ticks : OwnTicks; }

bool InstallCrashReport() { return InstallCrashFilter(sFLTExceptionFilter); }

// Reads and clears the flag, so several faults between two calls are reported as one.
bool TakeFPUExceptionsUnmasked()
{
    bool set = g_fpuUnmasked != 0;
    g_fpuUnmasked = 0;
    return set;
}

// Counts the faults that were logged, not those that occurred, so it stops at
// kReportedMaskedFaults.
unsigned MaskedFaultReports() { return g_maskedFaults; }

// Writes at least seven characters, padded on the left, and returns the length without adding a
// terminating zero. For example 12345 ms gives 12.345 with one space in front.
size_t FormatBootLogSeconds(uint32_t ms, char* buffer)
{
    // Default floating-point form of ms / 1000 with six significant digits.
    char digits[32];
    int n = 0;
    uint64_t whole = ms / 1000;
    int wholeDigits = 1;
    for (uint64_t w = whole; w >= 10; w /= 10)
        ++wholeDigits;
    // The digits before the point use up part of the six: 1234567 ms has four, which leaves two
    // decimals. The cap is 3 because the input has no finer part than milliseconds.
    int decimals = 6 - wholeDigits;
    if (decimals > 3)
        decimals = 3;
    if (decimals < 0) {
        // Seven or more digits: d.ddddde+XX.
        uint64_t scaled = whole;
        int exponent = wholeDigits - 1;
        uint64_t divisor = 1;
        for (int i = 0; i < wholeDigits - 6; ++i)
            divisor *= 10;
        // Rounds to six digits: for 4294967 seconds the divisor is 10 and the result 429497, which
        // prints as 4.29497e+06.
        uint64_t mant = (scaled + divisor / 2) / divisor;  // six digits
        if (mant >= 1000000)
            mant /= 10, ++exponent;
        char m[8];
        for (int i = 5; i >= 0; --i, mant /= 10)
            m[i] = char('0' + mant % 10);
        int last = 5;
        // Trailing zeros are dropped, and the point as well when nothing follows it: 1000000
        // seconds prints as 1e+06.
        while (last > 0 && m[last] == '0')
            --last;
        digits[n++] = m[0];
        if (last > 0) {
            digits[n++] = '.';
            for (int i = 1; i <= last; ++i)
                digits[n++] = m[i];
        }
        digits[n++] = 'e', digits[n++] = '+';
        digits[n++] = char('0' + exponent / 10), digits[n++] = char('0' + exponent % 10);
    } else {
        uint64_t unit = 1;
        for (int i = decimals; i < 3; ++i)
            unit *= 10;
        // Rounds half up to the last decimal that is kept. With two decimals the unit is 10, so
        // 1234567 becomes 1234570 and prints as 1234.57.
        uint64_t rounded = (uint64_t(ms) + unit / 2) / unit * unit;
        uint64_t w = rounded / 1000;
        uint64_t frac = rounded % 1000;
        char wd[24];
        int wn = 0;
        do {
            wd[wn++] = char('0' + w % 10);
            w /= 10;
        } while (w);
        while (wn)
            digits[n++] = wd[--wn];
        char fd[3] = {char('0' + frac / 100), char('0' + frac / 10 % 10), char('0' + frac % 10)};
        // With no decimals this starts at -1, so neither a point nor a fraction is written.
        int last = decimals - 1;
        while (last >= 0 && fd[last] == '0')
            --last;
        if (last >= 0) {
            digits[n++] = '.';
            for (int i = 0; i <= last; ++i)
                digits[n++] = fd[i];
        }
    }
    int pad = n < 7 ? 7 - n : 0;
    for (int i = 0; i < pad; ++i)
        buffer[i] = ' ';
    std::memcpy(buffer + pad, digits, size_t(n));
    return size_t(pad + n);
}

// Returns either a static name or the caller's buffer filled with lower-case hex, so the buffer
// must hold 32 bytes and live as long as the result is used.
const char* CrashReportExceptionName(DWORD code, char* buffer32)
{
    for (const NamedCode& named : kNames)
        if (named.code == code)
            return named.name;
    Text t(buffer32, 32);
    t.Add("0x").Hex(code, 1, false);
    return buffer32;
}

// Uses one static buffer, so the next call may overwrite an unnamed code's text. Outside the
// filter it gives 0x0.
const char* CrashReportExceptionName() { return CrashReportExceptionName(g_context ? g_context->code : 0, g_nameBuffer); }

// The destination needs kCrashRegisterTextSize bytes. Returns the end of the text, which is the
// destination itself when there are no readable registers.
char* CrashReportRegisters(char* destination)
{
    if (!g_context || !g_context->registersReadable) {
        *destination = 0;
        return destination;
    }
    const CrashContext& c = *g_context;
    Text t(destination, kCrashRegisterTextSize);
    t.Add("\t\tRAX=").Hex(c.rax, 16).Add("  RBX=").Hex(c.rbx, 16).Add("  RCX=").Hex(c.rcx, 16).Add("  RDX=").Hex(c.rdx, 16)
        .Add("\r\n\t\tRSI=").Hex(c.rsi, 16).Add("  RDI=").Hex(c.rdi, 16).Add("  RBP=").Hex(c.rbp, 16).Add("  RSP=").Hex(c.rsp, 16)
        .Add("\r\n\t\tR8=").Hex(c.r8, 16).Add("   R9=").Hex(c.r9, 16).Add("   R10=").Hex(c.r10, 16).Add("  R11=").Hex(c.r11, 16)
        .Add("\r\n\t\tR12=").Hex(c.r12, 16).Add("  R13=").Hex(c.r13, 16).Add("  R14=").Hex(c.r14, 16).Add("  R15=").Hex(c.r15, 16)
        .Add("\r\n\t\tRIP=").Hex(c.rip, 16).Add("  FLG=").Hex(c.eflags, 8)
        .Add("\r\n\t\tCS=").Hex(c.cs, 4).Add("   FS=").Hex(c.fs, 4).Add("  GS=").Hex(c.gs, 4);
    return t.End();
}

const char* CrashReportHeader()
{
    Text t(g_report, sizeof(g_report));
    // A local buffer is enough here, as the name is copied into the report before the function
    // returns.
    char name[32];
    t.Add("Kymar caused an ").Add(CrashReportExceptionName(g_context ? g_context->code : 0, name)).Add(" at 0x")
        .Hex(g_context ? g_context->address : 0, 8).Add("\r\n");
    // The register writer knows only its own size limit, not where g_report ends, so it runs only
    // if its whole block fits.
    if (sizeof(g_report) - t.Length() > kCrashRegisterTextSize)
        CrashReportRegisters(t.End());
    return g_report;
}

// Overwrites the header in the shared buffer, so any earlier result must have been logged by now.
const char* CrashReportModules()
{
    Text t(g_report, sizeof(g_report));
    t.Add("\r\n\tBase       Size       End        Name\r\n");
    ModuleListState state{&t};
    ForEachLoadedModule(AddModule, &state);
    return g_report;
}

LONG sFLTExceptionFilter(CrashContext& context)
{
    g_context = &context;
    LONG verdict = EXCEPTION_CONTINUE_SEARCH;
    bool invalid = context.code == EXCEPTION_FLT_INVALID_OPERATION;
    // Tested before the branch for masked faults, which would also match this code. A stack fault
    // is logged and then passed on, not resumed.
    if (invalid && (context.fpuStatus & kFpuStackFault)) {
        WriteLine("sFLTExceptionFilter: Detected FPU Stack fault. \n\t", CrashReportHeader());
    } else if (invalid || context.code == EXCEPTION_FLT_DIVIDE_BY_ZERO || context.code == EXCEPTION_FLT_OVERFLOW) {
        // This platform answers as the NT platform: mask and run the instruction again.
        g_fpuUnmasked = 1;
        // Without masking, the instruction would raise the same fault again as soon as it is
        // rerun.
        context.maskFloatingPointFaults = kMaskedFaultBits;
        if (g_maskedFaults < kReportedMaskedFaults) {
            // The header goes out before the module list is built over it in the same buffer.
            WriteLine("SEHHandler: ", CrashReportHeader());
            WriteLine("SEHHandler Modules: ", CrashReportModules());
            ++g_maskedFaults;
        }
        // Applies even when the report was skipped, so the third and later faults resume silently.
        verdict = EXCEPTION_CONTINUE_EXECUTION;
    } else {
        WriteLine("SEHHandler: ", CrashReportHeader());
    }
    // The context belongs to the caller and may be gone after the return, so the pointer must not
    // outlive this call.
    g_context = nullptr;
    return verdict;
}

}  // namespace Kel
