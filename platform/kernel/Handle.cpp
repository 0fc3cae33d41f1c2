/*
 * Registers each kernel object's address in a set while the object lives, under one mutex.
 * FromHandle checks a handle against that set before it is used as an object, and CloseHandle
 * deletes what FromHandle finds.
 */
#include "platform/kernel/Handle.h"

#include <mutex>
#include <unordered_set>

#include "platform/com/HResult.h"

namespace kernel {

namespace {

// The live objects, so that a stale or foreign handle is refused rather than followed.
struct LiveObjects {
    std::mutex mutex;
    std::unordered_set<const KernelObject*> objects;
};

LiveObjects& Live()
{
    // Never deleted, so objects destroyed during process exit can still take themselves out of the
    // set.
    static LiveObjects* live = new LiveObjects;
    return *live;
}

} // namespace

KernelObject::KernelObject()
{
    LiveObjects& live = Live();
    std::lock_guard lock(live.mutex);
    live.objects.insert(this);
}

KernelObject::~KernelObject()
{
    LiveObjects& live = Live();
    std::lock_guard lock(live.mutex);
    live.objects.erase(this);
}

KernelObject* KernelObject::FromHandle(HANDLE handle)
{
    if (!handle || handle == INVALID_HANDLE_VALUE)
        return nullptr;
    LiveObjects& live = Live();
    std::lock_guard lock(live.mutex);
    // The lookup compares the pointer value only, so a handle to freed memory is not dereferenced.
    auto found = live.objects.find(static_cast<const KernelObject*>(handle));
    return found == live.objects.end() ? nullptr : const_cast<KernelObject*>(*found);
}

} // namespace kernel

BOOL CloseHandle(HANDLE handle)
{
    kernel::KernelObject* object = kernel::KernelObject::FromHandle(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The virtual destructor runs the derived class's cleanup first, then the base destructor
    // removes the address.
    delete object;
    return TRUE;
}
