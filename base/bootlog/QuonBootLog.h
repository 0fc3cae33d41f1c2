#pragma once
// The boot-log object: one per process, created by the shell over the boot-log file and
// registered as the class object of the boot-log class. Lines may come from any thread.
#include <cstdio>
#include <mutex>
#include <string>

#include "base/string/KelString.h"
#include "framework/interfaces/QuonLib.h"
#include "platform/com/ComObject.h"

class QuonBootLog final : public ComObject<IQuonBootLog> {
public:
    // Opens the file for binary output. The file that BootLogFilePath made for this run is
    // taken as it was made; any other is replaced. A file that cannot be opened is not
    // reported: lines then go nowhere. The object starts with no reference.
    // While the object lives, failures that the storage layer cannot hand to a caller (a
    // direct-mode file whose last write fails at its final release) come to the boot log.
    explicit QuonBootLog(const Kel::String& path);

    // Writes the text as 7-bit ASCII (other characters become '?'), CR LF, and flushes.
    // Always S_OK.
    HRESULT LogString(IAutoKelString* text) override;

private:
    ~QuonBootLog() override;

    std::mutex m_mutex;
    std::FILE* m_file = nullptr;
};

// The shell's choice of file: "KelKymarBootLog.txt" in the folder (created when missing),
// after the logs of the runs before have moved one place on ("KelKymarBootLog1.txt" the
// most recent, up to "KelKymarBootLog5.txt"; a missing one leaves a gap that moves on).
// An old slot that is not a plain file (a folder, say) is passed over. Programs that start
// at once rotate in turn, under a lock file beside the logs ("KelKymarBootLog.lock"), and
// each makes its log as a new file of its own, kept open for its boot-log object, so no
// run writes over another's. Failures to create, move or lock are ignored.
std::string BootLogFilePath(const std::string& folder);
// The same in "Kelvane/Kymar5" under the common application-data folder.
std::string BootLogFilePath();
