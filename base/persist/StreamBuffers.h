#pragma once
// Byte stream buffers for the binary object streams: reading from memory, writing into
// a growing or a fixed block.
#include <cstdlib>
#include <streambuf>
#include <vector>

namespace Kel {

// Reads a block it does not own; seekable.
class ByteInBuf : public std::streambuf {
public:
    ByteInBuf(const void* data, size_t size);

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
};

// Writes into memory of its own (growing, from malloc) or into the caller's block
// (fixed: a write past its end is short). Seeking may go anywhere up to the end written.
class MemoryOutBuf : public std::streambuf {
public:
    explicit MemoryOutBuf(size_t initialSize);
    MemoryOutBuf(void* buffer, size_t size);
    ~MemoryOutBuf() override;

    // Bytes written up to the furthest position reached.
    size_t Size() const;
    const char* Data() const { return m_begin; }
    // Hands the block to the caller, who frees it with std::free; the buffer then
    // no longer writes.
    char* Freeze();
    // Forgets everything written: the next write starts a new block at offset 0.
    void Clear();

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

private:
    bool Grow(size_t needed);
    void NoteHigh();

    char* m_begin = nullptr;
    size_t m_capacity = 0;
    size_t m_high = 0;
    bool m_owned = true;
    bool m_frozen = false;
};

} // namespace Kel
