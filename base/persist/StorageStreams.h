#pragma once
// The binary object streams over structured storage and COM streams, the framework's
// reference-counted writers, the size counter and their class object.
#include <streambuf>

#include "base/bootlog/ComDebugClass.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"
#include "framework/interfaces/BinStreamClass.h"
#include "platform/com/ComObject.h"
#include "platform/storage/Storage.h"

namespace Kel {

// A byte stream buffer over an IStream (holding a reference). Offsets count from the
// stream's position when the buffer was made, so a stream header always lies at 0.
class IStreamBuf : public std::streambuf {
public:
    explicit IStreamBuf(IStream* stream);
    ~IStreamBuf() override;

    IStream* Stream() const { return m_stream; }
    // Cuts the stream at the offset.
    bool Truncate(uint64_t offset);

protected:
    int_type underflow() override;
    int_type uflow() override;
    std::streamsize xsgetn(char* s, std::streamsize n) override;
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

private:
    IStream* m_stream;
    uint64_t m_base = 0;
};

// Standard open-mode bits of the storage streams.
namespace OpenMode {
inline constexpr unsigned in = 1, out = 2, ate = 4, app = 8, trunc = 16, binary = 32;
}

class StorageBinInStream : public BinInStreamImpl {
public:
    StorageBinInStream(IStorage* storage, const OLECHAR* name, unsigned openMode = OpenMode::in,
                       const PersistServices& services = DefaultPersistServices());
    StorageBinInStream(IStorage* storage, const char* name, unsigned openMode = OpenMode::in,
                       const PersistServices& services = DefaultPersistServices());
};

class StorageBinOutStream : public BinOutStreamImpl {
public:
    // With `ate` the writer appends to the stream's data.
    StorageBinOutStream(IStorage* storage, const OLECHAR* name, unsigned openMode, DWORD storageFlags = 0,
                        const PersistServices& services = DefaultPersistServices());
    StorageBinOutStream(IStorage* storage, const char* name, unsigned openMode, DWORD storageFlags = 0,
                        const PersistServices& services = DefaultPersistServices());
    // Writes over the given stream; never appends.
    explicit StorageBinOutStream(IStream* stream, const PersistServices& services = DefaultPersistServices());

    // Also cuts the underlying stream behind the new header.
    void Restart() override;
};

// The COM writers of the framework: they count their references and delete themselves.
// Both announce their construction and destruction to the framework's debug subject.
class QuonIStreamBinOutStream final : public StorageBinOutStream, public COMDebugClass {
public:
    using StorageBinOutStream::StorageBinOutStream;
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return StorageBinOutStream::QueryInterface(riid, ppv); }
    ULONG AddRef() override { return StorageBinOutStream::AddRef(); }
    ULONG Release() override;
    const char16_t* DebugClassName() const override { return u"QuonIStreamBinOutStream"; }
};

class QuonBinOutMemStream final : public BinOutStreamImpl, public IBinStreamBuffer, public COMDebugClass {
public:
    QuonBinOutMemStream(MemoryOutBuf* buffer, const PersistServices& services);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return BinOutStreamImpl::AddRef(); }
    ULONG Release() override;
    HRESULT GetBuffer(void** data, ULONG* length) override;
    const char16_t* DebugClassName() const override { return u"QuonBinOutMemStream"; }
    // A new start leaves nothing of the old bytes behind the new ones.
    void Restart() override;
};

// An IStream that stores nothing and counts position and size.
class DummyIStream final : public SingleThreadComObject<ComInterface<IStream, ISequentialStream>> {
public:
    DummyIStream() : ComObjectBase(0) {}

    HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override;
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
    HRESULT SetSize(ULARGE_INTEGER newSize) override;
    HRESULT CopyTo(IStream* destination, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override;
    HRESULT Commit(DWORD flags) override;
    HRESULT Revert() override;
    HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) override;
    HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) override;
    HRESULT Stat(STATSTG* stat, DWORD flags) override;
    HRESULT Clone(IStream** stream) override;

private:
    ~DummyIStream() override = default;
    uint64_t m_position = 0;
    uint64_t m_size = 0;
};

// Class object 0x80000009: creates the COM writers. Its count is static.
class BinOutStreamClass final : public IBinOutStreamClass {
public:
    explicit BinOutStreamClass(PersistServicesProvider services = nullptr) : m_services(services) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetClassId(TQuonId* id) override;
    HRESULT GetCategory(const GUID** category) override;
    HRESULT GetClassName(BSTR* name) override;
    HRESULT CreateOnIStream(IStream* stream, IBinOutStream** out) override;
    HRESULT CreateOnStorage(IStorage* storage, const OLECHAR* name, IBinOutStream** out) override;
    HRESULT CreateInMemory(ULONG size, IBinOutStream** out) override;
    HRESULT CreateOnBuffer(void* buffer, ULONG size, IBinOutStream** out) override;
    HRESULT CreateSizeCounter(IBinOutStream** out) override;

private:
    PersistServices Services() const;
    PersistServicesProvider m_services;
};

} // namespace Kel
