/*
 * Finds the files of the running program and its modules through /proc/self/exe and the dynamic
 * loader. The program's folder is derived from the executable's path on each call, unless an
 * override is set, which takes precedence. The override is shared by the whole process and is read
 * and written under its mutex.
 */
#include "platform/kernel/ModulePath.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "platform/com/CodePage.h"
#include "platform/kernel/Path.h"

namespace kernel {
namespace {

struct FolderOverride {
    std::mutex mutex;
    std::u16string folder;
};

FolderOverride& Override()
{
    static FolderOverride value;
    return value;
}

std::u16string WithTrailingSlash(std::u16string folder)
{
    if (!folder.empty() && folder.back() != u'/')
        folder.push_back(u'/');
    return folder;
}

} // namespace

std::u16string ProgramFilePath()
{
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        // readlink cuts a long path silently, so a completely filled buffer may hold only part of
        // it; the next try has twice the room.
        if (static_cast<size_t>(n) < buffer.size())
            return Utf8ToUtf16(std::string_view(buffer.data(), static_cast<size_t>(n)));
        buffer.resize(buffer.size() * 2);
    }
}

std::u16string ModuleFilePath(const void* address)
{
    Dl_info info{};
    if (!address || !::dladdr(address, &info) || !info.dli_fname)
        return {};
    return Utf8ToUtf16(info.dli_fname);
}

std::u16string ProgramFolder()
{
    {
        FolderOverride& o = Override();
        std::lock_guard lock(o.mutex);
        if (!o.folder.empty())
            return o.folder;
    }
    std::u16string path = ProgramFilePath();
    size_t slash = path.rfind(u'/');
    if (slash == std::u16string::npos)
        return {};
    // Keeps the slash: "/opt/app/main" gives "/opt/app/".
    return path.substr(0, slash + 1);
}

void SetProgramFolderOverride(std::u16string_view folder)
{
    FolderOverride& o = Override();
    std::lock_guard lock(o.mutex);
    o.folder = WithTrailingSlash(ToNativePath(folder));
}

} // namespace kernel
