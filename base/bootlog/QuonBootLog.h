#pragma once
// The boot-log object: one per process, created by the shell over the boot-log file and
// registered as the class object of the boot-log class. Lines may come from any thread.
#include <fstream>
#include <mutex>
#include <string>

#include "base/string/KelString.h"
#include "framework/interfaces/QuonLib.h"
#include "platform/com/ComObject.h"

class QuonBootLog final : public ComObject<IQuonBootLog> {
public:
    // Opens the file for binary output, replacing an existing one. A file that cannot be
    // opened is not reported: lines then go nowhere. The object starts with no reference.
    explicit QuonBootLog(const Kel::String& path);

    // Writes the text as 7-bit ASCII (other characters become '?'), CR LF, and flushes.
    // Always S_OK.
    HRESULT LogString(IAutoKelString* text) override;

private:
    ~QuonBootLog() override = default;

    std::mutex m_mutex;
    std::ofstream m_file;
};

// The shell's choice of file: "KelKymarBootLog.txt" in the folder (created when missing),
// after the logs of the runs before have moved one place on ("KelKymarBootLog1.txt" the
// most recent, up to "KelKymarBootLog5.txt"). Failures to create or move are ignored.
std::string BootLogFilePath(const std::string& folder);
// The same in "Kelvane/Kymar5" under the common application-data folder.
std::string BootLogFilePath();
