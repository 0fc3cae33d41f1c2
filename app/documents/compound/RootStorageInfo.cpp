/*
 * Converts between the raw bytes of the header and the fields the program works with. m_bytes
 * holds the full image as created or read, and Encode lays only the version, shift, map count and
 * root entry over a copy of it, so the remaining bytes are written back as they were. InitHeader
 * or Decode has to fill this state before Encode gives a usable header.
 */
#include "app/documents/compound/RootStorageInfo.h"

#include "app/documents/compound/internal/Bytes.h"
#include "base/errors/Errors.h"

namespace Kel {

using namespace compound;

namespace {

// Compares with kCaseBit masked out, so units that differ only in that bit match. Positions past
// the end of the expected text are compared with 0, so a longer signature that merely starts the
// same is refused.
bool SignatureMatches(const uint8_t* bytes)
{
    const std::u16string_view expected(kSignature);
    for (uint32_t i = 0; i < kSignatureBytes / 2; ++i) {
        const char16_t unit = static_cast<char16_t>(LoadU16(bytes + kSignatureOffset + 2 * i));
        const char16_t wanted = i < expected.size() ? expected[i] : 0;
        if ((unit & ~kCaseBit) != (wanted & ~kCaseBit))
            return false;
    }
    return true;
}

} // namespace

void RootStorageInfo::InitHeader(uint32_t shift)
{
    m_bytes.fill(0);
    const std::u16string_view signature(kSignature);
    for (size_t i = 0; i < signature.size(); ++i)
        StoreU16(m_bytes.data() + kSignatureOffset + 2 * i, signature[i]);
    m_version = kFormatVersion;
    // These values and the map start go straight into m_bytes because Encode does not write them.
    for (size_t i = 0; i < std::size(kFixedValues); ++i)
        StoreU32(m_bytes.data() + kFixedOffset + 4 * i, kFixedValues[i]);
    m_headerShift = shift;
    m_count = 0;
    StoreU32(m_bytes.data() + kMapStartOffset, kMapStartCluster);
    *m_root = Element();
    m_root->name = kRootName;
    m_root->type = static_cast<int32_t>(STGTY_STORAGE);
    m_root->changed = true;
    m_headerOnDisk = false;
}

void RootStorageInfo::Decode(const Bytes& bytes)
{
    const uint8_t* p = bytes.data();
    const uint32_t version = LoadU32(p + kVersionOffset);
    // This and the checks down to the shift test run before any member is assigned, so a header
    // they refuse leaves the object as it was. A wrong signature gives STG_E_OLDFORMAT whatever
    // the version field holds.
    if (!SignatureMatches(p) || version < kOldestVersion)
        throw XKel(STG_E_OLDFORMAT);
    if (version > kFormatVersion)
        throw XKel(STG_E_OLDDLL);
    for (size_t i = 0; i < std::size(kFixedValues); ++i)
        if (LoadU32(p + kFixedOffset + 4 * i) != kFixedValues[i])
            throw XKel(STG_E_OLDFORMAT);
    const uint32_t shift = LoadU32(p + kShiftOffset);
    const uint32_t count = LoadU32(p + kCountOffset);
    if (shift > kMaxShift || count > kMaxMapCount || LoadU32(p + kMapStartOffset) != kMapStartCluster)
        throw XKel(STG_E_OLDFORMAT);
    if (shift < kMinShift)
        throw XKel(String(kTextShift), KEL_E_DAMAGED);
    m_bytes = bytes;
    m_onDisk = bytes;
    m_headerOnDisk = true;
    m_version = version;
    m_headerShift = shift;
    m_count = count;
    m_root->Decode(p + kRootEntryOffset);
    // A chain starts at offset 0, whatever the entry says.
    m_root->start = StreamPosition::At(0, m_root->start.Cluster(), false);
}

RootStorageInfo::Bytes RootStorageInfo::Encode() const
{
    Bytes bytes = m_bytes;
    StoreU32(bytes.data() + kVersionOffset, m_version);
    StoreU32(bytes.data() + kShiftOffset, m_headerShift);
    StoreU32(bytes.data() + kCountOffset, m_count);
    m_root->Encode(bytes.data() + kRootEntryOffset);
    return bytes;
}

} // namespace Kel
