// The stream adapters over storages and COM streams, and the base library's persisted-object
// streams over the own compound format.
#include <gtest/gtest.h>

#include <istream>
#include <ostream>

#include "app/documents/compound/StorageAdapters.h"
#include "app/documents/compound/tests/CompoundTestSupport.h"
#include "base/persist/StorageStreams.h"

namespace {

using namespace compound_test;
using Kel::COMPtr;
using Kel::StorageStreamBuf;
namespace Mode = Kel::OpenMode;

// Each test gets a new, empty storage of the own format held in memory, so no test sees streams
// left by another. Put writes a stream through the storage itself and Content reads one back the
// same way, which checks the stored bytes apart from the adapter under test.
class AdapterTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_bytes.Attach(new MemoryLockBytes);
        ASSERT_EQ(KelStgCreateDocfileOnILockBytes(m_bytes, kCreateMode, 0, m_root.ClearForOutput()), S_OK);
    }
    void Put(const char16_t* name, const std::string& text)
    {
        NewStream(m_root, name)->Write(text.data(), static_cast<ULONG>(text.size()), nullptr);
    }
    std::string Content(const char16_t* name)
    {
        COMPtr<IStream> stream;
        if (FAILED(m_root->OpenStream(name, nullptr, kOpenMode, 0, stream.ClearForOutput())))
            return "<none>";
        std::vector<uint8_t> bytes = ReadAll(stream);
        return std::string(bytes.begin(), bytes.end());
    }

    COMPtr<ILockBytes> m_bytes;
    COMPtr<IStorage> m_root;
};

TEST_F(AdapterTest, NamedStreamsOpenOrAreCreatedAsTheModeSays)
{
    struct Case {
        const char* what;
        unsigned mode;
        unsigned extra;
        bool exists;
        bool opens;
        const char* after; // content after writing "new"
    };
    const Case cases[] = {
        {"out creates", Mode::out, 0, false, true, "new"},
        {"out truncates", Mode::out, 0, true, true, "new"},
        {"out and in keep the data", Mode::out | Mode::in, 0, true, true, "newone"},
        {"out and ate append", Mode::out | Mode::in | Mode::ate, 0, true, true, "oldonenew"},
        {"never create: missing", Mode::out, StorageStreamBuf::kNeverCreate, false, false, "<none>"},
        {"never create: existing", Mode::out, StorageStreamBuf::kNeverCreate, true, true, "new"},
        {"always create: existing", Mode::out, StorageStreamBuf::kAlwaysCreate, true, false, "oldone"},
        {"always create: missing", Mode::out, StorageStreamBuf::kAlwaysCreate, false, true, "new"},
        {"in alone never creates", Mode::in, 0, false, false, "<none>"},
        {"no mode", 0, 0, true, false, "oldone"},
    };
    for (const Case& c : cases) {
        m_root->DestroyElement(u"s");
        if (c.exists)
            Put(u"s", "oldone");
        {
            // The buffer lives in a block of its own: the text is not flushed here, so it has to
            // reach the storage by the time the buffer is destroyed, before Content reads the
            // stream.
            StorageStreamBuf buffer(m_root, u"s", c.mode, c.extra);
            EXPECT_EQ(buffer.IsOpen(), c.opens) << c.what;
            if (buffer.IsOpen() && (c.mode & Mode::out)) {
                std::ostream out(&buffer);
                out << "new";
            }
        }
        EXPECT_EQ(Content(u"s"), c.after) << c.what;
    }
    EXPECT_FALSE(StorageStreamBuf(m_root, u"", Mode::in).IsOpen());
    EXPECT_FALSE(StorageStreamBuf(m_root, nullptr, Mode::in).IsOpen());
}

TEST_F(AdapterTest, ABufferReadsAndWritesAcrossItsBlocksAndSeeksByOffset)
{
    // Ten numbers take 2 characters with their comma, ninety take 3 and eight hundred take 4: 20 +
    // 270 + 3200 = 3490 in all.
    std::string text;
    for (int i = 0; i < 900; ++i)
        text += std::to_string(i) + ",";
    Put(u"s", text);
    COMPtr<IStream> stream;
    ASSERT_EQ(m_root->OpenStream(u"s", nullptr, kOpenMode, 0, stream.ClearForOutput()), S_OK);
    StorageStreamBuf buffer(stream);
    ASSERT_TRUE(buffer.IsOpen());
    std::iostream io(&buffer);
    std::string all((std::istreambuf_iterator<char>(io)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, text);

    // Positions are plain offsets although the stream hands out its cluster too.
    io.clear();
    // The numbers from 100 on start at 290, so 402 starts at 290 + 302 * 4 = 1498 and the four
    // characters at 1500 are "2,40".
    io.seekg(1500);
    EXPECT_EQ(static_cast<std::streamoff>(io.tellg()), 1500);
    char piece[5] = {};
    io.read(piece, 4);
    EXPECT_EQ(std::string(piece, 4), text.substr(1500, 4));
    io.putback(piece[3]);
    EXPECT_EQ(io.get(), piece[3]);
    // Reading has moved past 1500 by now, so the write has to start from the position set here and
    // not from where the reads ended.
    io.seekp(1500);
    io << "XXXX";
    // Content opens the stream a second time and sees only what has left the buffer, hence the
    // flush. The comparison takes four characters on each side, so a write that is shifted or too
    // long shows up.
    io.flush();
    EXPECT_EQ(Content(u"s").substr(1496, 12), text.substr(1496, 4) + "XXXX" + text.substr(1504, 4));

    // A stream opened for reading only takes no output.
    COMPtr<IStream> reader;
    ASSERT_EQ(m_root->OpenStream(u"s", nullptr, STGM_READ, 0, reader.ClearForOutput()), S_OK);
    StorageStreamBuf readOnly(reader);
    EXPECT_EQ(readOnly.sputc('x'), std::char_traits<char>::eof());
    EXPECT_EQ(readOnly.sgetc(), text[0]);
}

TEST_F(AdapterTest, LightStreamsReadAndWriteTheHeaderWord)
{
    COMPtr<IStream> stream = NewStream(m_root, u"lite");
    {
        Kel::StorageBinOStreamLite out(stream);
        EXPECT_EQ(out.WriteWord32(0x11223344), S_OK);
        // Restart goes back to just after the header, so 7 takes the place of 0x11223344 and the
        // stream ends up 8 bytes long: the header and one word.
        out.Restart();
        EXPECT_EQ(out.WriteWord32(7), S_OK);
        EXPECT_EQ(out.WriteObject(nullptr), E_NOTIMPL);
        EXPECT_EQ(out.WriteKelString(nullptr), E_NOTIMPL);
    }
    EXPECT_EQ(Content(u"lite"), std::string("\xAA\xAA\x0E\x55\x07\x00\x00\x00", 8)) << "the restart dropped the first word";

    // Writer and reader share the stream's one seek position, which the writer left after its last
    // word; without the seek the reader would miss the header.
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    {
        Kel::StorageBinIStreamLite in(stream);
        EXPECT_EQ(in.Version(), 14u);
        ULONG word = 0;
        EXPECT_EQ(in.ReadWord32(&word), S_OK);
        EXPECT_EQ(word, 7u);
        IAutoKelString* text = nullptr;
        EXPECT_EQ(in.ReadKelString(&text), E_NOTIMPL);
    }
    Put(u"plain", std::string("\x05\x00\x00\x00", 4));
    COMPtr<IStream> plain;
    ASSERT_EQ(m_root->OpenStream(u"plain", nullptr, kOpenMode, 0, plain.ClearForOutput()), S_OK);
    Kel::StorageBinIStreamLite old(plain);
    EXPECT_EQ(old.Version(), 1u);
    ULONG word = 0;
    EXPECT_EQ(old.ReadWord32(&word), S_OK);
    EXPECT_EQ(word, 5u) << "without a header the word is data";

    EXPECT_EQ(Kel::StorageBinIStreamLite(nullptr).State(), Kel::BinStream::kNoBuffer);
}

TEST_F(AdapterTest, TheMapStreamHoldsItsDefaultBlockSourceAndReadsThePersistedForm)
{
    {
        Kel::StorageBinOutStream out(m_root, u"Map", Mode::out);
        for (ULONG i = 0; i < 2000; ++i)
            out.WriteWord32(i * 3);
        out.WriteString(Kel::String(u"the end"));
        out.Flush();
        ASSERT_EQ(out.StreamState(), S_OK);
    }
    // The path names no file that the test makes; the source serves here only for its identity and
    // its reference count.
    Kel::BlkIStream* source = (new Kel::FileBlkIStream(Kel::String(u"/nowhere/blocks"), nullptr))->Intern();
    {
        Kel::StorageMapIStream map(m_root, u"Map", Mode::in, 0, source);
        // One reference is the test's own, the other the map's, and the map gives its own back
        // when the block ends, which the count of 1 below checks.
        EXPECT_EQ(source->refCount, 2);
        EXPECT_EQ(map.DefaultBlockSource(), source);
        ASSERT_EQ(map.OpenResult(), S_OK);
        ULONG word = 0;
        for (ULONG i = 0; i < 2000; ++i) {
            ASSERT_EQ(map.ReadWord32(&word), S_OK);
            ASSERT_EQ(word, i * 3);
        }
        Kel::String text;
        EXPECT_EQ(map.ReadString(text), S_OK);
        EXPECT_EQ(text, Kel::String(u"the end"));
    }
    EXPECT_EQ(source->refCount, 1);
    source->Release();

    Kel::StorageMapIStream missing(m_root, u"NoMap", Mode::in, 0, nullptr);
    EXPECT_NE(missing.StreamState(), S_OK);
}

TEST_F(AdapterTest, TheBaseLibrarysStreamBufferSeeksByPlainOffsets)
{
    const std::vector<uint8_t> bytes = Pattern(5000);
    COMPtr<IStream> stream = NewStream(m_root, u"s");
    ASSERT_EQ(stream->Write(bytes.data(), 5000, nullptr), S_OK);
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
    Kel::IStreamBuf buffer(stream);
    // The own format's streams hand out positions with more than the offset in them, so the
    // results are compared in full: extra upper bits would fail the test.
    EXPECT_EQ(static_cast<std::streamoff>(buffer.pubseekpos(4000)), 4000);
    EXPECT_EQ(buffer.sgetc(), bytes[4000]);
    EXPECT_EQ(static_cast<std::streamoff>(buffer.pubseekoff(0, std::ios_base::end)), 5000);
}

TEST_F(AdapterTest, TheBlockStreamWriterWritesTheVersionWord)
{
    COMPtr<IStream> stream = NewStream(m_root, u"Blocks_0");
    Kel::BlockStreamWriter writer(stream);
    EXPECT_TRUE(writer.WriteVersion(3));
    EXPECT_TRUE(writer.Write("blob", 4));
    // The low half is the offset: 4 bytes of version word and 4 of "blob".
    EXPECT_EQ(static_cast<uint32_t>(writer.Position()), 8u);
    EXPECT_EQ(Content(u"Blocks_0"), std::string("\x55\x55\x03\xAA", 4) + "blob");
    EXPECT_FALSE(Kel::BlockStreamWriter(nullptr).WriteVersion(3));

    // A write that does not go through whole fails the writer.
    auto* full = new MemoryLockBytes;
    COMPtr<ILockBytes> fullBytes;
    fullBytes.Attach(full);
    COMPtr<IStorage> root;
    ASSERT_EQ(KelStgCreateDocfileOnILockBytes(fullBytes, kCreateMode, 0, root.ClearForOutput()), S_OK);
    // The limit is set only after the storage has been created, so creation succeeds and what
    // fails is the later write, for lack of room.
    full->capacity = 0;
    Kel::BlockStreamWriter failing(NewStream(root, u"Blocks_0"));
    EXPECT_FALSE(failing.WriteVersion(3));
    EXPECT_FALSE(failing.IsOk());
}

} // namespace
