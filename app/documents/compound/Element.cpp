/*
 * Converts directory entries between their bytes on disk and Element, and holds the name rules for
 * comparing and cutting. Decode and Encode work from the same offsets, so a field added to one has
 * to be added to the other. Neither touches the run-time state, such as mode or openCount.
 * Describe answers from the decoded fields together with the current mode.
 */
#include "app/documents/compound/Element.h"

#include <algorithm>
#include <cstring>

#include "app/documents/compound/internal/Bytes.h"
#include "platform/com/TaskMemory.h"
#include "platform/crt/WideChar.h"

namespace Kel {

using namespace compound;

bool CompareEntryNames(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    // Clearing the bit pairs more than letters: '[' (0x5B) and '{' (0x7B) count as equal too.
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] & ~kCaseBit) != (b[i] & ~kCaseBit))
            return false;
    return true;
}

std::u16string EntryName(const OLECHAR* name)
{
    if (!name)
        return {};
    return std::u16string(name, std::min<size_t>(crt::wcslen(name), kMaxNameLength));
}

void Element::Decode(const uint8_t* bytes)
{
    name.clear();
    // A name of the full 32 units has no terminating zero on disk, so the count must end the loop
    // as well.
    for (uint32_t i = 0; i < kMaxNameLength; ++i) {
        char16_t unit = static_cast<char16_t>(LoadU16(bytes + kNameOffset + 2 * i));
        if (unit == 0)
            break;
        name.push_back(unit);
    }
    start = {LoadI32(bytes + kStartOffset), LoadI32(bytes + kFirstClusterOffset)};
    type = LoadI32(bytes + kTypeOffset);
    end = {LoadI32(bytes + kSizeOffset), LoadI32(bytes + kLastClusterOffset)};
    modified = LoadFileTime(bytes + kModifiedOffset);
    created = LoadFileTime(bytes + kCreatedOffset);
    accessed = LoadFileTime(bytes + kAccessedOffset);
    clsid = LoadGuid(bytes + kClassOffset);
    reserved = LoadU32(bytes + kReservedOffset);
}

void Element::Encode(uint8_t* bytes) const
{
    // Clearing first supplies the zeros behind a short name, which Decode needs to find its end.
    std::memset(bytes, 0, kEntrySize);
    for (size_t i = 0; i < name.size() && i < kMaxNameLength; ++i)
        StoreU16(bytes + kNameOffset + 2 * i, name[i]);
    StoreI32(bytes + kStartOffset, start.offset);
    StoreI32(bytes + kFirstClusterOffset, start.cluster);
    StoreI32(bytes + kTypeOffset, type);
    StoreI32(bytes + kSizeOffset, end.offset);
    StoreI32(bytes + kLastClusterOffset, end.cluster);
    StoreFileTime(bytes + kModifiedOffset, modified);
    StoreFileTime(bytes + kCreatedOffset, created);
    StoreFileTime(bytes + kAccessedOffset, accessed);
    StoreGuid(bytes + kClassOffset, clsid);
    StoreU32(bytes + kReservedOffset, reserved);
}

HRESULT Element::Describe(STATSTG& stat, DWORD flags) const
{
    stat = STATSTG();
    if (!(flags & STATFLAG_NONAME)) {
        // The caller owns this copy and frees it with CoTaskMemFree.
        auto* text = static_cast<OLECHAR*>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
        if (!text)
            return STG_E_INSUFFICIENTMEMORY;
        std::copy(name.begin(), name.end(), text);
        text[name.size()] = 0;
        stat.pwcsName = text;
    }
    stat.type = static_cast<DWORD>(type);
    // A negative size is told as 0; widened as it is, -1 would become 0xFFFFFFFFFFFFFFFF.
    if (type == static_cast<int32_t>(STGTY_STREAM))
        stat.cbSize.QuadPart = static_cast<uint64_t>(std::max(0, Size()));
    stat.grfMode = mode;
    return S_OK;
}

} // namespace Kel
