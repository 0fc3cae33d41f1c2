// Arbitrary streams read as a hardware descriptor, directly and through the class object's
// create-from-stream: each read ends in S_OK with an unbound descriptor, the newer-version
// code with the fields untouched, or the stream's own error; nothing leaks or crashes.
#include <cstddef>
#include <cstdint>

#include "base/persist/BinStream.h"
#include "base/persist/StreamBuffers.h"
#include "framework/interfaces/ObjectFactory.h"
#include "hardware/driver/descriptor/TVHardwareDescriptor.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        auto* descriptor = new TVHardwareDescriptor;
        descriptor->AddRef();
        descriptor->SetFields(7, 7, 7, 7);
        Kel::ByteInBuf buffer(data, size);
        Kel::BinIStream in(&buffer, false);
        const HRESULT hr = descriptor->Read(&in);
        Require(hr == S_OK || hr == TVHardwareDescriptor::kNewerVersion || FAILED(hr));
        if (hr == TVHardwareDescriptor::kNewerVersion)
            Require(descriptor->ModelCode() == 7 && descriptor->ConnectionKind() == 7);
        if (hr == S_OK)
            Require(descriptor->BoundUnit() == nullptr);
        Require(descriptor->Release() == 0);
    }
    {
        Kel::ByteInBuf buffer(data, size);
        Kel::BinIStream in(&buffer, false);
        IPersistObject* object = nullptr;
        HardwareDescriptorClass()->CreateFromStream(0, &in, &object);
        if (object)
            Require(object->Release() == 0);
    }
    return 0;
}
