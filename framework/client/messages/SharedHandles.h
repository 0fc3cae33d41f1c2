#pragma once
// The numbering of objects shared inside one persisted-object stream: units conversions,
// settings and block sources draw their numbers from one sequence per stream. The first
// time an object is written it gets the next number k (1, 2, 3 ...) and is written as
// k | 0x80000000 followed by its own form; later uses write k alone. Readers take 0 as the
// default object and, from stream version 2 on, subtract 1 from any other number.
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "base/persist/BinStream.h"

namespace Kel {

inline constexpr uint32_t kNewSharedObjectBit = 0x80000000;

class SaveHandleMap final : public StreamTable {
public:
    // The stream's map, made on first use; null for a stream that is none of ours.
    static SaveHandleMap* Of(IBinOutStream* stream);

    SaveHandleMap() { m_numbers.reserve(kBuckets); }
    ~SaveHandleMap() override;

    // The object's number, 0 when it has not been written to this stream.
    uint32_t Find(const void* object) const;
    // Numbers the object; drop runs when the stream goes (to release what the map holds).
    uint32_t Add(const void* object, std::function<void()> drop);

private:
    static constexpr size_t kBuckets = 1023;
    struct AddressHash {
        size_t operator()(const void* object) const { return (reinterpret_cast<uintptr_t>(object) / 16) % kBuckets; }
    };
    std::unordered_map<const void*, uint32_t, AddressHash> m_numbers;
    std::vector<std::function<void()>> m_drops;
};

class LoadHandleArray final : public StreamTable {
public:
    static LoadHandleArray* Of(IBinInStream* stream);

    ~LoadHandleArray() override;

    size_t Count() const { return m_entries.size(); }
    // The object at the index when it is of the kind, else null.
    void* At(size_t index, const void* kind) const;
    void Add(void* object, const void* kind, std::function<void()> drop);

private:
    struct Entry {
        void* object;
        const void* kind;
        std::function<void()> drop;
    };
    std::vector<Entry> m_entries;
};

// What a handle word read names.
struct HandleWord {
    enum Kind { kDefault, kExisting, kNew } kind = kDefault;
    size_t index = 0;
};

// Reads a handle word: a new object must be the next one of the array, an existing one
// within it; 0x80048200 otherwise (and for a stream error).
HRESULT ReadHandleWord(IBinInStream* stream, const LoadHandleArray& array, HandleWord& word);

} // namespace Kel
