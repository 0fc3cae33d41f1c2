// The lock bytes under the own compound file: plain files with their sharing and creation
// rules and the full-disk question, and memory-mapped files with direct pointers.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/documents/compound/FileLockBytes.h"
#include "app/documents/compound/KelInterfaces.h"
#include "app/documents/compound/MappedRegion.h"
#include "app/documents/compound/MemMappedLockBytes.h"
#include "app/documents/compound/tests/CompoundTestSupport.h"
#include "base/files/DocumentStorage.h"
#include "platform/kernel/FileView.h"
#include "platform/testing/TempFolder.h"

namespace {

using namespace compound_test;
using Kel::COMPtr;

// The tests that write two streams in turn count on one write of this size filling exactly one
// cluster, so it has to match the cluster size of the files created here. Positions such as 1024 -
// 8 are cluster borders only while that holds.
constexpr uint32_t kLockBytesClusterSize = 1024;
// 16,777,216 bytes, far above what any test here writes, so the mapped storages never reach their
// limit.
constexpr uint64_t kMaximum = 16 << 20;
// 65,536 bytes. WriteStreams puts more than 110,000 bytes into a file, so a mapping that starts
// near this size has to grow while the streams are written.
constexpr uint64_t kGrowth = 64 << 10;

class LockBytesTest : public TempFolderTest {};

TEST_F(LockBytesTest, FilesFollowTheModesCreationAndSharingRules)
{
    const std::u16string path = PathOf("doc");
    COMPtr<IStorage> first;
    ASSERT_EQ(KelStgCreateDocfile(path.c_str(), kCreateMode, 0, first.ClearForOutput()), S_OK);
    NewStream(first, u"S")->Write("abc", 3, nullptr);

    COMPtr<IStorage> other;
    // Without STGM_CREATE an existing file is refused. The expected error is the one for
    // existence, not for sharing, although the first storage still holds the file open.
    EXPECT_EQ(KelStgCreateDocfile(path.c_str(), STGM_READWRITE | STGM_SHARE_DENY_NONE, 0, other.ClearForOutput()),
              HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    EXPECT_EQ(KelStgOpenStorage(path.c_str(), nullptr, kReadMode, nullptr, 0, other.ClearForOutput()),
              HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION))
        << "the first storage shares nothing";
    EXPECT_EQ(KelStgOpenStorage(PathOf("missing").c_str(), nullptr, kReadMode, nullptr, 0, other.ClearForOutput()),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

    STATSTG stat;
    ASSERT_EQ(first->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    // The name is compared as a copy, since the caller owns pwcsName and has to give it back with
    // CoTaskMemFree.
    EXPECT_EQ(std::u16string(stat.pwcsName), path);
    EXPECT_EQ(stat.type, STGTY_STORAGE);
    CoTaskMemFree(stat.pwcsName);
    // The first storage has to go before the readers come, or they would meet the same sharing
    // violation as the open above.
    first.Reset();

    // Readers that deny writing share the file with each other.
    COMPtr<IStorage> reader1, reader2;
    ASSERT_EQ(KelStgOpenStorage(path.c_str(), nullptr, kReadMode, nullptr, 0, reader1.ClearForOutput()), S_OK);
    ASSERT_EQ(KelStgOpenStorage(path.c_str(), nullptr, kReadMode, nullptr, 0, reader2.ClearForOutput()), S_OK);
    // This open would share everything itself, but both readers are still alive and deny writing,
    // so it fails all the same.
    EXPECT_EQ(KelStgOpenStorage(path.c_str(), nullptr, kOpenMode | STGM_SHARE_DENY_NONE, nullptr, 0,
                                other.ClearForOutput()),
              HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));
}

TEST_F(LockBytesTest, TemporaryStoragesLiveInTheTemporaryFolderAndCanGoWithTheirStorage)
{
    COMPtr<IStorage> temporary;
    // With a null name the storage picks its own file, and Stat is how the test learns which one.
    ASSERT_EQ(KelStgCreateDocfile(nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_DELETEONRELEASE, 0,
                                  temporary.ClearForOutput()),
              S_OK);
    STATSTG stat;
    ASSERT_EQ(temporary->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    // The path keeps its own copy of the name, so it stays usable after the memory is freed and
    // after the storage is gone.
    const std::filesystem::path file(std::u16string(stat.pwcsName));
    CoTaskMemFree(stat.pwcsName);
    EXPECT_EQ(file.parent_path(), std::filesystem::temp_directory_path());
    EXPECT_EQ(file.filename().string().substr(0, 3), "Kel");
    // Checked while the storage is alive: only then does the missing file after Reset show that
    // the release deleted it.
    EXPECT_TRUE(std::filesystem::exists(file));
    temporary.Reset();
    EXPECT_FALSE(std::filesystem::exists(file));
}

// /dev/full is a Linux device that refuses every write for lack of space. The first WriteAt fails
// and asks, gets Retry, fails again and asks a second time, gets Cancel and returns the disk-full
// error. The three writes after it must add no question, so two calls are recorded in all.
TEST_F(LockBytesTest, AFullDiskAsksTheUserBeforeTheWriteFails)
{
    std::vector<Kel::MessageBoxCall> asked;
    // The lambda holds a reference to the local vector, so the previous function has to be put
    // back before this test returns.
    Kel::AppMessageBoxFunction previous = Kel::SetAppMessageBox([&](const Kel::MessageBoxCall& call) {
        asked.push_back(call);
        return asked.size() == 1 ? 4 /* Retry */ : 2 /* Cancel */;
    });
    COMPtr<ILockBytes> full;
    full.Attach(Kel::FileLockBytes::Open(Kel::String(u"/dev/full"), STGM_READWRITE | STGM_SHARE_DENY_NONE, false));
    // A start value other than zero shows that the failing call itself sets the count to 0.
    ULONG written = 99;
    EXPECT_EQ(full->WriteAt(ULARGE_INTEGER{}, "data", 4, &written), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    EXPECT_EQ(written, 0u);
    // Cancel ended the save: the writes after it fail without asking again.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(full->WriteAt(ULARGE_INTEGER{}, "data", 4, &written), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    Kel::SetAppMessageBox(previous);

    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].style, 0x2005u);
    EXPECT_EQ(asked[0].text, Kel::String(resource::ProgramModule(), Kel::IDS_DISK_FULL_RETRY));
    // A string missing from the resources could load as empty on both sides of the comparison
    // above and still be equal, so the text is also checked for content.
    EXPECT_FALSE(asked[0].text.IsEmpty());
    EXPECT_FALSE(asked[0].caption.IsEmpty());
}

// Writes the same streams through a storage on either kind of lock bytes.
void WriteStreams(IStorage* root)
{
    // 102,417 bytes: 100 full clusters and a last one with 17 bytes. It goes out in a single write
    // before the other streams exist, which is why its clusters can follow each other in the file.
    const std::vector<uint8_t> big = Pattern(100 * kLockBytesClusterSize + 17);
    ASSERT_EQ(NewStream(root, u"Big")->Write(big.data(), static_cast<ULONG>(big.size()), nullptr), S_OK);
    COMPtr<IStream> a = NewStream(root, u"A");
    COMPtr<IStream> b = NewStream(root, u"B");
    const std::vector<uint8_t> piece = Pattern(kLockBytesClusterSize, 9);
    // The order matters: by writing one cluster each in turn, A and B take clusters alternately,
    // so two neighbouring clusters of A are not neighbours in the file.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(a->Write(piece.data(), kLockBytesClusterSize, nullptr), S_OK);
        ASSERT_EQ(b->Write(piece.data(), kLockBytesClusterSize, nullptr), S_OK);
    }
}

// Opens the named stream for reading and asks its IKelStream for a pointer to the range, passing
// the result code back through hr. The stream is released on return while callers still read
// through the pointer, so root has to stay open as long as the pointer is used.
const void* DirectPointer(IStorage* root, const char16_t* name, uint64_t position, ULONG length, HRESULT& hr)
{
    COMPtr<IStream> stream;
    root->OpenStream(name, nullptr, kReadMode, 0, stream.ClearForOutput());
    COMPtr<IKelStream> kel;
    EXPECT_EQ(stream->QueryInterface(kel.ClearForOutput()), S_OK);
    ULARGE_INTEGER at;
    at.QuadPart = position;
    // Neither null nor a real address: a null result then proves that GetDirectPointer cleared it
    // and did not merely leave it alone.
    const void* pointer = reinterpret_cast<const void*>(1);
    hr = kel->GetDirectPointer(at, length, &pointer);
    return pointer;
}

TEST_F(LockBytesTest, AMappedFileHandsOutPointersIntoConsecutiveClusters)
{
    const std::u16string mapped = PathOf("mapped");
    {
        // The inner scope closes the storage before the files are compared, so both are read in
        // their final state and size.
        COMPtr<IStorage> root;
        ASSERT_EQ(KelStgCreateDocfile(mapped.c_str(), kCreateMode, KELSTG_MEMORY_MAPPED, root.ClearForOutput(),
                                      kMaximum, kGrowth),
                  S_OK);
        WriteStreams(root);
    }
    {
        COMPtr<IStorage> root;
        ASSERT_EQ(KelStgCreateDocfile(PathOf("plain").c_str(), kCreateMode, 0, root.ClearForOutput()), S_OK);
        WriteStreams(root);
    }
    // The mapping's rounding to whole granules is undone: both files are the same.
    EXPECT_EQ(ReadBytes(FileIn("mapped")), ReadBytes(FileIn("plain")));

    COMPtr<IStorage> root;
    ASSERT_EQ(KelStgOpenStorage(mapped.c_str(), nullptr, kReadMode, nullptr, KELSTG_MEMORY_MAPPED,
                                root.ClearForOutput()),
              S_OK);
    const std::vector<uint8_t> big = Pattern(100 * kLockBytesClusterSize + 17);
    HRESULT hr = E_FAIL;
    // Bytes 10 to 92,169 of the stream touch 91 clusters. One pointer can cover them only because
    // these clusters are consecutive in the file.
    const auto* bytes = static_cast<const uint8_t*>(DirectPointer(root, u"Big", 10, 90 * kLockBytesClusterSize, hr));
    ASSERT_EQ(hr, S_OK);
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(std::equal(big.begin() + 10, big.begin() + 10 + 90 * kLockBytesClusterSize, bytes));

    // The streams that grew in turn lie in every other cluster.
    EXPECT_EQ(DirectPointer(root, u"A", kLockBytesClusterSize - 8, 16, hr), nullptr);
    // S_FALSE is a success code: the range is not available through one pointer, but nothing has
    // failed. The range 1016 to 1031 crosses from A's first cluster into its second, which lies
    // elsewhere in the file.
    EXPECT_EQ(hr, S_FALSE);
    // Bytes 1024 to 1039 lie wholly in A's second cluster, so the same length now gets a pointer.
    EXPECT_NE(DirectPointer(root, u"A", kLockBytesClusterSize, 16, hr), nullptr);
    EXPECT_EQ(hr, S_OK);
    // A holds 4096 bytes, and the range 4088 to 4103 would run 8 bytes over that end.
    EXPECT_EQ(DirectPointer(root, u"A", 4 * kLockBytesClusterSize - 8, 16, hr), nullptr) << "past the end";

    // Plain lock bytes have no mapping.
    COMPtr<IStorage> plain;
    ASSERT_EQ(KelStgOpenStorage(PathOf("plain").c_str(), nullptr, kReadMode, nullptr, 0, plain.ClearForOutput()),
              S_OK);
    // The range lies within the first cluster and would get a pointer in a mapped file, so the
    // refusal comes from the missing mapping alone.
    EXPECT_EQ(DirectPointer(plain, u"Big", 0, 16, hr), nullptr);
    EXPECT_EQ(hr, S_FALSE);
}

// A damaged block locator may hold a seek position that names a cluster of another stream:
// neither direct pointers nor pieces read at once may reach into that stream's bytes.
TEST_F(LockBytesTest, DirectPointersAndPiecesStayInsideTheirOwnStream)
{
    const std::u16string path = PathOf("two");
    // Different second arguments give the two streams different bytes, so data taken from the
    // wrong stream would show in the comparisons.
    const std::vector<uint8_t> mine = Pattern(2 * kLockBytesClusterSize, 11);
    const std::vector<uint8_t> other = Pattern(2 * kLockBytesClusterSize, 200);
    {
        COMPtr<IStorage> root;
        ASSERT_EQ(KelStgCreateDocfile(path.c_str(), kCreateMode, KELSTG_MEMORY_MAPPED, root.ClearForOutput(),
                                      kMaximum, kGrowth),
                  S_OK);
        ASSERT_EQ(NewStream(root, u"A")->Write(mine.data(), static_cast<ULONG>(mine.size()), nullptr), S_OK);
        ASSERT_EQ(NewStream(root, u"B")->Write(other.data(), static_cast<ULONG>(other.size()), nullptr), S_OK);
    }
    COMPtr<IStorage> root;
    ASSERT_EQ(KelStgOpenStorage(path.c_str(), nullptr, kReadMode, nullptr, KELSTG_MEMORY_MAPPED,
                                root.ClearForOutput()),
              S_OK);
    COMPtr<IStream> a, b;
    ASSERT_EQ(root->OpenStream(u"A", nullptr, kReadMode, 0, a.ClearForOutput()), S_OK);
    ASSERT_EQ(root->OpenStream(u"B", nullptr, kReadMode, 0, b.ClearForOutput()), S_OK);
    LARGE_INTEGER move;
    move.QuadPart = 100;
    ULARGE_INTEGER inB{}, inA{};
    ASSERT_EQ(b->Seek(move, STREAM_SEEK_SET, &inB), S_OK);
    ASSERT_EQ(a->Seek(move, STREAM_SEEK_SET, &inA), S_OK);
    // These two checks secure the premise of the test. With a zero high part the position would be
    // the plain offset 100, and with equal high parts it would not tell B's cluster from A's.
    ASSERT_NE(inB.HighPart, 0u);
    ASSERT_NE(inB.HighPart, inA.HighPart);
    COMPtr<IKelStream> kel;
    ASSERT_EQ(a->QueryInterface(kel.ClearForOutput()), S_OK);

    ULARGE_INTEGER at;
    at.QuadPart = 100;
    const void* pointer = nullptr;
    // The plain offset 100 works first, so the refusals that follow are due to the kind of
    // position and not to the stream or the mapping.
    ASSERT_EQ(kel->GetDirectPointer(at, 16, &pointer), S_OK);
    EXPECT_TRUE(std::equal(mine.begin() + 100, mine.begin() + 116, static_cast<const uint8_t*>(pointer)));
    // Only byte offsets: a seek position is refused, whichever stream's cluster it names.
    for (const ULARGE_INTEGER token : {inB, inA}) {
        SCOPED_TRACE(token.HighPart);
        pointer = reinterpret_cast<const void*>(1);
        EXPECT_EQ(kel->GetDirectPointer(token, 16, &pointer), S_FALSE);
        EXPECT_EQ(pointer, nullptr);
    }

    // The last two values have a nonzero high part. Taken as byte offsets they are at least
    // 4,294,967,296, far behind the end of the 2048-byte stream, so their pieces must come back
    // empty while the first is still read in full.
    const uint64_t offsets[] = {100, inB.QuadPart, inA.QuadPart};
    const ULONG lengths[] = {16, 16, 16};
    uint8_t out[3][16] = {};
    uint8_t* outs[] = {out[0], out[1], out[2]};
    // Start values other than zero show that the counts of the empty pieces are really written.
    ULONG got[3] = {9, 9, 9};
    ASSERT_EQ(kel->ReadPieces(3, offsets, lengths, outs, got), S_OK);
    EXPECT_EQ(got[0], 16u);
    EXPECT_TRUE(std::equal(mine.begin() + 100, mine.begin() + 116, out[0]));
    EXPECT_EQ(got[1], 0u);
    EXPECT_EQ(got[2], 0u);
}

// Many pieces read at once each come from their own place, also across clusters that do
// not follow each other in the file, and stop at the stream's end, on plain and mapped
// files alike; the stream's own position stays.
TEST_F(LockBytesTest, PiecesReadAtOnceComeFromTheirOwnPlaces)
{
    constexpr uint32_t kClusters = 8;
    std::vector<uint8_t> a;
    {
        COMPtr<IStorage> root;
        ASSERT_EQ(KelStgCreateDocfile(PathOf("pieces").c_str(), kCreateMode, 0, root.ClearForOutput()), S_OK);
        COMPtr<IStream> first = NewStream(root, u"A");
        COMPtr<IStream> second = NewStream(root, u"B");
        // Every cluster its own bytes: a piece read from a wrong cluster shows.
        for (uint32_t k = 0; k < kClusters; ++k) {
            // A's clusters use 10, 13, up to 31 and B's use 101, 104, up to 122, so no two
            // clusters are made from the same value.
            const std::vector<uint8_t> mine = Pattern(kLockBytesClusterSize, static_cast<uint8_t>(10 + 3 * k));
            const std::vector<uint8_t> other = Pattern(kLockBytesClusterSize, static_cast<uint8_t>(101 + 3 * k));
            ASSERT_EQ(first->Write(mine.data(), kLockBytesClusterSize, nullptr), S_OK);
            ASSERT_EQ(second->Write(other.data(), kLockBytesClusterSize, nullptr), S_OK);
            a.insert(a.end(), mine.begin(), mine.end());
        }
    }
    constexpr ULONG kLength = 12;
    const uint64_t size = a.size();
    constexpr uint64_t kCluster = kLockBytesClusterSize;
    // With a size of 8192, the piece at 1016 takes 8 bytes from one cluster and 4 from the next,
    // and the one at 2047 takes 1 and 11. The piece at 8180 ends exactly at the end, the one at
    // 8184 gets only 8 bytes, and the one at 8292 gets none. The loop below adds 5000 different
    // offsets between 0 and 8231.
    std::vector<uint64_t> offsets = {kCluster - 8, 5, 3 * kCluster + 1000, size - kLength, size - 8,
                                     size + 100, 0, 2 * kCluster - 1};
    // Enough pieces to be read on several threads.
    for (uint64_t i = 0; i < 5000; ++i)
        offsets.push_back((i * 7919) % (size + 40));
    for (const DWORD flags : {DWORD{0}, DWORD{KELSTG_MEMORY_MAPPED}}) {
        SCOPED_TRACE(flags);
        COMPtr<IStorage> root;
        ASSERT_EQ(KelStgOpenStorage(PathOf("pieces").c_str(), nullptr, kReadMode, nullptr, flags, root.ClearForOutput()),
                  S_OK);
        COMPtr<IStream> stream;
        ASSERT_EQ(root->OpenStream(u"A", nullptr, kReadMode, 0, stream.ClearForOutput()), S_OK);
        uint8_t start[4] = {};
        // Moves the stream's position to 2. The read after ReadPieces has to go on from there,
        // which shows that the pieces did not move it.
        ASSERT_EQ(stream->Read(start, 2, nullptr), S_OK);
        COMPtr<IKelStream> kel;
        ASSERT_EQ(stream->QueryInterface(kel.ClearForOutput()), S_OK);
        // Sized before the two special pieces are added, since those do not write here. It must
        // not be resized later, because outs points into it.
        std::vector<uint8_t> out(offsets.size() * kLength, 0xEE);
        std::vector<ULONG> lengths(offsets.size(), kLength);
        std::vector<uint8_t*> outs;
        for (size_t i = 0; i < offsets.size(); ++i)
            outs.push_back(out.data() + i * kLength);
        // One piece longer than many clusters, and one of nothing.
        std::vector<uint8_t> longPiece(size);
        // Starting at 30, only 8162 of the 8192 bytes asked for exist, so this piece crosses all
        // the clusters and is also cut at the end.
        offsets.push_back(30);
        lengths.push_back(static_cast<ULONG>(size));
        outs.push_back(longPiece.data());
        // A length of zero has to be accepted together with a null buffer.
        offsets.push_back(40);
        lengths.push_back(0);
        outs.push_back(nullptr);
        std::vector<ULONG> got(offsets.size(), 77);
        ASSERT_EQ(kel->ReadPieces(static_cast<ULONG>(offsets.size()), offsets.data(), lengths.data(), outs.data(),
                                  got.data()),
                  S_OK);
        for (size_t i = 0; i < offsets.size(); ++i) {
            const uint64_t at = offsets[i];
            // Comparing at with size first keeps the unsigned subtraction from wrapping. At 8184
            // the result is min(12, 8) = 8.
            const uint64_t expected = at >= size ? 0 : std::min<uint64_t>(lengths[i], size - at);
            ASSERT_EQ(got[i], expected) << "piece at " << at;
            // The inner minimum holds the iterators within the vector for offsets behind the end;
            // the range compared there is empty.
            ASSERT_TRUE(std::equal(a.begin() + static_cast<std::ptrdiff_t>(std::min(at, size)),
                                   a.begin() + static_cast<std::ptrdiff_t>(std::min(at, size) + expected), outs[i]))
                << "piece at " << at;
        }
        // offsets serves both rounds, while lengths and outs are built anew in each. Without
        // removing the two special pieces the second round would count them among the ordinary
        // ones.
        offsets.resize(offsets.size() - 2);
        ASSERT_EQ(stream->Read(start + 2, 2, nullptr), S_OK);
        EXPECT_TRUE(std::equal(start, start + 4, a.begin()));
    }
}

TEST_F(LockBytesTest, AReadOnlyMappingRefusesWrites)
{
    {
        COMPtr<IStorage> root;
        ASSERT_EQ(KelStgCreateDocfile(PathOf("doc").c_str(), kCreateMode, 0, root.ClearForOutput()), S_OK);
        WriteStreams(root);
    }
    const std::vector<uint8_t> before = ReadBytes(FileIn("doc"));
    {
        COMPtr<IStorage> root;
        // The file was written without a mapping: the flag concerns how a file is opened and is
        // not tied to how it was made.
        ASSERT_EQ(KelStgOpenStorage(PathOf("doc").c_str(), nullptr, kReadMode, nullptr, KELSTG_MEMORY_MAPPED,
                                    root.ClearForOutput()),
                  S_OK);
        COMPtr<IStream> stream;
        ASSERT_EQ(root->OpenStream(u"A", nullptr, kReadMode, 0, stream.ClearForOutput()), S_OK);
        // The write has to come back as an error code; storing into a read-only view would crash
        // the process instead.
        EXPECT_EQ(stream->Write("x", 1, nullptr), STG_E_ACCESSDENIED);
        std::vector<uint8_t> expected;
        for (int i = 0; i < 4; ++i) {
            const std::vector<uint8_t> piece = Pattern(kLockBytesClusterSize, 9);
            expected.insert(expected.end(), piece.begin(), piece.end());
        }
        EXPECT_EQ(ReadAll(stream), expected);
    }
    // Read after the storage is closed, so a change made on closing, such as a size rounded up for
    // the mapping, would show as well.
    EXPECT_EQ(ReadBytes(FileIn("doc")), before);
}

TEST_F(LockBytesTest, AGrowingRegionKeepsItsAddress)
{
    HANDLE file = CreateFileW(PathOf("heap").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
        Kel::MappedRegion region;
        // The region may reach 262,144 bytes but starts from 1000, which the next check expects to
        // be rounded up to one whole granule.
        void* view = region.Open(file, STGM_READWRITE, 4 * kGrowth, 1000, kGrowth, 0);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(region.ViewSize(), kernel::AllocationGranularity());
        static_cast<char*>(view)[5] = 'k';
        while (region.ViewSize() < 4 * kGrowth) {
            ASSERT_TRUE(region.Grow());
            // Pointers into the view are used directly, so a growth that moved it would leave them
            // dangling.
            EXPECT_EQ(region.View(), view);
        }
        EXPECT_FALSE(region.Grow()) << "the maximum is reached";
        EXPECT_EQ(static_cast<char*>(region.View())[5], 'k');
        // Cuts the file back from whole granules to 6 bytes, just enough to keep the mark at index
        // 5.
        region.TruncateAt(6);
    }
    LARGE_INTEGER size{};
    // The region is gone by now and the handle still works: it belongs to the caller, who closes
    // it below.
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 6);
    CloseHandle(file);
}

TEST_F(LockBytesTest, DocumentsGetTheOwnFormatOnceItIsInstalled)
{
    Kel::InstallKelStorageFormat();
    const Kel::String path(PathOf("document").c_str());
    COMPtr<IStorage> storage;
    // The 9 is the cluster shift, so clusters have 1 << 9 = 512 bytes.
    ASSERT_EQ(Kel::CreateDocumentStorage(path, nullptr, nullptr, Kel::kDocumentCreateMode, 9, storage.ClearForOutput()),
              S_OK);
    NewStream(storage, u"Version");
    storage.Reset();
    const std::vector<uint8_t> file = ReadBytes(FileIn("document"));
    // Has to stop the test on failure, since the checks below index the bytes directly.
    ASSERT_GE(file.size(), 512u);
    EXPECT_EQ(file[0], 'K');
    EXPECT_EQ(file[256], 9) << "the cluster shift asked for";
    ASSERT_EQ(Kel::OpenDocumentStorage(path, nullptr, kReadMode, 0, storage.ClearForOutput()), S_OK);
    COMPtr<IStream> version;
    EXPECT_EQ(storage->OpenStream(u"Version", nullptr, kReadMode, 0, version.ClearForOutput()), S_OK);
}

TEST_F(LockBytesTest, AppendedBytesHeldBackAreSeenThroughEveryCall)
{
    COMPtr<ILockBytes> lockBytes;
    lockBytes.Attach(Kel::FileLockBytes::Open(Kel::String(PathOf("held").c_str()), kCreateMode, true));
    std::vector<uint8_t> expected;
    // Writes through the lock bytes and repeats the write in expected, which serves as the model
    // of the file. A write behind the end first fills the gap with zeros.
    auto write = [&](uint64_t at, const std::vector<uint8_t>& bytes) {
        ULARGE_INTEGER offset;
        offset.QuadPart = at;
        ULONG written = 0;
        ASSERT_EQ(lockBytes->WriteAt(offset, bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
        ASSERT_EQ(written, bytes.size());
        if (expected.size() < at + bytes.size())
            expected.resize(at + bytes.size(), 0);
        std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(at));
    };
    constexpr size_t kPiece = 256 * 1024; // the boundary appended bytes are written up to
    write(0, Pattern(512, 1));
    // The data now ends at 267,656. The file holds 262,144 bytes of it, and the remaining 5512 are
    // still in memory.
    write(512, Pattern(kPiece + 5000, 2));
    EXPECT_EQ(std::filesystem::file_size(FileIn("held")), kPiece) << "the last partial piece waits";
    write(512 + kPiece + 5000 + 1024, Pattern(9000, 3)); // a gap behind the end reads as zeros
    write(100, Pattern(3, 4));                  // elsewhere: what was held goes first

    STATSTG stat;
    ASSERT_EQ(lockBytes->Stat(&stat, STATFLAG_NONAME), S_OK);
    // The size has to count held bytes too, so it is compared with the model and not with the file
    // on disk.
    EXPECT_EQ(stat.cbSize.QuadPart, expected.size());
    // Ten fresh bytes at the end, so that the ReadAt below has to return data that may not have
    // reached the file yet.
    write(expected.size(), Pattern(10, 5));
    std::vector<uint8_t> read(expected.size());
    ULONG got = 0;
    ASSERT_EQ(lockBytes->ReadAt(ULARGE_INTEGER{}, read.data(), static_cast<ULONG>(read.size()), &got), S_OK);
    EXPECT_EQ(got, read.size());
    EXPECT_EQ(read, expected);
    write(expected.size(), Pattern(7, 6));
    // Releasing the lock bytes has to write out what is still held, here at least the seven bytes
    // just appended.
    lockBytes.Reset();
    EXPECT_EQ(ReadBytes(FileIn("held")), expected);

    // A file others may write takes every byte at once.
    lockBytes.Attach(Kel::FileLockBytes::Open(Kel::String(PathOf("shared").c_str()),
                                              STGM_CREATE | STGM_READWRITE | STGM_SHARE_DENY_NONE, true));
    const std::vector<uint8_t> bytes = Pattern(5000);
    ASSERT_EQ(lockBytes->WriteAt(ULARGE_INTEGER{}, bytes.data(), 5000, nullptr), S_OK);
    // The lock bytes are still open here, so the full size cannot come from a flush on release.
    EXPECT_EQ(std::filesystem::file_size(FileIn("shared")), 5000u);
}

} // namespace
