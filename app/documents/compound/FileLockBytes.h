#pragma once
// Lock bytes over a plain file: every read and write goes to the file at once, with one
// exception. A file that no one else may write keeps the last, partial page of what was
// appended to it until the next call: the storage's clusters lie 512 bytes off the file's
// pages, and a file system that must fill a page piece by piece is far slower than one
// that is given whole pages. Every other call (reading, sizing, flushing, locking, Stat, a
// write elsewhere, the last release) writes those bytes first, so nothing seen through the
// lock bytes differs.
#include <vector>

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

    // Many small reads at once (kernel::ReadPiecesAt); the held bytes are written first.
    HRESULT ReadPieces(kernel::ReadPiece* pieces, size_t count);

    HRESULT GetMappedAddress(void** address) override;
    HRESULT GetFormatClassId(TQuonId* formatClass) override;
    HRESULT ReservedNotify(LONG value) override;

    const String& Name() const { return m_name; }

private:
    FileLockBytes(HANDLE file, String name, DWORD mode);
    ~FileLockBytes() override;
    // Writes the pieces at the offset, asking the user again and again while the disk is full.
    HRESULT WriteThrough(uint64_t offset, const kernel::WritePiece* pieces, DWORD pieceCount, ULONG& done);
    // Writes the held bytes.
    HRESULT WritePending();
    // Joins a write to the held bytes behind them: the whole pages go to the file, the rest
    // is held.
    HRESULT JoinPending(uint64_t offset, const uint8_t* bytes, ULONG count);
    // Appended bytes well behind the end start going to the disk while the rest is still
    // being written: the flush that ends a save then waits for little more than the tail.
    void StartWriteBackBehind();

    HANDLE m_file;
    String m_name;
    DWORD m_mode;
    // Whether appended bytes may be held: a file that only this object writes.
    bool m_holds = false;
    // Cancel in the full-disk box ends the save: no write asks again.
    bool m_fullDiskCancelled = false;
    uint64_t m_fileEnd = 0;
    // Where the appended bytes not yet sent to the disk begin.
    uint64_t m_writeBackEnd = 0;
    // Bytes for [m_pendingOffset, + size) not in the file yet; they lie behind its end.
    std::vector<uint8_t> m_pending;
    uint64_t m_pendingOffset = 0;
};

// Asks whether to write again after the disk filled up; true for Retry.
bool AskRetryOnFullDisk();

} // namespace Kel
