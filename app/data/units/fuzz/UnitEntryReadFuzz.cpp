// Reads arbitrary bytes as a stored unit name in every stream format: S_OK or E_FAIL,
// and a name read writes back to an equal one.
#include "app/data/units/UnitNames.h"
#include "app/data/units/fuzz/FuzzStream.h"
#include "base/containers/SmartPtr.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"

// Calls UnitEntry::Read directly on the built image. A trap is how a broken rule is reported; a
// plain return means that the input was handled as expected.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes = units_fuzz::StreamBytes(data, size);
    Kel::COMPtr<UnitEntry> read;
    // Attach takes over the reference the new object starts with, so no Release is needed on the
    // early return.
    read.Attach(new UnitEntry());
    {
        Kel::ByteInBuf buffer(bytes.data(), bytes.size());
        Kel::BinInStreamImpl in(&buffer, false);
        const HRESULT hr = read->Read(&in);
        // A refused record may have left some fields filled in, so the entry is dropped without
        // being compared.
        if (hr == E_FAIL)
            return 0;
        if (hr != S_OK)
            __builtin_trap();
    }
    Kel::MemoryOutBuf written(64);
    {
        Kel::BinOutStreamImpl out(&written, false, false);
        if (read->Write(&out) != S_OK)
            __builtin_trap();
    }
    // A fresh entry starts from the defaults, so values left over from the first read cannot hide
    // a field that was not stored.
    Kel::COMPtr<UnitEntry> again;
    again.Attach(new UnitEntry());
    Kel::ByteInBuf buffer(written.Data(), written.Size());
    Kel::BinInStreamImpl in(&buffer, false);
    // Compares field by field, because IsSameUnit would let prefix indexes 1 and 8 pass as equal
    // and would ignore the prefix and flags of a nameless unit.
    if (again->Read(&in) != S_OK || !(again->Info().name == read->Info().name) ||
        again->Info().prefixIndex != read->Info().prefixIndex || again->Info().flags != read->Info().flags)
        __builtin_trap();
    return 0;
}
