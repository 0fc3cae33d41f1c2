/*
 * Checks what saving and opening do to the files on disk as well as to the document in memory.
 * Most tests write a recording with the fixture, open it, save or disturb it, and then compare
 * sample values, folder contents and message boxes with what was computed beforehand. The failure
 * tests ask for the same things each time: the old file stays whole, no temporary file is left,
 * and the document stays dirty. Other tests cover printing, the running object table, appending
 * files, and a child process killed in the middle of a save.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "app/documents/recording/tests/RecordingDocumentFixture.h"
#include "app/editing/testing/StepAction.h"
#include "base/persist/StorageStreams.h"
#include "platform/com/ComObject.h"
#include "platform/kernel/TemporaryFiles.h"

namespace {

using namespace recording_test;

// Sorted because a directory iterator promises no order. It lists names only, folders included,
// and does not look inside them.
std::vector<fs::path> FilesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    return files;
}

float ValueAtSave(KymarMemData* data, uint32_t segment, uint32_t tick, int32_t channel)
{
    // Starts at -1, a value none of the samples read in these tests has, so a failed read cannot
    // pass for a match.
    float value = -1;
    EXPECT_EQ(data->GetValueFloat(1, PackPosition(segment, tick), channel, nullptr, &value), S_OK);
    return value;
}

// Called right before values are read again after a save, so that buffers loaded earlier do not
// answer for the file. Blocks may be absent, hence both null checks.
void DiscardAllBuffers(KymarMemData* data)
{
    for (const AllChanRef& segment : data->Segments())
        for (size_t c = 0; c < segment->Count(); ++c)
            if (BlockRep* rep = segment->At(c); rep && rep->m_rawBlock)
                rep->m_rawBlock->DiscardBuffer();
}

TEST_F(RecordingDocumentTest, DataFileWithoutMapOrBlocksOpensEmptyOverItsBlocks)
{
    // A map lost with blocks left is damage, refused (BadFileTest); without blocks there is
    // nothing to lose.
    const fs::path path = PathOf("nomap.kelkym");
    SaveRecording(path, TwoRecords());
    Edit(path, [](IStorage* file) {
        // Both elements have to change: the map goes, and STGM_CREATE replaces the filled block
        // stream with a new one that holds just the four bytes written below.
        file->DestroyElement(u"Map");
        Kel::COMPtr<IStream> blocks;
        ASSERT_EQ(file->CreateStream(u"Blocks_0", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                     blocks.ClearForOutput()),
                  S_OK);
        const uint8_t header[] = {0x55, 0x55, 0x03, 0xAA};
        blocks->Write(header, sizeof header, nullptr);
    });
    auto document = OpenDocument(path);
    EXPECT_TRUE(document->GetMemData()->Segments().empty());
    // Having no segments must not leave the document on the shared empty stream; it still has to
    // be bound to this file's own Blocks_0.
    ASSERT_NE(document->GetBlockStream(), Kel::BlkIStream::Empty());
    EXPECT_TRUE(document->GetBlockStream()->GetStreamName().EqualsNoCase(Kel::String(u"Blocks_0")));
    EXPECT_TRUE(document->GetBlockStream()->IsSameFile(PathText(path)));
}

TEST_F(RecordingDocumentTest, DataFileThroughTheSettingsTemplateOpensUntitled)
{
    const fs::path data = PathOf("data.kelkym");
    SaveRecording(data, TwoRecords());
    const fs::path settings = PathOf("data.kelset");
    // The bytes are those of a data file, while the new ending makes the fake manager report the
    // settings kind.
    fs::copy_file(data, settings);
    // The number the manager hands out, which must come back in the title as " 3".
    manager.untitledNumber = 3;
    auto document = OpenDocument(settings);
    EXPECT_TRUE(document->GetDocPath().empty());
    EXPECT_EQ(document->GetStorage(), nullptr);
    EXPECT_EQ(document->GetTitle(), std::u16string(DataFile::Text(DataFile::kIdsUntitled).View()) + u" 3");
    EXPECT_NE(document->GetSettingsDoc(), nullptr);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(RecordingDocumentTest, SaveWithoutDataPadKeepsTheFilesDataPad)
{
    const fs::path path = PathOf("pad.kelkym");
    SaveRecording(path, TwoRecords());
    Edit(path, [](IStorage* file) {
        Kel::COMPtr<IStorage> pad;
        file->CreateStorage(u"DataPad", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, pad.ClearForOutput());
        Kel::StorageBinOutStream sheet(pad.get(), u"Sheet", Kel::OpenMode::out | Kel::OpenMode::trunc);
        sheet.WriteWord32(0xC0FFEE);
        // Flushed before the commit, so the word has left the writer by the time the storage is
        // committed.
        sheet.Flush();
        pad->Commit(STGC_DEFAULT);
    });
    {
        // The scope closes the document before the file is opened again below.
        auto document = OpenDocument(path);
        EXPECT_TRUE(document->HasDataPadStorage());
        document->SetDirty(true);
        ASSERT_TRUE(document->Commit(true));
    }
    const auto elements = RootElements(path);
    // The order matters here as well: a full save puts Version and the kept DataPad before the map
    // and the blocks, unlike the selection save, where Version comes last.
    EXPECT_EQ(elements, (std::vector<std::u16string>{u"Settings", u"Version", u"DataPad", u"Map", u"Blocks_0"}));
    Kel::COMPtr<IStorage> file;
    ASSERT_EQ(KelStgOpenStorage(PathText(path).c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                file.ClearForOutput()),
              S_OK);
    Kel::COMPtr<IStorage> pad;
    ASSERT_EQ(file->OpenStorage(u"DataPad", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, pad.ClearForOutput()),
              S_OK);
    Kel::StorageBinInStream sheet(pad.get(), u"Sheet");
    ULONG word = 0;
    EXPECT_EQ(sheet.ReadWord32(&word), S_OK);
    EXPECT_EQ(word, 0xC0FFEEu);
}

TEST_F(RecordingDocumentTest, AfterASaveBlocksReadFromTheNewFileAndTheOldOneGoesWithItsLastReader)
{
    const fs::path path = PathOf("resave.kelkym");
    SaveRecording(path, TwoRecords());
    auto document = OpenDocument(path);
    KymarMemData* data = document->GetMemData();
    // Reads 700 + 20 + 100 = 820 from the old file, to be compared with the same read after the
    // save.
    EXPECT_EQ(ValueAtSave(data, 1, 20, 1), float(SampleAt(700, 20, 1)));
    Kel::BlkIStreamRef before(document->GetBlockStream());
    // The reference object does not count this one by itself, so the test adds its own. It makes
    // the test a reader of the old file that outlasts the save.
    before->AddRef();
    document->SetDirty(true);
    ASSERT_TRUE(document->Commit(true));
    EXPECT_FALSE(document->IsDirty());
    // The document reads its own, new file; the previous one lives on under a "KYM" name
    // while a block stream still reads it.
    EXPECT_NE(document->GetBlockStream(), before.get());
    EXPECT_TRUE(document->StorageIsDocumentFile());
    EXPECT_TRUE(before->IsTemporary());
    const std::u16string kept(before->GetPath().View());
    EXPECT_NE(kept.find(u"KYM"), std::u16string::npos);
    EXPECT_TRUE(fs::exists(fs::path(std::string(kept.begin(), kept.end()))));
    // With the buffers dropped, the two reads below, 499 and 820, have to be served through the
    // document's new stream.
    DiscardAllBuffers(data);
    EXPECT_EQ(ValueAtSave(data, 0, 499, 0), float(SampleAt(0, 499, 0)));
    EXPECT_EQ(ValueAtSave(data, 1, 20, 1), float(SampleAt(700, 20, 1)));
    // This was the last reader of the previous file, so that file must vanish now and leave only
    // the saved one.
    before = Kel::BlkIStreamRef();
    EXPECT_EQ(FilesIn(m_folder.Path()), std::vector<fs::path>{"resave.kelkym"});
    // The new file opens on its own.
    document.reset();
    // Tick 299 is the last of the second record, so this also shows that the end of the data was
    // written: 700 + 299 = 999.
    auto again = OpenDocument(path);
    EXPECT_EQ(ValueAtSave(again->GetMemData(), 1, 299, 0), float(SampleAt(700, 299, 0)));
}

// A switch whose new file is gone when it is moved into place.
class LosingDocument final : public DKymarDocument {
public:
    using DKymarDocument::DKymarDocument;
    // Removes the freshly written file and then runs the real switch. The failure therefore comes
    // at the move itself, after the save has done all its writing, and the real code has to find
    // its way back.
    bool SwitchToNewFullySavedFile(const Kel::String& newFile) override
    {
        fs::remove(fs::path(std::string(newFile.View().begin(), newFile.View().end())));
        return DKymarDocument::SwitchToNewFullySavedFile(newFile);
    }
};

TEST_F(RecordingDocumentTest, FailedSwitchPutsThePreviousFileBack)
{
    const fs::path path = PathOf("kept.kelkym");
    SaveRecording(path, TwoRecords());
    // Size and folder listing are compared afterwards; together they show a file that was cut
    // short or a leftover beside it.
    const auto bytes = fs::file_size(path);
    LosingDocument document(&manager);
    ASSERT_TRUE(document.Open(ofRead, PathText(path).c_str()));
    document.SetDirty(true);
    EXPECT_THROW(document.Commit(true), XKel);
    ASSERT_EQ(boxes.size(), 1u);
    // Nothing was saved, so the changes must still count as unsaved.
    EXPECT_TRUE(document.IsDirty());
    EXPECT_EQ(FilesIn(m_folder.Path()), std::vector<fs::path>{"kept.kelkym"});
    EXPECT_EQ(fs::file_size(path), bytes);
    // The stream has to be back on the original path. The read after dropping the buffers, 700 + 5
    // + 100 = 805, shows that it also works.
    EXPECT_TRUE(document.GetBlockStream()->IsSameFile(PathText(path)));
    DiscardAllBuffers(document.GetMemData());
    EXPECT_EQ(ValueAtSave(document.GetMemData(), 1, 5, 1), float(SampleAt(700, 5, 1)));
}

TEST_F(RecordingDocumentTest, FailedSelectionSaveLeavesThePreviousFile)
{
    const fs::path path = PathOf("selection.kelkym");
    SaveRecording(path, TwoRecords());
    // The refused save below aims at the very file the document is reading, from record 1 back to
    // record 0. It must neither shorten that file nor leave another one beside it.
    const auto bytes = fs::file_size(path);
    auto document = OpenDocument(path);
    // An empty range cannot be written.
    EXPECT_FALSE(document->SaveAsFile(PathText(path), true, PackPosition(1, 10), PackPosition(0, 10)));
    EXPECT_EQ(fs::file_size(path), bytes);
    EXPECT_EQ(FilesIn(m_folder.Path()), std::vector<fs::path>{"selection.kelkym"});
    // A selection saves Settings, then the data, then Version.
    const fs::path part = PathOf("part.kelkym");
    // Runs from tick 100 of the first record to tick 50 of the second, so the new file has two
    // records and its ticks count from the start of the selection.
    ASSERT_TRUE(document->SaveAsFile(PathText(part), true, PackPosition(0, 100), PackPosition(1, 50)));
    EXPECT_EQ(RootElements(part), (std::vector<std::u16string>{u"Settings", u"Map", u"Blocks_0", u"Version"}));
    auto opened = OpenDocument(part);
    ASSERT_EQ(opened->GetMemData()->Segments().size(), 2u);
    // Tick 0 of the new file is tick 100 of the old one: 0 + 100 + 100 = 200 in channel 1.
    EXPECT_EQ(ValueAtSave(opened->GetMemData(), 0, 0, 1), float(SampleAt(0, 100, 1)));
}

// A block of n samples at one sample per two ticks.
Kel::COMPtr<IBlockData> HalfRateBlock(uint32_t n)
{
    BlockHeader header;
    header.samplesPerTick = 0.5;
    Kel::COMPtr<IBlockData> block;
    CreateBlock(kBlockKind16Bit, &header, block.ClearForOutput());
    IHeap* heap = &KelUtil::TheStdHeap();
    // Room for the blob header and n + 1 samples of two bytes. For n = 10000 that is 20002 bytes
    // after the header.
    const uint32_t bytes = kBlobHeaderBytes + (n + 1) * 2;
    auto* blob = static_cast<SampleBlob*>(heap->Alloc(bytes));
    *blob = SampleBlob{kBlobUsedOverhead, 0, -static_cast<int32_t>(kBlobUsedOverhead), 0};
    block->AttachBlob(heap, static_cast<int32_t>(bytes), blob, VARIANT_FALSE);
    // The values are those of channel 0 whatever channel the block is later put in, so both
    // channels of the long segment hold the same samples.
    std::vector<int16_t> samples(n);
    for (uint32_t i = 0; i < n; ++i)
        samples[i] = SampleAt(0, i, 0);
    // The length is given in ticks: 10000 samples at half a sample per tick cover 20000 ticks.
    block->AppendSamples(2 * n, 2, samples.data(), VARIANT_FALSE, nullptr);
    return block;
}

TEST_F(RecordingDocumentTest, LongSegmentsSaveButABlockTooLongForAFileIsRefusedWithItsReason)
{
    // 20000 ticks at half rate: 10000 samples a block, which a file holds.
    const fs::path path = PathOf("long.kelkym");
    // SegmentOf gives full-rate blocks of 20000 samples, too long for a file. They are replaced
    // below, while the segment keeps its length of 20000 ticks.
    AllChanRef halfRate = SegmentOf(20000, 2, 0, kRecordStart);
    for (size_t c = 0; c < 2; ++c)
        halfRate->Slot(c)->m_rawBlock = HalfRateBlock(10000);
    SaveRecording(path, {halfRate});
    {
        auto opened = OpenDocument(path);
        ASSERT_EQ(opened->GetMemData()->Segments().size(), 1u);
        EXPECT_EQ(opened->GetMemData()->Segments()[0]->m_info.length, 20000u);
        // Tick 19000 falls on sample 19000 / 2 = 9500. The expected value uses channel 0 because
        // both blocks were filled that way.
        EXPECT_EQ(ValueAtSave(opened->GetMemData(), 0, 19000, 1), float(SampleAt(0, 9500, 0)));
    }
    const auto bytes = fs::file_size(path);

    // 20000 samples in one block do not fit: the save says why and touches no file.
    auto document = OpenDocument(path);
    // Here the full-rate blocks stay, so each channel has 20000 samples in one block. It is
    // appended as the second segment, which the message counts from one as block 2.
    AllChanRef tooLong = SegmentOf(20000, 2, 0, kRecordStart);
    document->GetMemData()->AppendSegment(tooLong);
    document->GetMemData()->RebuildSegmentInfo();
    document->SetDirty(true);
    EXPECT_THROW(document->Commit(true), XKel);
    ASSERT_EQ(boxes.size(), 1u);
    const std::string text = boxes[0].text.NarrowText();
    // The text has to name the channel, the block and the count, so that a user can find what
    // stops the save.
    EXPECT_NE(text.find("channel 1 of block 2 holds 20000 samples"), std::string::npos) << text;
    EXPECT_TRUE(document->IsDirty());
    EXPECT_EQ(fs::file_size(path), bytes);
    EXPECT_EQ(FilesIn(m_folder.Path()), std::vector<fs::path>{"long.kelkym"});

    // A selection is judged by what it takes of the block.
    const fs::path part = PathOf("part.kelkym");
    // About 17000 samples of the block are asked for, still too many. Here the refusal comes back
    // as false with a second box, where Commit above threw.
    EXPECT_FALSE(document->SaveAsFile(PathText(part), true, PackPosition(1, 1000), PackPosition(1, 18000)));
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_FALSE(fs::exists(part));
    // The same start with about 15000 samples fits, although the block it is taken from does not.
    ASSERT_TRUE(document->SaveAsFile(PathText(part), true, PackPosition(1, 1000), PackPosition(1, 16000)));
    auto opened = OpenDocument(part);
    ASSERT_EQ(opened->GetMemData()->Segments().size(), 1u);
    // The selection started at tick 1000, so the first value in channel 1 is 0 + 1000 + 100 =
    // 1100.
    EXPECT_EQ(ValueAtSave(opened->GetMemData(), 0, 0, 1), float(SampleAt(0, 1000, 1)));
    boxes.clear();
}

TEST_F(RecordingDocumentTest, OpeningForWritingKeepsTheFile)
{
    const fs::path path = PathOf("kept.kelkym");
    SaveRecording(path, TwoRecords());
    const auto bytes = fs::file_size(path);
    auto document = NewDocument();
    // Write access must not create the file anew: the size stays the same and both records are
    // still read, with 700 + 10 = 710 at tick 10.
    ASSERT_TRUE(document->Open(ofReadWrite, PathText(path).c_str()));
    EXPECT_EQ(fs::file_size(path), bytes);
    ASSERT_EQ(document->GetMemData()->Segments().size(), 2u);
    EXPECT_EQ(ValueAtSave(document->GetMemData(), 1, 10, 0), float(SampleAt(700, 10, 0)));
}

TEST_F(RecordingDocumentTest, ChannelsAndDirtyStateAroundSettings)
{
    auto document = NewDocument();
    ASSERT_TRUE(document->InitDoc());
    // The return value is the count in effect, not the one asked for: 24 is cut to 16, while 5
    // passes unchanged.
    EXPECT_EQ(document->SetMaxDisplayChannels(24, false), 16);
    EXPECT_EQ(document->SetMaxDisplayChannels(5, true), 5);
    EXPECT_EQ(document->DisplayChannels(), 5);
    document->ApplySettings();
    // Applying settings must leave the dirty flag as it was, so it is tried once from clean and
    // once from dirty.
    EXPECT_FALSE(document->IsDirty());
    document->SetDirty(true);
    document->ApplySettings();
    EXPECT_TRUE(document->IsDirty());
}

struct FakeHost final : DocumentHostAccess {
    // Counts each question before answering, so a test can tell a refusal by the host from one
    // made without asking it.
    bool ApplicationCanPrint() override { return ++asked, printer; }
    bool IsAnyUnitSampling() override { return sampling; }
    double TotalSamplingRate() override { return rate; }
    bool printer = true;
    bool sampling = false;
    double rate = 0;
    int asked = 0;
};

TEST_F(RecordingDocumentTest, PrintingWaitsForDataAndForSlowEnoughSampling)
{
    FakeHost host;
    auto document = NewDocument();
    ASSERT_TRUE(document->InitDoc());
    document->SetHostAccess(&host);
    // Without data the answer is no before the host is even asked.
    EXPECT_FALSE(document->CanPrint());
    EXPECT_EQ(host.asked, 0);
    document->GetMemData()->AppendSegment(SegmentOf(10, 1, 0, kRecordStart));
    // The field asks holds how often the host may be consulted: 0 where the sampling rate alone
    // refuses. The cases put the limit at 3201, which still prints while 3201.5 does not. At
    // 100000 printing is allowed because nothing is sampling.
    struct Case {
        bool sampling;
        double rate;
        bool printer;
        bool expected;
        int asks;
    } const cases[] = {
        {false, 100000, true, true, 1}, {true, 3201.5, true, false, 0}, {true, 3201, true, true, 1},
        {true, 3201, false, false, 1},  {true, 1000, true, true, 1},
    };
    for (const Case& c : cases) {
        // Resets the count for each case. The same object is assigned to, since the document keeps
        // pointing at it.
        host = FakeHost{};
        host.sampling = c.sampling;
        host.rate = c.rate;
        host.printer = c.printer;
        EXPECT_EQ(document->CanPrint(), c.expected) << c.sampling << " " << c.rate;
        EXPECT_EQ(host.asked, c.asks) << c.sampling << " " << c.rate;
    }
}

// The wrapper the table holds for a document.
class Wrapper final : public SingleThreadComObject<IKymarDocumentBinding> {
public:
    // Keeps a plain pointer without owning the document, so the document has to bind null before
    // it goes.
    HRESULT BindDocument(DKymarDocument* bound) override { return document = bound, S_OK; }
    DKymarDocument* document = nullptr;
};

TEST_F(RecordingDocumentTest, RunningObjectTableHoldsOneRegistrationPerNameUntilTheDocumentGoes)
{
    const fs::path path = PathOf("rot.kelkym");
    SaveRecording(path, TwoRecords());
    Kel::COMPtr<IRunningObjectTable> table;
    ASSERT_EQ(GetRunningObjectTable(0, table.ClearForOutput()), S_OK);
    Kel::COMPtr<IMoniker> moniker;
    ASSERT_EQ(CreateFileMoniker(PathText(path).c_str(), moniker.ClearForOutput()), S_OK);
    Kel::COMPtr<Wrapper> first(new Wrapper);
    // The COMPtr took its own reference beside the one the new object began with. Giving up the
    // latter leaves the COMPtr as the only owner here.
    first->Release();
    // Declared outside the scope so that a wrapper outlives the document and can show that it was
    // unbound.
    Kel::COMPtr<Wrapper> bound;
    {
        auto document = OpenDocument(path);
        document->AttachWrapper(first.get());
        EXPECT_EQ(first->document, document.get());
        EXPECT_EQ(table->IsRunning(moniker.get()), S_OK);
        // Registering again under the same name replaces the old registration.
        Kel::COMPtr<Wrapper> second(new Wrapper);
        second->Release();
        document->AttachWrapper(second.get());
        EXPECT_EQ(first->document, nullptr);
        EXPECT_EQ(second->document, document.get());
        Kel::COMPtr<IUnknown> running;
        ASSERT_EQ(table->GetObject(moniker.get(), running.ClearForOutput()), S_OK);
        // The cast goes through the binding face to reach the IUnknown that the table's pointer is
        // compared with.
        EXPECT_EQ(running.get(), static_cast<IUnknown*>(static_cast<IKymarDocumentBinding*>(second.get())));
        FILETIME changed{};
        // The table reports the file's own last write time as the time of change, so the two are
        // compared.
        EXPECT_EQ(table->GetTimeOfLastChange(moniker.get(), &changed), S_OK);
        FILETIME written{};
        ASSERT_EQ(document->GetLastWriteTime(&written), S_OK);
        EXPECT_EQ(changed.dwLowDateTime, written.dwLowDateTime);
        bound = second;
    }
    EXPECT_EQ(bound->document, nullptr);
    // The document unbinds its wrapper and leaves the table.
    EXPECT_EQ(table->IsRunning(moniker.get()), S_FALSE);
}

} // namespace

namespace {

TEST_F(RecordingDocumentTest, AppendingDataGoesThroughTheUndoHistoryAndSettingsAskFirst)
{
    const fs::path data = PathOf("more.kelkym");
    SaveRecording(data, TwoRecords());
    const fs::path settings = PathOf("more.kelset");
    fs::copy_file(data, settings);
    std::u16string appended;
    SetAppendDataFileMaker([&appended](DKymarDocument&, Kel::BlkIStream* blocks) {
        // The editing layer's action for an appended data file; this one only notes its source.
        Kel::COMPtr<editing_test::StepAction> action = editing_test::NewStepAction();
        // Runs when the action is done, not when it is made. The path arriving in appended
        // therefore shows that the document carried the action out.
        action->doStep = [&appended, blocks] { return appended = std::u16string(blocks->GetPath().View()), true; };
        return Kel::COMPtr<IAction>(action.get());
    });
    auto document = NewDocument();
    ASSERT_TRUE(document->InitDoc());
    EXPECT_TRUE(document->AppendFile(PathText(data), nullptr, 0));
    EXPECT_EQ(appended, std::u16string(PathText(data).View()));
    EXPECT_TRUE(document->CanUndo());
    EXPECT_TRUE(document->IsDirty());
    // The maker is set for the whole process and captures a local by reference, so it has to be
    // removed before that local goes.
    SetAppendDataFileMaker(nullptr);

    // A settings file asks; Cancel leaves the document as it was.
    document->SetDirty(false);
    answer = 2;
    // True is returned even though Cancel was chosen, so the result does not say that anything was
    // appended; the clean flag below does.
    EXPECT_TRUE(document->AppendFile(PathText(settings), nullptr, 0));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, DataFile::Text(DataFile::kIdsAppendSettings));
    EXPECT_FALSE(document->IsDirty());
    answer = 1;
    EXPECT_TRUE(document->AppendFile(PathText(settings), nullptr, 0));
    EXPECT_TRUE(document->IsDirty());
    // A file that cannot be opened is reported, and that is all.
    EXPECT_TRUE(document->AppendFile(PathText(PathOf("none.kelkym")), nullptr, 0));
    // One box for the cancelled question, one for the accepted one and one for the missing file.
    // Appending from a missing file still returns true.
    EXPECT_EQ(boxes.size(), 3u);
    // What is no file is never read, and appending from it fails, each with its box.
    fs::create_directory(PathOf("folder.kelkym"));
    ASSERT_EQ(std::system(("mkfifo '" + PathOf("pipe.kelkym").string() + "'").c_str()), 0);
    // A read from a pipe without a writer would wait for ever, and /dev/zero never ends. These
    // targets have to be refused by their kind before any read, or the test would hang.
    for (const fs::path& target : {PathOf("folder.kelkym"), PathOf("pipe.kelkym"), fs::path("/dev/zero")})
        EXPECT_FALSE(document->AppendFile(PathText(target), nullptr, 0)) << target;
    EXPECT_EQ(boxes.size(), 6u);
}

} // namespace

namespace {

struct Access {
    unsigned mode = 0;
    unsigned owner = 0;
    unsigned group = 0;
    // Compares mode, owner and group at once, so a change in one of them fails the test.
    bool operator==(const Access&) const = default;
};

Access AccessOf(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    // The mask keeps the permission, set-id and sticky bits and drops the file type. Since stat
    // follows links, a link would give the values of its target.
    return {static_cast<unsigned>(info.st_mode & 07777), static_cast<unsigned>(info.st_uid),
            static_cast<unsigned>(info.st_gid)};
}

TEST_F(RecordingDocumentTest, SavingKeepsTheFilesModeOwnerAndGroupAndWritesThroughALink)
{
    const fs::path real = PathOf("real.kelkym");
    SaveRecording(real, TwoRecords());
    // A new file under the common umask of 022 would get 0644, so 0640 shows whether the mode was
    // carried over.
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    // As root the test gives the file another owner and group, which the save must keep.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(real.c_str(), 4242, 4343), 0);
    }
    const Access before = AccessOf(real);
    const fs::path link = PathOf("link.kelkym");
    fs::create_symlink(real, link);

    auto document = OpenDocument(link);
    document->GetMemData()->AppendSegment(SegmentOf(100, 2, 5, kRecordStart, 3000));
    document->GetMemData()->RebuildSegmentInfo();
    document->SetDirty(true);
    ASSERT_TRUE(document->Commit());
    document.reset();

    // A save that moved its new file onto the link's own name would have replaced the link with a
    // plain file.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), real);
    EXPECT_EQ(AccessOf(real), before);
    auto again = OpenDocument(link);
    // The two records from before plus the appended one, reached through the link again.
    EXPECT_EQ(again->GetMemData()->Segments().size(), 3u);
}

TEST_F(RecordingDocumentTest, SaveAsOverWhatIsNoFileIsRefusedAndLeavesItAsItWas)
{
    const fs::path folder = PathOf("a folder.kelkym");
    fs::create_directory(folder);
    const fs::path pipe = PathOf("a pipe.kelkym");
    ASSERT_EQ(std::system(("mkfifo '" + pipe.string() + "'").c_str()), 0);
    auto document = NewDocument();
    ASSERT_TRUE(document->InitDoc());
    document->GetMemData()->AppendSegment(SegmentOf(100, 2, 5, kRecordStart));
    document->GetMemData()->RebuildSegmentInfo();
    for (const fs::path& target : {folder, pipe}) {
        SCOPED_TRACE(target.string());
        boxes.clear();
        // Stays false when the save throws, so a refusal by return value and one by exception both
        // pass the checks below.
        bool saved = false;
        try {
            saved = document->SaveAsFile(PathText(target), false, 0, 0);
        } catch (const XKel&) {
            // Told in its box.
        }
        EXPECT_FALSE(saved);
        // The document must not take on the name of a target it could not write.
        EXPECT_TRUE(document->GetDocPath().empty());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(std::u16string(boxes[0].text.View()).find(u"not a file"), std::u16string::npos);
    }
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_fifo(pipe));
    // Just the folder and the pipe: no temporary file was left by either attempt.
    EXPECT_EQ(FilesIn(m_folder.Path()).size(), 2u);
    boxes.clear();
}

} // namespace

namespace {

std::vector<fs::path> TemporaryFilesIn(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The ending is compared with case, and a name that is nothing but the ending does not
        // count.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".TMP") == 0)
            found.push_back(entry.path());
    }
    return found;
}

TEST_F(RecordingDocumentTest, ASaveKilledHalfWayLeavesTheFileWholeAndTheNextStartRemovesItsTemporaryFile)
{
    const fs::path path = PathOf("saved again and again.kelkym");
    std::vector<AllChanRef> segments;
    // Twelve records of two channels with 15000 two-byte samples come to 720000 bytes, which
    // stretches each save for the poll below. Each block stays under the length that a file
    // refuses.
    for (int s = 0; s < 12; ++s)
        segments.push_back(SegmentOf(15000, 2, static_cast<int16_t>(100 * s), kRecordStart, 1000.0 + 100 * s));
    SaveRecording(path, segments);
    // Made before the fork because both processes use it: the child lists its temporary files
    // there, and the parent cleans up from those lists. The search for .TMP files does not descend
    // into it.
    const fs::path lists = PathOf("lists");
    fs::create_directory(lists);
    // A run that saves the document over its file again and again, killed while a save's
    // temporary file exists.
    const pid_t run = ::fork();
    ASSERT_GE(run, 0);
    // The child never returns into the test framework. It leaves by _exit, which skips the exit
    // handlers and buffered output copied from the parent; codes 2 and 3 tell a failed open from a
    // failed save.
    if (run == 0) {
        kernel::ListTemporaryFilesIn(lists.u16string());
        auto document = NewDocument();
        if (!document->Open(ofRead, PathText(path).c_str()))
            ::_exit(2);
        for (;;) {
            document->SetDirty(true);
            if (!document->Commit())
                ::_exit(3);
        }
    }
    bool killed = false;
    // Looks about once a millisecond, for at least 20 seconds in all if no temporary file shows
    // up.
    for (int wait = 0; wait < 20000 && !killed; ++wait) {
        if (!TemporaryFilesIn(m_folder.Path()).empty()) {
            ::kill(run, SIGKILL);
            killed = true;
        } else {
            ::usleep(1000);
        }
    }
    // The child loops until it is killed, so without this the wait below would never end.
    if (!killed)
        ::kill(run, SIGKILL);
    int status = 0;
    // After this the child is gone and can no longer change the folder, so the checks that follow
    // look at a fixed state.
    ASSERT_EQ(::waitpid(run, &status, 0), run);
    ASSERT_TRUE(killed) << "no save made a temporary file";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended by itself: " << status;
    ASSERT_FALSE(TemporaryFilesIn(m_folder.Path()).empty());

    // The next start removes what the run left, and the file holds the recording.
    EXPECT_GE(kernel::RemoveStaleTemporaryFiles(lists.u16string()), 1);
    EXPECT_TRUE(TemporaryFilesIn(m_folder.Path()).empty());
    auto again = OpenDocument(path);
    ASSERT_EQ(again->GetMemData()->Segments().size(), segments.size());
    float value = 0;
    EXPECT_EQ(again->GetMemData()->GetValueFloat(1, PackPosition(11, 14999), 1, nullptr, &value), S_OK);
    // The last tick of the last record in channel 1: 1100 + 14999 + 100 = 16199, which fits 16
    // bits without wrapping. Reading it shows that the file is whole to its end.
    EXPECT_EQ(value, float(SampleAt(1100, 14999, 1)));
    EXPECT_TRUE(boxes.empty());
}

} // namespace
