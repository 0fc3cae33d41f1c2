/*
 * Gives the Windows type names fixed widths on the host and packs or splits words, language
 * identifiers and Booleans. Text units are char16_t, so wide strings are UTF-16 whatever the width
 * of the host's wchar_t.
 */
#pragma once
// The basic types of the Windows API as the system's code names them.
// Widths are the Windows ones: LONG and DWORD are 32-bit here too.
#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using INT = int32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using FLOAT = float;
using DOUBLE = double;
using BOOL = int32_t;
using WCHAR = char16_t;
using OLECHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
// A global memory block (platform/kernel) or a loaded resource (platform/resource).
using HGLOBAL = void*;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using SIZE_T = size_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using LCID = uint32_t;
using LANGID = uint16_t;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// The halves overlay QuadPart with the low one first, which matches its value only on a
// little-endian host. A QuadPart of -1 reads as LowPart 0xFFFFFFFF and HighPart -1.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    LONGLONG QuadPart;
};

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    };
    ULONGLONG QuadPart;
};

// Two 32-bit halves with no 64-bit member, so arithmetic needs them joined as high << 32 | low.
struct FILETIME {
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
};

constexpr WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
// The high word is widened before the shift, so 0x8000 does not reach a sign bit.
constexpr DWORD MAKELONG(WORD low, WORD high) { return static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16); }
// The primary language takes the low 10 bits and the sublanguage the rest: LANG_ENGLISH with
// SUBLANG_DEFAULT gives 0x0409.
constexpr LANGID MAKELANGID(USHORT primary, USHORT sub) { return static_cast<LANGID>((sub << 10) | primary); }
constexpr USHORT PRIMARYLANGID(LANGID id) { return static_cast<USHORT>(id & 0x3FF); }
constexpr USHORT SUBLANGID(LANGID id) { return static_cast<USHORT>(id >> 10); }

inline constexpr USHORT LANG_NEUTRAL = 0x00;
inline constexpr USHORT LANG_ENGLISH = 0x09;
inline constexpr USHORT SUBLANG_NEUTRAL = 0x00;
inline constexpr USHORT SUBLANG_DEFAULT = 0x01;

// Booleans in interface slots: 16 bits, -1 for true.
using VARIANT_BOOL = int16_t;
// All 16 bits are set, unlike BOOL's TRUE of 1, so convert with ToVariantBool instead of assigning
// a BOOL.
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;
constexpr VARIANT_BOOL ToVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }
