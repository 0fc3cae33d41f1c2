#pragma once
// The data block of an event whose handler takes several values: the values one after
// another without alignment, as the event tables unpack them.
#include <cstring>
#include <type_traits>
#include <vector>

namespace Kymar {

class PackedEvent {
public:
    template <typename T>
    PackedEvent& Add(const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
        m_bytes.insert(m_bytes.end(), bytes, bytes + sizeof value);
        return *this;
    }
    void* Data() { return m_bytes.data(); }

private:
    std::vector<unsigned char> m_bytes;
};

} // namespace Kymar
