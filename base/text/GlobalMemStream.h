#pragma once
// A stream buffer over a movable global memory block (clipboard data): the block is locked
// while it is written and grows by reallocation. The caller owns the handle.
#include <cstdint>

#include "base/text/MemStreamBuf.h"
#include "platform/kernel/GlobalMemory.h"

namespace Kel {

class GlobalMemStreamBuf : public MemStreamBufBase {
public:
    explicit GlobalMemStreamBuf(HGLOBAL memory) : m_memory(memory) {}
    GlobalMemStreamBuf(const GlobalMemStreamBuf&) = delete;
    GlobalMemStreamBuf& operator=(const GlobalMemStreamBuf&) = delete;
    ~GlobalMemStreamBuf() override;

    // The block; reallocation may give a new handle.
    HGLOBAL Handle() const { return m_memory; }

    char16_t* AcquireBuffer(int32_t* size, int32_t* used) override;
    char16_t* GrowBuffer(int32_t n, int32_t* size) override;
    // Unlocks the block. Writing afterwards locks it again and continues where it stopped.
    void ReleaseBuffer() override;

private:
    HGLOBAL m_memory;
    char16_t* m_locked = nullptr;
    int32_t m_written = 0; // characters put before the last release
};

// A wide output stream into a global memory block.
class GlobalMemOStream : public WOStream {
public:
    explicit GlobalMemOStream(HGLOBAL memory) : WOStream(&m_buffer), m_buffer(memory) {}
    GlobalMemStreamBuf& Buffer() { return m_buffer; }

private:
    GlobalMemStreamBuf m_buffer;
};

} // namespace Kel
