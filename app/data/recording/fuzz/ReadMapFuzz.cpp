// Reads a map body from any bytes: damage gives the reader's codes and leaves the
// recording empty, never a crash.
#include <cstddef>
#include <cstdint>

#include "app/data/comments/fuzz/FuzzFramework.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/units/UnitConversion.h"
#include "base/persist/StreamBuffers.h"

// Segment records carry comment records, whose kinds are QuonIds.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    comment_fuzz::InstallFuzzFramework();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = [] {
        UnitConvert::InstallUnitsLibrary();
        return true;
    }();
    (void)installed;
    Kel::ByteInBuf buffer(data, size);
    Kel::MapIStream stream(&buffer, false, Kel::BlkIStream::Empty());
    auto* recording = new Kymar::KymarMemData(0, 128, 0);
    recording->AddRef();
    const HRESULT hr = recording->ReadMap(&stream);
    int32_t segments = 0;
    recording->GetNumSegments(&segments);
    if (FAILED(hr) && segments != 0)
        __builtin_trap();
    uint32_t end = 0;
    recording->GetEndPosition(&end);
    float value = 0;
    for (int32_t s = 0; s < segments && s < 4; ++s)
        recording->GetValueFloat(1, PackPosition(static_cast<uint32_t>(s), 0), 0, nullptr, &value);
    recording->Release();
    return 0;
}
