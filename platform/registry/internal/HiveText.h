#pragma once
// A hive in memory and its text form on disk: a header line with the hive's generation,
// then one "[path]" line per key followed by its "name=type:hex" value lines.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Types.h"

namespace registry_detail {

inline constexpr size_t kMaxKeyNameLength = 255;

struct Value {
    std::u16string name;
    DWORD type = 0;
    std::vector<BYTE> data;
};

struct Key {
    std::u16string name;
    std::map<std::u16string, std::unique_ptr<Key>> subkeys; // by folded name
    std::vector<Value> values;                              // in order of first setting
};

// Names compare without regard to case.
std::u16string Fold(std::u16string_view text);
bool SameName(std::u16string_view a, std::u16string_view b);
Value* FindValue(Key& key, std::u16string_view name);
Key* ChildOrCreate(Key& key, const std::u16string& name);

// Each save of a hive writes the generation after the one it read, so that a file is
// never taken for another even when both bear the same size and time.
std::string Serialise(const Key& root, uint64_t generation);
// False for text that is not a sound hive. A file written before generations were kept
// is generation 0.
bool Parse(std::string_view text, Key& root, uint64_t& generation);
// The generation of a hive file from its first bytes; false when they are no header.
bool ParseGeneration(std::string_view start, uint64_t& generation);

} // namespace registry_detail
