#pragma once
// The small streams the storage code reads and writes through: the map input stream, the
// light persisted-object streams over a COM stream, and the writer of a block stream's
// header. All are the base library's persisted-object streams over a StorageStreamBuf.
#include "app/documents/compound/BlkIStream.h"
#include "app/documents/compound/StorageStreamBuf.h"
#include "base/persist/BinInStreamImpl.h"

namespace Kel {

// A map input stream: the full persisted-object reader, with the default block source for
// blocks whose map entries name none (null when every entry names its source). The owner
// deletes it; AddRef and Release only count.
class MapIStream : public BinInStreamImpl {
public:
    MapIStream(std::streambuf* buffer, bool ownsBuffer, BlkIStream* defaultSource,
               const PersistServices& services = DefaultPersistServices());

    BlkIStream* DefaultBlockSource() const { return m_defaultSource.get(); }

private:
    BlkIStreamRef m_defaultSource;
};

// A map input stream over a named stream of a storage (StorageStreamBuf's open rules).
class StorageMapIStream : public MapIStream {
public:
    StorageMapIStream(IStorage* storage, const OLECHAR* name, unsigned openMode, unsigned extraFlags,
                      BlkIStream* defaultSource, const PersistServices& services = DefaultPersistServices());
};

// Reads primitives over a COM stream after its header word (0x5500AAAA with the version in
// bits 16-23; without it version 1 and the word is data). Objects, identifiers and strings
// answer E_NOTIMPL. State 4 when the stream cannot be used.
class StorageBinIStreamLite : public VersionBinIStream {
public:
    explicit StorageBinIStreamLite(IStream* stream);
};

// Writes primitives over a COM stream, after the header word of version 14 written at once.
// Objects, identifiers and strings answer E_NOTIMPL.
class StorageBinOStreamLite : public BinOStream {
public:
    explicit StorageBinOStreamLite(IStream* stream);

    // Back to an empty stream: buffered output is dropped, the stream's size set to 0 and
    // the header word written again.
    void Restart() override;

private:
    void WriteHeaderWord();
};

// The writing side of a block stream ("Blocks_0"): its header word, then the blobs.
// The most bytes a block stream may hold: the format's stream limit, unless a test made it
// smaller (0 gives the format's own back).
uint64_t BlockStreamLimit();
void SetBlockStreamLimit(uint64_t bytes);

class BlockStreamWriter {
public:
    // Holds a reference; not ok without a stream.
    explicit BlockStreamWriter(IStream* stream);

    // 0xAA005555 with the version in bits 16-23; ok only when all 4 bytes were written.
    bool WriteVersion(uint32_t version);
    // A short write marks the writer failed. A write that would take the stream past its
    // limit writes nothing and fails with STG_E_DOCFILETOOLARGE.
    bool Write(const void* data, uint32_t count);
    // The byte offset within the stream where the next write goes.
    uint64_t Position() const { return m_offset; }

    bool IsOk() const { return m_ok; }
    void SetFailed() { m_ok = false; }
    // Why the writer failed: STG_E_DOCFILETOOLARGE past the format's limit, the stream's own
    // code for a failed write (a full disk, a file past the size limit), STG_E_WRITEFAULT for a
    // short one or another failure; S_OK while ok.
    HRESULT Failure() const { return m_ok ? S_OK : (FAILED(m_failure) ? m_failure : STG_E_WRITEFAULT); }
    IStream* Stream() const { return m_stream.get(); }

private:
    COMPtr<IStream> m_stream;
    bool m_ok;
    HRESULT m_failure = S_OK;
    uint64_t m_offset = 0;
};

// The byte offset of a stream position. Our own streams hand out seek tokens (the cluster
// in the high word, the byte offset in the low one), and data files written before kept
// them as block locators; a block stream never reaches 4 GB, so a high word marks a token.
constexpr uint64_t BlockStreamOffset(uint64_t position)
{
    return (position >> 32) != 0 ? (position & 0xFFFFFFFFu) : position;
}

// The header word of a block stream of the given version.
constexpr uint32_t BlockStreamHeaderWord(uint32_t version)
{
    return 0xAA005555u | (version << 16);
}

} // namespace Kel
