/*
 * Packs the outcome of a call into a signed 32-bit number: bit 31 is the severity, the bits from
 * 16 up hold the facility and the low 16 bits the code. Severity is also the sign bit, so testing
 * for success or failure is a sign test. The named HRESULT failures spell out their whole bit
 * pattern and pass through ToHResult. The Win32 error numbers are plain unsigned values and must
 * go through HRESULT_FROM_WIN32 before they can be returned as failures.
 */
#pragma once
// Result codes of COM calls and the common codes the system meets.
#include "platform/com/Types.h"

using HRESULT = int32_t;
using SCODE = int32_t;

// Every non-negative value passes, so S_FALSE and STG_S_CONVERTED count as success too; a
// comparison with S_OK would miss them.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// The parts are joined without masking, so the code must stay below 0x10000 or it spills into the
// facility. Severity 1, FACILITY_WIN32 and code 14 give 0x8007000E, which is E_OUTOFMEMORY.
constexpr HRESULT MAKE_HRESULT(uint32_t severity, uint32_t facility, uint32_t code)
{
    return static_cast<HRESULT>((severity << 31) | (facility << 16) | code);
}
constexpr uint32_t HRESULT_CODE(HRESULT hr) { return static_cast<uint32_t>(hr) & 0xFFFF; }
// The mask drops the severity bit: 0x80070057 shifts down to 0x8007 and leaves 7. Casting to
// unsigned first makes the shift bring in zeros, not copies of the sign.
constexpr uint32_t HRESULT_FACILITY(HRESULT hr) { return (static_cast<uint32_t>(hr) >> 16) & 0x1FFF; }
constexpr uint32_t HRESULT_SEVERITY(HRESULT hr) { return (static_cast<uint32_t>(hr) >> 31) & 1; }

// The facility can be read off the constants below: 0x8002 starts a dispatch code, 0x8003 a
// storage code, 0x8004 an interface code and 0x8007 a Win32 one.
inline constexpr uint32_t FACILITY_NULL = 0;
inline constexpr uint32_t FACILITY_RPC = 1;
inline constexpr uint32_t FACILITY_DISPATCH = 2;
inline constexpr uint32_t FACILITY_STORAGE = 3;
inline constexpr uint32_t FACILITY_ITF = 4;
inline constexpr uint32_t FACILITY_WIN32 = 7;
inline constexpr uint32_t FACILITY_WINDOWS = 8;
inline constexpr uint32_t SEVERITY_SUCCESS = 0;
inline constexpr uint32_t SEVERITY_ERROR = 1;

// Zero stays S_OK, and a value with the top bit set passes unchanged as an HRESULT already, so
// converting twice gives the same result. ERROR_FILE_NOT_FOUND (2) becomes 0x80070002.
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t error)
{
    return static_cast<int32_t>(error) <= 0 ? static_cast<HRESULT>(error)
                                            : static_cast<HRESULT>((error & 0xFFFF) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

// A literal such as 0x80004005 is too large for int32_t, so brace or constant initialisation needs
// this explicit cast; it keeps the bits and makes the value negative.
constexpr HRESULT ToHResult(uint32_t bits) { return static_cast<HRESULT>(bits); }

inline constexpr HRESULT S_OK = 0;
// Success with a reservation, as when an enumerator's Next delivers fewer items than asked.
// SUCCEEDED does not tell it from S_OK, so callers that care must compare the value.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_UNEXPECTED = ToHResult(0x8000FFFF);
inline constexpr HRESULT E_NOTIMPL = ToHResult(0x80004001);
// Equals HRESULT_FROM_WIN32(ERROR_OUTOFMEMORY). ERROR_NOT_ENOUGH_MEMORY (8) converts to 0x80070008
// instead, which a comparison with this constant misses.
inline constexpr HRESULT E_OUTOFMEMORY = ToHResult(0x8007000E);
// The low word 0x57 is 87, so a converted ERROR_INVALID_PARAMETER compares equal to this.
inline constexpr HRESULT E_INVALIDARG = ToHResult(0x80070057);
inline constexpr HRESULT E_NOINTERFACE = ToHResult(0x80004002);
inline constexpr HRESULT E_POINTER = ToHResult(0x80004003);
inline constexpr HRESULT E_HANDLE = ToHResult(0x80070006);
inline constexpr HRESULT E_ABORT = ToHResult(0x80004004);
inline constexpr HRESULT E_FAIL = ToHResult(0x80004005);
inline constexpr HRESULT E_ACCESSDENIED = ToHResult(0x80070005);
inline constexpr HRESULT E_PENDING = ToHResult(0x8000000A);

inline constexpr HRESULT CLASS_E_NOAGGREGATION = ToHResult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = ToHResult(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = ToHResult(0x80040154);
inline constexpr HRESULT REGDB_E_READREGDB = ToHResult(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = ToHResult(0x80040151);
inline constexpr HRESULT REGDB_E_KEYMISSING = ToHResult(0x80040152);
inline constexpr HRESULT CO_E_NOTINITIALIZED = ToHResult(0x800401F0);
// CLSIDFromString answers this for malformed text, while IIDFromString turns the same failure into
// E_INVALIDARG.
inline constexpr HRESULT CO_E_CLASSSTRING = ToHResult(0x800401F3);
inline constexpr HRESULT CO_E_OBJNOTREG = ToHResult(0x800401FB);
inline constexpr HRESULT CO_E_DLLNOTFOUND = ToHResult(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = ToHResult(0x800401F9);
inline constexpr HRESULT SELFREG_E_CLASS = ToHResult(0x80040201);
inline constexpr HRESULT SELFREG_E_TYPELIB = ToHResult(0x80040200);

inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = ToHResult(0x80020003);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = ToHResult(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = ToHResult(0x80020006);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = ToHResult(0x8002000E);
// VariantClear and VariantCopy answer this for arrays held by value.
inline constexpr HRESULT DISP_E_BADVARTYPE = ToHResult(0x80020008);
inline constexpr HRESULT DISP_E_OVERFLOW = ToHResult(0x8002000A);

// Win32 error numbers that the system turns into HRESULTs.
inline constexpr uint32_t ERROR_SUCCESS = 0;
// These numbers are positive, so one returned unconverted as an HRESULT would pass SUCCEEDED.
inline constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr uint32_t ERROR_INVALID_DATA = 13;
inline constexpr uint32_t ERROR_OUTOFMEMORY = 14;
inline constexpr uint32_t ERROR_NO_MORE_FILES = 18;
inline constexpr uint32_t ERROR_WRITE_PROTECT = 19;
inline constexpr uint32_t ERROR_NOT_SAME_DEVICE = 17;
inline constexpr uint32_t ERROR_SHARING_VIOLATION = 32;
inline constexpr uint32_t ERROR_LOCK_VIOLATION = 33;
inline constexpr uint32_t ERROR_HANDLE_EOF = 38;
inline constexpr uint32_t ERROR_FILE_EXISTS = 80;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_DISK_FULL = 112;
inline constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr uint32_t ERROR_INVALID_NAME = 123;
inline constexpr uint32_t ERROR_MOD_NOT_FOUND = 126;
inline constexpr uint32_t ERROR_PROC_NOT_FOUND = 127;
inline constexpr uint32_t ERROR_NEGATIVE_SEEK = 131;
inline constexpr uint32_t ERROR_DIR_NOT_EMPTY = 145;
inline constexpr uint32_t ERROR_NOT_LOCKED = 158;
inline constexpr uint32_t ERROR_FILE_TOO_LARGE = 223;
inline constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
inline constexpr uint32_t ERROR_MORE_DATA = 234;
inline constexpr uint32_t ERROR_NO_MORE_ITEMS = 259;
inline constexpr uint32_t ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
inline constexpr uint32_t ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr uint32_t ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
inline constexpr uint32_t ERROR_RESOURCE_LANG_NOT_FOUND = 1815;
inline constexpr uint32_t ERROR_CANCELLED = 1223;

// Registry results.
inline constexpr uint32_t ERROR_BAD_PATHNAME = 161;
inline constexpr uint32_t ERROR_BADDB = 1009;
inline constexpr uint32_t ERROR_CANTWRITE = 1013;
inline constexpr uint32_t ERROR_KEY_DELETED = 1018;

// Structured storage (FACILITY_STORAGE).
inline constexpr HRESULT STG_E_INVALIDFUNCTION = ToHResult(0x80030001);
// Many low words here repeat the Win32 numbers: 2 is file not found, 0x20 (32) a sharing
// violation, 0x70 (112) a full disk. The facility differs, so a converted Win32 error never equals
// its storage counterpart.
inline constexpr HRESULT STG_E_FILENOTFOUND = ToHResult(0x80030002);
inline constexpr HRESULT STG_E_PATHNOTFOUND = ToHResult(0x80030003);
inline constexpr HRESULT STG_E_TOOMANYOPENFILES = ToHResult(0x80030004);
inline constexpr HRESULT STG_E_ACCESSDENIED = ToHResult(0x80030005);
inline constexpr HRESULT STG_E_INVALIDHANDLE = ToHResult(0x80030006);
inline constexpr HRESULT STG_E_INSUFFICIENTMEMORY = ToHResult(0x80030008);
inline constexpr HRESULT STG_E_INVALIDPOINTER = ToHResult(0x80030009);
inline constexpr HRESULT STG_E_NOMOREFILES = ToHResult(0x80030012);
inline constexpr HRESULT STG_E_DISKISWRITEPROTECTED = ToHResult(0x80030013);
inline constexpr HRESULT STG_E_SEEKERROR = ToHResult(0x80030019);
inline constexpr HRESULT STG_E_WRITEFAULT = ToHResult(0x8003001D);
inline constexpr HRESULT STG_E_READFAULT = ToHResult(0x8003001E);
inline constexpr HRESULT STG_E_SHAREVIOLATION = ToHResult(0x80030020);
inline constexpr HRESULT STG_E_LOCKVIOLATION = ToHResult(0x80030021);
inline constexpr HRESULT STG_E_FILEALREADYEXISTS = ToHResult(0x80030050);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = ToHResult(0x80030057);
inline constexpr HRESULT STG_E_MEDIUMFULL = ToHResult(0x80030070);
inline constexpr HRESULT STG_E_ABNORMALAPIEXIT = ToHResult(0x800300FA);
inline constexpr HRESULT STG_E_INVALIDHEADER = ToHResult(0x800300FB);
inline constexpr HRESULT STG_E_INVALIDNAME = ToHResult(0x800300FC);
inline constexpr HRESULT STG_E_UNKNOWN = ToHResult(0x800300FD);
inline constexpr HRESULT STG_E_UNIMPLEMENTEDFUNCTION = ToHResult(0x800300FE);
inline constexpr HRESULT STG_E_INVALIDFLAG = ToHResult(0x800300FF);
inline constexpr HRESULT STG_E_INUSE = ToHResult(0x80030100);
inline constexpr HRESULT STG_E_NOTCURRENT = ToHResult(0x80030101);
inline constexpr HRESULT STG_E_REVERTED = ToHResult(0x80030102);
inline constexpr HRESULT STG_E_CANTSAVE = ToHResult(0x80030103);
inline constexpr HRESULT STG_E_OLDFORMAT = ToHResult(0x80030104);
inline constexpr HRESULT STG_E_OLDDLL = ToHResult(0x80030105);
inline constexpr HRESULT STG_E_SHAREREQUIRED = ToHResult(0x80030106);
inline constexpr HRESULT STG_E_NOTFILEBASEDSTORAGE = ToHResult(0x80030107);
inline constexpr HRESULT STG_E_DOCFILECORRUPT = ToHResult(0x80030109);
inline constexpr HRESULT STG_E_DOCFILETOOLARGE = ToHResult(0x80030111);
inline constexpr HRESULT STG_E_NOTSIMPLEFORMAT = ToHResult(0x80030112);
inline constexpr HRESULT STG_E_INCOMPLETE = ToHResult(0x80030201);
inline constexpr HRESULT STG_E_TERMINATED = ToHResult(0x80030202);
// The severity bit is clear, so unlike its STG_E neighbours this is a success code.
inline constexpr HRESULT STG_S_CONVERTED = ToHResult(0x00030200);
