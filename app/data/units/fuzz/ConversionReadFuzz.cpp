// Reads arbitrary bytes as a stored units conversion in every stream format: the reader
// gives a conversion or one of the stored form's codes, never anything else. A conversion
// read is written back and must read again.
#include "app/data/units/UnitConversion.h"
#include "app/data/units/fuzz/FuzzStream.h"
#include "base/errors/ResultCodes.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"

namespace {

bool IsStoredFormCode(HRESULT hr)
{
    return hr == Kel::KEL_E_NEWERVERSION2 || hr == Kel::KEL_E_OUTOFRANGE || hr == Kel::KEL_E_ARRAYSIZE ||
           hr == Kel::KEL_E_MAPSTREAMREAD;
}

UnitConvert::Conversion* ReadFrom(const void* data, size_t size, HRESULT& hr)
{
    Kel::ByteInBuf buffer(data, size);
    Kel::BinInStreamImpl in(&buffer, false);
    UnitConvert::Conversion* read = nullptr;
    hr = UnitConvert::ReadConversion(&in, &read);
    return read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes = units_fuzz::StreamBytes(data, size);
    HRESULT hr = S_OK;
    UnitConvert::Conversion* read = ReadFrom(bytes.data(), bytes.size(), hr);
    if (FAILED(hr)) {
        if (!IsStoredFormCode(hr) || read)
            __builtin_trap();
        return 0;
    }
    Kel::MemoryOutBuf written(64);
    {
        Kel::BinOutStreamImpl out(&written, false, false);
        if (FAILED(read->WriteRecord(&out)))
            __builtin_trap();
    }
    read->Release();
    UnitConvert::Conversion* again = ReadFrom(written.Data(), written.Size(), hr);
    if (FAILED(hr) || !again)
        __builtin_trap();
    again->Release();
    return 0;
}
