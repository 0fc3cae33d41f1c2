#pragma once
// Data Pad cell ranges as item moniker texts: "Datapad", the first column in letters,
// the first row, "-", the last column in letters, the last row (DatapadB3-D10).
#include <cstdint>

#include "base/string/KelString.h"
#include "platform/com/HResult.h"

// Columns count from 1 (A); 0 has no letters.
struct DataPadRange {
    int32_t firstColumn = 0;
    int32_t firstRow = 0;
    int32_t lastColumn = 0;
    int32_t lastRow = 0;
};

HRESULT FormatDataPadRange(int32_t firstRow, int32_t lastRow, int32_t firstColumn, int32_t lastColumn,
                           Kel::String& text);
// Bijective base 26: 1 = A, 26 = Z, 27 = AA; 0 or less gives no letters.
Kel::String ColumnLetters(int32_t column);
// The number of the leading capitals A-Z of text and how many there were; -1 when
// the letters name a column beyond the 32-bit range.
int32_t ColumnNumber(const char16_t* text, int& count);
HRESULT ParseDataPadRange(const Kel::String& text, DataPadRange& range);
