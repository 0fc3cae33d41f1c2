// Loads blobs of a block stream made of any bytes: an unreadable blob gives the block its
// placeholder samples, never a crash. The first byte chooses the block kind and the
// blob's place.
#include <cstddef>
#include <cstdint>

#include "app/data/comments/fuzz/FuzzFramework.h"
#include "app/data/blocks/BlockFactory.h"
#include "app/data/segments/BlockStreamer.h"
#include "app/documents/compound/KelStg.h"

namespace {

constexpr DWORD kCreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

IStorage* Storage()
{
    static IStorage* storage = [] {
        IStorage* made = nullptr;
        KelStgCreateDocfile(nullptr, kCreateMode, 0, &made);
        return made;
    }();
    return storage;
}

} // namespace

// Segment records carry comment records, whose kinds are QuonIds.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    comment_fuzz::InstallFuzzFramework();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || !Storage())
        return 0;
    const uint8_t choice = data[0];
    {
        Kel::COMPtr<IStream> stream;
        if (FAILED(Storage()->CreateStream(u"Blocks_0", kCreateMode, 0, 0, stream.ClearForOutput())))
            return 0;
        ULONG written = 0;
        stream->Write(data + 1, static_cast<ULONG>(size - 1), &written);
    }
    Kel::BlkIStream* source = (new Kel::KelBlkIStream(Storage(), Kel::String(u"Blocks_0")))->Intern();
    Kel::BlkIStreamRef held(source);
    source->Close();
    source->Open(0);
    BlockHeader header;
    header.samplesPerTick = (choice & 2) ? 2 : 1;
    const uint32_t kind = (choice & 1) ? kBlockKindFloat : kBlockKind16Bit;
    const uint64_t position = (choice & 4) ? 0 : 4;
    for (int pass = 0; pass < 2; ++pass) {
        Kel::COMPtr<IBlockData> block;
        CreateBlock(kind, &header, block.ClearForOutput());
        Kymar::BlockStreamer streamer(source, position);
        if (pass == 0)
            streamer.LoadAndMeasure(block.get());
        else
            streamer.LoadOnDemand(block.get());
        float value = 0;
        block->GetValueFloat(kIndexIsTick, 0, nullptr, &value);
        FloatRange range;
        block->GetRange(&range);
    }
    return 0;
}
