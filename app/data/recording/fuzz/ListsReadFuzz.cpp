// Reads arbitrary bytes as a channel-name list or a units-run list in every stream format:
// the reader gives the list or throws the system's error, never anything else. A list read
// is written back and must read again to the same length.
#include "app/data/comments/fuzz/FuzzFramework.h"
#include "app/data/recording/ChannelLists.h"
#include "app/data/units/UnitConversion.h"
#include "app/data/units/fuzz/FuzzStream.h"
#include "base/errors/Errors.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"

using namespace Kymar;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    comment_fuzz::InstallFuzzFramework();
    UnitConvert::InstallUnitsLibrary();
    return 0;
}

namespace {

template <typename List, typename Reader, typename Writer>
void RoundTrip(const std::vector<uint8_t>& bytes, Reader read, Writer write)
{
    Kel::ByteInBuf buffer(bytes.data(), bytes.size());
    Kel::BinInStreamImpl in(&buffer, false);
    List list;
    try {
        read(&in, list);
    } catch (const XKel&) {
        return;
    }
    Kel::MemoryOutBuf written(64);
    {
        Kel::BinOutStreamImpl out(&written, false, false);
        write(&out, list);
    }
    Kel::ByteInBuf again(written.Data(), written.Size());
    Kel::BinInStreamImpl reread(&again, false);
    List copy;
    read(&reread, copy);
    if (copy.size() != list.size())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const bool runs = data[1] & 1;
    std::vector<uint8_t> bytes = units_fuzz::StreamBytes(data, size);
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() - (size - 1)));
    if (runs)
        RoundTrip<std::vector<UnitsRun>>(bytes, ReadUnitsRunList, WriteUnitsRunList);
    else
        RoundTrip<std::vector<Kel::String>>(bytes, ReadNamesList, WriteNamesList);
    return 0;
}
