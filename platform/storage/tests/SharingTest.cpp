// A reader and a writer of one file in two processes: the reader gets its stream whole
// or an error, never bytes of another stream or of the file's tables.
#include <gtest/gtest.h>

#include <string>

#include "platform/storage/tests/SharedFileWriter.h"
#include "platform/storage/tests/StorageTestSupport.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/TempFolder.h"

namespace {

using namespace storage_test;

constexpr DWORD kSharedRead = STGM_READ | STGM_SHARE_DENY_NONE;
constexpr uint32_t kRounds = 3;

// The round whose "Data" the bytes are, whole; -1 for anything else.
int RoundOf(const std::vector<uint8_t>& bytes)
{
    for (uint32_t round = 0; round <= kRounds; ++round)
        if (bytes == RoundBytes(round, kSharedDataSize, 0))
            return static_cast<int>(round);
    return -1;
}

// What a reader gets: the result of the open or the read, and the round it saw.
struct Reading {
    HRESULT hr = S_OK;
    int round = -1;
};

Reading ReadData(IStorage* root)
{
    Reading reading;
    Ref<IStream> stream;
    reading.hr = root->OpenStream(u"Data", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.Put());
    if (FAILED(reading.hr))
        return reading;
    std::vector<uint8_t> bytes(kSharedDataSize);
    ULONG read = 0;
    reading.hr = stream->Read(bytes.data(), kSharedDataSize, &read);
    bytes.resize(read);
    reading.round = RoundOf(bytes);
    return reading;
}

class SharedFile : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        m_path = PathOf("shared.stg");
        Ref<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(m_path.c_str(), kCreate, 0, root.Put()), S_OK);
        WriteStream(root.get(), u"Data", RoundBytes(0, kSharedDataSize, 0));
        WriteStream(root.get(), u"Other", RoundBytes(0, kSharedOtherSize, 1));
    }

    std::unique_ptr<ChildProcess> StartWriter() const
    {
        auto writer = std::make_unique<ChildProcess>(
            KYMAR_STORAGE_WRITER, std::vector<std::string>{Utf16ToUtf8(m_path), std::to_string(kRounds)});
        EXPECT_TRUE(writer->Started());
        writer->Send("go\n");
        return writer;
    }

    std::u16string m_path;
};

TEST_F(SharedFile, AReaderThatCameFirstKeepsItsStreamWhole)
{
    Ref<IStorage> reader;
    ASSERT_EQ(StgOpenStorage(m_path.c_str(), nullptr, kSharedRead, nullptr, 0, reader.Put()), S_OK);
    auto writer = StartWriter();
    // Whatever the writer manages (it is kept out) is done before the reader reads.
    std::string line;
    std::vector<std::string> lines;
    while (lines.size() < 1 + kRounds && writer->ReadLine(line))
        lines.push_back(line);
    Reading reading = ReadData(reader.get());
    writer->CloseInput();
    EXPECT_EQ(writer->Wait(), 0);
    EXPECT_TRUE(FAILED(reading.hr) || reading.round >= 0) << "S_OK with bytes of no round";
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "open 80030020") << "the writer was not kept out (STG_E_SHAREVIOLATION)";
    EXPECT_EQ(reading.round, 0);
}

TEST_F(SharedFile, AWriterThatCameFirstKeepsReadersOutWhileItCommits)
{
    auto writer = StartWriter();
    std::string line;
    ASSERT_TRUE(writer->ReadLine(line));
    ASSERT_EQ(line, "open 00000000");
    for (uint32_t round = 1; round <= kRounds; ++round) {
        Ref<IStorage> reader;
        HRESULT opened = StgOpenStorage(m_path.c_str(), nullptr, kSharedRead, nullptr, 0, reader.Put());
        if (SUCCEEDED(opened)) {
            Reading reading = ReadData(reader.get());
            EXPECT_TRUE(FAILED(reading.hr) || reading.round >= 0) << "S_OK with bytes of no round";
        }
        EXPECT_EQ(opened, STG_E_SHAREVIOLATION);
        ASSERT_TRUE(writer->ReadLine(line));
        EXPECT_EQ(line, "commit " + std::to_string(round));
    }
    writer->CloseInput();
    EXPECT_EQ(writer->Wait(), 0);

    // Once the writer is gone the file reads as its last commit left it.
    Ref<IStorage> reader;
    ASSERT_EQ(StgOpenStorage(m_path.c_str(), nullptr, kSharedRead, nullptr, 0, reader.Put()), S_OK);
    Reading reading = ReadData(reader.get());
    EXPECT_EQ(reading.hr, S_OK);
    EXPECT_EQ(reading.round, static_cast<int>(kRounds));
}

} // namespace
