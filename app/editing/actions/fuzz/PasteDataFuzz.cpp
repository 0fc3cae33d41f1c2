// Any bytes as the recorded data another program put on the clipboard (the map and the
// blocks of the storage the paste reads), pasted with the paste action into a selection of a
// small document whose ends split segments. Whatever the document's reader makes of the
// medium, undo gives back the recording as it was, byte for byte, and redo then undo again
// too. Never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/documents/datainfo/tests/DataInfoFixture.h"
#include "app/editing/actions/DataActions.h"
#include "platform/storage/Storage.h"
#include "platform/ui/Application.h"

namespace {

using namespace datainfo_test;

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

std::string Written(KymarMemData& recording)
{
    Kel::COMPtr<IStorage> storage;
    if (FAILED(StgCreateDocfile(nullptr, kNewStorage, 0, storage.ClearForOutput())) ||
        FAILED(recording.WriteToStorage(storage.get(), 0, recording.EndPosition())))
        __builtin_trap();
    return StreamBytes(storage.get(), u"Map") + "#" + StreamBytes(storage.get(), u"Blocks_0");
}

// The document world of the data tests, kept for the whole run: the framework, the classes,
// a document manager and every message box answered and dropped.
class PasteWorld final : public DataInfoTest {
public:
    PasteWorld()
    {
        SetUpTestSuite();
        SetUp();
    }
    void TestBody() override {}

    std::unique_ptr<DKymarDocument> Document()
    {
        boxes.clear();
        return DocumentWith({SegmentOf(30, 2, 0, kRecordStart), SegmentOf(20, 2, 30, 0)});
    }
};

// Made on first use: the replay of the corpus in the other trees calls no initializer.
PasteWorld& World()
{
    static PasteWorld* world = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static TApplication application(u"paste fuzz");
        static PasteWorld made;
        return &made;
    }();
    return *world;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    World();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first two bytes give the map's length; the rest is the blocks.
    if (size < 2)
        return 0;
    const size_t mapSize = std::min<size_t>(size - 2, static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8);
    Kel::COMPtr<IStorage> medium;
    if (FAILED(StgCreateDocfile(nullptr, kNewStorage, 0, medium.ClearForOutput())) ||
        !PutStream(medium.get(), u"Map", data + 2, mapSize) ||
        !PutStream(medium.get(), u"Blocks_0", data + 2 + mapSize, size - 2 - mapSize))
        return 0;

    std::unique_ptr<DKymarDocument> document = World().Document();
    KymarMemData& recording = *document->GetMemData();
    const std::string before = Written(recording);
    document->GetDocumentSelection()->SetAllChannels(2, PackPosition(0, 10), PackPosition(1, 5));
    {
        Kel::COMPtr<Action> paste(new PasteData(document.get(), medium.get(), false));
        document->ExecuteAction(paste.get());
    }
    IUndoHistory* history = document->GetUndoHistory();
    VARIANT_BOOL can = VARIANT_FALSE;
    if (history->CanUndo(&can) == S_OK) {
        if (history->Undo() != S_OK)
            __builtin_trap();
        if (Written(recording) != before)
            __builtin_trap(); // undo did not give the recording back
        // Redo reads the medium again.
        if (history->Redo() == S_OK && (history->Undo() != S_OK || Written(recording) != before))
            __builtin_trap();
    } else if (Written(recording) != before) {
        __builtin_trap(); // a paste that was not recorded changed the recording
    }
    return 0;
}
