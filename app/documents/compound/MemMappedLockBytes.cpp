/*
 * Serves reads and writes as plain memory copies from and to a MappedRegion, with the file handle
 * kept beside it. Two lengths matter: the region's view size, which bounds reads and tells when to
 * grow, and m_logicalSize, the end of the real data, which can be smaller because writable views
 * are rounded up. WriteAt and SetSize move the logical size, and the destructor cuts a writable
 * file back to it. Region failures come out of the methods as HRESULTs and only out of Open as
 * exceptions.
 */
#include "app/documents/compound/MemMappedLockBytes.h"

#include <algorithm>
#include <cstring>

#include "app/documents/compound/internal/LockBytesFile.h"
#include "base/errors/Errors.h"
#include "platform/kernel/FileView.h"

namespace Kel {

using namespace compound;

MemMappedLockBytes* MemMappedLockBytes::Open(const String& name, DWORD mode, bool create, uint64_t maximum,
                                             uint64_t initial, uint64_t growthStep, uint64_t extraReserve)
{
    String path = name;
    HANDLE file = OpenFileForMode(path, mode, create);
    if (file == INVALID_HANDLE_VALUE)
        throw XKel(LastErrorResult());
    auto* lockBytes = new MemMappedLockBytes(file, std::move(path), mode);
    try {
        lockBytes->m_region.Open(file, mode, maximum, initial, growthStep, extraReserve);
        // A null result from the region is ambiguous, since an empty file gives it too; Reserved()
        // picks out the failed reservation.
        if (growthStep > 0 && !lockBytes->m_region.Reserved())
            throw XKel(HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY));
    } catch (...) {
        // The destructor sees m_opened still false and only closes the handle. Its normal path,
        // with m_logicalSize still 0, could cut an existing file to nothing.
        lockBytes->Release();
        throw;
    }
    lockBytes->m_logicalSize = lockBytes->m_region.FileSizeAtOpen();
    lockBytes->m_opened = true;
    return lockBytes;
}

MemMappedLockBytes::~MemMappedLockBytes()
{
    if (!m_opened) {
        CloseHandle(m_file);
        return;
    }
    // A file of 10,000 bytes opened for writing has grown to 65,536 with 64 KB granules, so it is
    // cut back to 10,000 even if nothing was written. XKel is caught here because an exception
    // leaving a destructor ends the program.
    try {
        LARGE_INTEGER size{};
        // A view rounded up to granules has lengthened the file: it ends at the data again.
        const bool lengthened = GetFileSizeEx(m_file, &size) && static_cast<uint64_t>(size.QuadPart) != m_logicalSize;
        if (IsWritableMode(m_mode) && (m_logicalSize != m_region.FileSizeAtOpen() || lengthened))
            m_region.TruncateAt(m_logicalSize);
        else
            m_region.ClearRegion();
    } catch (const XKel&) {
        // The file keeps the length it has; the region's destructor gives the address space back.
    }
    CloseHandle(m_file);
}

HRESULT MemMappedLockBytes::ReadAt(ULARGE_INTEGER offset, void* buffer, ULONG count, ULONG* read)
{
    if (read)
        *read = 0;
    if (!buffer && count)
        return STG_E_INVALIDPOINTER;
    const uint64_t viewSize = m_region.ViewSize();
    if (offset.QuadPart >= viewSize || count == 0)
        return S_OK;
    // With a 65,536-byte view, a read of 1,000 bytes at 65,000 gets 536. The logical size is not
    // consulted, so bytes between it and the end of the view can be read too.
    const ULONG got = static_cast<ULONG>(std::min<uint64_t>(count, viewSize - offset.QuadPart));
    std::memcpy(buffer, static_cast<const uint8_t*>(m_region.View()) + offset.QuadPart, got);
    if (read)
        *read = got;
    return S_OK;
}

HRESULT MemMappedLockBytes::WriteAt(ULARGE_INTEGER offset, const void* buffer, ULONG count, ULONG* written)
{
    if (written)
        *written = 0;
    if (!buffer && count)
        return STG_E_INVALIDPOINTER;
    if (!IsWritableMode(m_mode))
        return STG_E_ACCESSDENIED;
    if (count == 0)
        return S_OK;
    const uint64_t end = offset.QuadPart + count;
    try {
        // Each pass adds one step: a write ending at 140,000, with a view and a step of 65,536
        // each, takes two, to 131,072 and then 196,608. A region without a growth step fails at
        // once.
        while (end > m_region.ViewSize())
            if (!m_region.Grow())
                return STG_E_MEDIUMFULL;
    } catch (const XKel&) {
        return STG_E_MEDIUMFULL;
    }
    std::memcpy(static_cast<uint8_t*>(m_region.View()) + offset.QuadPart, buffer, count);
    // Overwriting earlier bytes must not shrink the logical size, hence the maximum.
    m_logicalSize = std::max(m_logicalSize, end);
    if (written)
        *written = count;
    return S_OK;
}

HRESULT MemMappedLockBytes::Flush()
{
    return kernel::FlushFileView(m_region.View(), m_region.ViewSize()) ? S_OK : LastErrorResult();
}

// With a reservation, this is bounded by its whole size, not by the maximum that stops WriteAt.
// Mapping a writable view lengthens the file to whole granules again after the cut, so
// m_logicalSize keeps the exact size; it changes only on success.
HRESULT MemMappedLockBytes::SetSize(ULARGE_INTEGER size)
{
    try {
        m_region.Remap(size.QuadPart, true);
    } catch (...) {
        return E_FAIL;
    }
    m_logicalSize = size.QuadPart;
    return S_OK;
}

HRESULT MemMappedLockBytes::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return E_NOTIMPL;
}

HRESULT MemMappedLockBytes::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return E_NOTIMPL;
}

HRESULT MemMappedLockBytes::Stat(STATSTG* stat, DWORD flags)
{
    if (!stat)
        return STG_E_INVALIDPOINTER;
    return DescribeFile(m_file, m_name, m_mode, *stat, flags);
}

// The address is null, still with S_OK, when nothing is mapped.
HRESULT MemMappedLockBytes::GetMappedAddress(void** address)
{
    if (!address)
        return E_POINTER;
    *address = m_region.View();
    return S_OK;
}

HRESULT MemMappedLockBytes::GetFormatClassId(TQuonId* formatClass)
{
    if (!formatClass)
        return E_POINTER;
    *formatClass = 0;
    return S_OK;
}

HRESULT MemMappedLockBytes::ReservedNotify(LONG)
{
    return S_OK;
}

HRESULT MemMappedLockBytes::GetView(void** address, ULONGLONG* size)
{
    if (!address || !size)
        return E_POINTER;
    *address = m_region.View();
    *size = m_region.ViewSize();
    return S_OK;
}

} // namespace Kel
