/*
 * Converts path segments to XML element names and back, and typed values to text and back.
 * EncodeName and DecodeName form a pair, so a change to the escape in one needs the same change in
 * the other. The number parsers skip leading blanks, read as far as the number goes and ignore the
 * rest; they return nothing when no number is there or it does not fit the type.
 */
#include "app/shell/internal/SettingsText.h"

#include <charconv>
#include <cstdio>

namespace Shell::settings {

namespace {

constexpr char kEscapeStart[] = "_x";
// An element needs a name, so the empty segment gets this one. A real segment "_x_" cannot collide
// with it, because its first underscore is escaped.
constexpr char kEmptyName[] = "_x_";
constexpr size_t kHexDigits = 4;
// "_x" + four digits + "_"
constexpr size_t kEscapeLength = 2 + kHexDigits + 1;
constexpr int kDoubleDigits = 6;

// The names the settings file's XML reader takes.
bool IsNameStart(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u':'; }
bool IsNameChar(char16_t c) { return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.'; }

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The unit of an escape at the start of the text, or -1.
int EscapedUnit(std::string_view text)
{
    // The length test must come first, since the last test reads the seventh character.
    if (text.size() < kEscapeLength || text.substr(0, 2) != kEscapeStart || text[kEscapeLength - 1] != '_')
        return -1;
    int unit = 0;
    for (size_t i = 2; i < 2 + kHexDigits; ++i) {
        const int digit = HexValue(text[i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// std::from_chars accepts neither leading blanks nor a plus sign, so both are removed here. The
// plus in "+-5" stays, which makes that text fail instead of reading as -5.
std::string_view SkipLeading(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    if (text.size() > 1 && text.front() == '+' && text[1] != '-')
        text.remove_prefix(1);
    return text;
}

// Moves the caller's view past the number, which lets ParseRect read four in a row. "12px" gives
// 12 and leaves "px"; 3000000000 is out of range for int32_t and gives nothing.
template <typename Number>
std::optional<Number> ParseInteger(std::string_view& text)
{
    text = SkipLeading(text);
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc())
        return std::nullopt;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return value;
}

} // namespace

std::string EncodeName(std::u16string_view segment)
{
    if (segment.empty())
        return kEmptyName;
    std::string name;
    for (size_t i = 0; i < segment.size(); ++i) {
        const char16_t c = segment[i];
        // Digits, '-' and '.' are allowed after the first character only, so "1a" becomes
        // "_x0031_a".
        const bool valid = i == 0 ? IsNameStart(c) : IsNameChar(c);
        // An underscore before an x is escaped although it is valid, or DecodeName could take
        // plain text for an escape: "_x_" becomes "_x005F_x_".
        const bool escapeLike = c == u'_' && i + 1 < segment.size() && segment[i + 1] == u'x';
        if (valid && !escapeLike) {
            // Valid characters are all ASCII, so the narrowing loses nothing.
            name += static_cast<char>(c);
            continue;
        }
        char escape[kEscapeLength + 1];
        std::snprintf(escape, sizeof escape, "_x%04X_", static_cast<unsigned>(c));
        name += escape;
    }
    return name;
}

std::u16string DecodeName(std::string_view name)
{
    if (name == kEmptyName)
        return {};
    std::u16string segment;
    while (!name.empty()) {
        const int unit = EscapedUnit(name);
        if (unit >= 0) {
            segment += static_cast<char16_t>(unit);
            name.remove_prefix(kEscapeLength);
            continue;
        }
        // What is not a complete escape, such as "_x12", is taken over character by character.
        segment += static_cast<char16_t>(static_cast<unsigned char>(name.front()));
        name.remove_prefix(1);
    }
    return segment;
}

std::string Int32Text(int32_t value) { return std::to_string(value); }
std::string Int64Text(int64_t value) { return std::to_string(value); }
std::string BooleanText(bool value) { return value ? "1" : "0"; }

std::string DoubleText(double value)
{
    char text[32];
    // Six significant digits are kept: 0.1234567 becomes "0.123457". Like from_chars, to_chars
    // ignores the locale, so the decimal point is the same on each machine.
    auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::general, kDoubleDigits);
    return error == std::errc() ? std::string(text, end) : std::string("0");
}

std::string RectText(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return Int32Text(left) + ' ' + Int32Text(top) + ' ' + Int32Text(right) + ' ' + Int32Text(bottom);
}

std::optional<int32_t> ParseInt32(std::string_view text) { return ParseInteger<int32_t>(text); }
std::optional<int64_t> ParseInt64(std::string_view text) { return ParseInteger<int64_t>(text); }

std::optional<double> ParseDouble(std::string_view text)
{
    text = SkipLeading(text);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc())
        return std::nullopt;
    return value;
}

// Goes by the number, so "2" is true as well, while the word "true" gives nothing.
std::optional<bool> ParseBoolean(std::string_view text)
{
    const std::optional<int64_t> number = ParseInteger<int64_t>(text);
    if (!number)
        return std::nullopt;
    return *number != 0;
}

std::optional<Rect> ParseRect(std::string_view text)
{
    Rect rect;
    // Each call continues where the last one stopped. Blanks separate the numbers; a comma would
    // make the next one fail, and with it the whole rectangle.
    for (int32_t* side : {&rect.left, &rect.top, &rect.right, &rect.bottom}) {
        const std::optional<int32_t> value = ParseInteger<int32_t>(text);
        if (!value)
            return std::nullopt;
        *side = *value;
    }
    return rect;
}

} // namespace Shell::settings
