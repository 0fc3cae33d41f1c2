#pragma once
// A standard message's record: the id, the value descriptor, the values packed.
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/interfaces/QuonTypes.h"

class MessageRecord {
public:
    MessageRecord(TQuonId id, uint32_t descriptor)
    {
        Add(id);
        Add(descriptor);
    }
    template <typename T>
    MessageRecord& Add(const T& value)
    {
        const size_t at = m_bytes.size();
        m_bytes.resize(at + sizeof(T));
        std::memcpy(m_bytes.data() + at, &value, sizeof(T));
        return *this;
    }
    const void* Data() const { return m_bytes.data(); }

private:
    std::vector<uint8_t> m_bytes;
};
