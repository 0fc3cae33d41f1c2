#pragma once
// A plain IStream over an open file handle, which it closes when it goes. Reads, writes and
// seeks work on the handle's file pointer; everything else answers E_NOTIMPL.
#include "platform/com/ComObject.h"
#include "platform/kernel/File.h"
#include "platform/storage/Storage.h"

namespace Kel {

class FileAsStream final : public SingleThreadComObject<ComInterface<IStream, ISequentialStream>> {
public:
    // Takes over the handle; one reference.
    explicit FileAsStream(HANDLE file) : m_file(file) {}

    HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override;
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
    HRESULT SetSize(ULARGE_INTEGER newSize) override;
    HRESULT CopyTo(IStream* destination, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                   ULARGE_INTEGER* written) override;
    HRESULT Commit(DWORD flags) override;
    HRESULT Revert() override;
    HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) override;
    HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) override;
    HRESULT Stat(STATSTG* stat, DWORD flags) override;
    HRESULT Clone(IStream** stream) override;

private:
    ~FileAsStream() override;

    HANDLE m_file;
};

} // namespace Kel
