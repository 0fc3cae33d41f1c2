// Any bytes as a list of temporary files: every entry read is whole (an absolute path with
// its numbers), and what is read writes back to the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/kernel/internal/TemporaryFileList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kernel::internal;
    const std::vector<ListedFile> files = DecodeTemporaryFileList(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const ListedFile& file : files)
        if (file.path.empty() || file.path[0] != '/' || file.path.find('\0') != std::string::npos)
            std::abort();
    const std::vector<ListedFile> again = DecodeTemporaryFileList(EncodeTemporaryFileList(files));
    if (again.size() != files.size())
        std::abort();
    for (size_t i = 0; i < files.size(); ++i)
        if (again[i].path != files[i].path || again[i].inode != files[i].inode || again[i].bornNs != files[i].bornNs ||
            again[i].device != files[i].device)
            std::abort();
    return 0;
}
