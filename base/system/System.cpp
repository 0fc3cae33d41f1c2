/*
 * Widens narrow text, answers version questions from one cached record, formats GUIDs and packs
 * strings into a single allocation. The version tests take any OsVersion, while their overloads
 * without arguments use GetSystemInfoCached(). In the string block, pointers fill from the front
 * and text from the back; when the gap gets too small, Add() moves both parts to a larger
 * allocation, so pointers taken from Strings() earlier do not outlive that move.
 */
#include "base/system/System.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

namespace Kel {

char16_t* ToWide(char16_t* buffer, const char* narrow, int bufferSize, UINT codePage)
{
    if (!buffer || !narrow)
        return nullptr;
    // Length -1 converts the terminator too, so bufferSize must count it; a buffer too small gives
    // 0 and leads to null.
    if (MultiByteToWideChar(codePage, 0, narrow, -1, buffer, bufferSize) == 0)
        return nullptr;
    return buffer;
}

const SystemInfo& GetSystemInfoCached()
{
    static const SystemInfo info = [] {
        SystemInfo s;
        // hardware_concurrency() may answer 0 when the count is unknown, hence the floor of 1.
        s.processors = std::max(1u, std::thread::hardware_concurrency());
        s.version.platform = VER_PLATFORM_WIN32_NT;
        s.version.major = 10;
        s.version.minor = 0;
        s.granularityMask = s.allocationGranularity - 1;
        return s;
    }();
    return info;
}

bool IsWindows98OrMe(const OsVersion& v)
{
    return v.platform == VER_PLATFORM_WIN32_WINDOWS && (v.major > 4 || (v.major == 4 && v.minor > 0));
}

bool IsWindowsXPOrLater(const OsVersion& v)
{
    return v.platform == VER_PLATFORM_WIN32_NT && (v.major > 5 || (v.major == 5 && v.minor == 1));
}

bool IsWindows7OrLater(const OsVersion& v)
{
    return v.platform == VER_PLATFORM_WIN32_NT && (v.major > 6 || (v.major == 6 && v.minor > 0));
}

GuidString::GuidString(const char16_t* text) { CLSIDFromString(text, &m_guid); }

const String& GuidString::GetText() const
{
    if (m_text.IsEmpty()) {
        // The text takes 38 characters and a NUL.
        char buffer[40];
        const GUID& g = m_guid;
        snprintf(buffer, sizeof(buffer), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
                 unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                 g.Data4[5], g.Data4[6], g.Data4[7]);
        m_text = String(buffer);
    }
    return m_text;
}

// ---- CSNB ----------------------------------------------------------------------------

CSNB::CSNB(size_t initialBytes)
{
    // Rounds up to whole 4-byte units: 10 bytes become 3 units. The floor of 2 units leaves 8
    // bytes for the first NULL pointer.
    m_units = uint32_t(std::max<size_t>((initialBytes + 3) / 4, 2));
    m_block = static_cast<uint32_t*>(::operator new(size_t(m_units) * 4));
    m_pointerEnd = reinterpret_cast<char16_t**>(m_block);
    *m_pointerEnd = nullptr;
    m_stringStart = reinterpret_cast<char*>(m_block) + size_t(m_units) * 4;
}

CSNB::~CSNB() { ::operator delete(m_block); }

void CSNB::Add(const char16_t* text)
{
    if (!text)
        text = u"";
    size_t chars = std::char_traits<char16_t>::length(text);
    size_t needed = chars * 2 + 10;  // the text, its NUL, the new pointer and slack
    char* base = reinterpret_cast<char*>(m_block);
    // Counts the pointer array with its NULL entry and the strings at the end; the rest is the
    // free gap.
    size_t used = size_t(reinterpret_cast<char*>(m_pointerEnd + 1) - base) + size_t(base + SizeInBytes() - m_stringStart);
    if (SizeInBytes() - used < needed + sizeof(char16_t*)) {
        // Grow to at least double; strings move to the new end, pointers follow them.
        size_t newBytes = std::max(SizeInBytes() * 2, used + needed + sizeof(char16_t*) + 16);
        uint32_t newUnits = uint32_t((newBytes + 3) / 4);
        auto* grown = static_cast<uint32_t*>(::operator new(size_t(newUnits) * 4));
        char* newBase = reinterpret_cast<char*>(grown);
        size_t stringBytes = size_t(base + SizeInBytes() - m_stringStart);
        char* newStrings = newBase + size_t(newUnits) * 4 - stringBytes;
        std::memcpy(newStrings, m_stringStart, stringBytes);
        size_t count = Count();
        auto** newPointers = reinterpret_cast<char16_t**>(newBase);
        // The strings keep their places relative to each other, so one byte distance corrects
        // every pointer.
        ptrdiff_t shift = newStrings - m_stringStart;
        for (size_t i = 0; i < count; ++i)
            newPointers[i] = reinterpret_cast<char16_t*>(reinterpret_cast<char*>(reinterpret_cast<char16_t**>(base)[i]) + shift);
        ::operator delete(m_block);
        m_block = grown;
        m_units = newUnits;
        // This slot holds no NULL yet; the last two lines of the method write the new pointer and
        // the NULL after it.
        m_pointerEnd = newPointers + count;
        m_stringStart = newStrings;
    }
    // Keep the strings 2-byte aligned below the previous one.
    m_stringStart -= (chars + 1) * 2;
    std::memcpy(m_stringStart, text, (chars + 1) * 2);
    *m_pointerEnd++ = reinterpret_cast<char16_t*>(m_stringStart);
    *m_pointerEnd = nullptr;
}

char16_t PrefixLetter(char16_t letter) { return letter == u'u' ? u'\u00B5' : letter; }

}  // namespace Kel
