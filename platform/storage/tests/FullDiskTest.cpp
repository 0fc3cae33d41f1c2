// Full file systems: a commit that fails leaves the file as it was, and a direct-mode
// write that cannot be stored fails at the call. Each case runs on a small tmpfs of its
// own, in a child process with a mount namespace of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/storage/tests/Olefile.h"
#include "platform/storage/tests/StorageTestSupport.h"
#include "platform/testing/ScratchVolume.h"
#include "platform/testing/TempFolder.h"

namespace {

using namespace storage_test;
namespace fs = std::filesystem;

// Runs storage out of room on a 6 MiB volume, once in a transacted commit and once in direct-mode
// writes. Each test hands RunOnScratchVolume a body that returns an empty text for success or a
// description of what went wrong, and checks that text afterwards. The first test also copies its
// file off the volume, so that the contents can be read back here and by olefile. Where no volume
// can be mounted, both tests are skipped. The sizes in the bodies depend on this constant: 8, 12
// and 20 MiB must stay above it.
constexpr uint64_t kVolumeSize = 6 * kMiB;

// The folder outlives the volume and takes the copy of the file and the olefile script.
class FullDisk : public TempFolderTest {};

TEST_F(FullDisk, ACommitThatFailsLeavesTheFileAtItsOldSizeAndContent)
{
    const fs::path kept = FileIn("after.stg"); // outside the volume, for the checks here
    // Together with settings this is about 0.3 MiB, so the first version of the file fits easily.
    const std::vector<uint8_t> journal = Pattern(300000, 1);
    const std::vector<uint8_t> settings = Pattern(15000, 2);
    ScratchVolumeOutcome run = RunOnScratchVolume(kVolumeSize, [&](const fs::path& volume) -> std::string {
        const fs::path file = volume / "journal.stg";
        const std::u16string path = Utf8ToUtf16(file.string());
        {
            Ref<IStorage> root;
            if (StgCreateDocfile(path.c_str(), kCreate, 0, root.Put()) != S_OK)
                return "cannot create the file";
            WriteStream(root.get(), u"Journal", journal);
            WriteStream(root.get(), u"Settings", settings);
        }
        // Measured after the release of root, when the file has its final size.
        const uintmax_t before = fs::file_size(file);
        {
            Ref<IStorage> root;
            if (StgOpenStorage(path.c_str(), nullptr, 0x110012, nullptr, 0, root.Put()) != S_OK)
                return "cannot open the file transacted";
            WriteStream(root.get(), u"Journal", Pattern(8 * kMiB, 3));
            // The write before this must succeed, and only the commit may meet the full disk.
            // Another error code fails the test as well, so the cause has to be reported
            // correctly.
            if (HRESULT hr = root->Commit(STGC_DEFAULT); hr != STG_E_MEDIUMFULL)
                return "the commit of 8 MiB on a 6 MiB disk gave " + HexText(hr);
            // Checked while root is still open and again after its release, because the release
            // must not bring the uncommitted data into the file either.
            if (uintmax_t after = fs::file_size(file); after != before)
                return "the file grew from " + std::to_string(before) + " to " + std::to_string(after) + " bytes";
        }
        if (uintmax_t after = fs::file_size(file); after != before)
            return "the file is " + std::to_string(after) + " bytes after the release, " + std::to_string(before) +
                   " before";
        // Copied only once both size checks have passed; the volume is out of reach after the body
        // ends.
        fs::copy_file(file, kept);
        return "";
    });
    // Comes before the check of the message, which holds the reason when nothing was mounted.
    if (!run.mounted)
        GTEST_SKIP() << run.message;
    ASSERT_EQ(run.message, "");

    Ref<IStorage> root;
    ASSERT_EQ(StgOpenStorage(Utf8ToUtf16(kept.string()).c_str(), nullptr, kRead, nullptr, 0, root.Put()), S_OK);
    EXPECT_EQ(ReadStream(root.get(), u"Journal"), journal);
    EXPECT_EQ(ReadStream(root.get(), u"Settings"), settings);
    // Closes the file before olefile opens it.
    root.Reset();
    std::map<std::string, std::string> listed = ListWithOlefile(Folder(), kept);
    // A name that is missing from the list gives an empty string here and fails the comparison.
    EXPECT_EQ(listed["Journal"], StreamLine("Journal", journal));
    EXPECT_EQ(listed["Settings"], StreamLine("Settings", settings));
}

// What a failed final release reports, for the test that looks for it.
std::u16string g_reported;
// Copies the text, since a view need not outlive the call. A later report replaces an earlier one.
void RecordReport(std::u16string_view text) { g_reported = text; }

TEST(FullDiskDirectMode, WritesAndGrowthThatCannotBeStoredFailAtTheCall)
{
    ScratchVolumeOutcome run = RunOnScratchVolume(kVolumeSize, [](const std::filesystem::path& volume) -> std::string {
        const std::u16string path = Utf8ToUtf16((volume / "direct.stg").string());
        // Set inside the child process, so the handler and g_reported change there and not in the
        // test program itself.
        SetStorageFailureReport(&RecordReport);
        const std::vector<uint8_t> chunk = Pattern(kMiB, 1);
        uint64_t stored = 0;
        {
            Ref<IStorage> root;
            if (StgCreateDocfile(path.c_str(), kCreate, 0, root.Put()) != S_OK)
                return "cannot create the file";
            Ref<IStream> stream;
            if (root->CreateStream(u"Data", kCreate, 0, 0, stream.Put()) != S_OK)
                return "cannot create the stream";
            HRESULT hr = S_OK;
            for (int i = 0; i < 12 && SUCCEEDED(hr); ++i) {
                ULONG written = 0;
                hr = stream->Write(chunk.data(), static_cast<ULONG>(chunk.size()), &written);
                // Counts the failing call too, as it may have stored part of its chunk. The
                // reopened stream must hold exactly this total.
                stored += written;
            }
            if (hr != STG_E_MEDIUMFULL)
                return "12 MiB written to a 6 MiB disk without the write failing (" + HexText(hr) +
                       ")";
            // Adding an element must still work on the full disk; the growth to 20 MiB is what has
            // to fail.
            Ref<IStream> other;
            if (root->CreateStream(u"Grown", kCreate, 0, 0, other.Put()) != S_OK)
                return "cannot create a second stream";
            ULARGE_INTEGER size;
            size.QuadPart = 20 * kMiB;
            if (HRESULT grown = other->SetSize(size); grown != STG_E_MEDIUMFULL)
                return "a stream grew to 20 MiB on a 6 MiB disk (" + HexText(grown) + ")";
        }
        // The last release either stored the written part or said that it could not.
        Ref<IStorage> root;
        if (StgOpenStorage(path.c_str(), nullptr, kRead, nullptr, 0, root.Put()) != S_OK)
            return "the file does not open after the full disk";
        std::vector<std::u16string> names = ElementNames(root.get());
        // A reported failure means that the file must be as it was when created, with no elements
        // at all. Without a report, Data must be complete.
        if (!g_reported.empty())
            return names.empty() ? "" : "the release reported a failure, yet the file changed";
        std::vector<uint8_t> data = ReadStream(root.get(), u"Data");
        if (data.size() != stored)
            return "the stream holds " + std::to_string(data.size()) + " bytes, " + std::to_string(stored) +
                   " were reported written";
        // Each write sent the same chunk, so each megabyte is compared with its start. The last
        // piece may be short: with 5500000 bytes stored, the piece at 5242880 covers 257120 bytes.
        for (uint64_t at = 0; at < stored; at += kMiB)
            if (!std::equal(data.begin() + static_cast<long>(at),
                            data.begin() + static_cast<long>(std::min(stored, at + kMiB)), chunk.begin()))
                return "the stored bytes differ at " + std::to_string(at);
        return "";
    });
    if (!run.mounted)
        GTEST_SKIP() << run.message;
    EXPECT_EQ(run.message, "");
}

} // namespace
