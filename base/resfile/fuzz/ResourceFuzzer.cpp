// Walks whatever fork the input holds, the way the driver and the pod loader read one.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/resfile/MacVers.h"
#include "base/resfile/ProgramFileImage.h"
#include "base/resfile/ResourceFile.h"

namespace {

// Types may share reference lists; a bounded walk keeps every input quick.
constexpr int kMaxSteps = 4096;

void Exercise(ResourceSource& source)
{
    ResourceRecord record;
    for (int step = 0; step < kMaxSteps && source.NextResource(record); ++step) {
        if (record.type == ResType("vers"))
            MacVers(record).GetVersionString();
    }
    source.Begin();
    source.GetResource(0, record);
    source.GetResource(1, record);
    source.SkipType(source.CurrentType());
    source.NextResource(record);
    source.FindResource(ResType("PODt"), -1, record);
    if (source.FindFirst(ResType("vers"), record))
        MacVers(record).GetVersionString();
    ResourceSource copy(source);
    copy.NextResource(record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> content(data, data + size);
    ResourceSource bare(content);
    Exercise(bare);
    ResourceSource unwrapped(ResourceFile::ForkOfContent(content));
    Exercise(unwrapped);
    const uint8_t* image = data;
    size_t imageSize = size;
    if (UnwrapProgramFileImage(image, imageSize) && image != data) {
        ResourceSource inner(image, imageSize);
        Exercise(inner);
    }
    MacVers(data, size).GetVersionString();
    return 0;
}
