// Any bytes as a stored Arithmetic settings record: a failure code or settings, never a crash
// or an allocation the bytes do not pay for.
#include <cstddef>
#include <cstdint>

#include "base/persist/BinInStreamImpl.h"
#include "base/persist/StreamBuffers.h"
#include "calc/testing/CalcTestFramework.h"
#include "modules/arithmetic/ArithSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto& framework = calc_test::CalcTestFramework::Get();
    Kel::ByteInBuf buffer(data, size);
    Kel::BinInStreamImpl in(&buffer, false, framework.Services());
    auto* settings = new CompositeCalc::Settings();
    settings->Read(&in);
    settings->Release();
    return 0;
}
