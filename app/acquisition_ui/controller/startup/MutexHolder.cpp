/*
 * Takes a named lock and, depending on the outcome, publishes or reads the holder's name in a
 * shared block. The constructor settles the lock first and hands the block an empty name when
 * another holder exists; OwnerName then decodes whatever the block contains through the bounded
 * reader.
 */
#include "app/acquisition_ui/controller/startup/MutexHolder.h"

#include <cstring>
#include <string>

#include "platform/com/CodePage.h"

namespace Kel {

namespace {

std::string LockNameOf(const String& name) { return Utf16ToUtf8(name.View()); }

String BlockNameOf(const String& name)
{
    String block(name);
    block += u"_SharedMem";
    return block;
}

} // namespace

// Relies on m_lock being declared before m_block: the block's initialiser asks the lock who holds
// it.
MutexHolder::MutexHolder(const String& name, const String& ownerName)
    : m_lock(LockNameOf(name)), m_block(BlockNameOf(name), m_lock.HeldElsewhere() ? String() : ownerName)
{
}

String MutexHolder::OwnerName() const
{
    if (!m_block.IsMapped())
        return String();
    const size_t bytes = size_t(m_block.Size()) * 2;
    return OwnerNameFromBlock(m_block.Chars(), bytes, bytes);
}

String OwnerNameFromBlock(const void* view, size_t mappedBytes, uint64_t claimedBytes)
{
    if (!view)
        return String();
    const size_t bytes = claimedBytes < mappedBytes ? size_t(claimedBytes) : mappedBytes;
    const auto* raw = static_cast<const unsigned char*>(view);
    std::u16string text;
    for (size_t at = 0; at + 1 < bytes; at += 2) {
        char16_t unit = 0;
        // Copied bytewise because the view need not be aligned for char16_t.
        std::memcpy(&unit, raw + at, 2);
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return String(std::u16string_view(text));
}

} // namespace Kel
