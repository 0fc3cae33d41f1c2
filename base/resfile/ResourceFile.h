#pragma once
// A resource fork loaded from a file: the file itself, a resource-only Windows image
// that wraps the fork, or the file's "AFP_Resource" stream when its data fork is empty.
// A file that cannot be read, or holds no readable resource map, gives a source
// without data (IsValid is false).
#include <string>
#include <string_view>
#include <vector>

#include "base/resfile/ResourceSource.h"

class ResourceFile : public ResourceSource {
public:
    explicit ResourceFile(std::u16string_view fileName);

    // The fork in a file's content: the wrapped fork of a one-section resource-only
    // image, else the whole content.
    static std::vector<uint8_t> ForkOfContent(std::vector<uint8_t> content);
};
