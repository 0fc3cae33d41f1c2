#pragma once
// What the storage objects, the lock bytes and the storage functions share: the parts of
// an STGM mode, and element names as STATSTG hands them out.
#include <cstring>
#include <string>
#include <string_view>

#include "platform/storage/Storage.h"

namespace storage_detail {

inline constexpr DWORD kAccessMask = 3;
inline constexpr DWORD kShareMask = 0x70;

inline bool Writes(DWORD mode) { return (mode & kAccessMask) != STGM_READ; }
inline bool Reads(DWORD mode) { return (mode & kAccessMask) != STGM_WRITE; }

// The name in task memory, for the caller to free with CoTaskMemFree; null when memory is short.
inline LPOLESTR CopyName(std::u16string_view name)
{
    auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
    if (p) {
        std::memcpy(p, name.data(), name.size() * sizeof(OLECHAR));
        p[name.size()] = 0;
    }
    return p;
}

// "0x8003001D" and the like.
inline std::u16string HResultText(HRESULT hr)
{
    static const char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string text = u"0x";
    for (int shift = 28; shift >= 0; shift -= 4)
        text.push_back(kHex[(static_cast<uint32_t>(hr) >> shift) & 0xF]);
    return text;
}

// Hands the text to the report set with SetStorageFailureReport, if any.
void ReportStorageFailure(std::u16string_view text);

} // namespace storage_detail
