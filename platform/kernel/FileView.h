#pragma once
// Views of files in memory, placed inside reserved address space.
//
// A reservation is address space without access that nothing else in the process can be
// given. A view replaces part of a reservation in one step (and a view given back becomes
// reservation again in one step), so a mapping that grows or is remapped keeps its address
// and no other thread can take the range in between. Views are shared with the file:
// what is written through a writable view is the file's data.
#include <cstddef>

#include "platform/kernel/File.h"

namespace kernel {

// The page size of the machine, and the granularity at which the system's code places
// views and reservations (64 KiB, a multiple of every page size).
size_t PageSize();
size_t AllocationGranularity();
// Size rounded up to a multiple of the granularity.
size_t RoundUpToGranularity(size_t size);

// Size bytes of address space (a multiple of the page size), aligned to the granularity;
// null with the last error set when none can be had.
void* ReserveAddressSpace(size_t size);
// Gives a range of reservation or views back to the system.
bool ReleaseAddressSpace(void* address, size_t size);
// Turns [address, address + size) back into reservation, whatever is mapped there.
bool ReserveAt(void* address, size_t size);

enum class ViewAccess { ReadOnly, ReadWrite };

// Maps the first size bytes of the file. With `at` the view replaces that range, which must
// lie in a reservation of the caller's; without, the view goes anywhere. A writable view of
// a file shorter than size first lengthens the file to size, as a file mapping of that size
// does; a read-only view may not pass the end of the file. Null with the last error set on
// failure (a failed view at `at` leaves the range reserved).
void* MapFileView(HANDLE file, size_t size, ViewAccess access, void* at);
// Unmaps a view placed anywhere (a view inside a reservation goes back with ReserveAt).
bool UnmapFileView(void* view, size_t size);
// Writes the changed pages of [view, view + size) to the file and waits for them; the range
// may start anywhere inside a view.
bool FlushFileView(void* view, size_t size);

} // namespace kernel
