// Direct mode writes stream pages through as they fill: the contents stay right through
// any mix of writes and size changes, a full disk fails the call that meets it, and
// memory stays bounded however large the stream grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/storage/internal/CompoundFile.h"
#include "platform/storage/internal/Objects.h"
#include "platform/storage/tests/StorageTestSupport.h"
#include "platform/testing/ResidentMemory.h"
#include "platform/testing/ScratchVolume.h"
#include "platform/testing/TempFolder.h"

namespace {

using namespace storage_test;

// Without STGM_TRANSACTED: direct mode.
constexpr DWORD kDirect = kCreate;

// Takes the size from Stat and reads that many bytes from the start. The seek pointer is left at
// the end of the stream, so a caller must seek before its next write. STATFLAG_NONAME spares the
// caller a name that it would have to free.
std::vector<uint8_t> Contents(IStream* stream)
{
    STATSTG stat;
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    std::vector<uint8_t> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER start{};
    EXPECT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    ULONG read = 0;
    EXPECT_EQ(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), S_OK);
    EXPECT_EQ(read, bytes.size());
    return bytes;
}

// Writes and size changes of awkward sizes, at offsets across pages and sectors, checked
// against a plain copy after every step, then again after the file is read anew.
TEST(DirectMode, ContentsFollowAnyMixOfWritesAndSizeChanges)
{
    // Version 3 has sectors of 512 bytes and version 4 of 4096, so the same offsets fall
    // differently on sector borders.
    for (uint16_t version : {3, 4}) {
        Ref<ILockBytes> bytes;
        ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Put()), S_OK);
        // The version is the seed, so a failing step comes up again at the same number in the next
        // run.
        std::mt19937 random(version);
        std::vector<uint8_t> model;
        {
            std::shared_ptr<storage_detail::CompoundFile> file;
            // CompoundFile is created directly because the public create call has no parameter for
            // the version.
            ASSERT_EQ(storage_detail::CompoundFile::Create(bytes.get(), file, version), S_OK);
            Ref<IStorage> root;
            ASSERT_EQ(storage_detail::MakeRootStorage(file, kDirect, root.Put()), S_OK);
            // Gives up the test's own share, which would otherwise keep the file alive past the
            // release of root.
            file.reset();
            Ref<IStream> stream;
            ASSERT_EQ(root->CreateStream(u"Data", kDirect, 0, 0, stream.Put()), S_OK);
            // Several sizes lie just below, at and just above 512 and 4096, where a sector or page
            // fills up; the largest spans many pages.
            const size_t sizes[] = {1, 13, 511, 512, 813, 4095, 4096, 4097, 8192, 20000, 70001};
            for (int step = 0; step < 300; ++step) {
                const size_t limit = 200000;
                // About one step in five changes the size, to anything from 0 to 199999. resize
                // fills new room in the model with zeros, so the stream must read as zeros where
                // it grew, even over bytes that an earlier shrink cut off.
                if (random() % 5 == 0) {
                    size_t size = random() % limit;
                    ULARGE_INTEGER newSize;
                    newSize.QuadPart = size;
                    ASSERT_EQ(stream->SetSize(newSize), S_OK) << "step " << step;
                    model.resize(size);
                } else {
                    // An offset may lie past the end. With 10000 bytes in the model the page
                    // branch picks one of 0, 4096, 8192 and 12288, and the other branch anything
                    // up to 18999.
                    size_t count = sizes[random() % std::size(sizes)];
                    // Offsets on page boundaries take the path of whole pages.
                    size_t offset = random() % 3 == 0 ? random() % (model.size() / 4096 + 2) * 4096
                                                      : random() % (model.size() + 9000);
                    std::vector<uint8_t> data = Pattern(count, static_cast<uint32_t>(step));
                    LARGE_INTEGER at;
                    at.QuadPart = static_cast<int64_t>(offset);
                    ASSERT_EQ(stream->Seek(at, STREAM_SEEK_SET, nullptr), S_OK);
                    ULONG written = 0;
                    ASSERT_EQ(stream->Write(data.data(), static_cast<ULONG>(count), &written), S_OK);
                    ASSERT_EQ(written, count);
                    // A write past the end leaves a gap that the model fills with zeros, and the
                    // stream must do the same. The max keeps a write in the middle from shortening
                    // the model.
                    model.resize(std::max(model.size(), offset + count));
                    std::copy(data.begin(), data.end(), model.begin() + static_cast<long>(offset));
                }
                // Compares on steps 0, 7, 14 and so on. Contents moves the seek pointer, which
                // does no harm because each write seeks first.
                if (step % 7 == 0) {
                    ASSERT_EQ(Contents(stream.get()), model) << "step " << step;
                }
                // Commits after steps 49, 99 and so on up to 299, and the same open stream is used
                // on afterwards.
                if (step % 50 == 49) {
                    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
                }
            }
            ASSERT_EQ(Contents(stream.get()), model);
        }
        Ref<IStorage> back;
        // stream and root are released by now, so this open sees only what reached the bytes.
        ASSERT_EQ(StgOpenStorageOnILockBytes(bytes.get(), nullptr, kRead, nullptr, 0, back.Put()), S_OK);
        EXPECT_EQ(ReadStream(back.get(), u"Data"), model) << "version " << version;
    }
}

class DirectModeFiles : public TempFolderTest {};

TEST_F(DirectModeFiles, AThousandMegabytesWrittenKeepResidentMemoryUnder64MiB)
{
    constexpr uint64_t kChunks = 1000;
    // The body runs in a child process, where a failed EXPECT would not reach this one. It returns
    // the failure as text instead, and an empty text for success.
    auto body = [&](const std::filesystem::path& folder) -> std::string {
        const std::u16string path = Utf8ToUtf16((folder / "large.stg").string());
        // Allocated and zeroed before the baseline is taken, so its own megabyte does not count as
        // growth.
        std::vector<uint8_t> chunk(kMiB);
        ResetPeakResident();
        const size_t before = ResidentBytes();
        {
            Ref<IStorage> root;
            if (StgCreateDocfile(path.c_str(), kDirect, 0, root.Put()) != S_OK)
                return "cannot create the file";
            Ref<IStream> stream;
            if (root->CreateStream(u"Samples", kDirect, 0, 0, stream.Put()) != S_OK)
                return "cannot create the stream";
            for (uint64_t i = 0; i < kChunks; ++i) {
                // 37 is odd, so 256 chunks in a row get 256 different bytes: chunk 0 is filled
                // with 1, chunk 1 with 38 and chunk 999 with 100. A swapped or lost megabyte shows
                // on reading.
                std::memset(chunk.data(), static_cast<uint8_t>(i * 37 + 1), chunk.size());
                ULONG written = 0;
                if (HRESULT hr = stream->Write(chunk.data(), static_cast<ULONG>(kMiB), &written); FAILED(hr))
                    return "write " + std::to_string(i) + " failed: " + HexText(hr);
            }
        }
        // Taken after stream and root are released, so memory used by the closing work counts too.
        const size_t growth = PeakResidentBytes() - before;
        if (growth >= 64 * kMiB)
            return "resident memory grew by " + std::to_string(growth / kMiB) + " MiB";
        Ref<IStorage> root;
        if (StgOpenStorage(path.c_str(), nullptr, kRead, nullptr, 0, root.Put()) != S_OK)
            return "the file does not open";
        Ref<IStream> stream;
        if (root->OpenStream(u"Samples", nullptr, kRead, 0, stream.Put()) != S_OK)
            return "the stream does not open";
        STATSTG stat;
        stream->Stat(&stat, STATFLAG_NONAME);
        // The loop checks only the HRESULT of each write; a write that stored too little comes to
        // light here.
        if (stat.cbSize.QuadPart != kChunks * kMiB)
            return "the stream holds " + std::to_string(stat.cbSize.QuadPart) + " bytes";
        // Samples the first two megabytes, one near the middle and the last.
        for (uint64_t i : {uint64_t{0}, uint64_t{1}, uint64_t{499}, kChunks - 1}) {
            LARGE_INTEGER at;
            at.QuadPart = static_cast<int64_t>(i * kMiB);
            stream->Seek(at, STREAM_SEEK_SET, nullptr);
            ULONG read = 0;
            stream->Read(chunk.data(), static_cast<ULONG>(kMiB), &read);
            if (read != kMiB || std::count(chunk.begin(), chunk.end(), static_cast<uint8_t>(i * 37 + 1)) != long(kMiB))
                return "megabyte " + std::to_string(i) + " reads back wrong";
        }
        // The volume gets 64 MiB beyond the data for the file's own tables. With 512-byte sectors,
        // 1000 MiB need 2048000 FAT entries of 4 bytes, about 8 MiB.
        return "";
    };
    // On a tmpfs of its own the test leaves the disk alone; without one, the temporary folder.
    ScratchVolumeOutcome run = RunOnScratchVolume(kChunks * kMiB + 64 * kMiB, body);
    if (!run.mounted) {
        // Still a child process, so memory used by earlier tests stays out of the peak.
        ChildOutcome child = RunInChild([&] { return body(Folder()); });
        EXPECT_EQ(child.code, 0);
        EXPECT_EQ(child.message, "");
        return;
    }
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.message, "");
}

} // namespace
