#pragma once
// Lock bytes over a file mapped into memory: reads copy from the view, writes go into it
// (growing the mapping in steps up to its maximum), and IKelLockBytes tells the view's
// address so that streams can hand out pointers straight into the file.
#include "app/documents/compound/KelInterfaces.h"
#include "app/documents/compound/MappedRegion.h"
#include "app/documents/compound/internal/MappedView.h"
#include "base/string/KelString.h"
#include "platform/com/ComObject.h"

namespace Kel {

class MemMappedLockBytes final : public ComObject<ILockBytes, IKelLockBytes, IKelMappedView> {
public:
    // Opens the file as FileLockBytes does, then maps it (MappedRegion::Open with the sizes);
    // one reference. Throws XKel with the system error.
    static MemMappedLockBytes* Open(const String& name, DWORD mode, bool create, uint64_t maximum, uint64_t initial,
                                    uint64_t growthStep, uint64_t extraReserve = 0);

    // A read is cut at the end of the view.
    HRESULT ReadAt(ULARGE_INTEGER offset, void* buffer, ULONG count, ULONG* read) override;
    // Grows the view until the write fits; STG_E_MEDIUMFULL when it cannot.
    HRESULT WriteAt(ULARGE_INTEGER offset, const void* buffer, ULONG count, ULONG* written) override;
    HRESULT Flush() override;
    HRESULT SetSize(ULARGE_INTEGER size) override;
    HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) override;
    HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) override;
    HRESULT Stat(STATSTG* stat, DWORD flags) override;

    HRESULT GetMappedAddress(void** address) override;
    HRESULT GetFormatClassId(TQuonId* formatClass) override;
    HRESULT ReservedNotify(LONG value) override;

    HRESULT GetView(void** address, ULONGLONG* size) override;

    uint64_t LogicalSize() const { return m_logicalSize; }

private:
    MemMappedLockBytes(HANDLE file, String name, DWORD mode) : m_file(file), m_name(std::move(name)), m_mode(mode) {}
    // The file ends at the bytes written (a writable view lengthens it to whole granules).
    ~MemMappedLockBytes() override;

    HANDLE m_file;
    String m_name;
    DWORD m_mode;
    MappedRegion m_region;
    uint64_t m_logicalSize = 0;
    bool m_opened = false;
};

} // namespace Kel
