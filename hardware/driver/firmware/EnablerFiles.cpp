/*
 * Picks an enabler file from the program's folder, reads it whole, plays it into the unit through
 * UpdateBlue and turns the outcome into a status, a version and a version key. ApplyEnabler builds
 * both candidate paths with ProgramFile and hands the chosen one to ApplyEnablerFile, which
 * repeats the attempt while the unit restarts. The caller's version and version key are written
 * only on success. One process-wide flag keeps the debug-file warning from showing again until it
 * is cleared.
 */
#include "hardware/driver/firmware/EnablerFiles.h"

#include <atomic>
#include <vector>

#include "base/bootlog/BootLog.h"
#include "base/errors/Errors.h"
#include "base/files/FileOps.h"
#include "base/resfile/ProgramFileImage.h"
#include "base/text/FormatStream.h"
#include "base/text/MemStreamBuf.h"
#include "base/winops/MainWindow.h"
#include "hardware/driver/firmware/EnablerImage.h"
#include "hardware/driver/links/TVConnection.h"
#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/protocol/DeviceNames.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "platform/kernel/FileSystem.h"
#include "platform/kernel/ModulePath.h"

namespace {

// Far above any enabler; a larger file is not read.
constexpr size_t kLargestEnablerFile = size_t{64} << 20;
constexpr int kMostRestarts = 3;
constexpr UINT kDebugEnablerText = 19895;
constexpr UINT kDebugEnablerCaption = 19894;
constexpr uint16_t kDebugEnablerBoxNumber = 15;
constexpr UINT kWarningIcon = 0x30;
constexpr int kWrapWidth = 70;

std::atomic<bool> g_debugWarningShown{false};

void LogUnknownStatus(int status)
{
    Kel::OStringStream line;
    line << u"Unknown UpdateBlue return code " << status << u"(";
    DeviceErrorNames(line, status);
    line << u"?)";
    BootLogLine(line.str().View());
}

} // namespace

void ForgetDebugEnablerWarning() { g_debugWarningShown = false; }

// Leading separators are dropped and none is put in, so the join relies on ProgramFolder ending in
// one: "C:/App/" and "\Units\A.enabler" give "C:/App/Units/A.enabler".
Kel::String ProgramFile(const Kel::String& relative)
{
    std::u16string path = kernel::ProgramFolder();
    if (path.empty())
        return Kel::String();
    std::u16string_view rest = relative.View();
    while (!rest.empty() && (rest.front() == u'\\' || rest.front() == u'/'))
        rest.remove_prefix(1);
    for (char16_t c : rest)
        path += c == u'\\' ? u'/' : c;
    return Kel::String(std::u16string_view(path));
}

bool ApplyEnablerFile(const Kel::String& path, TVConnection& connection, uint32_t& version, uint32_t& versionKey,
                      int& status)
{
    int restarts = 0;
    for (;;) {
        std::vector<uint8_t> contents;
        if (path.IsEmpty() || !kernel::ReadWholeFile(path.View(), contents, kLargestEnablerFile)) {
            // A stale status could name a failure that never happened.
            status = EnablerStatus::kNoEnablerFile;
            return false;
        }
        status = UpdateBlue(contents.data(), contents.size(), connection);
        // UpdateBlue's own statuses run from 0 to 10. A value outside them, such as a negative
        // device error, is logged and still goes back to the caller unchanged.
        if (status > EnablerStatus::kBadWrapper || status < 0)
            LogUnknownStatus(status);
        if (EnablerStatus::IsSuccess(status)) {
            // A program file is unwrapped again for the fields: UpdateBlue read them there.
            const uint8_t* image = contents.data();
            size_t size = contents.size();
            UnwrapProgramFileImage(image, size);
            // With status 8 UpdateBlue returns before it checks the length, so the image may still
            // be short here. Both fields lie in bytes 0-7; below 8 bytes the outputs keep their
            // old values though the result is true.
            if (size >= EnablerLayout::kCrc) {
                version = DeviceBytes::ReadBE32(image + EnablerLayout::kVersion);
                versionKey = DeviceBytes::ReadBE32(image + EnablerLayout::kVersionKey);
            }
            return true;
        }
        if (status != EnablerStatus::kRestarted)
            return false;
        // An image that keeps restarting the unit would never end.
        if (++restarts > kMostRestarts) {
            status = EnablerStatus::kNoReply;
            return false;
        }
        // The next turn reads the file again and plays the image from its start, not from the
        // record that restarted the unit.
        connection.Reconnect();
    }
}

bool ApplyEnabler(const Kel::String& basePath, TVConnection& connection, uint32_t& version, uint32_t& versionKey,
                  int& status, DriverBoxIdSource boxIds)
{
    Kel::String debugPath = basePath;
    debugPath += u" Debug.enabler";
    Kel::String normalPath = basePath;
    normalPath += u".enabler";
    debugPath = ProgramFile(debugPath);
    normalPath = ProgramFile(normalPath);
    const bool hasNormal = !normalPath.IsEmpty() && Kel::FileExists(normalPath);
    Kel::String chosen;
    if (!debugPath.IsEmpty() && Kel::FileExists(debugPath)) {
        // hasNormal is tested first, so a lone debug file does not use up the warning. The
        // exchange tests and sets in one step, so two threads cannot both show the box.
        if (hasNormal && !g_debugWarningShown.exchange(true)) {
            Kel::MessageBoxCall box;
            box.owner = Kel::GetAppMainWindow();
            box.text = DriverText(kDebugEnablerText);
            box.text.WrapLines(kWrapWidth, Kel::String(u"\n"), Kel::String(u" \t,.\\;:?]})!/|"));
            box.caption = DriverText(kDebugEnablerCaption);
            box.style = kWarningIcon;
            box.boxId = boxIds ? boxIds(kDebugEnablerBoxNumber) : kDebugEnablerBoxNumber;
            Kel::AppMessageBox(box);
        }
        chosen = debugPath;
    } else if (hasNormal) {
        chosen = normalPath;
    } else {
        status = EnablerStatus::kNoEnablerFile;
        return false;
    }
    return ApplyEnablerFile(chosen, connection, version, versionKey, status);
}
