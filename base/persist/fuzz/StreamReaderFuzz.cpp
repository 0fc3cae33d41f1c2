// Reads arbitrary bytes as a persisted-object stream: the header and tables, then a mix
// of objects, shared objects, strings and identifiers chosen by the data itself.
#include <cstddef>
#include <cstdint>

#include "base/persist/KeptRecord.h"
#include "base/persist/tests/PersistFixtures.h"

namespace {

constexpr int kMaxSteps = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    persist_test::Framework fw;
    Kel::ByteInBuf buffer(data, size);
    Kel::BinInStreamImpl in(&buffer, false, fw.Services());
    for (int step = 0; step < kMaxSteps && in.StreamState() == S_OK; ++step) {
        unsigned char pick = 0;
        if (FAILED(in.ReadByte(&pick)))
            break;
        IUnknown* object = nullptr;
        switch (pick % 5) {
        case 0:
            in.ReadObject(&object);
            break;
        case 1:
            in.ReadSharedObject(&object);
            break;
        case 2: {
            Kel::String text;
            in.ReadString(text);
            break;
        }
        case 3: {
            TQuonId id = 0;
            in.ReadQuonId(&id);
            break;
        }
        default:
            if (step == kMaxSteps / 2)
                in.Reset();
            break;
        }
        if (object)
            object->Release();
        // A record skipped for want of its class is kept and written into another stream.
        if (Kel::COMPtr<IPersistObject> kept = Kel::TakeUnknownRecord(&in)) {
            Kel::MemoryOutBuf copy(64);
            Kel::BinOutStreamImpl out(&copy, false, false, fw.Services());
            out.WriteObject(kept);
        }
    }
    return 0;
}
