#pragma once
// How the settings tree spells its element names and value texts.
//
// An element name is a path segment. A segment that is no XML name (a blank, '&', '<',
// a leading digit, letters beyond ASCII, an empty segment) is written with each such
// character as "_xHHHH_" (its UTF-16 unit in hexadecimal), so that the file stays
// readable and the name reads back to the same segment; valid names stay as they are,
// so files of earlier versions read unchanged. An '_' before an 'x' is written
// "_x005F_" so that no name is read as an escape it is not.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Shell::settings {

std::string EncodeName(std::u16string_view segment);
std::u16string DecodeName(std::string_view name);

// Value texts in the classic "C" number format.
std::string Int32Text(int32_t value);
std::string Int64Text(int64_t value);
// Six significant digits, the exponent form for very large or small values.
std::string DoubleText(double value);
std::string BooleanText(bool value);
std::string RectText(int32_t left, int32_t top, int32_t right, int32_t bottom);

// Nothing when the text does not start with a number of the kind (leading blanks and a
// '+' are allowed; what follows the number is ignored).
std::optional<int32_t> ParseInt32(std::string_view text);
std::optional<int64_t> ParseInt64(std::string_view text);
std::optional<double> ParseDouble(std::string_view text);
// A number: true when it is not 0.
std::optional<bool> ParseBoolean(std::string_view text);
struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
std::optional<Rect> ParseRect(std::string_view text);

} // namespace Shell::settings
