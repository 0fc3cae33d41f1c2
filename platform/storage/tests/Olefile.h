#pragma once
// Reading our files with python3-olefile, another program's reader of compound files.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/storage/tests/StorageTestSupport.h"

namespace storage_test {

inline std::string Python()
{
    const char* configured = std::getenv("KYMAR_PYTHON");
    return configured && *configured ? configured : "/usr/bin/python3";
}

// Runs a shell command; its standard output, and its exit status.
inline int RunCommand(const std::string& command, std::string& output)
{
    output.clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline uint32_t Crc32(const std::vector<uint8_t>& bytes)
{
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// One line per element as the olefile script prints it: "S path size crc" or "D path CLSID".
inline constexpr const char* kOlefileListScript = R"(
import sys, zlib, olefile
ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)
print('D / ' + ole.root.clsid.upper())
for path in ole.listdir(streams=True, storages=True):
    name = '/'.join(path)
    if ole.get_type(path) == olefile.STGTY_STREAM:
        data = ole.openstream(path).read()
        print('S %s %d %08x' % (name, len(data), zlib.crc32(data) & 0xffffffff))
    else:
        print('D %s %s' % (name, ole.getclsid(path).upper()))
)";

inline std::string StreamLine(const std::string& path, const std::vector<uint8_t>& bytes)
{
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", Crc32(bytes));
    return "S " + path + " " + std::to_string(bytes.size()) + " " + crc;
}

// The elements of the file as olefile lists them, by path ("/" for the root); the script
// goes into the scratch folder.
inline std::map<std::string, std::string> ListWithOlefile(const std::filesystem::path& scratch,
                                                          const std::filesystem::path& file)
{
    std::filesystem::path script = scratch / "list.py";
    WriteFile(script, std::vector<uint8_t>(kOlefileListScript, kOlefileListScript + std::strlen(kOlefileListScript)));
    std::string output;
    int status = RunCommand(Python() + " '" + script.string() + "' '" + file.string() + "' 2>&1", output);
    EXPECT_EQ(status, 0) << "python3-olefile could not read the file (is " << Python()
                         << " with python3-olefile installed?):\n"
                         << output;
    std::map<std::string, std::string> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        std::string line = output.substr(start, end - start);
        if (line.size() > 2)
            lines[line.substr(2, line.find(' ', 2) - 2)] = line;
        start = end == std::string::npos ? output.size() : end + 1;
    }
    return lines;
}

} // namespace storage_test
