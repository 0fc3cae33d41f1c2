/*
 * Serves reads and writes at given offsets of a file, and holds back the unaligned tail of
 * appended data so that the file gets large aligned pieces. WriteAt decides what is written and
 * what is held; JoinPending adds a write that follows closely, and WritePending empties the buffer
 * before calls that depend on the file's real contents. File writes go through WriteThrough, which
 * handles the full disk, tracks the file's end and starts early write-back. A held byte already
 * counts as written, so its failure shows only in a later call.
 */
#include "app/documents/compound/FileLockBytes.h"

#include <algorithm>

#include "app/documents/compound/internal/LockBytesFile.h"
#include "platform/kernel/VersionTable.h"
#include "platform/resource/Resource.h"

namespace Kel {

using namespace compound;

namespace {

// A task-modal box with Retry and Cancel.
constexpr UINT kRetryCancelTaskModal = 0x2005;
constexpr int kRetryAnswer = 4;
constexpr int kCancelAnswer = 2;
constexpr uint32_t kHighOffsetBit = 0x80000000u;
constexpr char16_t kDefaultApplicationName[] = u"Kymar";
// Appended bytes go to the file in pieces starting and ending on this boundary: the page
// cache takes such pieces in large folios, while pieces that only keep to pages cost each
// of their smaller folios again (writes through the allocator run about half as fast on
// ext4 then); 256 KiB measured best against 64 KiB to 1 MiB.
constexpr uint64_t kWriteAlignment = 256 * 1024;
// A write this far behind the held bytes is not joined to them.
constexpr uint64_t kMaxJoinedGap = 64 * 1024;
// Appended bytes go to the disk in steps of this size once they lie this far behind the end
// (the end's bytes may still change).
constexpr uint64_t kWriteBackStep = 4 * 1024 * 1024;
constexpr uint64_t kWriteBackLag = 8 * 1024 * 1024;
constexpr DWORD kShareBits = 0x70;

const resource::StringResource kTexts[] = {
    {IDS_DISK_FULL_RETRY,
     u"The disk is full. Make some space on it, for example by emptying the recycle bin, and choose Retry to "
     u"go on saving; Cancel stops saving."},
};
const resource::StringTableRegistration kTextRegistration(resource::ProgramModule(),
                                                          MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), kTexts);

String ApplicationName()
{
    std::u16string name;
    // A missing or empty product name falls back to the built-in one.
    if (kernel::QueryVersionValue(resource::ProgramModule(), kernel::kVersionProductName, name) && !name.empty())
        return String(std::u16string_view(name));
    return String(kDefaultApplicationName);
}

} // namespace

bool AskRetryOnFullDisk()
{
    MessageBoxCall call;
    call.text = String(resource::ProgramModule(), IDS_DISK_FULL_RETRY);
    call.caption = ApplicationName();
    call.style = kRetryCancelTaskModal;
    call.defaultAnswer = kCancelAnswer;
    // Every answer but Retry counts as Cancel.
    return AppMessageBox(call) == kRetryAnswer;
}

FileLockBytes* FileLockBytes::Open(const String& name, DWORD mode, bool create)
{
    String path = name;
    HANDLE file = OpenFileForMode(path, mode, create);
    if (file == INVALID_HANDLE_VALUE)
        throw XLockBytesCreate(LastErrorResult());
    return new FileLockBytes(file, std::move(path), mode);
}

FileLockBytes::FileLockBytes(HANDLE file, String name, DWORD mode)
    : m_file(file), m_name(std::move(name)), m_mode(mode)
{
    LARGE_INTEGER size{};
    // Another writer may extend the file meanwhile only when writing is shared.
    m_holds = IsWritableMode(mode) && (mode & kShareBits) != STGM_SHARE_DENY_NONE &&
              GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size);
    // The size is queried last in the condition above, so it stays 0 when an earlier test fails.
    // That does no harm: m_fileEnd decides something only where m_holds is true.
    m_fileEnd = static_cast<uint64_t>(size.QuadPart);
    m_writeBackEnd = m_fileEnd;
}

FileLockBytes::~FileLockBytes()
{
    // The handle must still be open for this. A destructor cannot return the result, so a caller
    // that needs to know calls Flush before the last release.
    WritePending();
    CloseHandle(m_file);
}

HRESULT FileLockBytes::ReadAt(ULARGE_INTEGER offset, void* buffer, ULONG count, ULONG* read)
{
    if (read)
        *read = 0;
    if (!buffer && count)
        return STG_E_INVALIDPOINTER;
    if (HRESULT hr = WritePending(); FAILED(hr))
        return hr;
    DWORD got = 0;
    const BOOL ok = kernel::ReadFileAt(m_file, offset.QuadPart, buffer, count, &got);
    if (read)
        *read = got;
    return ok ? S_OK : LastErrorResult();
}

HRESULT FileLockBytes::ReadPieces(kernel::ReadPiece* pieces, size_t count)
{
    if (HRESULT hr = WritePending(); FAILED(hr))
        return hr;
    return kernel::ReadPiecesAt(m_file, pieces, count) ? S_OK : E_HANDLE;
}

HRESULT FileLockBytes::WriteThrough(uint64_t offset, const kernel::WritePiece* pieces, DWORD pieceCount, ULONG& done)
{
    constexpr DWORD kMaxPieces = 2;
    // A copy of the pieces, without empty ones, that can be advanced as bytes are written. It has
    // room for two, the most that callers in this class pass.
    kernel::WritePiece left[kMaxPieces];
    DWORD count = 0;
    for (DWORD i = 0; i < pieceCount && count < kMaxPieces; ++i)
        if (pieces[i].size > 0)
            left[count++] = pieces[i];
    done = 0;
    if (m_fullDiskCancelled && count > 0)
        return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    DWORD first = 0;
    HRESULT result = S_OK;
    while (first < count) {
        DWORD put = 0;
        const BOOL ok = kernel::WriteFileAt(m_file, offset + done, left + first, count - first, &put);
        done += put;
        // Moves past what was written, across pieces if need be, so that a retry goes on at offset
        // + done. With pieces of 100 and 50 bytes and 120 written, the first is finished and the
        // second has 30 left.
        for (DWORD rest = put; rest > 0 && first < count;) {
            const DWORD take = std::min(rest, left[first].size);
            left[first].data = static_cast<const uint8_t*>(left[first].data) + take;
            left[first].size -= take;
            rest -= take;
            if (left[first].size == 0)
                ++first;
        }
        // Success ends the loop even if fewer bytes were written; the caller compares done with
        // what it asked for.
        if (ok)
            break;
        const DWORD error = GetLastError();
        if (error == ERROR_DISK_FULL) {
            if (AskRetryOnFullDisk())
                continue;
            m_fullDiskCancelled = true;
        }
        // These two errors are told as a file too large only when bit 31 of the offset is set, as
        // it is at 2 GiB; otherwise the system's code is passed on.
        const bool tooFar = (error == ERROR_FILE_TOO_LARGE || error == ERROR_INVALID_PARAMETER) &&
                            (static_cast<uint32_t>(offset) & kHighOffsetBit);
        result = tooFar ? STG_E_DOCFILETOOLARGE : HRESULT_FROM_WIN32(error);
        break;
    }
    // Done after a failure too, since part of the bytes may have reached the file.
    m_fileEnd = std::max(m_fileEnd, offset + done);
    if (SUCCEEDED(result))
        StartWriteBackBehind();
    return result;
}

void FileLockBytes::StartWriteBackBehind()
{
    if (!m_holds)
        return;
    // Starting from 0, the first step [0, 4 MiB) is sent once the file reaches 12 MiB, and the
    // next at 16 MiB, so the last 8 MiB are left alone.
    while (m_fileEnd >= m_writeBackEnd + kWriteBackLag + kWriteBackStep) {
        kernel::StartWriteBack(m_file, m_writeBackEnd, kWriteBackStep);
        m_writeBackEnd += kWriteBackStep;
    }
}

HRESULT FileLockBytes::WritePending()
{
    if (m_pending.empty())
        return S_OK;
    const kernel::WritePiece piece{m_pending.data(), static_cast<DWORD>(m_pending.size())};
    ULONG done = 0;
    const HRESULT hr = WriteThrough(m_pendingOffset, &piece, 1, done);
    // The bytes are dropped even when the write failed: only this call reports the error, and
    // later ones do not try them again.
    m_pending.clear();
    return hr;
}

// Needs an offset at or behind the end of the held bytes, which WriteAt checks. With 100 KiB held
// from 256 KiB, a write of 200 KiB at 360 KiB first pads the buffer to 104 KiB. The last boundary
// is then 512 KiB: 104 KiB held and 152 KiB new go out together, and 48 KiB stay held from 512
// KiB.
HRESULT FileLockBytes::JoinPending(uint64_t offset, const uint8_t* bytes, ULONG count)
{
    // Behind the file's end a gap reads as zeros whether it is written or not.
    m_pending.resize(offset - m_pendingOffset, 0);
    const uint64_t end = offset + count;
    const uint64_t pageEnd = end & ~(kWriteAlignment - 1);
    if (pageEnd <= m_pendingOffset) {
        m_pending.insert(m_pending.end(), bytes, bytes + count);
        return S_OK;
    }
    // The minimum matters when the boundary falls inside the padded gap: then no new data is
    // written yet, and the zeros behind the boundary stay held in front of it.
    const uint64_t heldInPages = std::min(offset, pageEnd) - m_pendingOffset;
    const uint64_t dataInPages = pageEnd > offset ? pageEnd - offset : 0;
    const kernel::WritePiece pieces[] = {{m_pending.data(), static_cast<DWORD>(heldInPages)},
                                         {bytes, static_cast<DWORD>(dataInPages)}};
    ULONG done = 0;
    const HRESULT hr = WriteThrough(m_pendingOffset, pieces, 2, done);
    // A short write counts as a failure here, because the steps below move m_pendingOffset as if
    // everything up to pageEnd were in the file.
    if (FAILED(hr) || done < heldInPages + dataInPages) {
        m_pending.clear();
        return FAILED(hr) ? hr : STG_E_WRITEFAULT;
    }
    // The rest: held bytes behind the last whole piece, then the data not yet written.
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(heldInPages));
    m_pending.insert(m_pending.end(), bytes + dataInPages, bytes + count);
    m_pendingOffset = pageEnd;
    return S_OK;
}

HRESULT FileLockBytes::WriteAt(ULARGE_INTEGER offset, const void* buffer, ULONG count, ULONG* written)
{
    if (written)
        *written = 0;
    if (!buffer && count)
        return STG_E_INVALIDPOINTER;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const uint64_t at = offset.QuadPart;
    const uint64_t end = at + count;
    if (!m_pending.empty()) {
        const uint64_t pendingEnd = m_pendingOffset + m_pending.size();
        if (at >= pendingEnd && at - pendingEnd <= kMaxJoinedGap) {
            const HRESULT hr = JoinPending(at, bytes, count);
            if (SUCCEEDED(hr) && written)
                *written = count;
            return hr;
        }
        // Held bytes go first: written later, they could overwrite newer data at the same place.
        if (HRESULT hr = WritePending(); FAILED(hr))
            return hr;
    }
    // A write that ends in a piece behind the file's end leaves that piece's bytes held.
    const uint64_t pageEnd = end & ~(kWriteAlignment - 1);
    // The tail may be held only if it starts at or behind the file's end. Appending 100 KiB to a
    // file of 300 KiB has its last boundary at 256 KiB, inside the file, so all of it is written
    // directly.
    const bool holdsTail = m_holds && (end & (kWriteAlignment - 1)) != 0 && pageEnd >= m_fileEnd &&
                           (pageEnd > at || at >= m_fileEnd);
    // For an empty file and 600 KiB at offset 0, 512 KiB are written directly and 88 KiB are held.
    const ULONG direct = !holdsTail ? count : pageEnd > at ? static_cast<ULONG>(pageEnd - at) : 0;
    ULONG done = 0;
    HRESULT hr = S_OK;
    if (direct > 0) {
        const kernel::WritePiece piece{bytes, direct};
        hr = WriteThrough(at, &piece, 1, done);
    }
    // The tail is held only once everything before it is in the file; otherwise the caller gets
    // the count that was really written.
    if (SUCCEEDED(hr) && done == direct && direct < count) {
        m_pendingOffset = at + direct;
        m_pending.assign(bytes + direct, bytes + count);
        done = count;
    }
    if (written)
        *written = done;
    return hr;
}

HRESULT FileLockBytes::Flush()
{
    if (HRESULT hr = WritePending(); FAILED(hr))
        return hr;
    return FlushFileBuffers(m_file) ? S_OK : LastErrorResult();
}

HRESULT FileLockBytes::SetSize(ULARGE_INTEGER size)
{
    // Held bytes written after a cut would make the file grow again.
    if (HRESULT hr = WritePending(); FAILED(hr))
        return hr;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size.QuadPart);
    // Moving the file pointer does not disturb reads and writes here, which pass their own
    // offsets.
    if (!SetFilePointerEx(m_file, at, nullptr, FILE_BEGIN) || !SetEndOfFile(m_file))
        return LastErrorResult();
    m_fileEnd = size.QuadPart;
    return S_OK;
}

HRESULT FileLockBytes::LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD)
{
    if (HRESULT hr = WritePending(); FAILED(hr))
        return hr;
    // The lock type is ignored: every type gets the same lock from LockFile.
    return LockFile(m_file, offset.LowPart, offset.HighPart, count.LowPart, count.HighPart) ? S_OK
                                                                                             : LastErrorResult();
}

HRESULT FileLockBytes::UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD)
{
    return UnlockFile(m_file, offset.LowPart, offset.HighPart, count.LowPart, count.HighPart) ? S_OK
                                                                                               : LastErrorResult();
}

HRESULT FileLockBytes::Stat(STATSTG* stat, DWORD flags)
{
    if (!stat)
        return STG_E_INVALIDPOINTER;
    // Written first so that the file's size includes the held bytes.
    if (HRESULT hr = WritePending(); FAILED(hr))
        return hr;
    return DescribeFile(m_file, m_name, m_mode, *stat, flags);
}

HRESULT FileLockBytes::GetMappedAddress(void** address)
{
    // A plain file has no mapping, which is told by a null address with S_OK, so callers must test
    // the address and not the result.
    if (!address)
        return E_POINTER;
    *address = nullptr;
    return S_OK;
}

HRESULT FileLockBytes::GetFormatClassId(TQuonId* formatClass)
{
    if (!formatClass)
        return E_POINTER;
    *formatClass = 0;
    return S_OK;
}

HRESULT FileLockBytes::ReservedNotify(LONG)
{
    return S_OK;
}

} // namespace Kel
