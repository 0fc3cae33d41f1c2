#pragma once
// Number reading and writing shared by the item moniker texts.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace moniker_text {

constexpr std::u16string_view kRangeSeparator = u"-";

inline bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

inline void AppendDecimal(std::u16string& out, int64_t value)
{
    std::string digits = std::to_string(value);
    out.append(digits.begin(), digits.end());
}

inline void AppendFlag(std::u16string& out, std::u16string_view key, bool value)
{
    out += key;
    out += value ? u'1' : u'0';
}

// Reads a decimal number at pos in the classic form (an optional sign when allowed,
// then digits); false when there are no digits or the value leaves the 32-bit range.
inline bool ReadDecimal(std::u16string_view text, size_t& pos, int32_t& value, bool allowSign)
{
    size_t p = pos;
    bool negative = false;
    if (allowSign && p < text.size() && (text[p] == u'-' || text[p] == u'+')) {
        negative = text[p] == u'-';
        ++p;
    }
    if (p >= text.size() || !IsDigit(text[p]))
        return false;
    int64_t magnitude = 0;
    for (; p < text.size() && IsDigit(text[p]); ++p) {
        magnitude = magnitude * 10 + (text[p] - u'0');
        if (magnitude > int64_t{std::numeric_limits<int32_t>::max()} + 1)
            return false;
    }
    int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(signedValue);
    pos = p;
    return true;
}

} // namespace moniker_text
