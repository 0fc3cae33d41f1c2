/*
 * Buffers a stream's bytes in one block that serves reading and writing in turn. While input is
 * buffered the stream stands behind the bytes read ahead, and while output is buffered it stands
 * before the bytes still to write. Synchronize brings the stream back to the position the user
 * sees, and so comes before a seek, a sync and each new output block. The constructors report
 * failure only through IsOpen().
 */
#include "app/documents/compound/StorageStreamBuf.h"

#include <algorithm>
#include <cstring>

namespace Kel {

StorageStreamBuf::StorageStreamBuf(IStorage* storage, const OLECHAR* name, unsigned openMode, unsigned extraFlags)
{
    OpenNamed(storage, name, openMode, extraFlags);
}

StorageStreamBuf::StorageStreamBuf(IStream* stream)
{
    STATSTG stat;
    if (!stream || FAILED(stream->Stat(&stat, STATFLAG_NONAME)))
        return;
    // STGM_READ is 0 and has no bit to test, so a mode with neither write bit means reading.
    const DWORD access = stat.grfMode & (STGM_WRITE | STGM_READWRITE);
    m_mode = access == STGM_READWRITE ? OpenMode::in | OpenMode::out
             : access == STGM_WRITE   ? OpenMode::out
                                      : OpenMode::in;
    m_stream = stream;
    m_open = true;
}

StorageStreamBuf::~StorageStreamBuf()
{
    // A failed write cannot be reported from here. Callers that need to know must sync before
    // destruction.
    if (m_open)
        Synchronize();
}

void StorageStreamBuf::OpenNamed(IStorage* storage, const OLECHAR* name, unsigned openMode, unsigned extraFlags)
{
    if (!storage || !name || !*name || openMode == 0)
        return;
    unsigned mode = openMode;
    if (mode & OpenMode::out) {
        if (!(mode & (OpenMode::in | OpenMode::ate | OpenMode::app)))
            mode |= OpenMode::trunc;
        const bool always = (extraFlags & kAlwaysCreate) != 0;
        const bool never = (extraFlags & kNeverCreate) != 0;
        const bool truncates = (mode & OpenMode::trunc) != 0;
        DWORD storageMode = STGM_SHARE_EXCLUSIVE | ((mode & OpenMode::in) ? STGM_READWRITE : STGM_WRITE);
        if (!always && !never && truncates)
            storageMode |= STGM_CREATE;
        // Plain out truncates, so it skips opening and creates with STGM_CREATE, replacing an old
        // stream. in with out opens first and creates if that fails. kNeverCreate only opens,
        // kAlwaysCreate only creates, and kAlwaysCreate wins when both are given.
        const bool tryOpen = !always && !(truncates && !never);
        bool opened = false;
        if (tryOpen)
            opened = SUCCEEDED(storage->OpenStream(name, nullptr, storageMode & ~STGM_CREATE, 0,
                                                   m_stream.ClearForOutput())) &&
                     m_stream;
        if (!opened && !(never && !always))
            storage->CreateStream(name, storageMode, 0, 0, m_stream.ClearForOutput());
        // Reached only with kNeverCreate: the existing stream is emptied in place, as it may not
        // be created anew.
        if (opened && truncates)
            m_stream->SetSize(ULARGE_INTEGER{});
    } else {
        if (!(mode & OpenMode::in))
            return;
        storage->OpenStream(name, nullptr, STGM_SHARE_EXCLUSIVE, 0, m_stream.ClearForOutput());
    }
    if (!m_stream)
        return;
    m_mode = mode;
    m_open = true;
    if (mode & OpenMode::ate)
        m_stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_END, nullptr);
}

void StorageStreamBuf::DiscardOutput()
{
    // Without a put area the next character written goes through overflow, which sets the buffer
    // up again.
    setp(nullptr, nullptr);
}

bool StorageStreamBuf::Synchronize()
{
    if (pptr() > pbase()) {
        const ULONG pending = static_cast<ULONG>(pptr() - pbase());
        ULONG written = 0;
        const HRESULT hr = m_stream->Write(pbase(), pending, &written);
        // Cleared before the result is tested, so output that failed is dropped and not written a
        // second time by a later call or the destructor.
        setp(nullptr, nullptr);
        if (FAILED(hr) || written != pending)
            return false;
    }
    if (gptr() < egptr()) {
        LARGE_INTEGER back;
        // With 100 bytes read and 30 of them used, the stream moves back by 70.
        back.QuadPart = -static_cast<LONGLONG>(egptr() - gptr());
        m_stream->Seek(back, STREAM_SEEK_CUR, nullptr);
    }
    setg(nullptr, nullptr, nullptr);
    return true;
}

StorageStreamBuf::int_type StorageStreamBuf::underflow()
{
    if (!m_open || !(m_mode & OpenMode::in))
        return traits_type::eof();
    if (gptr() && gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (pptr() > pbase() && !Synchronize())
        return traits_type::eof();
    // Keep the last bytes read for putting back.
    const size_t keep = gptr() ? std::min<size_t>(kPutBack, static_cast<size_t>(gptr() - eback())) : 0;
    // Must come before Read, which overwrites the buffer. The bytes go into the room in front of
    // Data(), and memmove is needed because the two ranges can overlap.
    if (keep > 0)
        std::memmove(Data() - keep, gptr() - keep, keep);
    ULONG got = 0;
    if (FAILED(m_stream->Read(Data(), kBufferSize, &got)) || got == 0) {
        setg(nullptr, nullptr, nullptr);
        return traits_type::eof();
    }
    setg(Data() - keep, Data(), Data() + got);
    return traits_type::to_int_type(*gptr());
}

std::streamsize StorageStreamBuf::xsgetn(char_type* s, std::streamsize count)
{
    // A request larger than the rest of the buffer goes to the base class, which refills through
    // underflow.
    if (count <= 0 || count > egptr() - gptr())
        return std::streambuf::xsgetn(s, count);
    // A constant length lets the small, frequent reads be copied without a general memcpy call.
    switch (count) {
    case 1:
        *s = *gptr();
        break;
    case 2:
        std::memcpy(s, gptr(), 2);
        break;
    case 4:
        std::memcpy(s, gptr(), 4);
        break;
    case 8:
        std::memcpy(s, gptr(), 8);
        break;
    default:
        std::memcpy(s, gptr(), static_cast<size_t>(count));
        break;
    }
    gbump(static_cast<int>(count));
    return count;
}

StorageStreamBuf::int_type StorageStreamBuf::overflow(int_type ch)
{
    // Writes out a full buffer, or gives read-ahead input back so that writing starts where
    // reading stopped.
    if (!m_open || !(m_mode & OpenMode::out) || !Synchronize())
        return traits_type::eof();
    setp(Data(), Data() + kBufferSize);
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(ch);
        pbump(1);
    }
    // ch may be eof, which only asks for room. not_eof turns it into another value, as eof would
    // mean failure.
    return traits_type::not_eof(ch);
}

int StorageStreamBuf::sync()
{
    if (!m_open)
        return -1;
    return Synchronize() ? 0 : -1;
}

StorageStreamBuf::pos_type StorageStreamBuf::seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode)
{
    // Must come first, or a move from the current position would count from the stream's place and
    // not the user's. Even asking for the position therefore writes output and drops buffered
    // input.
    if (!m_open || !Synchronize())
        return pos_type(off_type(-1));
    const DWORD origin = dir == std::ios_base::beg ? STREAM_SEEK_SET
                         : dir == std::ios_base::cur ? STREAM_SEEK_CUR
                                                     : STREAM_SEEK_END;
    LARGE_INTEGER move;
    move.QuadPart = off;
    ULARGE_INTEGER at{};
    if (FAILED(m_stream->Seek(move, origin, &at)))
        return pos_type(off_type(-1));
    return pos_type(off_type(at.LowPart));
}

StorageStreamBuf::pos_type StorageStreamBuf::seekpos(pos_type pos, std::ios_base::openmode which)
{
    // The position holds only the low 32 bits of the stream's own, so it goes back as a plain
    // offset from the start.
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

} // namespace Kel
