/*
 * Writes boot-log lines to one file and picks where that file lies. BootLogFilePath makes the
 * run's log and returns its path; the constructor given that same path takes over the open file,
 * and LogString appends to it under the mutex.
 */
#include "base/bootlog/QuonBootLog.h"

#include <cstdlib>
#include <string_view>

#include "base/bootlog/BootLog.h"
#include "base/bootlog/internal/LogRotation.h"
#include "platform/com/CodePage.h"
#include "platform/storage/Storage.h"

namespace {

void ReportStorageFailure(std::u16string_view text) { BootLogLine(text); }

} // namespace

QuonBootLog::QuonBootLog(const Kel::String& path) : ComObjectBase(0)
{
    const std::string file = Utf16ToUtf8(path.View());
    m_file = bootlog_detail::TakeClaimedLog(file);
    // Only a path with no claimed file is opened here, since "wb" empties whatever the path names
    // by now.
    if (!m_file)
        m_file = std::fopen(file.c_str(), "wb");
    SetStorageFailureReport(&ReportStorageFailure);
}

QuonBootLog::~QuonBootLog()
{
    if (m_file)
        std::fclose(m_file);
}

HRESULT QuonBootLog::LogString(IAutoKelString* text)
{
    Kel::String line(text);
    // One byte per UTF-16 unit; empty text skips the conversion, which rejects a zero length, and
    // leaves a bare CR LF.
    std::string ascii(static_cast<size_t>(line.Length()), '?');
    if (!ascii.empty())
        WideCharToMultiByte(CP_US_ASCII, 0, line.c_str(), line.Length(), ascii.data(), static_cast<int>(ascii.size()),
                            nullptr, nullptr);
    ascii += "\r\n";
    std::lock_guard guard(m_mutex);
    if (!m_file)
        return S_OK;
    // File errors are ignored: the log never stops the program.
    std::fwrite(ascii.data(), 1, ascii.size(), m_file);
    std::fflush(m_file);
    std::clearerr(m_file);
    return S_OK;
}

std::string BootLogFilePath(const std::string& folder) { return bootlog_detail::ClaimNewLog(folder); }

std::string BootLogFilePath()
{
    std::string base;
    // A relative XDG_DATA_HOME is passed over; HOME=/home/u then gives
    // /home/u/.local/share/Kelvane/Kymar5.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        base = data;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/share";
    else
        base = "/tmp";
    return BootLogFilePath(base + "/Kelvane/Kymar5");
}
