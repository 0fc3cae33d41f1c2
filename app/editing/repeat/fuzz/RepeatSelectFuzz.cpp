// Any bytes as the stored settings of a repeated selection. A record that fails to read
// leaves the settings as they were; one that reads drives both steppers over a document of
// three records with comments and event markers, for a bounded number of steps. Never a
// crash. An odd first byte patches a sound stored record with the rest of the input, so
// that most inputs reach the steppers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/documents/datainfo/tests/DataInfoFixture.h"
#include "app/editing/repeat/MacroBlocks.h"
#include "app/editing/repeat/RepeatSteppers.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"
#include "platform/ui/Application.h"

namespace {

using namespace datainfo_test;

// One budget for both steppers of an input: what RepeatSelectInterval uses up is no longer there
// for MultiAddInterval.
constexpr int kMostCalls = 20000;

class RepeatWorld final : public DataInfoTest {
public:
    // No test runner is at work here, so the constructor calls the fixture's set-up steps itself,
    // the suite's before the test's.
    RepeatWorld()
    {
        SetUpTestSuite();
        SetUp();
        document = DocumentWith({SegmentOf(300, 2, 0, kRecordStart), SegmentOf(130, 2, 0, kRecordStart, 2000),
                                 SegmentOf(45, 2, 0, kRecordStart, 3000)});
        KymarMemData& data = *document->GetMemData();
        // The sound settings look for "drug" and then "wash": ticks 20 and 290 make a pair within
        // record 0, while the "drug" at the start of record 1 has no ending after it in its
        // record.
        data.AddComment(Kel::String(u"drug given"), 0, PackPosition(0, 20), 0, kPersistentNumbered);
        data.AddComment(Kel::String(u"wash out"), -1, PackPosition(0, 290), 0, kPersistentNumbered);
        data.AddComment(Kel::String(u"drug"), 1, PackPosition(1, 0), 0, kPersistentNumbered);
        // These two sit on the last ticks of their records, 44 of 45 and 299 of 300, where one
        // step forward reaches the record's end.
        data.AddComment(Kel::String(u"x"), 1, PackPosition(2, 44), 0, 0x80000000);
        data.AddComment(Kel::String(u"y"), 0, PackPosition(0, 299), 0, 0x80000000);
        face = Kymar::BlockDocumentOf(*document);
    }
    void TestBody() override {}

    std::unique_ptr<DKymarDocument> document;
    Kel::COMPtr<Kymar::IBlockDocument> face;
};

RepeatWorld& World()
{
    static RepeatWorld* world = [] {
        // Has to be set before the application is created, which is when Qt chooses its platform;
        // the final 0 keeps a value already in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static TApplication application(u"repeat fuzz");
        // Created before the world and, as function statics go in reverse order, destroyed after
        // it.
        static RepeatWorld made;
        return &made;
    }();
    return *world;
}

std::vector<uint8_t> Stored(const RepeatSelectData& settings)
{
    Kel::MemoryOutBuf written(256);
    {
        // The inner scope ends the stream before the bytes are taken, so anything it writes on
        // closing is among them.
        Kel::BinOutStreamImpl out(&written, false, false);
        settings.Write(&out);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(written.Data());
    return std::vector<uint8_t>(bytes, bytes + written.Size());
}

// Used both as the record to patch and as the settings before reading. Distinct values in many
// fields make a partly applied, failed read show up in the comparison.
RepeatSelectData SoundSettings()
{
    RepeatSelectData settings(0.05, 0, false);
    settings.SearchKind = 1;
    settings.SelectionLength.lengthSeconds = 0.02;
    settings.StepOn = true;
    settings.StepLength.lengthSeconds = 0.03;
    settings.CommentText = Kel::String(u"drug");
    settings.CommentSelectionMode = 2;
    settings.EndCommentText = Kel::String(u"wash");
    settings.MarkerSelectionMode = 1;
    settings.MarkerRegionLength.lengthSeconds = 0.01;
    return settings;
}

void Drive(Kymar::IMacroBlockTerminationCondition* condition, int& calls)
{
    // Holds the newly made condition for the length of the run and lets it go on return.
    Kel::COMPtr<Kymar::IMacroBlockTerminationCondition> held(condition);
    VARIANT_BOOL more = VARIANT_TRUE;
    int32_t pass = Kymar::kOpeningPass;
    while (calls < kMostCalls && condition->ShouldRepeat(pass, &more) == S_OK && more) {
        ++calls;
        // The steppers only ask whether the pass is negative, so 0 does for all the later ones.
        pass = 0;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    World();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::vector<uint8_t> bytes;
    if (data[0] & 1) {
        bytes = Stored(SoundSettings());
        // Input longer than the record wraps round and patches it again from the start; a zero
        // byte leaves its place unchanged, so an input can reach a late field alone.
        for (size_t i = 1; i < size; ++i)
            bytes[(i - 1) % bytes.size()] ^= data[i];
    } else {
        bytes.assign(data + 1, data + size);
    }

    RepeatSelectData settings = SoundSettings();
    const std::vector<uint8_t> before = Stored(settings);
    HRESULT hr = E_FAIL;
    {
        Kel::ByteInBuf buffer(bytes.data(), bytes.size());
        Kel::BinInStreamImpl in(&buffer, false);
        hr = settings.Read(&in);
    }
    if (hr != S_OK) {
        if (Stored(settings) != before)
            __builtin_trap(); // a failed read changed the settings
        return 0;
    }

    RepeatWorld& world = World();
    // The world is shared by all inputs and the steppers move its selection, so it is set anew
    // each time. The range runs from record 0 into record 1, which makes scope 2 cross a boundary.
    world.document->GetDocumentSelection()->SetAllChannels(2, PackPosition(0, 10), PackPosition(1, 100));
    int calls = 0;
    Drive(new Kymar::RepeatSelectInterval(world.face.get(), settings), calls);
    Drive(new Kymar::MultiAddInterval(world.face.get(), settings, Kymar::kMostBlockSelections), calls);
    return 0;
}
