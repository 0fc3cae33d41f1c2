/*
 * Streams characters through an array that is grown on the heap, lent by the caller, or constant.
 * State bits decide whether a full array may be replaced by a larger one and whether the
 * destructor frees it. Writes fill the put area and reach overflow when it is full; reads catch up
 * through underflow, which extends the get area over what has been written. The stream wrappers
 * hold the buffer as a member. Taking the array with str() freezes it, and it must be unfrozen
 * before the destructor will free it.
 */
#pragma once
// The wide counterpart of the standard strstreambuf: fixed caller buffers, constant
// buffers and growing heap buffers, with whole 16-bit characters.
#include <algorithm>
#include <climits>
#include <cstring>

#include "base/text/WideStream.h"
#include "platform/crt/WideChar.h"

namespace Kel {

template <typename CharT>
class basic_strstreambuf : public std::basic_streambuf<CharT> {
    using Base = std::basic_streambuf<CharT>;
    using traits = std::char_traits<CharT>;

public:
    using int_type = typename Base::int_type;
    using pos_type = typename Base::pos_type;
    using off_type = typename Base::off_type;
    using AllocFn = void* (*)(size_t);
    using FreeFn = void (*)(void*);

    // Growth needs kDynamic without kFrozen or kConstant. overflow sets kAllocated once it has
    // made a block, and the destructor frees only when kAllocated and kDynamic are set and kFrozen
    // is not.
    static constexpr int kAllocated = 1, kConstant = 2, kDynamic = 4, kFrozen = 8;
    static constexpr std::streamsize kMinimumAllocation = 32;

    explicit basic_strstreambuf(std::streamsize minimumAllocation = kMinimumAllocation)
        : m_state(kDynamic), m_minimum(minimumAllocation > 0 ? minimumAllocation : kMinimumAllocation)
    {
    }
    basic_strstreambuf(AllocFn alloc, FreeFn free) : m_state(kDynamic), m_alloc(alloc), m_free(free) {}
    // Over a caller buffer: size 0 means up to its terminator, a negative size unbounded.
    // Reading starts at buffer; with putStart writing starts there.
    basic_strstreambuf(CharT* buffer, std::streamsize size, CharT* putStart = nullptr) { Init(buffer, size, putStart); }
    // A constant buffer: read only.
    basic_strstreambuf(const CharT* buffer, std::streamsize size)
    {
        // No put area is set, and kConstant makes pbackfail refuse to store a different character,
        // so the cast does not lead to a write. The flag is added after Init because Init assigns
        // the state itself for a null buffer.
        Init(const_cast<CharT*>(buffer), size, nullptr);
        m_state |= kConstant;
    }
    basic_strstreambuf(const basic_strstreambuf&) = delete;
    basic_strstreambuf& operator=(const basic_strstreambuf&) = delete;
    ~basic_strstreambuf() override
    {
        if ((m_state & (kAllocated | kDynamic)) == (kAllocated | kDynamic) && !(m_state & kFrozen))
            FreeArray(this->eback() ? this->eback() : this->pbase());
    }

    void freeze(bool frozen = true)
    {
        // Caller buffers ignore this. Freezing stops growth and the destructor's free, but
        // characters still go into room left in the put area.
        if (m_state & kDynamic) {
            if (frozen)
                m_state |= kFrozen;
            else
                m_state &= ~kFrozen;
        }
    }
    // The array, frozen from now on.
    CharT* str()
    {
        // No terminator is added, so the writer must put one, for example with ends. The result is
        // null while a growing buffer has had nothing written.
        freeze(true);
        return this->eback() ? this->eback() : this->pbase();
    }
    std::streamsize pcount() const { return this->pptr() ? this->pptr() - this->pbase() : 0; }
    int State() const { return m_state; }

protected:
    int_type overflow(int_type c) override
    {
        if (traits::eq_int_type(c, traits::eof()))
            return traits::not_eof(c);
        if (this->pptr() && this->pptr() < this->epptr()) {
            *this->pptr() = traits::to_char_type(c);
            this->pbump(1);
            return c;
        }
        if ((m_state & (kDynamic | kFrozen | kConstant)) != kDynamic)
            return traits::eof();
        // Grows by half the current size, at least the minimum allocation.
        const std::streamsize old = this->pptr() ? this->epptr() - this->eback() : 0;
        // With the default minimum of 32 the sizes run 32, 64, 96, 144: half of 32 or 64 does not
        // exceed the minimum, half of 96 is 48.
        const std::streamsize size = old + std::max(old / 2, m_minimum);
        CharT* block = AllocArray(static_cast<size_t>(size));
        if (!block)
            return traits::eof();
        // Positions are kept as offsets because the old block is released below, after the copy.
        CharT* oldStart = this->eback() ? this->eback() : this->pbase();
        const auto put = this->pptr() ? this->pptr() - this->pbase() : 0;
        const auto putStart = this->pbase() ? this->pbase() - oldStart : 0;
        const auto get = this->gptr() ? this->gptr() - oldStart : 0;
        if (old > 0)
            std::memcpy(block, oldStart, sizeof(CharT) * static_cast<size_t>(old));
        if (m_state & kAllocated)
            FreeArray(oldStart);
        m_state |= kAllocated;
        this->setp(block + putStart, block + size);
        this->pbump(static_cast<int>(put));
        this->setg(block, block + get, this->pptr());
        m_readLimit = std::max(m_readLimit, this->pptr());
        *this->pptr() = traits::to_char_type(c);
        this->pbump(1);
        return c;
    }

    int_type pbackfail(int_type c) override
    {
        if (this->gptr() == this->eback())
            return traits::eof();
        if (traits::eq_int_type(c, traits::eof())) {
            this->gbump(-1);
            return traits::not_eof(c);
        }
        if (traits::eq(traits::to_char_type(c), this->gptr()[-1])) {
            this->gbump(-1);
            return c;
        }
        if (m_state & kConstant)
            return traits::eof();
        this->gbump(-1);
        *this->gptr() = traits::to_char_type(c);
        return c;
    }

    int_type underflow() override
    {
        if (!this->gptr())
            return traits::eof();
        if (this->pptr() > m_readLimit)
            m_readLimit = this->pptr();
        // After three characters go into a fresh growing buffer the get area still ends at offset
        // 0. The limit is now offset 3, so the get area becomes 0 to 3 and the first character is
        // returned without being consumed.
        if (this->gptr() >= this->egptr() && m_readLimit > this->egptr())
            this->setg(this->eback(), this->gptr(), m_readLimit);
        return this->gptr() < this->egptr() ? traits::to_int_type(*this->gptr()) : traits::eof();
    }

    pos_type seekoff(off_type off, std::ios_base::seekdir way, std::ios_base::openmode which) override
    {
        const bool in = (which & std::ios_base::in) != 0;
        const bool out = (which & std::ios_base::out) != 0;
        // The read and write positions may differ, so one relative move cannot serve both.
        if ((!in && !out) || (in && out && way == std::ios_base::cur))
            return pos_type(-1);
        // The limit must be raised before the put position moves back, or text written past the
        // new position would drop out of the readable range.
        if (this->pptr() > m_readLimit)
            m_readLimit = this->pptr();
        CharT* start = this->eback() ? this->eback() : this->pbase();
        if (!start)
            return off == 0 ? pos_type(0) : pos_type(-1);
        CharT* end = std::max<CharT*>(m_readLimit, this->egptr());
        off_type base = 0;
        if (way == std::ios_base::cur)
            base = in ? this->gptr() - start : this->pptr() - start;
        else if (way == std::ios_base::end)
            base = end - start;
        const off_type target = base + off;
        // With 3 characters written into a caller buffer of 10, offset 3 is accepted and 4 is
        // refused.
        if (target < 0 || target > end - start)
            return pos_type(-1);
        if (in) {
            if (!this->gptr())
                return pos_type(-1);
            this->setg(start, start + target, end);
        }
        if (out) {
            // The put position cannot go in front of pbase(), which protects the text an appending
            // stream started after.
            if (!this->pptr() || start + target < this->pbase())
                return pos_type(-1);
            CharT* pend = this->epptr();
            CharT* pstart = this->pbase();
            this->setp(pstart, pend);
            this->pbump(static_cast<int>(start + target - pstart));
        }
        return pos_type(target);
    }

    pos_type seekpos(pos_type position, std::ios_base::openmode which) override
    {
        return seekoff(off_type(position), std::ios_base::beg, which);
    }

private:
    void Init(CharT* buffer, std::streamsize size, CharT* putStart)
    {
        if (!buffer) {
            // With no areas, reads end at once; kConstant blocks growth, and without kAllocated
            // nothing is freed.
            m_state = kDynamic | kConstant;
            return;
        }
        std::streamsize n = size;
        // A measured size leaves out the terminator. A negative size gives the largest count whose
        // bytes fit in an int, 1073741823 for two-byte characters.
        if (n == 0)
            n = static_cast<std::streamsize>(Length(buffer));
        else if (n < 0)
            n = INT_MAX / static_cast<std::streamsize>(sizeof(CharT));
        if (!putStart) {
            this->setg(buffer, buffer, buffer + n);
            m_readLimit = buffer + n;
        } else {
            this->setg(buffer, buffer, putStart);
            this->setp(putStart, buffer + n);
            m_readLimit = putStart;
        }
    }
    static size_t Length(const CharT* text)
    {
        size_t n = 0;
        while (text[n])
            ++n;
        return n;
    }
    CharT* AllocArray(size_t n)
    {
        if (m_alloc)
            return static_cast<CharT*>(m_alloc(n * sizeof(CharT)));
        return new (std::nothrow) CharT[n];
    }
    void FreeArray(CharT* p)
    {
        if (!p)
            return;
        // delete[] is reached only when neither function was given, which matches the new[] in
        // AllocArray.
        if (m_free)
            m_free(p);
        else if (m_alloc)
            return; // allocated by the caller's function without a matching free: leave it
        else
            delete[] p;
    }

    int m_state = 0;
    std::streamsize m_minimum = kMinimumAllocation;
    // End of the text known so far; it can lie past egptr() until underflow or seekoff moves the
    // get area.
    CharT* m_readLimit = nullptr;
    AllocFn m_alloc = nullptr;
    FreeFn m_free = nullptr;
};

template <typename CharT>
class basic_ostrstream;
template <typename CharT>
class basic_istrstream;

template <>
class basic_ostrstream<char16_t> : public WOStream {
public:
    // The default mode 2 lacks this bit. With it, a buffer of size 10 holding two characters gets
    // a put area of 8, and pcount() counts from there.
    static constexpr int kAppend = 8; // std::ios_base::app as the system passes it

    // The buffer member is built after the stream base, so the base starts without one and gets it
    // in the body.
    basic_ostrstream() : WOStream(nullptr) { rdbuf(&m_buffer); }
    // Over a caller buffer; with the append bit writing starts at its terminator.
    basic_ostrstream(char16_t* buffer, int size, int mode = 2)
        : WOStream(nullptr), m_buffer(buffer, size, (mode & kAppend) ? buffer + crt::wcslen(buffer) : buffer)
    {
        rdbuf(&m_buffer);
    }
    // Returns the stream's own buffer even after rdbuf(buffer) has attached another.
    basic_strstreambuf<char16_t>* rdbuf() const { return const_cast<basic_strstreambuf<char16_t>*>(&m_buffer); }
    void rdbuf(wstreambuf* buffer) { WOStream::rdbuf(buffer); }
    void freeze(bool frozen = true) { m_buffer.freeze(frozen); }
    char16_t* str() { return m_buffer.str(); }
    std::streamsize pcount() const { return m_buffer.pcount(); }

private:
    basic_strstreambuf<char16_t> m_buffer;
};

// Reads the text in place, so the text must outlive the stream.
template <>
class basic_istrstream<char16_t> : public WIStream {
public:
    // A constant buffer over the NUL-terminated text; a null text reads nothing.
    explicit basic_istrstream(const char16_t* text)
        : WIStream(nullptr), m_buffer(text, text ? static_cast<std::streamsize>(crt::wcslen(text)) : 0)
    {
        WIStream::rdbuf(&m_buffer);
    }
    basic_strstreambuf<char16_t>* rdbuf() const { return const_cast<basic_strstreambuf<char16_t>*>(&m_buffer); }
    char16_t* str() { return m_buffer.str(); }

private:
    basic_strstreambuf<char16_t> m_buffer;
};

} // namespace Kel
