// Any bytes as the recording data another program put on the clipboard: the map and the
// blocks of the storage the paste reads. The paste's own check either refuses the medium
// with a code, or the recording it reads goes into a document's recording and out again,
// which then writes what it wrote before. Never a crash.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>

#include "app/data/comments/fuzz/FuzzFramework.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/tests/SegmentFixture.h"
#include "app/data/units/UnitConversion.h"
#include "app/documents/clipboard/ClipboardCommands.h"
#include "platform/storage/Storage.h"

namespace {

constexpr DWORD kNewStorage = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

bool PutStream(IStorage* storage, const char16_t* name, const uint8_t* data, size_t size)
{
    Kel::COMPtr<IStream> stream;
    if (FAILED(storage->CreateStream(name, kNewStorage, 0, 0, stream.ClearForOutput())))
        return false;
    ULONG written = 0;
    return size == 0 || SUCCEEDED(stream->Write(data, static_cast<ULONG>(size), &written));
}

std::string StreamBytes(IStorage* storage, const char16_t* name)
{
    Kel::COMPtr<IStream> stream;
    if (FAILED(storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.ClearForOutput())))
        return {};
    std::string bytes;
    char buffer[4096];
    ULONG got = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0)
        bytes.append(buffer, got);
    return bytes;
}

std::string Written(Kymar::KymarMemData& recording)
{
    Kel::COMPtr<IStorage> storage;
    if (FAILED(StgCreateDocfile(nullptr, kNewStorage, 0, storage.ClearForOutput())) ||
        FAILED(recording.WriteToStorage(storage.get(), 0, recording.EndPosition())))
        __builtin_trap();
    return StreamBytes(storage.get(), u"Map") + "#" + StreamBytes(storage.get(), u"Blocks_0");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    comment_fuzz::InstallFuzzFramework();
    UnitConvert::InstallUnitsLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Kymar;
    // The first two bytes give the map's length; the rest is the blocks.
    if (size < 2)
        return 0;
    const size_t mapSize = std::min<size_t>(size - 2, static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8);
    Kel::COMPtr<IStorage> medium;
    if (FAILED(StgCreateDocfile(nullptr, kNewStorage, 0, medium.ClearForOutput())) ||
        !PutStream(medium.get(), u"Map", data + 2, mapSize) ||
        !PutStream(medium.get(), u"Blocks_0", data + 2 + mapSize, size - 2 - mapSize))
        return 0;
    if (FAILED(CheckRecordingStorage(medium.get())))
        return 0;

    Kel::COMPtr<KymarMemData> pasted(new KymarMemData(2, 128, 0));
    Kel::BlkIStreamRef blocks;
    if (!pasted->ReadFromStorage(medium.get(), blocks))
        __builtin_trap(); // the check passed what the reader refuses

    Kel::COMPtr<KymarMemData> recording(new KymarMemData(2, 128, 0));
    recording->AppendSegment(recording_test::SegmentOf(30, 2, 0, kRecordStart));
    recording->AppendSegment(recording_test::SegmentOf(20, 2, 30, 0));
    recording->RebuildSegmentInfo();
    const std::string before = Written(*recording);
    const int32_t lastComment = recording->LastCommentNumber();
    // Rebuilding after the insertion may start a record at the second segment.
    const uint32_t flags = recording->Segments()[1]->m_info.flags;
    const uint32_t changed = recording->Segments()[1]->m_info.changedChannels;

    // Pasted between the two segments, as the paste into a selection at a segment's start.
    int32_t inserted = 0;
    recording->InsertSegments(1, pasted->Segments(), 0, pasted->Segments().size(), inserted);
    recording->SetLastCommentNumber(std::max(lastComment, pasted->LastCommentNumber()));
    recording->RebuildSegmentInfo();
    float value = 0;
    for (int32_t s = 0; s < inserted && s < 4; ++s)
        recording->GetValueFloat(1, PackPosition(static_cast<uint32_t>(1 + s), 0), 0, nullptr, &value);
    // And taken out again.
    recording->RemoveSegments(1, 1 + static_cast<uint32_t>(inserted));
    recording->SetLastCommentNumber(lastComment);
    recording->Segments()[1]->m_info.flags = flags;
    recording->RebuildSegmentInfo();
    recording->Segments()[1]->m_info.changedChannels = changed;
    if (Written(*recording) != before)
        __builtin_trap();
    return 0;
}
