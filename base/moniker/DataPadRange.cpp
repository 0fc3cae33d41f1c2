/*
 * Writes and reads cell ranges as text, with columns as letters in a base 26 that has no zero
 * digit. Both directions share the key and the separator. Parsing carries one position through the
 * text, each step starting where the last one stopped, and hands over a range only when both ends
 * were read.
 */
#include "base/moniker/DataPadRange.h"

#include <limits>
#include <string>
#include <string_view>

#include "base/moniker/internal/MonikerText.h"

using namespace moniker_text;

namespace {

constexpr std::u16string_view kDataPadKey = u"Datapad";
constexpr int32_t kLettersInAlphabet = 26;

} // namespace

Kel::String ColumnLetters(int32_t column)
{
    std::u16string letters;
    while (column > 0) {
        // Taking 1 off first maps 1-26 to A-Z. 28 gives 27 % 26 = 1, B, then 27 / 26 = 1, A: "AB".
        int32_t digit = (column - 1) % kLettersInAlphabet;
        letters.insert(letters.begin(), static_cast<char16_t>(u'A' + digit));
        column = (column - 1) / kLettersInAlphabet;
    }
    return Kel::String(std::u16string_view(letters));
}

int32_t ColumnNumber(const char16_t* text, int& count)
{
    count = 0;
    int64_t number = 0;
    bool overflow = false;
    // Only a character outside A-Z ends the scan, so the text needs one, such as its closing zero.
    for (; text && text[count] >= u'A' && text[count] <= u'Z'; ++count) {
        number = number * kLettersInAlphabet + (text[count] - u'A' + 1);
        if (number > std::numeric_limits<int32_t>::max()) {
            overflow = true;
            // Starting again from 0 keeps the 64-bit sum small while count still runs to the last
            // letter.
            number = 0;
        }
    }
    return overflow ? -1 : static_cast<int32_t>(number);
}

HRESULT FormatDataPadRange(int32_t firstRow, int32_t lastRow, int32_t firstColumn, int32_t lastColumn,
                           Kel::String& text)
{
    std::u16string out(kDataPadKey);
    out += ColumnLetters(firstColumn).View();
    AppendDecimal(out, firstRow);
    out += kRangeSeparator;
    out += ColumnLetters(lastColumn).View();
    AppendDecimal(out, lastRow);
    text = Kel::String(std::u16string_view(out));
    return S_OK;
}

HRESULT ParseDataPadRange(const Kel::String& text, DataPadRange& range)
{
    std::u16string_view t = text.View();
    size_t at = t.find(kDataPadKey);
    if (at == std::u16string_view::npos)
        return E_FAIL;
    size_t pos = at + kDataPadKey.size();
    DataPadRange read;
    int count = 0;
    read.firstColumn = ColumnNumber(t.data() + pos, count);
    pos += static_cast<size_t>(count);
    // No letters give column 0, which passes; -1 is refused.
    if (read.firstColumn < 0 || !ReadDecimal(t, pos, read.firstRow, false))
        return E_FAIL;
    size_t dash = t.find(kRangeSeparator, pos);
    if (dash == std::u16string_view::npos)
        return E_FAIL;
    pos = dash + kRangeSeparator.size();
    read.lastColumn = ColumnNumber(t.data() + pos, count);
    pos += static_cast<size_t>(count);
    if (read.lastColumn < 0 || !ReadDecimal(t, pos, read.lastRow, false))
        return E_FAIL;
    range = read;
    return S_OK;
}
