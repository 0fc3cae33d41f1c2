/*
 * Stream buffers that write to growing memory. The base class keeps the put and get areas, asks
 * AcquireBuffer() for memory at the first write and GrowBuffer() for more when it is full;
 * underflow() extends the readable part to what has been written. StringStreamBuf lays the areas
 * directly over the memory of m_string. Its str() closes the text with a NUL and leaves no room to
 * put, so the next write must pass through overflow(), where Reestablish() unshares the string and
 * opens the areas again. The string's length field counts the NUL.
 */
#include "base/text/MemStreamBuf.h"

#include <algorithm>
#include <cstring>

namespace Kel {

using traits = std::char_traits<char16_t>;

void MemStreamBufBase::Rebase(char16_t* start, int32_t size)
{
    // Offsets are taken first because setp() moves the write position back to the start.
    const auto put = pptr() - pbase();
    const bool hasGet = eback() != nullptr;
    const auto getPos = gptr() - eback();
    const auto getEnd = egptr() - eback();
    setp(start, start + size);
    pbump(static_cast<int>(put));
    if (hasGet)
        setg(start, start + getPos, start + getEnd);
}

MemStreamBufBase::int_type MemStreamBufBase::overflow(int_type c)
{
    if (!(m_mode & kModeOutput))
        return traits::eof();
    if (!pbase()) {
        int32_t size = 0, used = 0;
        char16_t* start = AcquireBuffer(&size, &used);
        // An empty block grows below; memory that cannot be had refuses every write.
        if (!start || size < 0)
            return traits::eof();
        setp(start, start + size);
        pbump(std::min(used, size));
        if (m_mode & kModeInput)
            setg(start, start, start);
    }
    if (pptr() >= epptr()) {
        const auto current = static_cast<int32_t>(epptr() - pbase());
        int32_t size = 0;
        // Asks for double the size, and at least 1 for an empty block: 8 becomes 16, 0 becomes 1.
        char16_t* start = GrowBuffer(std::max(2 * current, 1), &size);
        // The old memory may be gone, so both areas are dropped rather than left pointing into it.
        if (!start || size < current) {
            setp(nullptr, nullptr);
            setg(nullptr, nullptr, nullptr);
            return traits::eof();
        }
        Rebase(start, size); // the memory may have moved even when it did not grow
        if (size == current)
            return traits::eof();
    }
    // overflow(eof) only asks for room; not_eof() reports success without storing anything.
    if (traits::eq_int_type(c, traits::eof()))
        return traits::not_eof(c);
    *pptr() = traits::to_char_type(c);
    pbump(1);
    return c;
}

MemStreamBufBase::int_type MemStreamBufBase::underflow()
{
    if (!(m_mode & kModeInput) || !eback())
        return traits::eof();
    // What was written becomes readable.
    if (pptr() > egptr())
        setg(eback(), gptr(), pptr());
    return gptr() < egptr() ? traits::to_int_type(*gptr()) : traits::eof();
}

MemStreamBufBase::pos_type MemStreamBufBase::SeekOutput(off_type off, std::ios_base::seekdir way)
{
    // Before any memory is held, offset 0 gives position 0 from any direction and every other
    // offset fails.
    if (!pbase())
        return (way != std::ios_base::cur && off == 0) || (way == std::ios_base::cur && off == 0) ? pos_type(0)
                                                                                                  : pos_type(-1);
    off_type target = 0;
    if (way == std::ios_base::beg)
        target = off;
    else if (way == std::ios_base::cur)
        target = (pptr() - pbase()) + off;
    else
        target = off - 1; // never made by the system: offset minus one from the start
    if (target < 0 || target > epptr() - pbase())
        return pos_type(-1);
    setp(pbase(), epptr());
    pbump(static_cast<int>(target));
    if (eback()) {
        // The readable part ends at the new write position: going back from 10 to 3 leaves 3
        // characters, unless reading is already past 3.
        if (pptr() >= gptr())
            setg(eback(), gptr(), pptr());
    } else if (!(m_mode & kModeInput)) {
        setg(pbase(), pbase(), pptr());
    }
    return pos_type(target);
}

MemStreamBufBase::pos_type MemStreamBufBase::SeekInput(off_type off, std::ios_base::seekdir way)
{
    if (!eback())
        return off == 0 && way != std::ios_base::end ? pos_type(0) : pos_type(-1);
    // Text written since the last read counts as readable before the range is checked.
    if (pptr() > egptr())
        setg(eback(), gptr(), pptr());
    off_type target = 0;
    if (way == std::ios_base::beg)
        target = off;
    else if (way == std::ios_base::cur)
        target = (gptr() - eback()) + off;
    else
        return pos_type(-1);
    if (target < 0 || target > egptr() - eback())
        return pos_type(-1);
    setg(eback(), eback() + target, egptr());
    return pos_type(target);
}

MemStreamBufBase::pos_type MemStreamBufBase::seekoff(off_type off, std::ios_base::seekdir way,
                                                     std::ios_base::openmode which)
{
    // In this mode a seek moves nothing and answers with the write position.
    if (m_mode & kModeReportOnly)
        return pos_type(pbase() ? pptr() - pbase() : 0);
    const bool in = (which & std::ios_base::in) != 0;
    const bool out = (which & std::ios_base::out) != 0;
    if (in && out) {
        const pos_type result = SeekOutput(off, way);
        if (result == pos_type(-1))
            return result;
        return SeekInput(off, way);
    }
    if (out)
        return SeekOutput(off, way);
    if (in)
        return SeekInput(off, way);
    return pos_type(-1);
}

MemStreamBufBase::pos_type MemStreamBufBase::seekpos(pos_type position, std::ios_base::openmode which)
{
    return seekoff(off_type(position), std::ios_base::beg, which);
}

// ---- StringStreamBuf

char16_t* StringStreamBuf::AcquireBuffer(int32_t* size, int32_t* used)
{
    // Writes go straight into the string's memory, so no other String may share it.
    m_string.Unshare();
    StringRep* rep = Rep();
    *size = static_cast<int32_t>(rep->CapacityField());
    *used = static_cast<int32_t>(rep->LengthField()) - 1;
    return rep->Chars();
}

char16_t* StringStreamBuf::GrowBuffer(int32_t n, int32_t* size)
{
    const auto written = static_cast<uint32_t>(pbase() ? pptr() - pbase() : Rep()->LengthField() - 1);
    // The extra place keeps room for the NUL whatever n asks for.
    const uint32_t capacity = std::max<uint32_t>(static_cast<uint32_t>(n), written + 1);
    String grown;
    char16_t* chars = grown.NewBuffer(static_cast<int>(capacity));
    std::memcpy(chars, m_string.c_str(), sizeof(char16_t) * written);
    StringRep* rep = StringRep::FromText(chars);
    chars[std::min(written, rep->CapacityField() - 1)] = 0;
    rep->SetLengthField(written + 1);
    m_string = std::move(grown);
    *size = static_cast<int32_t>(Rep()->CapacityField());
    return Rep()->Chars();
}

void StringStreamBuf::Reestablish(bool forWriting)
{
    if (!m_terminated)
        return;
    m_terminated = false;
    m_string.Unshare(); // str() may have shared the text
    StringRep* rep = Rep();
    auto written = static_cast<int32_t>(rep->LengthField());
    auto capacity = static_cast<int32_t>(rep->CapacityField());
    char16_t* start = rep->Chars();
    // With no put area yet, an empty string holds just its NUL, which is not written text, so
    // writing starts on top of it.
    if (written == 1 && start[0] == 0 && !pbase())
        written = 0;
    if (forWriting && capacity - written < 8) {
        // GrowBuffer() measures the text by the put area, so the area has to cover it first. With
        // capacity 16 and 10 used, 6 places remain and 32 are asked for.
        setp(start, start + written);
        pbump(written);
        start = GrowBuffer(2 * capacity, &capacity);
    }
    const bool hasGet = eback() != nullptr;
    const auto getPos = hasGet ? gptr() - eback() : 0;
    setp(start, start + capacity);
    pbump(written);
    if (m_mode & kModeInput)
        setg(start, start + std::min<std::ptrdiff_t>(getPos, written), start + written);
}

void StringStreamBuf::Terminate()
{
    if (m_terminated || !pbase())
        return;
    auto written = pptr() - pbase();
    // A NUL is added unless the text already ends with one; overflow() may move the memory, hence
    // the second measuring.
    if (written == 0 || pptr()[-1] != 0) {
        if (traits::eq_int_type(overflow(traits::to_int_type(char16_t())), traits::eof()))
            return;
        written = pptr() - pbase();
    }
    StringRep* rep = Rep();
    rep->SetLengthField(static_cast<uint32_t>(written));
    rep->InvalidateNarrow();
    char16_t* at = pptr();
    const bool hasGet = eback() != nullptr;
    const auto getPos = hasGet ? gptr() - eback() : 0;
    // An empty put area sends the next write to overflow(), which keeps strings already handed out
    // by str() from changing.
    setp(at, at);
    if (hasGet)
        setg(rep->Chars(), rep->Chars() + std::min<std::ptrdiff_t>(getPos, written), at);
    m_terminated = true;
}

String StringStreamBuf::str()
{
    Terminate();
    return m_string;
}

// Clear() and the setters call this right after replacing the text, since the areas still point
// into the old one.
void StringStreamBuf::StartAtEnd()
{
    m_terminated = false;
    m_string.Unshare();
    StringRep* rep = Rep();
    char16_t* start = rep->Chars();
    setp(start, start + rep->CapacityField());
    // One less than the length puts the first write on the old NUL: "abc" has length 4 and writing
    // starts at 3.
    pbump(static_cast<int>(rep->LengthField()) - 1);
    if (m_mode & kModeInput)
        setg(start, start, pptr());
    else
        setg(nullptr, nullptr, nullptr);
}

void StringStreamBuf::Clear()
{
    m_string.Empty();
    StartAtEnd();
}

void StringStreamBuf::SetText(const char16_t* text)
{
    m_string = String(text);
    StartAtEnd();
}

void StringStreamBuf::SetString(const String& text)
{
    m_string = text;
    StartAtEnd();
}

StringStreamBuf::int_type StringStreamBuf::overflow(int_type c)
{
    Reestablish(true);
    return MemStreamBufBase::overflow(c);
}

StringStreamBuf::pos_type StringStreamBuf::seekoff(off_type off, std::ios_base::seekdir way,
                                                   std::ios_base::openmode which)
{
    // A seek writes nothing, so the areas are reopened without growing.
    Reestablish(false);
    return MemStreamBufBase::seekoff(off, way, which);
}

StringStreamBuf::pos_type StringStreamBuf::seekpos(pos_type position, std::ios_base::openmode which)
{
    Reestablish(false);
    return MemStreamBufBase::seekpos(position, which);
}

} // namespace Kel
