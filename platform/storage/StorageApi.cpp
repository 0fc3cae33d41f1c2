/*
 * Creates, opens and recognises compound files, and moves class identifiers in and out of streams
 * and storages. A create or open call checks its pointers and mode, gets lock bytes from a file or
 * from its caller, has CompoundFile build its state on them and takes the root storage from
 * MakeRootStorage. Calls that make the lock bytes themselves release their reference before
 * returning; calls that were given them leave the caller's reference alone. The shared state is
 * the failure report, set by SetStorageFailureReport and called by ReportStorageFailure.
 */
#include <atomic>
#include <cstring>
#include <fstream>

#include "platform/com/CodePage.h"
#include "platform/storage/Storage.h"
#include "platform/storage/internal/Common.h"
#include "platform/storage/internal/Format.h"
#include "platform/storage/internal/LockBytes.h"
#include "platform/storage/internal/Objects.h"

using namespace storage_detail;

namespace {

using format::kSignature;
constexpr ULONG kClassIdSize = 16;

std::atomic<StorageFailureReport> g_failureReport{nullptr};

// The name must be non-null and end in a zero unit, which the loop searches for. The callers deal
// with a null name before they come here.
std::string PathOf(const WCHAR* name)
{
    size_t length = 0;
    while (name[length])
        ++length;
    return Utf16ToUtf8(std::u16string_view(name, length));
}

// The file calls release their own reference to the lock bytes right after this, so the
// CompoundFile has to hold one of its own.
HRESULT CreateOn(ILockBytes* lockBytes, DWORD mode, IStorage** storage)
{
    std::shared_ptr<CompoundFile> file;
    if (HRESULT hr = CompoundFile::Create(lockBytes, file); FAILED(hr))
        return hr;
    return MakeRootStorage(std::move(file), mode, storage);
}

HRESULT OpenOn(ILockBytes* lockBytes, DWORD mode, IStorage** storage)
{
    std::shared_ptr<CompoundFile> file;
    if (HRESULT hr = CompoundFile::Open(lockBytes, file); FAILED(hr))
        return hr;
    return MakeRootStorage(std::move(file), mode, storage);
}

} // namespace

void storage_detail::ReportStorageFailure(std::u16string_view text)
{
    // Loaded once into a local, so that a report set to null by another thread between the test
    // and the call does no harm.
    if (StorageFailureReport report = g_failureReport.load())
        report(text);
}

void SetStorageFailureReport(StorageFailureReport report) { g_failureReport.store(report); }

HRESULT StgCreateDocfile(const WCHAR* name, DWORD mode, DWORD, IStorage** storage)
{
    if (!storage)
        return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    // The mode is checked before any file is touched, so a refused call neither creates nor
    // replaces one.
    if (HRESULT hr = CheckMode(mode); FAILED(hr))
        return hr;
    if ((mode & STGM_CONVERT) || !Writes(mode))
        return STG_E_INVALIDFLAG;
    bool deleteOnRelease = (mode & STGM_DELETEONRELEASE) != 0;
    ILockBytes* lockBytes = nullptr;
    HRESULT hr = S_OK;
    if (!name) {
        std::string path;
        hr = CreateTemporaryFileLockBytes(mode, deleteOnRelease, path, &lockBytes);
    } else {
        // STGM_FAILIFTHERE is 0 and cannot be tested for; the absence of STGM_CREATE is what
        // selects CreateNew.
        hr = CreateFileLockBytes(PathOf(name), mode, (mode & STGM_CREATE) ? FileOpen::CreateOrReplace : FileOpen::CreateNew,
                                 deleteOnRelease, &lockBytes);
    }
    if (FAILED(hr))
        return hr;
    hr = CreateOn(lockBytes, mode, storage);
    // Needed on both outcomes. After a success the root storage's file keeps the lock bytes alive;
    // after a failure this drops them.
    lockBytes->Release();
    return hr;
}

HRESULT StgOpenStorage(const WCHAR* name, IStorage*, DWORD mode, SNB, DWORD, IStorage** storage)
{
    if (!storage)
        return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (!name)
        return STG_E_INVALIDNAME;
    if (HRESULT hr = CheckMode(mode); FAILED(hr))
        return hr;
    if (mode & (STGM_CREATE | STGM_CONVERT))
        return STG_E_INVALIDFLAG;
    ILockBytes* lockBytes = nullptr;
    if (HRESULT hr = CreateFileLockBytes(PathOf(name), mode, FileOpen::Existing,
                                         (mode & STGM_DELETEONRELEASE) != 0, &lockBytes);
        FAILED(hr))
        return hr;
    HRESULT hr = OpenOn(lockBytes, mode, storage);
    lockBytes->Release();
    return hr;
}

HRESULT StgCreateDocfileOnILockBytes(ILockBytes* lockBytes, DWORD mode, DWORD, IStorage** storage)
{
    if (!storage || !lockBytes)
        return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (HRESULT hr = CheckMode(mode); FAILED(hr))
        return hr;
    if ((mode & STGM_CONVERT) || !Writes(mode))
        return STG_E_INVALIDFLAG;
    // Drops the old contents so that the new file starts from size 0. It comes after the mode
    // checks, so a refused mode leaves the caller's bytes as they were.
    ULARGE_INTEGER empty{};
    if (HRESULT hr = lockBytes->SetSize(empty); FAILED(hr))
        return hr;
    return CreateOn(lockBytes, mode, storage);
}

HRESULT StgOpenStorageOnILockBytes(ILockBytes* lockBytes, IStorage*, DWORD mode, SNB, DWORD, IStorage** storage)
{
    if (!storage || !lockBytes)
        return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (HRESULT hr = CheckMode(mode); FAILED(hr))
        return hr;
    if (mode & (STGM_CREATE | STGM_CONVERT))
        return STG_E_INVALIDFLAG;
    return OpenOn(lockBytes, mode, storage);
}

HRESULT StgIsStorageFile(const WCHAR* name)
{
    if (!name)
        return STG_E_INVALIDNAME;
    std::ifstream in(PathOf(name), std::ios::binary);
    if (!in)
        return STG_E_FILENOTFOUND;
    char head[sizeof kSignature] = {};
    in.read(head, sizeof head);
    // A file shorter than the signature, an empty one included, is simply another kind of file and
    // no error.
    if (in.gcount() != sizeof head)
        return S_FALSE;
    return std::memcmp(head, kSignature, sizeof head) == 0 ? S_OK : S_FALSE;
}

HRESULT StgIsStorageILockBytes(ILockBytes* lockBytes)
{
    if (!lockBytes)
        return STG_E_INVALIDPOINTER;
    uint8_t head[sizeof kSignature] = {};
    ULONG got = 0;
    ULARGE_INTEGER zero{};
    if (HRESULT hr = lockBytes->ReadAt(zero, head, sizeof head, &got); FAILED(hr))
        return hr;
    return got == sizeof head && std::memcmp(head, kSignature, sizeof head) == 0 ? S_OK : S_FALSE;
}

HRESULT ReadClassStm(IStream* stream, CLSID* clsid)
{
    if (!stream || !clsid)
        return E_INVALIDARG;
    uint8_t bytes[kClassIdSize];
    ULONG got = 0;
    if (HRESULT hr = stream->Read(bytes, kClassIdSize, &got); FAILED(hr))
        return hr;
    // Fewer than 16 bytes are an error here even though the Read itself succeeded, and *clsid
    // keeps its old value.
    if (got != kClassIdSize)
        return STG_E_READFAULT;
    *clsid = format::LoadGuid(bytes);
    return S_OK;
}

HRESULT WriteClassStm(IStream* stream, REFCLSID clsid)
{
    if (!stream)
        return E_INVALIDARG;
    uint8_t bytes[kClassIdSize];
    format::StoreGuid(bytes, clsid);
    ULONG put = 0;
    if (HRESULT hr = stream->Write(bytes, kClassIdSize, &put); FAILED(hr))
        return hr;
    // A Write may succeed and still take fewer bytes; a partial identifier is reported as a full
    // medium.
    return put == kClassIdSize ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT ReadClassStg(IStorage* storage, CLSID* clsid)
{
    if (!storage || !clsid)
        return E_INVALIDARG;
    // STATFLAG_NONAME asks for no name, so there is no task memory to free afterwards.
    STATSTG stat;
    if (HRESULT hr = storage->Stat(&stat, STATFLAG_NONAME); FAILED(hr))
        return hr;
    *clsid = stat.clsid;
    return S_OK;
}

HRESULT WriteClassStg(IStorage* storage, REFCLSID clsid)
{
    if (!storage)
        return E_INVALIDARG;
    return storage->SetClass(clsid);
}
