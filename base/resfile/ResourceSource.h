#pragma once
// Walks the resource map of a big-endian resource fork held in memory.
// Every offset, count and length read from the fork is checked against the data:
// a bad one ends the walk (the reading operations answer false), nothing outside
// the data is ever read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// A resource type: the four bytes in file order ('vers' is ResType("vers")).
struct ResType {
    std::array<uint8_t, 4> bytes{};

    constexpr ResType() = default;
    constexpr explicit ResType(const char (&code)[5])
        : bytes{static_cast<uint8_t>(code[0]), static_cast<uint8_t>(code[1]), static_cast<uint8_t>(code[2]),
                static_cast<uint8_t>(code[3])}
    {
    }
    friend constexpr bool operator==(const ResType&, const ResType&) = default;
};

struct ResourceRecord {
    static constexpr size_t kMaxNameLength = 255;

    std::array<char, kMaxNameLength + 1> name{}; // NUL-terminated; empty without a name
    ResType type;
    int16_t id = 0;
    std::vector<uint8_t> data;

    uint32_t length() const { return static_cast<uint32_t>(data.size()); }
    void Clear() { *this = ResourceRecord(); }
};

class ResourceSource {
public:
    ResourceSource() = default;
    // Copies the fork; the walk is started.
    ResourceSource(const uint8_t* fork, size_t size);
    explicit ResourceSource(std::vector<uint8_t> fork);
    ResourceSource(const ResourceSource&) = default;
    ResourceSource& operator=(const ResourceSource&) = default;
    virtual ~ResourceSource() = default;

    // Starts the walk at the first resource of the first type; true when there is a
    // readable resource map.
    bool Begin();
    bool IsValid();
    // True while NextResource has a resource to give.
    bool HasMore() const;

    // The resource at the current position, then moves on (to the next type's first
    // resource when the type is done). False, record cleared, at the end.
    bool NextResource(ResourceRecord& record);
    // The resource with that index in the current type; the walk does not move.
    bool GetResource(uint32_t index, ResourceRecord& record);
    // When type is the current type, moves to the first resource of the next type.
    void SkipType(const ResType& type);
    bool FindResource(const ResType& type, int16_t id, ResourceRecord& record);
    bool FindFirst(const ResType& type, ResourceRecord& record);

    const std::vector<uint8_t>& Data() const { return m_data; }
    ResType CurrentType() const { return m_currentType; }

protected:
    // Replaces the data and starts the walk.
    void SetData(std::vector<uint8_t> fork);

private:
    bool ReadU8(size_t offset, uint8_t& value) const;
    bool ReadU16(size_t offset, uint16_t& value) const;
    bool ReadU32(size_t offset, uint32_t& value) const;
    bool InRange(size_t offset, size_t length) const;

    // Loads the type entry at m_typeEntry into the walk state; false ends the walk.
    bool EnterType();
    // Moves to the next type that has an entry, or to the end.
    void NextType();
    void EndWalk();
    // Past the current resource.
    void Advance();
    // Reads the reference entry at an absolute offset; name and data only when wanted.
    bool ReadReference(size_t reference, ResourceRecord* record, int16_t& id) const;

    std::vector<uint8_t> m_data;
    size_t m_size = 0;
    size_t m_dataArea = 0;
    size_t m_map = 0;
    size_t m_typeList = 0;
    size_t m_nameList = 0;
    size_t m_typeEntry = 0;
    size_t m_referenceEntry = 0;
    size_t m_referenceList = 0;
    uint32_t m_typesLeft = 0;     // including the current type; up to 0x10000
    uint32_t m_resourcesLeft = 0; // in the current type
    uint32_t m_typeCount = 0;     // resources of the current type
    ResType m_currentType;
    bool m_valid = false;
};
