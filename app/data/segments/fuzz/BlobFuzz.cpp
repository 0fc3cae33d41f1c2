// Loads blobs of a block stream made of any bytes: an unreadable blob gives the block its
// placeholder samples, never a crash. The first byte chooses the block kind (bit 0 float,
// bit 3 12-bit), two samples a tick (bit 1) and the blob's place (bit 2: at 0, else after
// the stream's header word); the rest is the stream.
//
// Each run is kept small: the stream lives in a compound file in memory, the block stream
// is opened on it once, and only a block that loaded is scanned for its range (a failed one
// holds the shared placeholder samples, the same every time).
#include <cstddef>
#include <cstdint>

#include "app/data/comments/fuzz/FuzzFramework.h"
#include "app/data/blocks/BlockFactory.h"
#include "app/data/segments/BlockStreamer.h"
#include "app/documents/compound/KelStg.h"
#include "platform/storage/Storage.h"

namespace {

constexpr DWORD kCreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

IStorage* Storage()
{
    static IStorage* storage = [] {
        ILockBytes* memory = nullptr;
        IStorage* made = nullptr;
        if (SUCCEEDED(CreateILockBytesOnHGlobal(nullptr, TRUE, &memory))) {
            KelStgCreateDocfileOnILockBytes(memory, kCreateMode, 0, &made);
            memory->Release();
        }
        return made;
    }();
    return storage;
}

uint32_t KindOf(uint8_t choice)
{
    if (choice & 8)
        return kBlockKind12Bit;
    return (choice & 1) ? kBlockKindFloat : kBlockKind16Bit;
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
    // Reads the stream's header word, as a document's first read does.
    source->Open(0);
    BlockHeader header;
    header.samplesPerTick = (choice & 2) ? 2 : 1;
    const uint64_t position = (choice & 4) ? 0 : 4;
    for (int pass = 0; pass < 2; ++pass) {
        Kel::COMPtr<IBlockData> block;
        if (FAILED(CreateBlock(KindOf(choice), &header, block.ClearForOutput())) || !block)
            return 0;
        Kymar::BlockStreamer streamer(source, position);
        const bool loaded = pass == 0 ? streamer.LoadAndMeasure(block.get()) >= 0
                                      : SUCCEEDED(streamer.LoadOnDemand(block.get()));
        float value = 0;
        block->GetValueFloat(kIndexIsTick, 0, nullptr, &value);
        if (loaded) {
            FloatRange range;
            block->GetRange(&range);
        }
    }
    return 0;
}
