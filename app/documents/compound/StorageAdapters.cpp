/*
 * Joins COM streams to the persisted-object streams: the storage stream constructors wrap their
 * source in a StorageStreamBuf and hand it to the base class with ownership, or hand over null if
 * it did not open. BlockStreamWriter goes without that layer and writes to the IStream directly,
 * counting the offset itself and refusing further writes after the first failure.
 */
#include "app/documents/compound/StorageAdapters.h"

#include "app/documents/compound/CompoundFormat.h"

namespace Kel {

namespace {

StorageStreamBuf* OpenedBuffer(StorageStreamBuf* buffer)
{
    // A buffer that failed to open is deleted here, because the base class gets null and so has
    // nothing to own.
    if (buffer->IsOpen())
        return buffer;
    delete buffer;
    return nullptr;
}

} // namespace

MapIStream::MapIStream(std::streambuf* buffer, bool ownsBuffer, BlkIStream* defaultSource,
                       const PersistServices& services)
    : BinInStreamImpl(buffer, ownsBuffer, services)
{
    if (defaultSource) {
        defaultSource->AddRef();
        m_defaultSource = BlkIStreamRef(defaultSource);
    }
}

StorageMapIStream::StorageMapIStream(IStorage* storage, const OLECHAR* name, unsigned openMode, unsigned extraFlags,
                                     BlkIStream* defaultSource, const PersistServices& services)
    : MapIStream(OpenedBuffer(new StorageStreamBuf(storage, name, openMode, extraFlags)), true, defaultSource,
                 services)
{
}

StorageBinIStreamLite::StorageBinIStreamLite(IStream* stream)
    : VersionBinIStream(OpenedBuffer(new StorageStreamBuf(stream)), true)
{
}

StorageBinOStreamLite::StorageBinOStreamLite(IStream* stream) : BinOStream(OpenedBuffer(new StorageStreamBuf(stream)), true)
{
    WriteHeaderWord();
}

void StorageBinOStreamLite::WriteHeaderWord()
{
    WriteU32(HeaderWord(kWrittenVersion));
}

void StorageBinOStreamLite::Restart()
{
    auto* buffer = static_cast<StorageStreamBuf*>(m_buffer);
    if (!buffer)
        return;
    // Buffered bytes are dropped first so that the seek below cannot flush old data into the
    // emptied stream. Setting the size does not move a COM stream's seek pointer, hence the
    // separate seek to 0.
    buffer->DiscardOutput();
    ClearTables();
    buffer->Stream()->SetSize(ULARGE_INTEGER{});
    buffer->pubseekpos(0, std::ios_base::out);
    m_state = kGood;
    WriteHeaderWord();
}

BlockStreamWriter::BlockStreamWriter(IStream* stream) : m_stream(stream), m_ok(stream != nullptr)
{
    // A partly written stream is continued from its current position. A token such as
    // 0x0000000700000200 is reduced to its offset, 0x200.
    ULARGE_INTEGER at{};
    if (m_stream && SUCCEEDED(m_stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &at)))
        m_offset = BlockStreamOffset(at.QuadPart);
}

namespace {

uint64_t g_blockStreamLimit = 0;  // 0: the format's own

} // namespace

// The override is shared by all writers and read at each Write, so a change also affects writers
// already in use.
uint64_t BlockStreamLimit() { return g_blockStreamLimit != 0 ? g_blockStreamLimit : uint64_t{compound::kMaxStreamSize}; }

void SetBlockStreamLimit(uint64_t bytes) { g_blockStreamLimit = bytes; }

bool BlockStreamWriter::Write(const void* data, uint32_t count)
{
    if (!m_ok)
        return false;
    // The sum is 64 bits wide, and landing exactly on the limit is allowed: with a limit of 100
    // and an offset of 96, 4 bytes fit and 5 fail.
    if (m_offset + count > BlockStreamLimit()) {
        m_ok = false;
        m_failure = STG_E_DOCFILETOOLARGE;
        return false;
    }
    ULONG written = 0;
    const HRESULT hr = m_stream->Write(data, count, &written);
    if (FAILED(hr) || written != count) {
        m_ok = false;
        // After a short write this may be a success code, which Failure() turns into
        // STG_E_WRITEFAULT.
        m_failure = hr;
    }
    m_offset += written;
    return m_ok;
}

bool BlockStreamWriter::WriteVersion(uint32_t version)
{
    // The bytes are laid out lowest first whatever the host's order: version 14 gives 0xAA0E5555,
    // stored as 55 55 0E AA.
    const uint32_t word = BlockStreamHeaderWord(version);
    const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                              static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
    return Write(bytes, sizeof bytes);
}

} // namespace Kel
