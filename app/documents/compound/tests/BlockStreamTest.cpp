// Block input streams: interning, descriptions, renaming and the sources they read.
#include <gtest/gtest.h>

#include <cstdlib>

#include <unistd.h>

#include "app/documents/compound/BlkIStream.h"
#include "app/documents/compound/StorageAdapters.h"
#include "app/documents/compound/tests/CompoundTestSupport.h"
#include "base/errors/Errors.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"
#include "platform/comrt/ClassObjects.h"
#include "platform/testing/ByteBuilder.h"
#include "platform/testing/TempFolder.h"

namespace {

using namespace compound_test;
using Kel::BlkIStream;
using Kel::COMPtr;
using Kel::String;

// Boot-log lines of the test, caught by a boot-log object of its own.
class CaughtBootLog final : public ComObject<IQuonBootLog> {
public:
    CaughtBootLog() : ComObjectBase(0) {}
    HRESULT LogString(IAutoKelString* text) override
    {
        lines.emplace_back(String(text).View());
        return S_OK;
    }
    std::vector<std::u16string> lines;
};

// Registers a boot log of its own under the class id of the program's boot log, so that a test can
// read what was logged. Each test also gets its folder from the base class, which is set up first.
class BlockStreamTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        m_log = new CaughtBootLog;
        m_log->AddRef();
        ASSERT_EQ(CoRegisterClassObject(Quon::CLSID_QuonBootLog, m_log, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                        &m_cookie),
                  S_OK);
    }
    void TearDown() override
    {
        // The registration goes first, so that the log can no longer be handed out when the
        // fixture gives up its own reference.
        CoRevokeClassObject(m_cookie);
        m_log->Release();
    }

    String Path(const std::string& name) { return String(PathOf(name).c_str()); }
    void MakeFile(const std::string& name, const std::vector<uint8_t>& bytes) { WriteBytes(FileIn(name), bytes); }

    // A file of the own format with a "Blocks_0" stream of the given bytes.
    void MakeDocument(const std::string& name, const std::vector<uint8_t>& blocks)
    {
        COMPtr<IStorage> root;
        ASSERT_EQ(KelStgCreateDocfile(PathOf(name).c_str(), kCreateMode, 0, root.ClearForOutput()), S_OK);
        ASSERT_EQ(NewStream(root, u"Blocks_0")->Write(blocks.data(), static_cast<ULONG>(blocks.size()), nullptr), S_OK);
    }

    CaughtBootLog* m_log = nullptr;
    DWORD m_cookie = 0;
};

// Builds a blocks stream: the 4-byte header word with the version, then the pattern. Offset 4 is
// therefore the first payload byte, and BlockBytes(3, 100) is 104 bytes long.
std::vector<uint8_t> BlockBytes(uint32_t version, size_t payload)
{
    ByteBuilder b;
    b.U32(Kel::BlockStreamHeaderWord(version)).Raw(Pattern(payload));
    return b.Take();
}

TEST_F(BlockStreamTest, OneFileInternsToOneStream)
{
    MakeDocument("Doc.kelkym", BlockBytes(3, 100));
    // Intern takes over the new object and returns the one registered for the same file and
    // stream, with a reference that the test has to release.
    BlkIStream* absolute = (new Kel::KelBlkIStream(Path("Doc.kelkym"), String(u"Blocks_0"), 0))->Intern();

    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    // The relative names resolve against the current folder, so the lookups run between the two
    // chdir calls. The results are checked only after the old folder is back, so a failed check
    // cannot leave later tests in the wrong folder.
    ASSERT_EQ(::chdir(Folder().c_str()), 0);
    // The test makes no "sub" folder, so this matches only if the path is folded as text. The
    // stream name matches in another case, unlike the file name further down.
    BlkIStream* relative = (new Kel::KelBlkIStream(String(u"./sub/../Doc.kelkym"), String(u"BLOCKS_0"), 0))->Intern();
    const bool inUse = BlkIStream::IsFileInUse(String(u"Doc.kelkym"));
    ASSERT_EQ(::chdir(previous), 0);

    EXPECT_EQ(relative, absolute);
    EXPECT_EQ(absolute->refCount, 2);
    EXPECT_TRUE(inUse);
    EXPECT_TRUE(absolute->IsSameFile(Path("Doc.kelkym")));
    // Another spelling is another file here.
    BlkIStream* other = (new Kel::KelBlkIStream(Path("doc.kelkym"), String(u"Blocks_0"), 0))->Intern();
    EXPECT_NE(other, absolute);
    EXPECT_FALSE(absolute->IsSameFile(Path("doc.kelkym")));
    other->Release();

    relative->Release();
    absolute->Release();
    EXPECT_FALSE(BlkIStream::IsFileInUse(Path("Doc.kelkym")));
    EXPECT_TRUE(BlkIStream::Empty()->GetPath().IsEmpty());
    EXPECT_FALSE(BlkIStream::Empty()->Open(0)) << "the empty stream has no source";
}

TEST_F(BlockStreamTest, ATemporaryStreamTakesItsRenamedFileAlong)
{
    MakeFile("heap", BlockBytes(3, 10));
    BlkIStream* stream = (new Kel::FileBlkIStream(Path("heap"), nullptr))->Intern();
    ASSERT_TRUE(stream->Open(0));
    // The second argument makes the stream temporary: it then owns the file, under its new name,
    // and deletes it with the last reference.
    ASSERT_TRUE(stream->RenameFile(Path("heap.old"), true));
    EXPECT_FALSE(std::filesystem::exists(FileIn("heap")));
    EXPECT_EQ(stream->GetPath(), Path("heap.old"));
    EXPECT_TRUE(stream->IsOpen()) << "reopened under its new name";
    EXPECT_TRUE(BlkIStream::IsFileInUse(Path("heap.old")));
    stream->Close();
    EXPECT_TRUE(static_cast<Kel::FileBlkIStream*>(stream)->Truncate(4));
    EXPECT_EQ(std::filesystem::file_size(FileIn("heap.old")), 4u);
    stream->Release();
    EXPECT_FALSE(std::filesystem::exists(FileIn("heap.old")));
}

TEST_F(BlockStreamTest, AFailedRenameIsLoggedAndTheStreamStaysOnItsPath)
{
    MakeFile("gone", BlockBytes(3, 10));
    BlkIStream* stream = (new Kel::FileBlkIStream(Path("gone"), nullptr))->Intern();
    ASSERT_TRUE(stream->Open(0));
    // The stream keeps its open file, but the name is gone from the folder, so the rename has
    // nothing to move and fails.
    std::filesystem::remove(FileIn("gone"));

    EXPECT_FALSE(stream->RenameFile(Path("moved"), false));
    ASSERT_FALSE(m_log->lines.empty());
    const std::u16string expected = u"BlkIStream::RenameFile() failed for " + Path("gone").ToU16String() + u" because ";
    EXPECT_NE(m_log->lines.back().find(expected), std::u16string::npos);
    EXPECT_GT(m_log->lines.back().size(), m_log->lines.back().find(expected) + expected.size()) << "with the reason";
    EXPECT_EQ(stream->GetPath(), Path("gone"));
    EXPECT_TRUE(BlkIStream::IsFileInUse(Path("gone")));

    // Once the file is back the stream reads it again.
    MakeFile("gone", BlockBytes(3, 10));
    // Close lets go of the deleted file, which the stream still had open, and SetOk clears the
    // failure. MoveTo then opens the path again without a call to Open, and 4 skips the header
    // word.
    stream->Close();
    stream->SetOk();
    uint8_t bytes[10];
    EXPECT_TRUE(stream->MoveTo(4));
    EXPECT_TRUE(stream->Read(bytes, 10));
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 10), Pattern(10));
    stream->Release();
}

TEST_F(BlockStreamTest, TheHeaderWordGivesTheFormatVersion)
{
    MakeFile("v3", BlockBytes(3, 8));
    // These bytes do not start with a header word, so the stream counts as version 1 and its first
    // bytes are data.
    MakeFile("old", Pattern(8));
    for (auto [name, version] : {std::pair{"v3", 3u}, std::pair{"old", 1u}}) {
        Kel::FileBlkIStream stream(Path(name), nullptr);
        ASSERT_TRUE(stream.Open(0)) << name;
        EXPECT_EQ(stream.FormatVersion(), version) << name;
    }
    // A reader that seeks back to 0 gets the first bytes again.
    Kel::FileBlkIStream stream(Path("old"), nullptr);
    uint8_t first[4] = {};
    ASSERT_TRUE(stream.MoveTo(0));
    ASSERT_TRUE(stream.Read(first, 4));
    EXPECT_EQ(std::vector<uint8_t>(first, first + 4), std::vector<uint8_t>(Pattern(4)));
    uint8_t rest[8] = {};
    // 4 of the 8 bytes are already read, so 8 more cannot be had. The failure clears the ok flag,
    // and until SetOk even a seek to a valid place is refused.
    EXPECT_FALSE(stream.Read(rest, 8)) << "only 8 bytes";
    EXPECT_FALSE(stream.MoveTo(0)) << "nothing happens while the ok flag is clear";
}

TEST_F(BlockStreamTest, OwnFormatSourcesReadWithoutMappingSoACutFileFailsAsARead)
{
    const std::vector<uint8_t> blocks = BlockBytes(3, 50000);
    MakeDocument("doc", blocks);
    BlkIStream* stream = (new Kel::KelBlkIStream(Path("doc"), String(u"Blocks_0"), 0))->Intern();
    uint8_t bytes[100];
    ASSERT_TRUE(stream->MoveTo(1000));
    ASSERT_TRUE(stream->Read(bytes, 100));
    EXPECT_TRUE(std::equal(bytes, bytes + 100, blocks.begin() + 1000));
    EXPECT_EQ(stream->FormatVersion(), 3u);
    // A null pointer shows that the source is not mapped. With a mapping, touching a page past the
    // end of a shortened file would raise a signal in place of a failed read.
    EXPECT_EQ(stream->GetDirectPointer(4, 4000), nullptr);
    // Another program cuts the open file: what lay past the cut reads as a failed read.
    ASSERT_EQ(std::system((std::string("truncate -s 4096 '") + Path("doc").NarrowText() + "'").c_str()), 0);
    // The seek still succeeds, because 40000 lies within the 50004 bytes that the stream had when
    // it was opened; the loss shows only at the read.
    ASSERT_TRUE(stream->MoveTo(40000));
    EXPECT_FALSE(stream->Read(bytes, 100));
    stream->Release();

    // Built on an open storage, a stream takes the storage's file and class.
    COMPtr<IStorage> root;
    ASSERT_EQ(KelStgOpenStorage(PathOf("doc").c_str(), nullptr, kReadMode, nullptr, 0, root.ClearForOutput()), S_OK);
    Kel::KelBlkIStream onStorage(root, String(u"Blocks_0"));
    EXPECT_EQ(onStorage.GetPath(), Path("doc"));
    EXPECT_EQ(onStorage.GetFormatClass(), 0u);
    EXPECT_EQ(onStorage.GetStorage(), root.get());
    ASSERT_TRUE(onStorage.Open(0));
    EXPECT_EQ(onStorage.FormatVersion(), 3u);
}

TEST_F(BlockStreamTest, AStreamCutUnderTheReaderReadsAsMissingThenAsWhatLiesAtThePositionAsked)
{
    // The document's storage is shared: its own stream cuts the blocks and writes them again
    // while a block stream reads them.
    const std::vector<uint8_t> blocks = BlockBytes(3, 4000);
    for (const bool upTo : {false, true}) {
        SCOPED_TRACE(upTo ? "ReadUpTo" : "Read");
        COMPtr<IStorage> root;
        ASSERT_EQ(KelStgCreateDocfile(PathOf("shared").c_str(), kCreateMode, 0, root.ClearForOutput()), S_OK);
        COMPtr<IStream> writer = NewStream(root, u"Blocks_0");
        ASSERT_EQ(writer->Write(blocks.data(), static_cast<ULONG>(blocks.size()), nullptr), S_OK);
        Kel::KelBlkIStream reader(root, String(u"Blocks_0"));
        ASSERT_TRUE(reader.Open(0));
        uint8_t bytes[100] = {};
        // Clears the buffer, so bytes of an earlier read cannot pass for new ones, and the failure
        // state, so an expected failure does not block the next call. ReadUpTo may return less
        // than asked; only the full 100 bytes count as read.
        auto readAt = [&](uint64_t position) {
            std::fill(std::begin(bytes), std::end(bytes), uint8_t{0});
            reader.SetOk();
            if (!reader.MoveTo(position))
                return false;
            return upTo ? reader.ReadUpTo(bytes, sizeof bytes) == sizeof bytes : reader.Read(bytes, sizeof bytes);
        };
        // This read ends at 1100, exactly where the next two start. The reader's own position
        // already fits then, although the stream under it has been cut in between.
        ASSERT_TRUE(readAt(1000));
        EXPECT_TRUE(std::equal(bytes, bytes + 100, blocks.begin() + 1000));

        ULARGE_INTEGER cut;
        cut.QuadPart = 500;
        ASSERT_EQ(writer->SetSize(cut), S_OK);
        EXPECT_FALSE(readAt(1100)) << "the block lies past the cut";

        // The writer puts back bytes 500 to 4003, so the stream is as before. A reader that stayed
        // at the cut would now get the bytes from 500 in place of those from 1100.
        LARGE_INTEGER at;
        at.QuadPart = 500;
        ASSERT_EQ(writer->Seek(at, STREAM_SEEK_SET, nullptr), S_OK);
        ASSERT_EQ(writer->Write(blocks.data() + 500, static_cast<ULONG>(blocks.size() - 500), nullptr), S_OK);
        ASSERT_TRUE(readAt(1100));
        EXPECT_TRUE(std::equal(bytes, bytes + 100, blocks.begin() + 1100)) << "the bytes at the cut were read";
    }
}

TEST_F(BlockStreamTest, APositionPastTheStreamsEndIsAFailedSeek)
{
    // A cut stream's table, or a damaged one, names blocks past the stream's end. The own
    // format's streams would take a seek there as lengthening the stream with free clusters,
    // which hold what deleted streams left, and take large positions as places they handed
    // out, anywhere in the file.
    const std::vector<uint8_t> blocks = BlockBytes(3, 4000);
    const std::vector<uint8_t> others = Pattern(4000, 77);
    const std::vector<uint8_t> deleted(20000, 0x5A);
    COMPtr<IStorage> root;
    ASSERT_EQ(KelStgCreateDocfile(PathOf("doc").c_str(), kCreateMode, 0, root.ClearForOutput()), S_OK);
    // Fills clusters with 0x5A and frees them again, so that a stream lengthened by a seek could
    // show these bytes.
    ASSERT_EQ(NewStream(root, u"Old")->Write(deleted.data(), static_cast<ULONG>(deleted.size()), nullptr), S_OK);
    ASSERT_EQ(root->DestroyElement(u"Old"), S_OK);
    ASSERT_EQ(NewStream(root, u"Blocks_0")->Write(blocks.data(), static_cast<ULONG>(blocks.size()), nullptr), S_OK);
    COMPtr<IStream> other = NewStream(root, u"Other");
    ASSERT_EQ(other->Write(others.data(), static_cast<ULONG>(others.size()), nullptr), S_OK);
    LARGE_INTEGER at;
    at.QuadPart = 100;
    ULARGE_INTEGER elsewhere{};
    ASSERT_EQ(other->Seek(at, STREAM_SEEK_SET, &elsewhere), S_OK);
    // Guards the test itself: a position without upper bits would be a plain offset of 100, which
    // lies inside the blocks and would rightly be read.
    ASSERT_GT(elsewhere.QuadPart, 0xFFFFFFFFu);

    Kel::KelBlkIStream reader(root, String(u"Blocks_0"));
    ASSERT_TRUE(reader.Open(0));
    uint8_t bytes[100] = {};
    EXPECT_FALSE(reader.MoveTo(elsewhere.QuadPart) && reader.Read(bytes, sizeof bytes));
    for (const uint64_t past : {uint64_t{20000}, uint64_t{1} << 31}) {
        reader.SetOk();
        EXPECT_FALSE(reader.MoveTo(past)) << past;
    }
    reader.SetOk();
    // The stream is 4004 bytes long, so 4100 is only 96 bytes past its end. Either step may
    // refuse, as long as no bytes arrive.
    EXPECT_FALSE(reader.MoveTo(4100) && reader.Read(bytes, sizeof bytes)) << "a deleted stream's bytes were read";
    reader.SetOk();
    ASSERT_TRUE(reader.MoveTo(blocks.size())) << "the end itself";
    EXPECT_FALSE(reader.Read(bytes, 1));
    reader.SetOk();
    ASSERT_TRUE(reader.MoveTo(100));
    ASSERT_TRUE(reader.Read(bytes, sizeof bytes));
    EXPECT_TRUE(std::equal(bytes, bytes + 100, blocks.begin() + 100));
}

TEST_F(BlockStreamTest, OleCompoundFilesAreReadThroughTheSystem)
{
    const std::vector<uint8_t> blocks = BlockBytes(2, 300);
    {
        COMPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(PathOf("ole").c_str(), kCreateMode, 0, root.ClearForOutput()), S_OK);
        ASSERT_EQ(NewStream(root, u"Blocks_0")->Write(blocks.data(), static_cast<ULONG>(blocks.size()), nullptr), S_OK);
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    Kel::KelBlkIStream stream(Path("ole"), String(u"Blocks_0"), 0);
    ASSERT_TRUE(stream.Open(0));
    EXPECT_EQ(stream.FormatVersion(), 2u);
    EXPECT_EQ(stream.GetDirectPointer(4, 10), nullptr);

    // A damaged one stays closed: a missing source.
    std::vector<uint8_t> damaged = ReadBytes(FileIn("ole"));
    // The first 48 bytes stay, so the file still starts with the signature of an OLE compound
    // file, while the rest of its 512-byte header is garbage and opening it fails.
    std::fill(damaged.begin() + 48, damaged.begin() + 512, 0xEE);
    MakeFile("damaged", damaged);
    Kel::KelBlkIStream broken(Path("damaged"), String(u"Blocks_0"), 0);
    EXPECT_FALSE(broken.Open(0));
    EXPECT_FALSE(broken.IsOpen());
    uint8_t byte = 0;
    EXPECT_FALSE(broken.Read(&byte, 1));
}

TEST_F(BlockStreamTest, AReattachedStreamReadsTheNewStorage)
{
    MakeDocument("first", BlockBytes(3, 10));
    // The first blocks stream has 14 bytes and the second 24, so the read of 20 bytes below can
    // only succeed from the second.
    MakeDocument("second", BlockBytes(3, 20));
    BlkIStream* stream = (new Kel::KelBlkIStream(Path("first"), String(u"Blocks_0"), 0))->Intern();
    ASSERT_TRUE(stream->Open(0));
    COMPtr<IStorage> second;
    ASSERT_EQ(KelStgOpenStorage(PathOf("second").c_str(), nullptr, kReadMode, nullptr, 0, second.ClearForOutput()), S_OK);
    ASSERT_TRUE(stream->Reattach(second));
    EXPECT_EQ(stream->GetPath(), Path("second"));
    EXPECT_TRUE(stream->IsOpen());
    EXPECT_EQ(stream->GetStorage(), second.get());
    EXPECT_FALSE(BlkIStream::IsFileInUse(Path("first")));
    uint8_t bytes[20];
    EXPECT_TRUE(stream->Read(bytes, 20));
    stream->Release();
}

// ---- descriptions ----

std::vector<uint8_t> Describe(void (*write)(IBinOutStream*))
{
    // The inner block ends the writer after its flush, so the buffer is complete when it is copied
    // out.
    Kel::MemoryOutBuf buffer(256);
    {
        Kel::BinOutStreamImpl out(&buffer, false, false);
        write(&out);
        out.Flush();
    }
    return std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Size());
}

// The stream returned has not been interned and belongs to the caller, who deletes it. An unknown
// kind gives null and a version that is not supported throws.
BlkIStream* ReadBack(const std::vector<uint8_t>& bytes)
{
    Kel::ByteInBuf buffer(bytes.data(), bytes.size());
    Kel::BinInStreamImpl in(&buffer, false);
    return BlkIStream::ReadDescription(&in);
}

TEST_F(BlockStreamTest, DescriptionsReadBackAsTheStreamsTheyDescribe)
{
    // Describe takes a plain function pointer, so the lambdas can capture nothing; a static local
    // can be used in them without capture.
    static String path;
    path = Path("described");
    auto kel = Describe([](IBinOutStream* out) {
        Kel::KelBlkIStream stream(path, String(u"Blocks_0"), 0);
        // The duty to delete the file passes to the description: the writing stream gives up the
        // flag and the stream read back takes it on, so the two never both hold it.
        stream.SetTemporary(true);
        stream.WriteDescription(out);
        EXPECT_FALSE(stream.IsTemporary()) << "the description carries the flag now";
    });
    auto file = Describe([](IBinOutStream* out) { Kel::FileBlkIStream(path, nullptr).WriteDescription(out); });
    auto ole = Describe([](IBinOutStream* out) { Kel::OLEBlkIStream(path, String(u"x")).WriteDescription(out); });

    std::unique_ptr<BlkIStream> read(ReadBack(kel));
    ASSERT_TRUE(dynamic_cast<Kel::KelBlkIStream*>(read.get()));
    EXPECT_EQ(read->GetPath(), path);
    EXPECT_EQ(read->GetStreamName(), String(u"blocks_0"));
    EXPECT_TRUE(read->IsTemporary());
    read.reset(ReadBack(file));
    ASSERT_TRUE(dynamic_cast<Kel::FileBlkIStream*>(read.get()));
    EXPECT_FALSE(read->IsTemporary());
    read.reset(ReadBack(ole));
    // The cast to OLEBlkIStream would also accept a class derived from it, so KelBlkIStream is
    // ruled out on its own.
    ASSERT_TRUE(dynamic_cast<Kel::OLEBlkIStream*>(read.get()) && !dynamic_cast<Kel::KelBlkIStream*>(read.get()));

    // The first word tells the kind of stream, and 9 is none of them. The next description has the
    // known kind 1, so there it is the second word, the version, that is refused.
    EXPECT_EQ(ReadBack(Describe([](IBinOutStream* out) { out->WriteWord32(9); })), nullptr);
    try {
        ReadBack(Describe([](IBinOutStream* out) {
            out->WriteWord32(1);
            out->WriteWord32(3);
        }));
        ADD_FAILURE() << "version 3 was read";
    } catch (const XKel& error) {
        EXPECT_EQ(error.Code(), Kel::KEL_E_NOTVALIDFILE);
    }
}


} // namespace
