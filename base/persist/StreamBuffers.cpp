/*
 * Offers blocks of memory as standard stream buffers. ByteInBuf reads a caller's bytes in place
 * through a single get area. MemoryOutBuf writes through a put area over m_begin, and since seeks
 * can move the write pointer back, m_high remembers the furthest byte written. Growing replaces
 * the block and rebuilds the put area, while Freeze hands the block out and ends writing.
 */
#include "base/persist/StreamBuffers.h"

#include <algorithm>
#include <cstring>

namespace Kel {

ByteInBuf::ByteInBuf(const void* data, size_t size)
{
    // setg takes char*, hence the cast. The bytes are not copied, so they must outlive the buffer.
    char* p = const_cast<char*>(static_cast<const char*>(data));
    setg(p, p, p + size);
}

ByteInBuf::pos_type ByteInBuf::seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which)
{
    if (!(which & std::ios_base::in))
        return pos_type(off_type(-1));
    off_type base = 0;
    if (dir == std::ios_base::cur)
        base = gptr() - eback();
    else if (dir == std::ios_base::end)
        base = egptr() - eback();
    return seekpos(pos_type(base + off), which);
}

ByteInBuf::pos_type ByteInBuf::seekpos(pos_type pos, std::ios_base::openmode which)
{
    const off_type at = off_type(pos);
    // A position equal to the size is valid and means the end: 10 bytes allow 0 to 10.
    if (!(which & std::ios_base::in) || at < 0 || at > egptr() - eback())
        return pos_type(off_type(-1));
    setg(eback(), eback() + at, egptr());
    return pos;
}

MemoryOutBuf::MemoryOutBuf(size_t initialSize)
{
    m_capacity = std::max<size_t>(initialSize, 16);
    m_begin = static_cast<char*>(std::malloc(m_capacity));
    if (!m_begin)
        m_capacity = 0;
    setp(m_begin, m_begin + m_capacity);
}

MemoryOutBuf::MemoryOutBuf(void* buffer, size_t size) : m_owned(false)
{
    m_begin = static_cast<char*>(buffer);
    m_capacity = buffer ? size : 0;
    setp(m_begin, m_begin + m_capacity);
}

MemoryOutBuf::~MemoryOutBuf()
{
    if (m_owned && !m_frozen)
        std::free(m_begin);
}

void MemoryOutBuf::NoteHigh()
{
    // Must run before the write pointer moves back, or the bytes beyond the new position would
    // drop out of Size().
    m_high = std::max(m_high, static_cast<size_t>(pptr() - pbase()));
}

size_t MemoryOutBuf::Size() const
{
    return std::max(m_high, static_cast<size_t>(pptr() - pbase()));
}

char* MemoryOutBuf::Freeze()
{
    // Saved before setp clears the pointers, because Size() then has only m_high to go by.
    NoteHigh();
    m_frozen = true;
    char* block = m_begin;
    // Nothing more is written into a block that belongs to the caller now.
    setp(nullptr, nullptr);
    return block;
}

void MemoryOutBuf::Clear()
{
    if (m_frozen)
        return;
    m_high = 0;
    setp(m_begin, m_begin + m_capacity);
}

bool MemoryOutBuf::Grow(size_t needed)
{
    if (!m_owned || m_frozen)
        return false;
    const size_t at = static_cast<size_t>(pptr() - pbase());
    NoteHigh();
    // From 16 bytes, needing 17 gives 32 by doubling, while needing 116 gives 116.
    size_t capacity = std::max(m_capacity * 2, needed);
    char* grown = static_cast<char*>(std::realloc(m_begin, capacity));
    // A failed realloc leaves the old block valid, and the members still describe it.
    if (!grown)
        return false;
    m_begin = grown;
    m_capacity = capacity;
    // setp moves the write pointer to the start, so the saved offset is added again.
    setp(m_begin, m_begin + m_capacity);
    pbump(static_cast<int>(at));
    return true;
}

MemoryOutBuf::int_type MemoryOutBuf::overflow(int_type ch)
{
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return traits_type::not_eof(ch);
    if (pptr() == epptr() && !Grow(m_capacity + 1))
        return traits_type::eof();
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
}

std::streamsize MemoryOutBuf::xsputn(const char* s, std::streamsize n)
{
    if (m_frozen || !m_begin)
        return 0;
    const size_t at = static_cast<size_t>(pptr() - pbase());
    size_t room = m_capacity - at;
    // If Grow refuses, only what fits is copied: room for 3 and n of 5 returns 3.
    if (static_cast<size_t>(n) > room && Grow(at + static_cast<size_t>(n)))
        room = m_capacity - at;
    const size_t count = std::min(static_cast<size_t>(n), room);
    std::memcpy(pptr(), s, count);
    // pbump takes an int; the block never exceeds what a 32-bit stream position holds.
    pbump(static_cast<int>(count));
    return static_cast<std::streamsize>(count);
}

MemoryOutBuf::pos_type MemoryOutBuf::seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which)
{
    if (!(which & std::ios_base::out))
        return pos_type(off_type(-1));
    NoteHigh();
    off_type base = 0;
    if (dir == std::ios_base::cur)
        base = pptr() - pbase();
    else if (dir == std::ios_base::end)
        base = static_cast<off_type>(m_high);
    return seekpos(pos_type(base + off), which);
}

MemoryOutBuf::pos_type MemoryOutBuf::seekpos(pos_type pos, std::ios_base::openmode which)
{
    const off_type at = off_type(pos);
    if (!(which & std::ios_base::out) || m_frozen || at < 0)
        return pos_type(off_type(-1));
    NoteHigh();
    // Positions beyond the written bytes are refused, so no gap of unset bytes can end up in the
    // output.
    if (static_cast<size_t>(at) > m_high)
        return pos_type(off_type(-1));
    setp(m_begin, m_begin + m_capacity);
    pbump(static_cast<int>(at));
    return pos;
}

} // namespace Kel
