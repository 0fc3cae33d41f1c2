#pragma once
// A file mapped into memory at one address for as long as it is open, also while it grows.
//
// A region that may grow reserves address space for its maximum (plus an extra reserve)
// once; its view of the file always starts at the reservation and, when remapped larger or
// smaller, replaces part of the reservation in place, so the address never changes and no
// other thread can be given the range in between. A region with no growth step maps the
// file once, anywhere, at its size.
//
// The region neither owns nor closes the file. Sizes given with a growth step are rounded
// up to the allocation granularity; views of writable modes (STGM_WRITE or STGM_READWRITE)
// are too, and make the file at least that long. Failures raise XKel with the system error.
#include <cstdint>

#include "platform/kernel/File.h"

namespace Kel {

class MappedRegion {
public:
    MappedRegion() = default;
    MappedRegion(const MappedRegion&) = delete;
    MappedRegion& operator=(const MappedRegion&) = delete;
    // Gives the address space back; the file is left as it is.
    ~MappedRegion();

    // Maps max(file size, initial) bytes (the maximum grows to at least that). The view's
    // address, or null when nothing could be mapped (a file of 0 bytes without an initial
    // size, or no address space for the reservation).
    void* Open(HANDLE file, DWORD mode, uint64_t maximum, uint64_t initial, uint64_t growthStep,
               uint64_t extraReserve);
    // Maps size bytes at the start of the reservation (anywhere without one); 0 maps nothing.
    void Map(uint64_t size);
    // Turns the range back into reservation; its address, or null.
    void* ReserveAt(void* address, uint64_t size);
    // Unmaps the view and gives the reservation back (logged to the boot log).
    void ClearRegion();
    // Maps the file again at a new size, at the same address; with cutFile the file ends at
    // the size.
    void Remap(uint64_t size, bool cutFile);
    // One growth step more; false when that passes the maximum (or the region cannot grow).
    bool Grow();
    // Unmaps everything and cuts the file at the size.
    void TruncateAt(uint64_t size);
    // Unmaps everything and cuts the file to the view's length.
    void Close();

    void* View() const { return m_view; }
    uint64_t ViewSize() const { return m_viewSize; }
    uint64_t FileSizeAtOpen() const { return m_fileSizeAtOpen; }
    uint64_t Maximum() const { return m_maximum; }
    uint64_t GrowthStep() const { return m_growthStep; }
    bool Writable() const;
    bool Reserved() const { return m_reservation != nullptr; }

private:
    // Takes the view away; the reservation stays when asked.
    void ClearView(bool keepReservation);
    void SetFileEnd(uint64_t size);

    HANDLE m_file = INVALID_HANDLE_VALUE;
    DWORD m_mode = 0;
    uint64_t m_maximum = 0;
    uint64_t m_growthStep = 0;
    uint64_t m_extraReserve = 0;
    uint64_t m_fileSizeAtOpen = 0;
    void* m_view = nullptr;
    uint64_t m_viewSize = 0;
    void* m_reservation = nullptr;
    uint64_t m_reservationSize = 0;
};

} // namespace Kel
