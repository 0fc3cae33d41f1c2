/*
 * Connects the binary object streams to COM storage and to memory. The storage constructors open a
 * named IStream, wrap it in an IStreamBuf and pass that to the reader or writer base class, so
 * standard streambuf calls become IStream calls. BinOutStreamClass creates the reference-counted
 * writers, and HandOut gives one out only when its state is good. The size counter is the same
 * writer over DummyIStream, which moves its position without storing data. GetBuffer ends a memory
 * writer's output, because the block then belongs to the caller.
 */
#include "base/persist/StorageStreams.h"

#include <cstring>
#include <string>

namespace Kel {

namespace {

std::u16string WideName(const char* name)
{
    return name ? Utf8ToUtf16(name) : std::u16string();
}

IStream* OpenForReading(IStorage* storage, const OLECHAR* name)
{
    IStream* stream = nullptr;
    if (!storage || !name ||
        FAILED(storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream)))
        return nullptr;
    return stream;
}

// Opens the named stream for writing: kept when the mode reads or appends, else new.
IStream* OpenForWriting(IStorage* storage, const OLECHAR* name, unsigned openMode, DWORD storageFlags)
{
    if (!storage || !name)
        return nullptr;
    IStream* stream = nullptr;
    // The bits in, ate and app ask for the existing data. For out | binary, 2 | 32 = 34 and 34 &
    // (1 | 4 | 8) is 0, so the stream is made anew.
    const bool keep = (openMode & (OpenMode::in | OpenMode::ate | OpenMode::app)) != 0;
    if (keep && SUCCEEDED(storage->OpenStream(name, nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &stream)))
        return stream;
    // Also reached when a stream to be kept could not be opened, for example because it does not
    // exist yet. STGM_CREATE replaces a stream of the same name, and storageFlags take effect only
    // here.
    if (FAILED(storage->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | storageFlags, 0, 0,
                                     &stream)))
        return nullptr;
    return stream;
}

// Takes over the reference of a freshly opened stream.
IStreamBuf* Adopt(IStream* stream)
{
    if (!stream)
        return nullptr;
    // IStreamBuf adds a reference of its own, so the one from opening is dropped and the buffer
    // alone keeps the stream.
    auto* buffer = new IStreamBuf(stream);
    stream->Release();
    return buffer;
}

} // namespace

// ---- IStreamBuf ----

IStreamBuf::IStreamBuf(IStream* stream) : m_stream(stream)
{
    m_stream->AddRef();
    // The current position becomes offset 0. If it cannot be queried, m_base stays 0 and offsets
    // count from the start of the stream.
    ULARGE_INTEGER at{};
    LARGE_INTEGER zero{};
    if (SUCCEEDED(m_stream->Seek(zero, STREAM_SEEK_CUR, &at)))
        m_base = at.LowPart;
}

IStreamBuf::~IStreamBuf()
{
    m_stream->Release();
}

bool IStreamBuf::Truncate(uint64_t offset)
{
    ULARGE_INTEGER size{};
    // SetSize wants an absolute size: with m_base 100, cutting at offset 16 sets it to 116.
    size.QuadPart = m_base + offset;
    return SUCCEEDED(m_stream->SetSize(size));
}

// Reads one byte straight from the IStream. No get area is ever set up, so the stream's own
// position is the only read position and nothing has to be synchronised on a seek.
IStreamBuf::int_type IStreamBuf::uflow()
{
    char c = 0;
    ULONG read = 0;
    if (FAILED(m_stream->Read(&c, 1, &read)) || read != 1)
        return traits_type::eof();
    return traits_type::to_int_type(c);
}

IStreamBuf::int_type IStreamBuf::underflow()
{
    // A peek must not consume the byte, so the stream steps back by one after a successful read.
    // At the end nothing was read and there is nothing to undo.
    int_type c = uflow();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        LARGE_INTEGER back{};
        back.QuadPart = -1;
        m_stream->Seek(back, STREAM_SEEK_CUR, nullptr);
    }
    return c;
}

std::streamsize IStreamBuf::xsgetn(char* s, std::streamsize n)
{
    std::streamsize total = 0;
    while (total < n) {
        ULONG read = 0;
        // IStream counts are 32-bit, so large requests go out in pieces of at most 0x40000000
        // bytes. A short read continues the loop; a failure or zero bytes ends it with the count
        // so far.
        const ULONG piece = static_cast<ULONG>(std::min<std::streamsize>(n - total, 0x40000000));
        if (FAILED(m_stream->Read(s + total, piece, &read)) || read == 0)
            break;
        total += read;
    }
    return total;
}

IStreamBuf::int_type IStreamBuf::overflow(int_type ch)
{
    // An eof argument carries no character to write; not_eof returns a value that does not read as
    // failure.
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return traits_type::not_eof(ch);
    char c = traits_type::to_char_type(ch);
    return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
}

std::streamsize IStreamBuf::xsputn(const char* s, std::streamsize n)
{
    std::streamsize total = 0;
    while (total < n) {
        ULONG written = 0;
        // Split as in xsgetn. A result below n tells the caller that the tail was not written.
        const ULONG piece = static_cast<ULONG>(std::min<std::streamsize>(n - total, 0x40000000));
        if (FAILED(m_stream->Write(s + total, piece, &written)) || written == 0)
            break;
        total += written;
    }
    return total;
}

IStreamBuf::pos_type IStreamBuf::seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode)
{
    LARGE_INTEGER move{};
    DWORD origin = STREAM_SEEK_SET;
    if (dir == std::ios_base::beg) {
        // Only a move from the beginning needs the base added: with m_base 100, offset 20 seeks to
        // 120 and the function returns 20 again.
        move.QuadPart = static_cast<LONGLONG>(m_base) + off;
    } else {
        move.QuadPart = off;
        origin = dir == std::ios_base::cur ? STREAM_SEEK_CUR : STREAM_SEEK_END;
    }
    // Refused before the seek, so the stream stays where it was. For the other origins the target
    // is known only from the position that Seek returns.
    if (dir == std::ios_base::beg && move.QuadPart < static_cast<LONGLONG>(m_base))
        return pos_type(off_type(-1));
    // Positions are the low 32 bits of the stream's: the own compound format keeps a
    // cluster index in the high bits, and streams are below 2 GiB.
    ULARGE_INTEGER at{};
    if (FAILED(m_stream->Seek(move, origin, &at)) || at.LowPart < m_base)
        return pos_type(off_type(-1));
    return pos_type(static_cast<off_type>(at.LowPart - m_base));
}

IStreamBuf::pos_type IStreamBuf::seekpos(pos_type pos, std::ios_base::openmode which)
{
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

// ---- storage streams ----

StorageBinInStream::StorageBinInStream(IStorage* storage, const OLECHAR* name, unsigned,
                                       const PersistServices& services)
    : BinInStreamImpl(Adopt(OpenForReading(storage, name)), true, services)
{
}

// The converted name is a temporary that lives until the delegated constructor returns, which
// covers the open call.
StorageBinInStream::StorageBinInStream(IStorage* storage, const char* name, unsigned openMode,
                                       const PersistServices& services)
    : StorageBinInStream(storage, WideName(name).c_str(), openMode, services)
{
}

// The bits in and app also keep existing data when opening, but only ate tells the base class to
// append.
StorageBinOutStream::StorageBinOutStream(IStorage* storage, const OLECHAR* name, unsigned openMode,
                                         DWORD storageFlags, const PersistServices& services)
    : BinOutStreamImpl(Adopt(OpenForWriting(storage, name, openMode, storageFlags)), true,
                       (openMode & OpenMode::ate) != 0, services)
{
}

StorageBinOutStream::StorageBinOutStream(IStorage* storage, const char* name, unsigned openMode,
                                         DWORD storageFlags, const PersistServices& services)
    : StorageBinOutStream(storage, WideName(name).c_str(), openMode, storageFlags, services)
{
}

StorageBinOutStream::StorageBinOutStream(IStream* stream, const PersistServices& services)
    : BinOutStreamImpl(stream ? new IStreamBuf(stream) : nullptr, true, false, services)
{
}

void StorageBinOutStream::Restart()
{
    // The base restarts first, because the cut is made at the position it leaves; the position
    // before it would keep old bytes.
    BinOutStreamImpl::Restart();
    if (auto* buffer = dynamic_cast<IStreamBuf*>(m_buffer))
        buffer->Truncate(Position());
}

ULONG QuonIStreamBinOutStream::Release()
{
    // The count is held in a local, since no member may be touched after the object deletes
    // itself.
    const ULONG left = BinOutStreamImpl::Release();
    if (left == 0)
        delete this;
    return left;
}

// ---- memory writer ----

QuonBinOutMemStream::QuonBinOutMemStream(MemoryOutBuf* buffer, const PersistServices& services)
    : BinOutStreamImpl(buffer, true, false, services)
{
}

HRESULT QuonBinOutMemStream::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // The cast selects the IBinStreamBuffer base, whose address differs from that of the writer
    // base. Both share one reference count.
    if (riid == IBinStreamBuffer::iid) {
        *ppv = static_cast<IBinStreamBuffer*>(this);
        AddRef();
        return S_OK;
    }
    return BinOutStreamImpl::QueryInterface(riid, ppv);
}

ULONG QuonBinOutMemStream::Release()
{
    const ULONG left = BinOutStreamImpl::Release();
    if (left == 0)
        delete this;
    return left;
}

void QuonBinOutMemStream::Restart()
{
    // Emptied before the base restarts, so that Size() counts only what is written from now on.
    // Once GetBuffer has frozen the block, Clear leaves it alone.
    if (m_buffer)
        static_cast<MemoryOutBuf*>(m_buffer)->Clear();
    BinOutStreamImpl::Restart();
}

HRESULT QuonBinOutMemStream::GetBuffer(void** data, ULONG* length)
{
    if (!data || !length)
        return E_POINTER;
    // The block handed out is a whole stream, its tables included.
    Flush();
    // Freezing ends the output: later writes to the buffer store nothing. A block the buffer
    // allocated itself must then be freed by the caller, because the destructor skips frozen
    // blocks.
    auto* memory = static_cast<MemoryOutBuf*>(m_buffer);
    *length = static_cast<ULONG>(memory->Size());
    *data = memory->Freeze();
    return S_OK;
}

// ---- size counter ----

HRESULT DummyIStream::Read(void*, ULONG, ULONG* read)
{
    if (read)
        *read = 0;
    return E_FAIL;
}

HRESULT DummyIStream::Write(const void*, ULONG count, ULONG* written)
{
    // Overwriting does not add to the size: after 100 bytes, a seek to 0 and a write of 4, the
    // position is 4 and the size still 100.
    m_position += count;
    m_size = std::max(m_size, m_position);
    if (written)
        *written = count;
    return S_OK;
}

HRESULT DummyIStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition)
{
    // Negative moves work through unsigned wraparound: -4 from position 10 gives 6. Moving past
    // the end does not raise the size; only Write does.
    if (origin == STREAM_SEEK_SET)
        m_position = static_cast<uint64_t>(move.QuadPart);
    else if (origin == STREAM_SEEK_CUR)
        m_position += static_cast<uint64_t>(move.QuadPart);
    else if (origin == STREAM_SEEK_END)
        m_position = m_size + static_cast<uint64_t>(move.QuadPart);
    if (newPosition)
        newPosition->QuadPart = m_position;
    return S_OK;
}

HRESULT DummyIStream::SetSize(ULARGE_INTEGER)
{
    return S_OK;
}

HRESULT DummyIStream::CopyTo(IStream*, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written)
{
    if (read)
        *read = count;
    if (written)
        *written = count;
    return S_OK;
}

HRESULT DummyIStream::Commit(DWORD)
{
    return S_OK;
}
HRESULT DummyIStream::Revert()
{
    return S_OK;
}
HRESULT DummyIStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return S_OK;
}
HRESULT DummyIStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return S_OK;
}

HRESULT DummyIStream::Stat(STATSTG* stat, DWORD)
{
    if (!stat)
        return E_POINTER;
    *stat = STATSTG{};
    stat->grfMode = STGM_WRITE;
    return S_OK;
}

HRESULT DummyIStream::Clone(IStream** stream)
{
    if (stream)
        *stream = nullptr;
    return E_FAIL;
}

// ---- class object ----

PersistServices BinOutStreamClass::Services() const
{
    // Asked again for each writer, so a newly installed default provider serves the writers
    // created after it.
    return m_services ? m_services() : DefaultPersistServices();
}

HRESULT BinOutStreamClass::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // No AddRef is needed, because this object's AddRef and Release return a constant 1 and never
    // delete it.
    if (riid == IUnknown::iid || riid == IQuonClassObject::iid || riid == IBinOutStreamClass::iid) {
        *ppv = static_cast<IBinOutStreamClass*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT BinOutStreamClass::GetClassId(TQuonId* id)
{
    if (!id)
        return E_POINTER;
    *id = Quon::kBinOutStreamClassId;
    return S_OK;
}

HRESULT BinOutStreamClass::GetCategory(const GUID** category)
{
    if (!category)
        return E_POINTER;
    *category = nullptr;
    return S_OK;
}

HRESULT BinOutStreamClass::GetClassName(BSTR* name)
{
    if (!name)
        return E_POINTER;
    *name = SysAllocString(u"BinOutStreamClass");
    // SysAllocString returns null when it cannot allocate; otherwise the caller frees the string
    // with SysFreeString.
    return *name ? S_OK : E_OUTOFMEMORY;
}

namespace {

// Hands out the new writer with one reference, or destroys it when it is not good.
template <typename Writer>
HRESULT HandOut(Writer* writer, IBinOutStream** out)
{
    // The reference is taken before the check, so that on failure Release can bring the count to
    // zero and delete the writer.
    writer->AddRef();
    if (writer->State() != BinStream::kGood) {
        writer->Release();
        *out = nullptr;
        return E_FAIL;
    }
    *out = writer;
    return S_OK;
}

} // namespace

HRESULT BinOutStreamClass::CreateOnIStream(IStream* stream, IBinOutStream** out)
{
    if (!out)
        return E_POINTER;
    return HandOut(new QuonIStreamBinOutStream(stream, Services()), out);
}

HRESULT BinOutStreamClass::CreateOnStorage(IStorage* storage, const OLECHAR* name, IBinOutStream** out)
{
    if (!out)
        return E_POINTER;
    // This mode has none of the keeping bits, so an existing stream of that name is replaced.
    return HandOut(new QuonIStreamBinOutStream(storage, name, OpenMode::out | OpenMode::binary, 0, Services()), out);
}

HRESULT BinOutStreamClass::CreateInMemory(ULONG size, IBinOutStream** out)
{
    if (!out)
        return E_POINTER;
    // The size is only a starting capacity; this buffer grows when it is full.
    return HandOut(new QuonBinOutMemStream(new MemoryOutBuf(size), Services()), out);
}

HRESULT BinOutStreamClass::CreateOnBuffer(void* buffer, ULONG size, IBinOutStream** out)
{
    if (!out)
        return E_POINTER;
    if (!buffer) {
        *out = nullptr;
        return E_FAIL;
    }
    // The caller's block is neither enlarged nor freed, so output stops at size bytes.
    return HandOut(new QuonBinOutMemStream(new MemoryOutBuf(buffer, size), Services()), out);
}

HRESULT BinOutStreamClass::CreateSizeCounter(IBinOutStream** out)
{
    if (!out)
        return E_POINTER;
    auto* counter = new DummyIStream;
    // Holds the counter while the writer is built. The writer's IStreamBuf adds its own reference,
    // so after the Release below the counter lives on through the writer.
    counter->AddRef();
    HRESULT hr = HandOut(new QuonIStreamBinOutStream(static_cast<IStream*>(counter), Services()), out);
    counter->Release();
    return hr;
}

} // namespace Kel
