#include "base/resfile/ResourceFile.h"

#include "platform/kernel/FileSystem.h"

namespace {

// Far beyond any resource file the system meets; a larger file is not read.
constexpr size_t kMaxResourceFileSize = size_t{1} << 30;

// Where the streams of a file live on a file system without them: beside the file,
// under the file name followed by the stream name.
constexpr char16_t kResourceStream[] = u":AFP_Resource";

// The wrapping image: the signature at 64, its file header, one section.
constexpr size_t kImageHeader = 64;
constexpr size_t kSectionCount = kImageHeader + 6;
constexpr size_t kOptionalHeaderSize = kImageHeader + 20;
constexpr size_t kSectionTable = kImageHeader + 24;
constexpr size_t kSectionVirtualAddress = 12;
constexpr size_t kSectionRawData = 20;
constexpr size_t kDirectoryNamedEntries = 12;
constexpr size_t kDirectoryIdEntries = 14;
constexpr size_t kDataEntryInSection = 128;

bool ReadLE(const std::vector<uint8_t>& bytes, size_t at, int width, uint32_t& value)
{
    if (at > bytes.size() || static_cast<size_t>(width) > bytes.size() - at)
        return false;
    value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | bytes[at + i];
    return true;
}

bool IsWrappingImage(const std::vector<uint8_t>& content)
{
    return content.size() >= kImageHeader + 4 && content[0] == 'M' && content[1] == 'Z' &&
           content[kImageHeader] == 'P' && content[kImageHeader + 1] == 'E' && content[kImageHeader + 2] == 0 &&
           content[kImageHeader + 3] == 0;
}

} // namespace

std::vector<uint8_t> ResourceFile::ForkOfContent(std::vector<uint8_t> content)
{
    if (!IsWrappingImage(content))
        return content;
    uint32_t sections = 0;
    uint32_t optionalHeaderSize = 0;
    if (!ReadLE(content, kSectionCount, 2, sections) || sections != 1 ||
        !ReadLE(content, kOptionalHeaderSize, 2, optionalHeaderSize))
        return content;
    size_t section = kSectionTable + optionalHeaderSize;
    uint32_t virtualAddress = 0;
    uint32_t rawData = 0;
    uint32_t named = 0;
    uint32_t numbered = 0;
    uint32_t forkAddress = 0;
    uint32_t forkSize = 0;
    if (!ReadLE(content, section + kSectionVirtualAddress, 4, virtualAddress) ||
        !ReadLE(content, section + kSectionRawData, 4, rawData) ||
        !ReadLE(content, size_t{rawData} + kDirectoryNamedEntries, 2, named) ||
        !ReadLE(content, size_t{rawData} + kDirectoryIdEntries, 2, numbered) || named != 1 || numbered != 1 ||
        !ReadLE(content, size_t{rawData} + kDataEntryInSection, 4, forkAddress) ||
        !ReadLE(content, size_t{rawData} + kDataEntryInSection + 4, 4, forkSize) || forkAddress < virtualAddress)
        return content;
    size_t start = size_t{rawData} + (forkAddress - virtualAddress);
    if (start > content.size() || forkSize > content.size() - start)
        return content;
    return std::vector<uint8_t>(content.begin() + static_cast<ptrdiff_t>(start),
                                content.begin() + static_cast<ptrdiff_t>(start + forkSize));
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
