// Loads arbitrary bytes as the set-selection settings stream: a load that fails must leave
// both preferences at their defaults.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/editing/setselection/SetSelectionSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) || !stream)
        return 0;
    ULONG written = 0;
    stream->Write(data, static_cast<ULONG>(size), &written);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    SetSelection::Settings settings;
    settings.asSeconds.defaultValue = true;
    const HRESULT hr = settings.Load(stream);
    if (FAILED(hr) && (settings.durationLocked.Effective() || !settings.asSeconds.Effective() ||
                       settings.durationLocked.isSet || settings.asSeconds.isSet))
        std::abort();
    stream->Release();
    return 0;
}
