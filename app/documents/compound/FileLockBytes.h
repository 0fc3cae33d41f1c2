#pragma once
// Lock bytes over a plain file: every read and write goes to the file at once.
#include "app/documents/compound/KelInterfaces.h"
#include "base/errors/Errors.h"
#include "platform/com/ComObject.h"
#include "platform/kernel/File.h"

namespace Kel {

// The file behind lock bytes could not be opened or created; the code is the system error.
class XLockBytesCreate : public XKel {
public:
    using XKel::XKel;
};

// The text shown when the disk is full while writing (Retry goes on, Cancel fails).
inline constexpr UINT IDS_DISK_FULL_RETRY = 20000;

class FileLockBytes final : public ComObject<ILockBytes, IKelLockBytes> {
public:
    // Opens or creates the file by the mode's access, sharing and creation rules (see
    // compound::OpenFileForMode); one reference. Throws XLockBytesCreate.
    static FileLockBytes* Open(const String& name, DWORD mode, bool create);

    HRESULT ReadAt(ULARGE_INTEGER offset, void* buffer, ULONG count, ULONG* read) override;
    // On a full disk asks the user (Retry/Cancel) before it fails.
    HRESULT WriteAt(ULARGE_INTEGER offset, const void* buffer, ULONG count, ULONG* written) override;
    HRESULT Flush() override;
    HRESULT SetSize(ULARGE_INTEGER size) override;
    HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) override;
    HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) override;
    HRESULT Stat(STATSTG* stat, DWORD flags) override;

    HRESULT GetMappedAddress(void** address) override;
    HRESULT GetFormatClassId(TQuonId* formatClass) override;
    HRESULT ReservedNotify(LONG value) override;

    const String& Name() const { return m_name; }

private:
    FileLockBytes(HANDLE file, String name, DWORD mode) : m_file(file), m_name(std::move(name)), m_mode(mode) {}
    ~FileLockBytes() override;
    // Moves the file pointer only when it is elsewhere.
    bool MoveTo(uint64_t offset);

    static constexpr uint64_t kUnknownPointer = UINT64_MAX;

    HANDLE m_file;
    String m_name;
    DWORD m_mode;
    uint64_t m_pointer = 0;
};

// Asks whether to write again after the disk filled up; true for Retry.
bool AskRetryOnFullDisk();

} // namespace Kel
