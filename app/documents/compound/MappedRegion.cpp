/*
 * Keeps a file mapped through a few small steps: Open settles the limits, and Map, ClearView and
 * SetFileEnd are the pieces the resizing calls are built from. Remap runs them in the order clear,
 * cut if asked, map; Grow is a bounded Remap, while TruncateAt and Close clear everything before
 * cutting. SetFileEnd is reached only once the view is gone, because Windows refuses to shorten a
 * file under a live mapping. m_view and m_viewSize change together, and both are zero when nothing
 * is mapped.
 */
#include "app/documents/compound/MappedRegion.h"

#include <algorithm>

#include "app/documents/compound/internal/LockBytesFile.h"
#include "base/bootlog/BootLog.h"
#include "base/errors/Errors.h"
#include "platform/kernel/FileView.h"
#include "platform/kernel/TickCount.h"

namespace Kel {

using namespace compound;

namespace {

void LogStep(std::u16string_view step)
{
    std::u16string line(step);
    line += u"tickCount=";
    const std::string ticks = std::to_string(GetTickCount());
    // The digits are plain ASCII, so each char widens to the same UTF-16 unit.
    line.append(ticks.begin(), ticks.end());
    BootLogLine(line);
}

[[noreturn]] void ThrowLastError()
{
    throw XKel(LastErrorResult());
}

} // namespace

MappedRegion::~MappedRegion()
{
    // A view inside a reservation is not unmapped on its own; releasing the whole range covers it.
    if (m_view && !m_reservation)
        kernel::UnmapFileView(m_view, m_viewSize);
    if (m_reservation)
        kernel::ReleaseAddressSpace(m_reservation, m_reservationSize);
}

bool MappedRegion::Writable() const
{
    return IsWritableMode(m_mode);
}

void* MappedRegion::Open(HANDLE file, DWORD mode, uint64_t maximum, uint64_t initial, uint64_t growthStep,
                         uint64_t extraReserve)
{
    m_file = file;
    m_mode = mode;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size))
        ThrowLastError();
    m_fileSizeAtOpen = static_cast<uint64_t>(size.QuadPart);
    const uint64_t mapped = std::max(m_fileSizeAtOpen, initial);
    m_maximum = std::max(maximum, mapped);
    m_growthStep = growthStep;
    m_extraReserve = extraReserve;
    // Without a growth step no address space is reserved, so Grow later returns false.
    if (growthStep == 0) {
        Map(mapped);
        return m_view;
    }
    // All three become multiples of the granularity: with 64 KB granules, a step of 100,000 bytes
    // becomes 131,072.
    m_maximum = kernel::RoundUpToGranularity(m_maximum);
    m_growthStep = kernel::RoundUpToGranularity(m_growthStep);
    m_extraReserve = kernel::RoundUpToGranularity(m_extraReserve);
    m_reservationSize = m_maximum + m_extraReserve;
    m_reservation = kernel::ReserveAddressSpace(m_reservationSize);
    if (!m_reservation) {
        m_reservationSize = 0;
        return nullptr;
    }
    Remap(mapped, false);
    return m_view;
}

void MappedRegion::Map(uint64_t size)
{
    // Read-only views keep the exact size, since a read-only mapping cannot extend the file.
    if (Writable())
        size = kernel::RoundUpToGranularity(size);
    if (size == 0)
        return;
    if (m_reservation && size > m_reservationSize)
        throw XKel(HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY));
    const auto access = Writable() ? kernel::ViewAccess::ReadWrite : kernel::ViewAccess::ReadOnly;
    void* view = kernel::MapFileView(m_file, size, access, m_reservation);
    if (!view)
        ThrowLastError();
    m_view = view;
    m_viewSize = size;
}

void* MappedRegion::ReserveAt(void* address, uint64_t size)
{
    return kernel::ReserveAt(address, size) ? address : nullptr;
}

void MappedRegion::ClearView(bool keepReservation)
{
    LogStep(u"ClearRegion() entered, ");
    if (m_view) {
        LogStep(u"UnmapViewOfFile() entered, ");
        if (m_reservation)
            ReserveAt(m_view, m_viewSize);
        else
            kernel::UnmapFileView(m_view, m_viewSize);
        m_view = nullptr;
        m_viewSize = 0;
    }
    if (m_reservation && !keepReservation) {
        LogStep(u"FreeAddrSpace() entered, ");
        kernel::ReleaseAddressSpace(m_reservation, m_reservationSize);
        m_reservation = nullptr;
        m_reservationSize = 0;
    }
    LogStep(u"ClearRegion() exited, ");
}

void MappedRegion::ClearRegion()
{
    ClearView(false);
}

void MappedRegion::SetFileEnd(uint64_t size)
{
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(m_file, at, nullptr, FILE_BEGIN) || !SetEndOfFile(m_file))
        ThrowLastError();
}

void MappedRegion::Remap(uint64_t size, bool cutFile)
{
    // Tested before the view is cleared, so a size that is too large throws with the old view
    // still in place. The limit here includes the extra reserve, which Grow never enters.
    if (m_reservation && (Writable() ? kernel::RoundUpToGranularity(size) : size) > m_reservationSize)
        throw XKel(HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY));
    // Replacing part of the reservation is one step here: the range is never free.
    ClearView(true);
    if (cutFile)
        SetFileEnd(size);
    Map(size);
}

bool MappedRegion::Grow()
{
    if (m_growthStep == 0 || !m_reservation)
        return false;
    // With a 3 MB view, a 1 MB step and a 4 MB maximum, the first call maps 4 MB and the next
    // returns false, as 5 MB would pass the maximum.
    const uint64_t size = m_viewSize + m_growthStep;
    if (size > m_maximum)
        return false;
    Remap(size, false);
    return true;
}

void MappedRegion::TruncateAt(uint64_t size)
{
    ClearRegion();
    SetFileEnd(size);
}

void MappedRegion::Close()
{
    if (!m_view && !m_reservation)
        return;
    // Saved first because ClearRegion sets m_viewSize to 0, and cutting at that would empty the
    // file.
    const uint64_t length = m_viewSize;
    ClearRegion();
    if (Writable())
        SetFileEnd(length);
}

} // namespace Kel
