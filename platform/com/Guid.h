#pragma once
// GUIDs and their registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <compare>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "platform/com/HResult.h"

struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    friend constexpr bool operator==(const GUID& a, const GUID& b)
    {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i])
                return false;
        return true;
    }
    // Field order, as the system sorts its class tables.
    friend constexpr std::strong_ordering operator<=>(const GUID& a, const GUID& b)
    {
        if (auto c = a.Data1 <=> b.Data1; c != 0)
            return c;
        if (auto c = a.Data2 <=> b.Data2; c != 0)
            return c;
        if (auto c = a.Data3 <=> b.Data3; c != 0)
            return c;
        for (int i = 0; i < 8; ++i)
            if (auto c = a.Data4[i] <=> b.Data4[i]; c != 0)
                return c;
        return std::strong_ordering::equal;
    }
};

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;
using LPCLSID = CLSID*;

inline constexpr GUID GUID_NULL{};
inline constexpr GUID IID_NULL{};
inline constexpr GUID CLSID_NULL{};

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
constexpr bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

namespace com_detail {

constexpr int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Parses 36 characters "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (hyphens at 8, 13, 18, 23).
template <typename Char>
constexpr bool ParseGuidBody(const Char* text, GUID& out)
{
    constexpr int kHyphens[] = {8, 13, 18, 23};
    for (int h : kHyphens)
        if (text[h] != Char('-'))
            return false;
    auto hexAt = [&](int pos, int count, uint64_t& value) {
        value = 0;
        for (int i = 0; i < count; ++i) {
            auto c = text[pos + i];
            if (c > 0x7F)
                return false;
            int d = HexDigit(static_cast<char>(c));
            if (d < 0)
                return false;
            value = value * 16 + static_cast<uint64_t>(d);
        }
        return true;
    };
    uint64_t v = 0;
    GUID g{};
    if (!hexAt(0, 8, v))
        return false;
    g.Data1 = static_cast<uint32_t>(v);
    if (!hexAt(9, 4, v))
        return false;
    g.Data2 = static_cast<uint16_t>(v);
    if (!hexAt(14, 4, v))
        return false;
    g.Data3 = static_cast<uint16_t>(v);
    constexpr int kBytePos[] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) {
        if (!hexAt(kBytePos[i], 2, v))
            return false;
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    out = g;
    return true;
}

template <typename Char>
constexpr bool ParseGuidText(std::basic_string_view<Char> text, GUID& out)
{
    if (text.size() == 38) {
        if (text.front() != Char('{') || text.back() != Char('}'))
            return false;
        return ParseGuidBody(text.data() + 1, out);
    }
    if (text.size() == 36)
        return ParseGuidBody(text.data(), out);
    return false;
}

} // namespace com_detail

// A GUID from its text, with or without braces, at compile time:
// constexpr GUID IID_IFoo = MakeGuid("3904AA0E-3E8D-11D1-997F-00C0DF492697");
consteval GUID MakeGuid(std::string_view text)
{
    GUID g{};
    if (!com_detail::ParseGuidText(text, g))
        throw "malformed GUID text";
    return g;
}

// Parses a GUID text (braces optional); false for anything malformed.
bool ParseGuid(std::u16string_view text, GUID& out);
bool ParseGuid(std::string_view text, GUID& out);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::u16string GuidToText(REFGUID guid);
std::string GuidToNarrowText(REFGUID guid);

// Writes the braced text and its terminator; returns the characters written (39), or 0 when cch is too small.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cch);
// Accepts only the braced form, as the registry stores it; CO_E_CLASSSTRING otherwise.
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
HRESULT IIDFromString(LPCOLESTR text, LPGUID iid);

template <>
struct std::hash<GUID> {
    size_t operator()(const GUID& g) const noexcept
    {
        uint64_t a = 0, b = 0;
        std::memcpy(&a, &g, 8);
        std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
        return std::hash<uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ull));
    }
};

// A new random GUID (version 4, RFC 4122 variant) from the system's random source.
HRESULT CoCreateGuid(GUID* guid);
