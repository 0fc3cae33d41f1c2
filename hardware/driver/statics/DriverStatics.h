#pragma once
// What the driver builds once and keeps for the whole run: the words its choice lists share,
// the on/off and low-pass choices it offers, the error texts of the links, and the list of
// units. Each is built on first use, in the order its accessor gives, and released at exit
// in the reverse order.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/containers/PointerArray.h"
#include "base/string/KelString.h"
#include "base/string/StringArray.h"
#include "hardware/unit/DXGlobal.h"
#include "hardware/unit/OptionsContainer.h"

namespace DriverStatics {

// The processor whose units have their own low-pass list (no 500 Hz, up to 20 kHz).
inline constexpr std::string_view kMC68340 = "MC68340";

const Kel::String& CountWord();
const Kel::String& OffWord();
const Kel::String& OnWord();
const Kel::String& NoneWord();

// Off (value 0) and on (value 1), then the empty entry; no option code of their own.
const std::vector<OptionLabel>& OnOffChoices();

// The low-pass choices of an input (code 46, flags Physical | IsFloat): off (0 Hz), then the
// corners from high to low, then the empty entry that ends the table.
const OptionLabel* LowPassTable(std::string_view processor);
const OptionLabelList& LowPassChoices(std::string_view processor);

// The error texts of the links by kind, from the string table.
const Kel::StringArray& ScsiErrorTexts();
const Kel::StringArray& UsbErrorTexts();
const Kel::StringArray& ConnectionErrorTexts();

// The unit-global objects of the run; owned.
CIArray<DXGlobal>& Units();

// Two small records of the run that the unit's later parts fill: seven fields, all zero at
// start, and an index (-1, none) with three counters at zero.
struct SevenFieldRecord {
    std::array<int32_t, 7> fields{};
};
struct IndexedCounters {
    int32_t index = -1;
    std::array<uint32_t, 3> counters{};
};
SevenFieldRecord& RunRecord();
IndexedCounters& RunCounters();

} // namespace DriverStatics
