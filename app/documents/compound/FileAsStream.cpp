/*
 * Passes stream calls straight to a file handle, with no buffer or position of its own. Read,
 * Write and Seek share the handle's one file pointer, so their order decides which bytes they
 * touch. Their failures come back as the system's last error turned into an HRESULT.
 */
#include "app/documents/compound/FileAsStream.h"

#include "app/documents/compound/internal/LockBytesFile.h"

namespace Kel {

using compound::LastErrorResult;

FileAsStream::~FileAsStream()
{
    CloseHandle(m_file);
}

HRESULT FileAsStream::Read(void* buffer, ULONG count, ULONG* read)
{
    DWORD got = 0;
    const BOOL ok = ReadFile(m_file, buffer, count, &got, nullptr);
    // The count is told on failure too. At the end of the file ReadFile succeeds with 0 bytes, so
    // the count shows the end, not the result.
    if (read)
        *read = got;
    return ok ? S_OK : LastErrorResult();
}

HRESULT FileAsStream::Write(const void* buffer, ULONG count, ULONG* written)
{
    DWORD put = 0;
    const BOOL ok = WriteFile(m_file, buffer, count, &put, nullptr);
    if (written)
        *written = put;
    return ok ? S_OK : LastErrorResult();
}

HRESULT FileAsStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition)
{
    LONG high = move.HighPart;
    const DWORD low = SetFilePointer(m_file, static_cast<LONG>(move.LowPart), &high, origin);
    // 0xFFFFFFFF is also the low half of valid positions such as 0x1FFFFFFFF, so the last error
    // has to decide.
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS)
        return LastErrorResult();
    if (newPosition) {
        newPosition->LowPart = low;
        newPosition->HighPart = static_cast<DWORD>(high);
    }
    return S_OK;
}

HRESULT FileAsStream::SetSize(ULARGE_INTEGER)
{
    return E_NOTIMPL;
}

HRESULT FileAsStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*)
{
    return E_NOTIMPL;
}

HRESULT FileAsStream::Commit(DWORD)
{
    return E_NOTIMPL;
}

HRESULT FileAsStream::Revert()
{
    return E_NOTIMPL;
}

HRESULT FileAsStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return E_NOTIMPL;
}

HRESULT FileAsStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return E_NOTIMPL;
}

HRESULT FileAsStream::Stat(STATSTG*, DWORD)
{
    return E_NOTIMPL;
}

HRESULT FileAsStream::Clone(IStream** stream)
{
    // Cleared so that the caller holds no stray pointer after the refusal.
    if (stream)
        *stream = nullptr;
    return E_NOTIMPL;
}

} // namespace Kel
