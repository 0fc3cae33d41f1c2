#include "base/bootlog/QuonBootLog.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/com/CodePage.h"

QuonBootLog::QuonBootLog(const Kel::String& path)
    : ComObjectBase(0), m_file(Utf16ToUtf8(path.View()), std::ios::out | std::ios::binary | std::ios::trunc)
{
}

HRESULT QuonBootLog::LogString(IAutoKelString* text)
{
    Kel::String line(text);
    std::string ascii(static_cast<size_t>(line.Length()), '?');
    if (!ascii.empty())
        WideCharToMultiByte(CP_US_ASCII, 0, line.c_str(), line.Length(), ascii.data(), static_cast<int>(ascii.size()),
                            nullptr, nullptr);
    std::lock_guard guard(m_mutex);
    m_file << ascii << "\r\n";
    m_file.flush();
    m_file.clear(); // file errors are ignored
    return S_OK;
}

namespace {

constexpr std::string_view kBaseName = "KelKymarBootLog";
constexpr int kOldLogs = 5;

std::filesystem::path LogFile(const std::filesystem::path& folder, int number)
{
    std::string name(kBaseName);
    if (number > 0)
        name += static_cast<char>('0' + number);
    return folder / (name + ".txt");
}

} // namespace

std::string BootLogFilePath(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(folder, error);
    fs::path current = LogFile(folder, 0);
    if (fs::exists(current, error)) {
        for (int n = kOldLogs - 1; n >= 0; --n) {
            fs::path from = LogFile(folder, n);
            fs::path to = LogFile(folder, n + 1);
            if (n != 0 && !fs::exists(from, error))
                continue;
            // Only the oldest log is ever replaced.
            if (n != kOldLogs - 1 && fs::exists(to, error))
                continue;
            fs::rename(from, to, error);
        }
    }
    return current.string();
}

std::string BootLogFilePath()
{
    std::string base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        base = data;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/share";
    else
        base = "/tmp";
    return BootLogFilePath(base + "/Kelvane/Kymar5");
}
