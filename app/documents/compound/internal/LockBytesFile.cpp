/*
 * Turns a structured-storage mode into a CreateFileW call and fills a STATSTG from an open file
 * handle. The mode's share part becomes the file share flags, its write bits the access and its
 * create bits the creation choice. Failures reach the caller through the thread's last error, so
 * LastErrorResult has to run before another system call replaces it.
 */
#include "app/documents/compound/internal/LockBytesFile.h"

#include <algorithm>

#include "base/files/FileOps.h"
#include "platform/com/TaskMemory.h"

namespace Kel::compound {

namespace {

constexpr DWORD kShareBits = 0x70;
constexpr DWORD kDenyBits = 0x30;

DWORD ShareFor(DWORD mode)
{
    // Compares all the share bits at once: a mode with none of them, or with STGM_SHARE_EXCLUSIVE
    // (0x10), matches neither test and shares nothing.
    if ((mode & kShareBits) == STGM_SHARE_DENY_NONE)
        return FILE_SHARE_READ | FILE_SHARE_WRITE;
    if ((mode & kDenyBits) == STGM_SHARE_DENY_WRITE)
        return FILE_SHARE_READ;
    return 0;
}

} // namespace

HRESULT LastErrorResult()
{
    const DWORD error = GetLastError();
    return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

HANDLE OpenFileForMode(String& name, DWORD mode, bool create)
{
    GetFullPath(name);
    const DWORD access = IsWritableMode(mode) ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    DWORD creation = OPEN_EXISTING;
    DWORD flags = 0;
    if (create) {
        creation = (mode & STGM_CREATE) ? CREATE_ALWAYS : CREATE_NEW;
        if (mode & STGM_DELETEONRELEASE)
            flags = FILE_FLAG_DELETE_ON_CLOSE;
    } else if (mode & STGM_CREATE) {
        creation = CREATE_ALWAYS;
    }
    return CreateFileW(name.c_str(), access, ShareFor(mode), nullptr, creation, flags, nullptr);
}

HRESULT DescribeFile(HANDLE file, const String& name, DWORD mode, STATSTG& stat, DWORD flags)
{
    stat = STATSTG();
    LARGE_INTEGER size{};
    // Size and times come before the name is allocated, so these failures leave the caller no
    // memory to free.
    if (!GetFileSizeEx(file, &size) || !GetFileTime(file, &stat.ctime, &stat.atime, &stat.mtime))
        return LastErrorResult();
    if (!(flags & STATFLAG_NONAME)) {
        const std::u16string_view text = name.View();
        auto* copy = static_cast<OLECHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
        if (!copy)
            return STG_E_INSUFFICIENTMEMORY;
        std::copy(text.begin(), text.end(), copy);
        copy[text.size()] = 0;
        stat.pwcsName = copy;
    }
    stat.type = STGTY_LOCKBYTES;
    stat.cbSize.QuadPart = static_cast<uint64_t>(size.QuadPart);
    stat.grfMode = mode;
    return S_OK;
}

} // namespace Kel::compound
