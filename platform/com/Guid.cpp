/*
 * Converts GUIDs between binary and text and makes random ones. The parsers share one template, so
 * wide and narrow text follow the same rules, and the wide output is widened from the narrow form.
 * The COM-style functions add argument checks and result codes on top.
 */
#include "platform/com/Guid.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <random>

bool ParseGuid(std::u16string_view text, GUID& out) { return com_detail::ParseGuidText(text, out); }

bool ParseGuid(std::string_view text, GUID& out) { return com_detail::ParseGuidText(text, out); }

std::string GuidToNarrowText(REFGUID g)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3),
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buffer;
}

std::u16string GuidToText(REFGUID guid)
{
    std::string narrow = GuidToNarrowText(guid);
    // Widening char by char is enough because the text is only hex digits, hyphens and braces.
    return std::u16string(narrow.begin(), narrow.end());
}

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cch)
{
    // 38 characters of braced text plus the terminator.
    constexpr int kNeeded = 39;
    if (!buffer || cch < kNeeded)
        return 0;
    std::u16string text = GuidToText(guid);
    for (int i = 0; i < kNeeded - 1; ++i)
        buffer[i] = text[static_cast<size_t>(i)];
    buffer[kNeeded - 1] = 0;
    return kNeeded;
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid)
{
    if (!clsid)
        return E_INVALIDARG;
    if (!text) {
        *clsid = CLSID_NULL;
        return S_OK;
    }
    std::u16string_view view(text);
    GUID g;
    // The length test turns away the 36-character form without braces, which ParseGuid alone would
    // accept.
    if (view.size() != 38 || !ParseGuid(view, g))
        return CO_E_CLASSSTRING;
    *clsid = g;
    return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, LPGUID iid)
{
    HRESULT hr = CLSIDFromString(text, iid);
    return hr == CO_E_CLASSSTRING ? E_INVALIDARG : hr;
}

HRESULT CoCreateGuid(GUID* guid)
{
    if (!guid)
        return E_INVALIDARG;
    uint8_t bytes[16] = {};
    try {
        // random_device may throw when it cannot deliver, hence the catch.
        std::random_device source;
        for (size_t i = 0; i < sizeof bytes; i += 4) {
            const uint32_t word = source();
            std::memcpy(bytes + i, &word, 4);
        }
    } catch (const std::exception&) {
        return E_FAIL;
    }
    // On a little-endian host byte 7 is the high byte of Data3, so 0xA7 becomes 0x47 and the third
    // text group starts with 4.
    bytes[7] = uint8_t((bytes[7] & 0x0F) | 0x40);
    // Sets the top two bits to binary 10: 0xC5 becomes 0x85.
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);
    GUID made;
    std::memcpy(&made.Data1, bytes, 4);
    std::memcpy(&made.Data2, bytes + 4, 2);
    std::memcpy(&made.Data3, bytes + 6, 2);
    std::memcpy(made.Data4, bytes + 8, 8);
    *guid = made;
    return S_OK;
}
