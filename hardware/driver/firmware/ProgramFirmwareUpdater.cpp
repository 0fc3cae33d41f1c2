/*
 * Puts the FirmwareUpdater interface on top of the free functions that apply enablers and resource
 * patches, and lists the resource files of a program folder. ApplyEnabler folds their result and
 * status into one number and keeps the version for later. The calls to functions of the same name
 * need the leading ::, since the plain name would find the member itself.
 */
#include "hardware/driver/firmware/ProgramFirmwareUpdater.h"

#include <string>

#include "hardware/driver/firmware/EnablerFiles.h"
#include "hardware/driver/firmware/EnablerImage.h"
#include "hardware/driver/firmware/ResourcePatch.h"
#include "platform/kernel/FileSystem.h"

namespace {

constexpr char16_t kResourceFileExtension[] = u".KELSRES";

// Folds only a to z, independent of the locale; other letters must match exactly.
bool SameIgnoringCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char16_t x = a[i] >= u'a' && a[i] <= u'z' ? char16_t(a[i] - 32) : a[i];
        const char16_t y = b[i] >= u'a' && b[i] <= u'z' ? char16_t(b[i] - 32) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// The pattern's extension exactly, or none at all.
bool QualifiesAsResourceFile(std::u16string_view name)
{
    // The last dot decides: "A.kelsres" and plain "A" qualify, "A.KELSRES.bak" does not.
    const size_t dot = name.rfind(u'.');
    return dot == std::u16string_view::npos || SameIgnoringCase(name.substr(dot), kResourceFileExtension);
}

} // namespace

int ProgramFirmwareUpdater::ApplyEnabler(const Kel::String& basePath, TVConnection& connection, uint32_t& versionKey)
{
    int status = EnablerStatus::kNoEnablerFile;
    uint32_t version = 0;
    // The stored version changes only on success, so after a failure it is still that of the
    // enabler applied before.
    if (::ApplyEnabler(basePath, connection, version, versionKey, status, m_boxIds)) {
        m_enablerVersion = version;
        return 0;
    }
    // 0 is success here, so a success status that comes with a false result is turned into 11.
    return EnablerStatus::IsSuccess(status) ? EnablerStatus::kNoEnablerFile : status;
}

FirmwareUpdater::Patch ProgramFirmwareUpdater::PatchFromResourceFile(Container& root, const Kel::String& path,
                                                                    TSplashWindow* splash)
{
    return ::PatchFromResourceFile(root, path, splash);
}

// Returns full paths in the order the file system gives them, unsorted. No match and a missing
// folder both give an empty list.
std::vector<Kel::String> ProgramFirmwareUpdater::ResourceFilesIn(const Kel::String& programFolder)
{
    std::vector<Kel::String> files;
    Kel::String relative = programFolder;
    // The trailing separator lets the pattern and the names be appended directly: "Units" becomes
    // "C:/App/Units/". An empty name stands for the program's folder itself.
    if (!relative.IsEmpty())
        relative += u"\\";
    const Kel::String folder = ProgramFile(relative);
    if (folder.IsEmpty())
        return files;
    std::u16string pattern(folder.View());
    pattern += u"*";
    pattern += kResourceFileExtension;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return files;
    do {
        // Continue goes to the loop's condition, so a skipped entry still moves the search on.
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
            continue;
        const std::u16string_view name(found.cFileName);
        if (!QualifiesAsResourceFile(name))
            continue;
        std::u16string path(folder.View());
        path += name;
        files.emplace_back(std::u16string_view(path));
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return files;
}

FirmwareUpdater& TheProgramFirmwareUpdater()
{
    // Built on the first call and shared from then on, including its stored enabler version.
    static ProgramFirmwareUpdater updater;
    return updater;
}
