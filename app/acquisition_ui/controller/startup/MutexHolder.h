#pragma once
// MutexHolder: this program's claim on the acquisition hardware among the programs of the
// user. A named lock says whether another program holds the hardware; a shared block of the
// lock's name followed by "_SharedMem" carries the holder's name for the others to read.
#include <cstddef>
#include <cstdint>

#include "base/string/KelString.h"
#include "base/system/NamedSharedMem.h"
#include "platform/ipc/NamedLock.h"

namespace Kel {

class MutexHolder {
public:
    // Takes the lock; the block gets ownerName only when this program took it.
    MutexHolder(const String& name, const String& ownerName);
    MutexHolder(const MutexHolder&) = delete;
    MutexHolder& operator=(const MutexHolder&) = delete;

    // The lock existed already: another program holds the hardware.
    bool IsShared() const { return m_lock.HeldElsewhere(); }
    // The holder's name from the shared block; empty when it cannot be read.
    String OwnerName() const;
    const NamedSharedMem& Block() const { return m_block; }

private:
    ipc::NamedLock m_lock;
    NamedSharedMem m_block;
};

// The owner name in a shared block's bytes: UTF-16 text up to the first zero character, read
// no further than the smaller of the bytes mapped and the bytes the block claims (an odd
// byte at the end is not a character).
String OwnerNameFromBlock(const void* view, size_t mappedBytes, uint64_t claimedBytes);

} // namespace Kel
