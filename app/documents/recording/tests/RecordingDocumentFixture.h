/*
 * Builds recordings whose samples can be computed from segment, tick and channel, so a test can
 * save, reopen and compare values without stored reference files. The suite registers the
 * framework classes once, and each test then gets its own fake manager, temporary folder and list
 * of message boxes. The usual path is SegmentOf for the data, SaveRecording to write it through a
 * real document, Edit to alter the file, and OpenDocument to read it back. Documents hold a
 * pointer to the fixture's manager, so they must be gone before the fixture is.
 */
#pragma once
// A small world for recording-document tests: the framework, a fake document manager,
// recordings built from known samples, files in a temporary folder and every message box.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/StdHeap.h"
#include "app/data/recording/tests/SegmentFixture.h"
#include "app/data/units/UnitConversion.h"
#include "app/documents/compound/KelStg.h"
#include "app/documents/datainfo/DocDataInfo.h"
#include "app/documents/recording/KymarDocument.h"
#include "base/errors/Errors.h"
#include "framework/appinterfaces/testing/FakeApplication.h"
#include "framework/client/QuonClassObject.h"
#include "framework/client/docagg/DocumentAggregates.h"
#include "framework/client/handlers/tests/TestFramework.h"
#include "framework/quon/fwmessages/FrameworkMessages.h"
#include "framework/quon/registrar/SettingsRegistrar.h"
#include "platform/testing/TempFolder.h"

namespace recording_test {

namespace fs = std::filesystem;
using namespace Kymar;

// Widens char by char, so it is meant for ASCII text and paths.
inline std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
inline Kel::String PathText(const fs::path& path) { return Kel::String(std::u16string_view(Wide(path.string()))); }

class FakeDocMan final : public KymarDocManAccess {
public:
    DocTemplateKind TemplateKindOf(const Kel::String& path) override
    {
        const std::u16string text(path.View());
        // Only the ending of the name counts, with case, and never the file's content. A data file
        // copied to a .kelset name is therefore treated as settings.
        return text.ends_with(u".kelset") ? DocTemplateKind::Settings : DocTemplateKind::Data;
    }
    IStorage* RecoveryStorage(Kel::String& name) override
    {
        // The name is written even when there is no recovery storage. The returned pointer stays
        // owned by the manager.
        name = recoveryName;
        return recovery.get();
    }
    IStorage* BufferRootStorage() override { return bufferRoot.get(); }
    Kel::String NewBufferStorageName() override
    {
        // Counts up before use, so the first name is DocStg1 and no name comes twice from one
        // manager.
        return Kel::String(std::u16string_view(u"DocStg" + Wide(std::to_string(++bufferNames))));
    }
    int NextUntitledNumber() override { return untitledNumber; }
    bool ClosingNormally() override { return closingNormally; }
    void SavedUnderNewName(DKymarDocument&) override { ++renames; }

    Kel::COMPtr<IStorage> recovery;
    Kel::String recoveryName;
    Kel::COMPtr<IStorage> bufferRoot;
    int bufferNames = 0;
    int untitledNumber = 0;
    bool closingNormally = false;
    int renames = 0;
};

using Kymar::recording_test::BlockOf;

// Sample i of channel c in a segment starting with first: first + i + 100 c (wrapping).
inline int16_t SampleAt(int16_t first, uint32_t i, size_t c) { return static_cast<int16_t>(first + i + 100 * c); }

inline AllChanRef SegmentOf(uint32_t length, size_t channels, int16_t first, uint32_t flags, double start = 1000)
{
    AllChanRef segment = NewSegment(channels);
    segment->m_info.length = length;
    segment->m_info.flags = flags;
    segment->m_info.secsPerTick = 0.001;
    segment->m_info.startTime = TimeDate(start, 0);
    for (size_t c = 0; c < channels; ++c) {
        std::vector<int16_t> samples(length);
        for (uint32_t i = 0; i < length; ++i)
            samples[i] = SampleAt(first, i, c);
        // Each channel gets its own block and streamer. For SegmentOf(500, 2, 0, ...) channel 0
        // holds 0 to 499 and channel 1 holds 100 to 599, so mixed-up channels show in the values.
        auto* rep = new BlockRep();
        rep->m_rawBlock = BlockOf(samples);
        rep->m_streamer = BlockStreamerRef(new BlockStreamer());
        segment->Slot(c) = BlockRepRef(rep);
    }
    return segment;
}

// The flags of a numbered comment that is saved with the file.
inline constexpr uint32_t kPersistentNumbered = 0x81000000;

// The comments of a segment as "text@tick".
inline std::vector<std::u16string> CommentTexts(KymarMemData* data, int32_t segment)
{
    std::vector<std::u16string> texts;
    Kel::COMPtr<IEnumKymarComment> comments;
    // A failed call and a segment without comments both give an empty list, so a test cannot tell
    // them apart here.
    if (FAILED(data->EnumSegmentComments(segment, comments.ClearForOutput())) || !comments)
        return texts;
    IKymarComment* comment = nullptr;
    ULONG fetched = 0;
    while (comments->Next(1, &comment, &fetched) == S_OK && fetched == 1) {
        IAutoKelString* text = nullptr;
        uint32_t position = 0;
        int32_t channel = 0;
        int32_t number = 0;
        comment->GetInfo(&position, &channel, &number, &text);
        // Only the low 16 bits of the position are printed as the tick. The text is copied before
        // its reference is released below.
        texts.push_back(std::u16string(Kel::String(text).View()) + u"@" + Wide(std::to_string(position & 0xFFFF)));
        if (text)
            text->Release();
        comment->Release();
    }
    return texts;
}

struct Box {
    Kel::String text;
    UINT style = 0;
};

// The owner of the framework documents' inner objects.
class TestApplication final : public app_test::FakeQuonApplication {};

class RecordingDocumentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        handlers_test::TestFramework::Get();
        // The initializer of a function static runs once per process, so no class is registered
        // twice when several suites use this fixture.
        static bool registered = [] {
            Quon::SRKeyFactory();
            RegisterModuleClassObjects(GetObjectFactory());
            Quon::RegisterFrameworkMessageClasses(GetObjectFactory());
            UnitConvert::InstallUnitsLibrary();
            // Static because its address is handed to the registration and has to outlive this
            // lambda.
            static TestApplication application;
            RegisterDocumentAggregateClasses(&application);
            InstallDocDataInfo();
            return true;
        }();
        (void)registered;
    }
    void SetUp() override
    {
        // The hook captures this fixture, so TearDown must put the previous function back before
        // the fixture is destroyed. Each box is noted and answered at once with the current value
        // of answer, so nothing waits for a user.
        m_previousBox = Kel::SetAppMessageBox([this](const Kel::MessageBoxCall& call) {
            boxes.push_back({call.text, call.style});
            return answer;
        });
    }
    void TearDown() override
    {
        Kel::SetAppMessageBox(m_previousBox);
        // A failed test also prints the boxes still in the list, which often hold the reason for
        // the failure.
        if (HasFailure()) {
            for (const Box& box : boxes)
                ADD_FAILURE() << "message box: " << box.text.NarrowText();
        }
    }

    fs::path PathOf(const std::string& name) const { return m_folder.Path() / name; }

    std::unique_ptr<DKymarDocument> NewDocument() { return std::make_unique<DKymarDocument>(&manager); }

    // A new document holding the segments, saved at the path; closed again.
    void SaveRecording(const fs::path& path, const std::vector<AllChanRef>& segments,
                       const std::vector<std::u16string>& names = {})
    {
        // An ASSERT in this helper leaves only the helper; the calling test runs on and fails
        // later at what it misses.
        auto document = NewDocument();
        ASSERT_TRUE(document->InitDoc());
        for (const AllChanRef& segment : segments)
            document->GetMemData()->AppendSegment(segment);
        document->GetMemData()->RebuildSegmentInfo();
        // Names are given from channel 0 up; channels beyond the list are not touched.
        for (size_t c = 0; c < names.size(); ++c)
            document->GetMemData()->SetChannelNameText(static_cast<int32_t>(c), Kel::String(std::u16string_view(names[c])));
        ASSERT_TRUE(document->SaveAsFile(PathText(path), false, 0, 0));
    }

    std::unique_ptr<DKymarDocument> OpenDocument(const fs::path& path)
    {
        auto document = NewDocument();
        const Kel::String text = PathText(path);
        // Only an EXPECT, so the document is returned even when opening failed.
        EXPECT_TRUE(document->Open(ofRead, text.c_str()));
        return document;
    }

    static std::vector<std::u16string> RootElements(const fs::path& path)
    {
        Kel::COMPtr<IStorage> file;
        std::vector<std::u16string> names;
        // A file that cannot be opened gives an empty list. Otherwise the names come in the order
        // of the enumeration, unsorted, so tests can check the order of the elements.
        if (FAILED(KelStgOpenStorage(PathText(path).c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                     file.ClearForOutput())))
            return names;
        Kel::COMPtr<IEnumSTATSTG> elements;
        file->EnumElements(0, nullptr, 0, elements.ClearForOutput());
        STATSTG stat{};
        ULONG fetched = 0;
        while (elements && elements->Next(1, &stat, &fetched) == S_OK && fetched == 1) {
            names.emplace_back(stat.pwcsName);
            // The enumerator allocates each name for the caller, who has to free it.
            CoTaskMemFree(stat.pwcsName);
        }
        return names;
    }

    static int ClusterShiftOf(const fs::path& path)
    {
        // Gives the single byte at offset 256, or -1 when the file is missing or too short.
        std::ifstream in(path, std::ios::binary);
        in.seekg(256);
        return in.get();
    }

    FakeDocMan manager;
    std::vector<Box> boxes;
    // The button returned for every box; a test sets 2 to answer Cancel.
    int answer = 1;
    TempFolder m_folder;

private:
    Kel::AppMessageBoxFunction m_previousBox;
};

// Two records of two channels, the second with other samples per second.
inline std::vector<AllChanRef> TwoRecords()
{
    // Record 0 holds 0 to 499 and 100 to 599, record 1 holds 700 to 999 and 800 to 1099. No value
    // occurs in both records, so a read from the wrong one is noticed.
    return {SegmentOf(500, 2, 0, kRecordStart), SegmentOf(300, 2, 700, kRecordStart, 2000)};
}

// Changes a saved file in place.
inline void Edit(const fs::path& path, const std::function<void(IStorage*)>& change)
{
    Kel::COMPtr<IStorage> file;
    ASSERT_EQ(KelStgOpenStorage(PathText(path).c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                file.ClearForOutput()),
              S_OK);
    // An ASSERT that fails inside the change leaves only that function, and the Commit below still
    // runs.
    change(file.get());
    ASSERT_EQ(file->Commit(STGC_DEFAULT), S_OK);
}

} // namespace recording_test
