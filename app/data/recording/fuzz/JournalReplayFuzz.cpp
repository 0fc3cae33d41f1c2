// Replays arbitrary bytes as journal records onto a small recording: the replay stops at the
// first bad record and keeps what it read, never more, and the recording stays consistent.
#include <cstdlib>

#include "app/data/comments/fuzz/FuzzFramework.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/units/UnitConversion.h"
#include "app/data/units/fuzz/FuzzStream.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/StreamBuffers.h"

using namespace Kymar;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    comment_fuzz::InstallFuzzFramework();
    UnitConvert::InstallUnitsLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes = units_fuzz::StreamBytes(data, size);
    auto* recording = new KymarMemData(2, 4, 0);
    recording->AddRef();
    for (uint32_t s = 0; s < 2; ++s) {
        AllChanRef segment = NewSegment(0);
        segment->m_info.length = 100;
        segment->m_info.flags = s == 0 ? kRecordStart : 0;
        recording->AppendSegment(segment);
    }
    recording->RebuildSegmentInfo();
    {
        Kel::ByteInBuf buffer(bytes.data(), bytes.size());
        Kel::BinInStreamImpl stream(&buffer, false);
        bool namesChanged = false;
        recording->ReplayJournal(&stream, namesChanged);
    }
    // Whatever was kept must hold together: every comment inside its segment.
    for (const AllChanRef& segment : recording->Segments()) {
        const CommentArray* list = segment->Comments();
        for (int32_t i = 0; list && i < list->Count(); ++i)
            if (CommentTick(list->At(i)) >= static_cast<int32_t>(segment->m_info.length))
                std::abort();
    }
    if (recording->Segments().size() > 0xFFF8 || recording->ChannelNames().size() > 32)
        std::abort();
    recording->Release();
    return 0;
}
