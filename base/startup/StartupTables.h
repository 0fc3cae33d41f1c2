#pragma once
// Texts and small tables that the program builds once at start-up from its string
// table and keeps for the life of the process.
#include <array>
#include <cstdint>
#include <set>
#include <span>
#include <string>

#include "base/number/NumberText.h"
#include "base/string/KelString.h"
#include "base/time/TimeDate.h"

namespace Kel {

// Builds every table now (the program's start-up); otherwise each is built on first use.
void BuildStartupTables();

// Data-file reading messages.
inline constexpr UINT kIdsNotADataFile = 19252;
inline constexpr UINT kIdsUnreadableVersion = 19253;
inline constexpr UINT kIdsCorruptedBlock = 19227;
inline constexpr UINT kIdsInvalidBlockLength = 19228;
inline constexpr UINT kIdsChecksumBlockLength = 19229;
inline constexpr UINT kIdsBrokenBlockStream = 19230;
inline constexpr UINT kIdsCountsWord = 19743;
inline constexpr UINT kIdsNone = 19746;
inline constexpr int kDataFileMessageWidth = 70;

const String& NotADataFileMessage();      // wrapped at 70 columns
const String& UnreadableVersionMessage();  // wrapped at 70 columns
const String& CorruptedBlockMessage();
const String& InvalidBlockLengthMessage();
const String& ChecksumBlockLengthMessage();
const String& BrokenBlockStreamMessage();
// The block reader's recovery texts: 19230, 19227, 19228, 19229.
std::span<const String* const> BlockRecoveryMessages();

// An entry of the static choice lists; a list ends with an empty label and zeros.
struct OptionLabel {
    String label;
    int32_t value = 0;
    uint16_t flags = 0;
    int32_t extra = 0;  // an integer code, or the bits of a 32-bit float
};

inline constexpr size_t kCountsListCapacity = 21;
std::span<const OptionLabel> CountsList();         // 21 entries: 11, the end entry, 9 empty
std::span<const OptionLabel> RatesList();
std::span<const OptionLabel> BeatsList();
std::span<const OptionLabel> PeriodsList();
std::span<const OptionLabel> PeriodSecondsList();  // extra: the period in seconds as float bits
float OptionExtraAsFloat(const OptionLabel& entry);

// The standard unit names.
std::span<const std::u16string> StandardUnitNames();
// Value 0 with the unit text "Invalid".
const EngineeringValue& InvalidEngineeringValue();
// The two pointers of the units records to the set of prefixed unit names.
std::span<const std::set<String>* const> PrefixedUnitsPointers();

// The item-moniker tokens, in their order: "/", "C", "", ",", "-", "", "R", "ST", "AS",
// "SC", "SS", "CR", "BS", "US", "Datapad".
std::span<const String> ItemMonikerTokens();
inline constexpr int kFilenameSequenceMarkerLength = 2;  // ".#"

}  // namespace Kel
