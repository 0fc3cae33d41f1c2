/*
 * Checks the writers and readers that sit on COM storages, COM streams and plain memory, together
 * with the class object that creates such writers. The fixture builds a compound file in memory,
 * and the tests write through one stream object, let it go, and open the data again to see what
 * arrived. Leaving the writer's scope matters: it completes the stream and gives up the exclusive
 * hold on the storage element. The creating class gets its services from a plain function, so the
 * current Framework is reached through a global that SetUp sets and TearDown clears.
 */
#include <algorithm>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "base/persist/StorageStreams.h"
#include "base/persist/tests/PersistFixtures.h"

namespace {

using persist_test::Framework;
using persist_test::Sample;

Framework* g_framework = nullptr;
// Must run between SetUp and TearDown, since it dereferences g_framework.
Kel::PersistServices TestServices()
{
    return g_framework->Services();
}

class StorageStreams : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_framework = &fw;
        // TRUE ties the memory to the ILockBytes object, so it is freed with the last reference.
        ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.ClearForOutput()), S_OK);
        ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                               storage.ClearForOutput()),
                  S_OK);
    }
    void TearDown() override { g_framework = nullptr; }

    // Opens the element exclusively, so a writer on the same name must be gone before the call.
    uint64_t StreamSize(const char16_t* name)
    {
        Kel::COMPtr<IStream> stream;
        EXPECT_EQ(storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.ClearForOutput()),
                  S_OK);
        // STATFLAG_NONAME leaves out the name, which the caller would otherwise have to free.
        STATSTG stat{};
        stream->Stat(&stat, STATFLAG_NONAME);
        return stat.cbSize.QuadPart;
    }

    // Declared first and so destroyed last, after the storage and the stream class.
    Framework fw;
    Kel::BinOutStreamClass streams{&TestServices};
    Kel::COMPtr<ILockBytes> bytes;
    Kel::COMPtr<IStorage> storage;
};

TEST_F(StorageStreams, SizeCounterCountsWhatTheSameWritesProduce)
{
    Kel::COMPtr<IBinOutStream> counter;
    ASSERT_EQ(streams.CreateSizeCounter(counter.ClearForOutput()), S_OK);
    ULONG pos = 0;
    counter->TellPos(&pos);
    // A new counter already stands behind the 16-byte header.
    EXPECT_EQ(pos, 16u);
    Kel::String text(u"abc");
    counter->WriteKelString(text.Interface());
    counter->TellPos(&pos);
    // The string takes three words (form, length, check), 12 bytes, then "abc" with its terminator
    // in 2-byte units, 8 bytes: 36 in all.
    EXPECT_EQ(pos, 16u + 12u + 8u);

    auto* dummy = new Kel::DummyIStream;
    dummy->AddRef();
    LARGE_INTEGER move{};
    move.QuadPart = 8;
    ULARGE_INTEGER at{};
    EXPECT_EQ(dummy->Seek(move, STREAM_SEEK_SET, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 8u);
    char byte = 0;
    ULONG read = 7;
    EXPECT_EQ(dummy->Read(&byte, 1, &read), E_FAIL);
    // Starts as a non-null value, so the null found afterwards must come from Clone.
    IStream* clone = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(dummy->Clone(&clone), E_FAIL);
    EXPECT_EQ(clone, nullptr);
    dummy->Release();
}

TEST_F(StorageStreams, StorageRoundTripWithAppendAndRestart)
{
    auto a = fw.Make(fw.sampleType, 11);
    a->tag = fw.moduleType;
    {
        Kel::StorageBinOutStream out(storage, u"Data", Kel::OpenMode::out, 0, fw.Services());
        ASSERT_EQ(out.StreamState(), S_OK);
        out.WriteObject(a.get());
    }
    {
        // Opened with ate, the writer continues behind the first object; the narrow name must lead
        // to the same element as the wide one.
        Kel::StorageBinOutStream out(storage, "Data", Kel::OpenMode::out | Kel::OpenMode::ate, 0, fw.Services());
        ASSERT_EQ(out.StreamState(), S_OK);
        out.WriteQuonId(fw.moduleType);
        out.WriteObject(a.get());
    }
    {
        Kel::StorageBinInStream in(storage, u"Data", Kel::OpenMode::in, fw.Services());
        ASSERT_EQ(in.OpenResult(), S_OK);
        // One table covers both parts: the object of the first writer and the one appended.
        EXPECT_EQ(in.Objects().objects.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            IPersistObject* object = nullptr;
            ASSERT_EQ(in.ReadObjectAndQuery(&IPersistObject::iid, reinterpret_cast<void**>(&object)), S_OK);
            EXPECT_EQ(static_cast<Sample*>(object)->tag, fw.moduleType);
            object->Release();
            // The identifier lies between the two objects, so it has to be read before the second
            // one.
            if (i == 0) {
                TQuonId id = 0;
                in.ReadQuonId(&id);
                EXPECT_EQ(id, fw.moduleType);
            }
        }
    }
    {
        Kel::StorageBinOutStream out(storage, u"Data", Kel::OpenMode::out | Kel::OpenMode::ate, 0, fw.Services());
        out.Restart();
    }
    // Restart discards both parts, and what is left is a bare header.
    EXPECT_EQ(StreamSize(u"Data"), 16u);

    // A stream that cannot be opened leaves the reader refused.
    Kel::StorageBinInStream missing(storage, u"Missing", Kel::OpenMode::in, fw.Services());
    EXPECT_EQ(missing.StreamState(), E_FAIL);
}

TEST_F(StorageStreams, WriterOnAStorageThatRefusesTheStream)
{
    Kel::COMPtr<IStorage> readOnly;
    {
        Kel::StorageBinOutStream out(storage, u"Data", Kel::OpenMode::out, 0, fw.Services());
    }
    storage->Commit(STGC_DEFAULT);
    // The read-only open below asks for exclusive access, so the writing storage has to be
    // released first.
    storage.Reset();
    ASSERT_EQ(StgOpenStorageOnILockBytes(bytes, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                         readOnly.ClearForOutput()),
              S_OK);
    Kel::StorageBinOutStream out(readOnly, u"New", Kel::OpenMode::out, 0, fw.Services());
    EXPECT_EQ(out.StreamState(), E_FAIL);
    // A writer that could not open its stream goes on refusing writes with the same code.
    EXPECT_EQ(out.WriteWord32(5), E_FAIL);

    IBinOutStream* created = reinterpret_cast<IBinOutStream*>(1);
    EXPECT_EQ(streams.CreateOnStorage(readOnly, u"New", &created), E_FAIL);
    EXPECT_EQ(created, nullptr);
}

TEST_F(StorageStreams, ComWritersOverAStreamAndMemory)
{
    // A COM stream whose position is not at its start: the header still lies at offset 0 of the data.
    Kel::COMPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ClearForOutput()), S_OK);
    // Moves the position to 3, so the writer's header lands behind these bytes.
    stream->Write("pre", 3, nullptr);
    auto a = fw.Make(fw.sampleType, 21);
    {
        Kel::COMPtr<IBinOutStream> out;
        ASSERT_EQ(streams.CreateOnIStream(stream, out.ClearForOutput()), S_OK);
        EXPECT_EQ(out->WriteObject(a.get()), S_OK);
    }
    LARGE_INTEGER move{};
    // Back to the header. The table offset stored in it counts from here, so the buffer has to
    // take position 3 as its offset 0.
    move.QuadPart = 3;
    stream->Seek(move, STREAM_SEEK_SET, nullptr);
    {
        Kel::IStreamBuf buffer(stream);
        Kel::BinInStreamImpl in(&buffer, false, fw.Services());
        IPersistObject* object = nullptr;
        ASSERT_EQ(in.ReadObjectAndQuery(&IPersistObject::iid, reinterpret_cast<void**>(&object)), S_OK);
        EXPECT_EQ(static_cast<Sample*>(object)->value, 21u);
        object->Release();
    }

    Kel::COMPtr<IBinOutStream> memory;
    // The initial 4 bytes cannot hold even the header, so the block has to grow at once.
    ASSERT_EQ(streams.CreateInMemory(4, memory.ClearForOutput()), S_OK);
    memory->WriteObject(a.get());
    Kel::COMPtr<IBinStreamBuffer> block;
    ASSERT_EQ(memory->QueryInterface(IBinStreamBuffer::iid, block.ClearForOutputVoid()), S_OK);
    void* data = nullptr;
    ULONG length = 0;
    ASSERT_EQ(block->GetBuffer(&data, &length), S_OK);
    // Both references to the writer go before the data is read, which shows that the block now
    // belongs to the caller.
    block.Reset();
    memory.Reset();
    {
        Kel::ByteInBuf buffer(data, length);
        Kel::BinInStreamImpl in(&buffer, false, fw.Services());
        IPersistObject* object = nullptr;
        ASSERT_EQ(in.ReadObjectAndQuery(&IPersistObject::iid, reinterpret_cast<void**>(&object)), S_OK);
        EXPECT_EQ(static_cast<Sample*>(object)->value, 21u);
        object->Release();
    }
    CoTaskMemFree(data);

    // A fixed buffer too small for the header gives no writer.
    char tiny[8];
    // Preset to a non-null value to show that the refusal clears it.
    IBinOutStream* fixed = reinterpret_cast<IBinOutStream*>(1);
    EXPECT_EQ(streams.CreateOnBuffer(tiny, sizeof tiny, &fixed), E_FAIL);
    EXPECT_EQ(fixed, nullptr);
}

TEST_F(StorageStreams, ResetInMemoryDropsWhatWasWrittenBefore)
{
    // Returns the finished bytes of a writer holding one word, optionally after 200 other bytes
    // and a Reset.
    auto bufferOf = [&](bool writeFirst) {
        Kel::COMPtr<IBinOutStream> memory;
        EXPECT_EQ(streams.CreateInMemory(4, memory.ClearForOutput()), S_OK);
        if (writeFirst) {
            const std::vector<uint8_t> stale(200, 0xAB);
            memory->WriteBytes(stale.data(), static_cast<ULONG>(stale.size()));
            EXPECT_EQ(memory->Reset(), S_OK);
        }
        memory->WriteWord32(0x01020304);
        Kel::COMPtr<IBinStreamBuffer> block;
        EXPECT_EQ(memory->QueryInterface(IBinStreamBuffer::iid, block.ClearForOutputVoid()), S_OK);
        void* data = nullptr;
        ULONG length = 0;
        EXPECT_EQ(block->GetBuffer(&data, &length), S_OK);
        // Copied while the block still exists; it is freed on the next line.
        std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + length);
        std::free(data);
        return bytes;
    };
    const std::vector<uint8_t> fresh = bufferOf(false);
    const std::vector<uint8_t> reset = bufferOf(true);
    // A Reset that just moved the position back would leave the old length of 16 + 200 bytes and a
    // tail of 0xAB.
    EXPECT_EQ(reset, fresh);
    // Neither the header nor the word 0x01020304 contains 0xAB, so one found here would be left
    // over from before the Reset.
    EXPECT_EQ(std::count(reset.begin(), reset.end(), 0xAB), 0);
}

} // namespace
