#pragma once
// A byte stream buffer over an IStream, with one 8 KiB buffer used for reading or for
// writing and 4 bytes of put-back room. Positions it reports are the low 32 bits of the
// stream's (a KelStream keeps its cluster index in the high 32 bits).
#include <streambuf>

#include "base/containers/SmartPtr.h"
#include "base/persist/StorageStreams.h"
#include "platform/storage/Storage.h"

namespace Kel {

class StorageStreamBuf : public std::streambuf {
public:
    // Extra flags for a named stream.
    static constexpr unsigned kAlwaysCreate = 0x100;
    static constexpr unsigned kNeverCreate = 0x200;

    // On a named stream of a storage, with the standard mode bits (OpenMode): out truncates
    // unless in, ate or app is given; out opens for writing (reading too with in), in alone
    // for reading; the stream is opened first or created as the extra flags say; ate puts
    // the position at the end. Not open when the name or mode is empty or the stream can be
    // neither opened nor created.
    StorageStreamBuf(IStorage* storage, const OLECHAR* name, unsigned openMode, unsigned extraFlags = 0);
    // On an existing stream (a reference is taken): its STATSTG mode says whether it reads,
    // writes or both. Not open when Stat fails.
    explicit StorageStreamBuf(IStream* stream);
    // Writes pending output.
    ~StorageStreamBuf() override;

    bool IsOpen() const { return m_open; }
    unsigned OpenMode() const { return m_mode; }
    IStream* Stream() const { return m_stream.get(); }
    // Forgets buffered output without writing it.
    void DiscardOutput();

protected:
    int_type underflow() override;
    // Reads that the bytes read in hold are copied straight from them: a map is read a
    // few bytes at a time.
    std::streamsize xsgetn(char_type* s, std::streamsize count) override;
    int_type overflow(int_type ch) override;
    int sync() override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

private:
    static constexpr size_t kBufferSize = 8192;
    static constexpr size_t kPutBack = 4;

    // Writes pending output whole and gives unread input back to the stream.
    bool Synchronize();
    void OpenNamed(IStorage* storage, const OLECHAR* name, unsigned openMode, unsigned extraFlags);
    char* Data() { return m_buffer + kPutBack; }

    char m_buffer[kPutBack + kBufferSize] = {};
    COMPtr<IStream> m_stream;
    unsigned m_mode = 0;
    bool m_open = false;
};

} // namespace Kel
