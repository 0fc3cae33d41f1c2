#pragma once
// The 512-byte header of the compound file.
#include <array>
#include <cstdint>
#include <memory>

#include "app/documents/compound/Element.h"

namespace Kel {

class RootStorageInfo {
public:
    using Bytes = std::array<uint8_t, compound::kHeaderSize>;

    // A header for a new file: signature, version 16, the fixed fields, the shift and the
    // root entry "KelRootStorage".
    void InitHeader(uint32_t shift);
    // Takes a header read from a file and checks it: a foreign or damaged header raises
    // XKel STG_E_OLDFORMAT, a newer version STG_E_OLDDLL, a shift too small to hold the
    // map 0x80048210.
    void Decode(const Bytes& bytes);
    // The header as it is to be written: what was read, with this state's fields in it.
    Bytes Encode() const;

    uint32_t Version() const { return m_version; }
    uint32_t HeaderShift() const { return m_headerShift; }
    uint32_t MapCount() const { return m_count; }
    const std::shared_ptr<Element>& RootElement() const { return m_root; }

protected:
    Bytes m_bytes{};
    // The header as last read or written: Flush writes it only when it differs.
    Bytes m_onDisk{};
    bool m_headerOnDisk = false;
    uint32_t m_version = compound::kFormatVersion;
    uint32_t m_headerShift = compound::kDefaultShift;
    uint32_t m_count = 0;
    std::shared_ptr<Element> m_root = std::make_shared<Element>();
};

} // namespace Kel
