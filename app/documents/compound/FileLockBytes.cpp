#include "app/documents/compound/FileLockBytes.h"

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

FileLockBytes::~FileLockBytes()
{
    CloseHandle(m_file);
}

bool FileLockBytes::MoveTo(uint64_t offset)
{
    if (offset == m_pointer)
        return true;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(m_file, at, nullptr, FILE_BEGIN)) {
        m_pointer = kUnknownPointer;
        return false;
    }
    m_pointer = offset;
    return true;
}

HRESULT FileLockBytes::ReadAt(ULARGE_INTEGER offset, void* buffer, ULONG count, ULONG* read)
{
    if (read)
        *read = 0;
    if (!buffer && count)
        return STG_E_INVALIDPOINTER;
    if (!MoveTo(offset.QuadPart))
        return LastErrorResult();
    DWORD got = 0;
    const BOOL ok = ReadFile(m_file, buffer, count, &got, nullptr);
    m_pointer = ok ? m_pointer + got : kUnknownPointer;
    if (read)
        *read = got;
    return ok ? S_OK : LastErrorResult();
}

HRESULT FileLockBytes::WriteAt(ULARGE_INTEGER offset, const void* buffer, ULONG count, ULONG* written)
{
    if (written)
        *written = 0;
    if (!buffer && count)
        return STG_E_INVALIDPOINTER;
    if (!MoveTo(offset.QuadPart))
        return (offset.LowPart & kHighOffsetBit) ? STG_E_DOCFILETOOLARGE : LastErrorResult();
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    ULONG done = 0;
    HRESULT result = S_OK;
    while (done < count) {
        DWORD put = 0;
        const BOOL ok = WriteFile(m_file, bytes + done, count - done, &put, nullptr);
        done += put;
        m_pointer += put;
        if (ok)
            continue;
        const DWORD error = GetLastError();
        if (error == ERROR_DISK_FULL && AskRetryOnFullDisk())
            continue;
        result = HRESULT_FROM_WIN32(error);
        break;
    }
    if (written)
        *written = done;
    return result;
}

HRESULT FileLockBytes::Flush()
{
    return FlushFileBuffers(m_file) ? S_OK : LastErrorResult();
}

HRESULT FileLockBytes::SetSize(ULARGE_INTEGER size)
{
    m_pointer = kUnknownPointer;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size.QuadPart);
    if (!SetFilePointerEx(m_file, at, nullptr, FILE_BEGIN) || !SetEndOfFile(m_file))
        return LastErrorResult();
    m_pointer = size.QuadPart;
    return S_OK;
}

HRESULT FileLockBytes::LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD)
{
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
    return DescribeFile(m_file, m_name, m_mode, *stat, flags);
}

HRESULT FileLockBytes::GetMappedAddress(void** address)
{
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
