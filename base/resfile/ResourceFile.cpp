#include "base/resfile/ResourceFile.h"

#include "base/resfile/ProgramFileImage.h"
#include "platform/kernel/FileSystem.h"

namespace {

// Far beyond any resource file the system meets; a larger file is not read.
constexpr size_t kMaxResourceFileSize = size_t{1} << 30;

// Where the streams of a file live on a file system without them: beside the file,
// under the file name followed by the stream name.
constexpr char16_t kResourceStream[] = u":AFP_Resource";

} // namespace

std::vector<uint8_t> ResourceFile::ForkOfContent(std::vector<uint8_t> content)
{
    size_t offset = 0;
    size_t length = 0;
    // A program file of another layout is read as a fork of its own; its map decides.
    if (FindProgramFileImage(content.data(), content.size(), offset, length) != ProgramFileWrapping::kUnwrapped)
        return content;
    return std::vector<uint8_t>(content.begin() + static_cast<ptrdiff_t>(offset),
                                content.begin() + static_cast<ptrdiff_t>(offset + length));
}

ResourceFile::ResourceFile(std::u16string_view fileName)
{
    std::vector<uint8_t> content;
    if (!kernel::ReadWholeFile(fileName, content, kMaxResourceFileSize))
        return;
    // An empty data fork: a file copied from a volume that keeps forks as streams.
    if (content.empty() && !kernel::ReadWholeFile(std::u16string(fileName) + kResourceStream, content,
                                                  kMaxResourceFileSize))
        return;
    if (content.empty())
        return;
    SetData(ForkOfContent(std::move(content)));
}
