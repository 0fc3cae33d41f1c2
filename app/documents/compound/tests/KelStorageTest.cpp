// Storages and streams of the own compound file at work: copying, renaming, destroying,
// seeking and the limits of names and directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/documents/compound/KelInterfaces.h"
#include "app/documents/compound/tests/CompoundTestSupport.h"

namespace {

using namespace compound_test;
using Kel::COMPtr;

// The cluster size that results from the shift of 0 in NewRoot. The offsets and chain lengths
// expected below rest on it.
constexpr uint32_t kClusterSize = 1024;

// A failing ASSERT returns from Put alone; the test goes on without the stream or its bytes.
void Put(IStorage* storage, const char16_t* name, const std::vector<uint8_t>& bytes)
{
    COMPtr<IStream> stream = NewStream(storage, name);
    ASSERT_TRUE(stream);
    ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
}

class KelStorageTest : public testing::Test {
protected:
    // A new storage on memory that the test can look into.
    COMPtr<IStorage> NewRoot()
    {
        // Only borrowed: m_lockBytes holds the reference. A second call in the same test starts
        // over on new, empty memory.
        m_bytes = new MemoryLockBytes;
        m_lockBytes.Attach(m_bytes);
        COMPtr<IStorage> root;
        EXPECT_EQ(KelStgCreateDocfileOnILockBytes(m_lockBytes, kCreateMode, 0, root.ClearForOutput()), S_OK);
        return root;
    }
    COMPtr<IStorage> Reopen(DWORD mode = kOpenMode)
    {
        // The earlier root has to be released first, or changes it still holds are missing from
        // the bytes. Hence the root.Reset() before root = Reopen() in the tests: the assignment
        // alone would release the old root only after the new one had been opened.
        COMPtr<IStorage> root;
        EXPECT_EQ(KelStgOpenStorageOnILockBytes(m_lockBytes, nullptr, mode, nullptr, 0, root.ClearForOutput()), S_OK);
        return root;
    }
    // A file whose free clusters still hold a deleted stream's bytes, and a short stream "S"
    // that grows into them.
    COMPtr<IStorage> RootOverDeletedBytes()
    {
        // Old is stored before Keep, so its clusters lie in front of one that stays in use. The
        // file is cut only behind the last used cluster, and so the deleted bytes remain in it.
        COMPtr<IStorage> root = NewRoot();
        Put(root, u"Old", std::vector<uint8_t>(8 * kClusterSize, 0x5A));
        Put(root, u"Keep", Pattern(100));
        EXPECT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        EXPECT_EQ(root->DestroyElement(u"Old"), S_OK);
        EXPECT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        // At least, not exactly: Keep contains the value too, at index 49, where 49 * 7 + 3 = 346
        // leaves 0x5A modulo 256.
        EXPECT_GE(std::count(m_bytes->Bytes().begin(), m_bytes->Bytes().end(), 0x5A), 8 * kClusterSize)
            << "the deleted bytes are still in the file";
        Put(root, u"S", {'a', 'b', 'c'});
        return root;
    }

    // Reads a little-endian number from the bytes as they are now, so changes count only once they
    // are committed or the storage is released. The offset is not checked against the length.
    uint32_t Word(size_t offset) const
    {
        const auto& b = m_bytes->Bytes();
        // The top byte is widened first: as an int, a value of 0x80 or more would be shifted into
        // the sign bit.
        return b[offset] | (b[offset + 1] << 8) | (b[offset + 2] << 16) | (uint32_t(b[offset + 3]) << 24);
    }
    // Cluster 1 is at 512 and cluster 3 at 2560. There is no place for cluster 0; callers must not
    // ask for it.
    size_t ClusterAt(uint32_t cluster) const { return 512 + size_t{cluster - 1} * kClusterSize; }
    // The entry of the root directory with that name: its first and last cluster fields.
    bool RootEntry(const std::u16string& name, uint32_t& first, uint32_t& size, uint32_t& last) const
    {
        // The directory is read as one run of bytes from its first cluster. That is certain to
        // work only while it fits that cluster, which takes 1024 / 128 = 8 entries.
        const size_t directory = ClusterAt(Word(264 + 68));
        const uint32_t count = Word(264 + 76) / 128;
        for (uint32_t i = 0; i < count; ++i) {
            const size_t entry = directory + i * 128;
            std::u16string found;
            // Each Word covers two characters, so the name ends where both are zero. Names are
            // padded with zeros, and behind a full field comes the start offset, also 0.
            for (size_t k = 0; k < 32 && Word(entry + 2 * k) != 0; ++k)
                found.push_back(static_cast<char16_t>(m_bytes->Bytes()[entry + 2 * k] | (m_bytes->Bytes()[entry + 2 * k + 1] << 8)));
            if (found != name)
                continue;
            // The outputs are set only when the name is found. The last cluster is passed on raw,
            // including the mark in its top bit.
            first = Word(entry + 68);
            size = Word(entry + 76);
            last = Word(entry + 80);
            return true;
        }
        return false;
    }
    // The clusters of a chain, by the map in the file (one map cluster).
    std::vector<uint32_t> Chain(uint32_t first) const
    {
        std::vector<uint32_t> chain;
        // The next link is the first half of a map entry, and 0 ends the chain. The limit of 1000
        // keeps a looping chain from running forever.
        for (uint32_t c = first; c != 0 && chain.size() < 1000; c = Word(ClusterAt(1) + c * 8))
            chain.push_back(c);
        return chain;
    }

    MemoryLockBytes* m_bytes = nullptr;
    COMPtr<ILockBytes> m_lockBytes;
};

std::set<std::u16string> Names(IStorage* storage)
{
    std::set<std::u16string> names;
    COMPtr<IEnumSTATSTG> items;
    EXPECT_EQ(storage->EnumElements(0, nullptr, 0, items.ClearForOutput()), S_OK);
    STATSTG stat;
    while (items->Next(1, &stat, nullptr) == S_OK) {
        // The set takes a copy; the name itself was allocated for the caller, who has to free it
        // for each item.
        names.insert(stat.pwcsName);
        CoTaskMemFree(stat.pwcsName);
    }
    return names;
}

std::vector<uint8_t> Get(IStorage* storage, const char16_t* name)
{
    COMPtr<IStream> stream;
    // A missing stream gives the same empty result as an empty one; where the difference matters,
    // the tests check Names as well.
    if (FAILED(storage->OpenStream(name, nullptr, kOpenMode, 0, stream.ClearForOutput())))
        return {};
    return ReadAll(stream);
}

COMPtr<IStorage> Child(IStorage* storage, const char16_t* name, bool create)
{
    // Stays null when the call fails, so callers that depend on the child test it first.
    COMPtr<IStorage> child;
    if (create)
        storage->CreateStorage(name, kCreateMode, 0, 0, child.ClearForOutput());
    else
        storage->OpenStorage(name, nullptr, kOpenMode, nullptr, 0, child.ClearForOutput());
    return child;
}

TEST_F(KelStorageTest, CopyToSkipsExactlyTheListedNamesAndCopiesSubStoragesWhole)
{
    COMPtr<IStorage> source = NewRoot();
    Put(source, u"A", Pattern(3000));
    Put(source, u"B", Pattern(10, 1));
    Put(source, u"Skip", Pattern(10, 2));
    {
        COMPtr<IStorage> sub = Child(source, u"Sub", true);
        Put(sub, u"Skip", Pattern(20, 3)); // exclusions apply at the top only
        Put(Child(sub, u"Deep", true), u"Y", Pattern(5000, 4));
    }

    MemoryLockBytes* target = new MemoryLockBytes;
    COMPtr<ILockBytes> targetBytes;
    targetBytes.Attach(target);
    COMPtr<IStorage> destination;
    ASSERT_EQ(KelStgCreateDocfileOnILockBytes(targetBytes, kCreateMode, 0, destination.ClearForOutput()), S_OK);
    Put(Child(destination, u"Sub", true), u"Old", Pattern(5, 5)); // an existing storage is opened, not replaced

    OLECHAR skip[] = u"Skip";
    OLECHAR lowerB[] = u"b";
    // The list ends with a null pointer. Unlike lookups, exclusion minds letter case: "b" does not
    // keep "B" from being copied.
    OLECHAR* excluded[] = {skip, lowerB, nullptr};
    ASSERT_EQ(source->CopyTo(0, nullptr, excluded, destination), S_OK);

    EXPECT_EQ(Names(destination), (std::set<std::u16string>{u"A", u"B", u"Sub"}));
    EXPECT_EQ(Get(destination, u"A"), Pattern(3000));
    EXPECT_EQ(Get(destination, u"B"), Pattern(10, 1));
    COMPtr<IStorage> sub = Child(destination, u"Sub", false);
    ASSERT_TRUE(sub);
    // Old was there before the copy and is still there, while the inner Skip came along although
    // the top-level one was left out.
    EXPECT_EQ(Names(sub), (std::set<std::u16string>{u"Old", u"Skip", u"Deep"}));
    EXPECT_EQ(Get(sub, u"Skip"), Pattern(20, 3));
    EXPECT_EQ(Get(Child(sub, u"Deep", false), u"Y"), Pattern(5000, 4));

    // Leaving out whole kinds of elements by interface is not supported; a count other than 0 is
    // refused here.
    const IID iid = IStream::iid;
    EXPECT_EQ(source->CopyTo(1, &iid, nullptr, destination), STG_E_INVALIDPARAMETER);
    EXPECT_EQ(source->CopyTo(0, nullptr, nullptr, nullptr), STG_E_INVALIDPOINTER);
    // The target lies inside the source, so the copy would have to contain itself.
    EXPECT_EQ(source->CopyTo(0, nullptr, nullptr, Child(source, u"Sub", false)), STG_E_ACCESSDENIED);
}

TEST_F(KelStorageTest, RenamingChecksBothNamesAndIsKept)
{
    COMPtr<IStorage> root = NewRoot();
    Put(root, u"First", Pattern(10));
    Child(root, u"Second", true);
    // Only the case differs from the existing Second, which is enough to collide. First keeps its
    // name, as the later renaming shows.
    EXPECT_EQ(root->RenameElement(u"First", u"SECOND"), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(root->RenameElement(u"Missing", u"Third"), STG_E_FILENOTFOUND);
    EXPECT_EQ(root->RenameElement(u"First", u"Third"), S_OK);
    root.Reset();
    root = Reopen();
    EXPECT_EQ(Names(root), (std::set<std::u16string>{u"Third", u"Second"}));
    EXPECT_EQ(Get(root, u"third"), Pattern(10));
}

TEST_F(KelStorageTest, NamesAreCutAndCompareWithoutAsciiCase)
{
    COMPtr<IStorage> root = NewRoot();
    const std::u16string longName(40, u'n');
    Put(root, longName.c_str(), Pattern(4));
    // The name field has 64 bytes, so 40 characters are cut to 32 without an error.
    EXPECT_EQ(Names(root), (std::set<std::u16string>{std::u16string(32, u'n')}));
    EXPECT_EQ(Get(root, std::u16string(32, u'N').c_str()), Pattern(4));
    COMPtr<IStream> again;
    // The 33 letters are cut to 32 before they are compared, and then match the stored name. The
    // mode leaves out STGM_CREATE, so the existing stream is reported instead of replaced.
    EXPECT_EQ(root->CreateStream(std::u16string(33, u'N').c_str(), STGM_READWRITE, 0, 0, again.ClearForOutput()),
              STG_E_FILEALREADYEXISTS);
}

TEST_F(KelStorageTest, ADirectoryHoldsAtMost1024Entries)
{
    COMPtr<IStorage> root = NewRoot();
    auto name = [](int i) {
        const std::string digits = std::to_string(i);
        return u"s" + std::u16string(digits.begin(), digits.end());
    };
    // The directory grows to 1024 * 128 bytes, which is 128 clusters, and each empty stream owns
    // one more. That is far beyond the 128 clusters one map cluster describes, so the map has to
    // grow as well.
    for (int i = 0; i < 1024; ++i)
        ASSERT_TRUE(NewStream(root, name(i).c_str())) << i;
    COMPtr<IStream> extra;
    EXPECT_EQ(root->CreateStream(u"extra", kCreateMode, 0, 0, extra.ClearForOutput()), STG_E_INSUFFICIENTMEMORY);
    root.Reset();
    root = Reopen();
    EXPECT_EQ(Names(root).size(), 1024u);
}

TEST_F(KelStorageTest, SeekingPastTheEndGrowsTheChain)
{
    COMPtr<IStorage> root = NewRoot();
    COMPtr<IStream> stream = NewStream(root, u"S");
    LARGE_INTEGER move;
    move.QuadPart = 5000;
    ULARGE_INTEGER at;
    ASSERT_EQ(stream->Seek(move, STREAM_SEEK_SET, &at), S_OK);
    // Only the low half is the byte position; the high half can carry a cluster index.
    EXPECT_EQ(at.LowPart, 5000u);
    STATSTG stat;
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 5000u);
    // Both are released before the file is examined, because RootEntry and Chain see only what has
    // been written.
    stream.Reset();
    root.Reset();
    uint32_t first = 0, size = 0, last = 0;
    ASSERT_TRUE(RootEntry(u"S", first, size, last));
    EXPECT_EQ(size, 5000u);
    const std::vector<uint32_t> chain = Chain(first);
    // Four clusters hold 4096 bytes, so 5000 need a fifth.
    EXPECT_EQ(chain.size(), 5u);
    // The last cluster is only partly filled, so its number is stored without the mark in the top
    // bit.
    EXPECT_EQ(last, chain.back());
}

// Clusters that a stream grows into hold what was in them before: a deleted stream's bytes.
// Read back, the grown part is zeros, and stays zeros in the file.
TEST_F(KelStorageTest, AGrownStreamReadsZerosWhereItGrew)
{
    // 5133 bytes, which need six clusters: the rest of the first behind "abc", four whole ones and
    // 13 bytes of the sixth. The deleted stream left eight, so the growth stays within its old
    // bytes.
    constexpr uint32_t kGrown = 3 + 5 * kClusterSize + 10;
    for (const bool bySeek : {true, false}) {
        SCOPED_TRACE(bySeek ? "seek" : "size");
        // Builds a new file for each way of growing, so the second pass does not meet zeros left
        // by the first.
        COMPtr<IStorage> root = RootOverDeletedBytes();
        COMPtr<IStream> stream;
        ASSERT_EQ(root->OpenStream(u"S", nullptr, kOpenMode, 0, stream.ClearForOutput()), S_OK);
        if (bySeek) {
            LARGE_INTEGER move;
            move.QuadPart = kGrown;
            ASSERT_EQ(stream->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
        } else {
            ULARGE_INTEGER size;
            size.QuadPart = kGrown;
            ASSERT_EQ(stream->SetSize(size), S_OK);
        }
        std::vector<uint8_t> expected(kGrown, 0);
        expected[0] = 'a', expected[1] = 'b', expected[2] = 'c';
        EXPECT_EQ(ReadAll(stream), expected);
        // The first comparison could be met by the open stream alone. Reading again from a
        // reopened file shows that the zeros were stored.
        stream.Reset();
        root.Reset();
        root = Reopen();
        ASSERT_EQ(root->OpenStream(u"S", nullptr, kOpenMode, 0, stream.ClearForOutput()), S_OK);
        EXPECT_EQ(ReadAll(stream), expected);
    }
}

// A file opened for reading only is never lengthened: a seek past a stream's end lands
// there, as on any stream, and reads there find nothing; writing or growing there fails,
// and the file is left as it was.
TEST_F(KelStorageTest, ASeekPastTheEndOfAReadOnlyFileDoesNotLengthenIt)
{
    // Releases the root at once, so that the copy taken next is the finished file.
    RootOverDeletedBytes().Reset();
    const std::vector<uint8_t> before = m_bytes->Bytes();
    COMPtr<IStorage> root = Reopen(kReadMode);
    COMPtr<IStream> stream;
    ASSERT_EQ(root->OpenStream(u"S", nullptr, kReadMode, 0, stream.ClearForOutput()), S_OK);
    struct Case {
        LONGLONG move;
        DWORD origin;
        uint64_t at;
    };
    // The cases run in order on one stream, and the relative ones build on the position before:
    // 2051, then 2051 + 1024 = 3075, then the same again, which shows that the failed write did
    // not move it. The last counts from the end: 3 + 5 = 8.
    const Case seeks[] = {{3 + 2 * kClusterSize, STREAM_SEEK_SET, 3 + 2 * kClusterSize},
                          {kClusterSize, STREAM_SEEK_CUR, 3 + 3 * kClusterSize},
                          {0, STREAM_SEEK_CUR, 3 + 3 * kClusterSize},
                          {5, STREAM_SEEK_END, 8}};
    for (const Case& seek : seeks) {
        SCOPED_TRACE(seek.at);
        LARGE_INTEGER move;
        move.QuadPart = seek.move;
        ULARGE_INTEGER at{};
        ASSERT_EQ(stream->Seek(move, seek.origin, &at), S_OK);
        EXPECT_EQ(at.QuadPart, seek.at);
        uint8_t byte = 0;
        // Preset to something other than 0, so that the check proves Read has set it.
        ULONG got = 9;
        EXPECT_EQ(stream->Read(&byte, 1, &got), S_OK);
        EXPECT_EQ(got, 0u);
        EXPECT_TRUE(FAILED(stream->Write("x", 1, &got)));
        STATSTG stat;
        ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
        EXPECT_EQ(stat.cbSize.QuadPart, 3u);
    }
    // From behind the end, back into the stream.
    LARGE_INTEGER back;
    // The last case left the position at 8, so this leads to 1, where "bc" remains of the three
    // bytes.
    back.QuadPart = -7;
    ULARGE_INTEGER at{};
    ASSERT_EQ(stream->Seek(back, STREAM_SEEK_CUR, &at), S_OK);
    EXPECT_EQ(at.LowPart, 1u);
    uint8_t bytes[4] = {};
    ULONG got = 0;
    ASSERT_EQ(stream->Read(bytes, sizeof bytes, &got), S_OK);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(bytes[0], 'b');
    ULARGE_INTEGER size;
    size.QuadPart = 5000;
    EXPECT_TRUE(FAILED(stream->SetSize(size)));
    stream.Reset();
    root.Reset();
    EXPECT_EQ(m_bytes->Bytes(), before);
}

TEST_F(KelStorageTest, OnlyTheRootsCommitFlushesTheFile)
{
    COMPtr<IStorage> root = NewRoot();
    COMPtr<IStorage> inner;
    ASSERT_EQ(root->CreateStorage(u"Inner", kCreateMode, 0, 0, inner.ClearForOutput()), S_OK);
    COMPtr<IStream> stream = NewStream(inner, u"S");
    const std::vector<uint8_t> bytes = Pattern(3000);
    ASSERT_EQ(stream->Write(bytes.data(), 3000, nullptr), S_OK);
    stream.Reset();
    // Creating and writing may flush too, so the test compares differences and not totals.
    const int before = m_bytes->flushes;
    // What the inner storage holds is reached only through the root: its commit waits for
    // the root's, which brings everything to the disk at once.
    ASSERT_EQ(inner->Commit(STGC_DEFAULT), S_OK);
    EXPECT_EQ(m_bytes->flushes, before);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    EXPECT_EQ(m_bytes->flushes, before + 1);

    // A change deeper inside that changes no directory still reaches the disk with the root.
    COMPtr<IStorage> deeper;
    ASSERT_EQ(inner->CreateStorage(u"Deeper", kCreateMode, 0, 0, deeper.ClearForOutput()), S_OK);
    COMPtr<IStream> deep = NewStream(deeper, u"D");
    ASSERT_EQ(deep->Write("abcd", 4, nullptr), S_OK);
    ASSERT_EQ(deeper->Commit(STGC_DEFAULT), S_OK);
    ASSERT_EQ(inner->Commit(STGC_DEFAULT), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    ASSERT_EQ(deep->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
    // Same place, same length: neither the size nor the clusters of D change, so no directory
    // entry does. Only deeper is committed after this, not inner, and the root still has to
    // notice.
    ASSERT_EQ(deep->Write("wxyz", 4, nullptr), S_OK);
    ASSERT_EQ(deeper->Commit(STGC_DEFAULT), S_OK);
    const int flushed = m_bytes->flushes;
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    EXPECT_EQ(m_bytes->flushes, flushed + 1);
    // Released from the inside out, because a stream or storage is cut off once the one that holds
    // it is gone.
    deep.Reset();
    deeper.Reset();
    inner.Reset();
    root.Reset();

    root = Reopen();
    ASSERT_EQ(root->OpenStorage(u"Inner", nullptr, kOpenMode, nullptr, 0, inner.ClearForOutput()), S_OK);
    ASSERT_EQ(inner->OpenStream(u"S", nullptr, kOpenMode, 0, stream.ClearForOutput()), S_OK);
    std::vector<uint8_t> back(3000);
    ULONG read = 0;
    ASSERT_EQ(stream->Read(back.data(), 3000, &read), S_OK);
    EXPECT_EQ(read, 3000u);
    EXPECT_EQ(back, bytes);
}

TEST_F(KelStorageTest, AStreamOfExactlyOneClusterEndsOnTheMarkedCluster)
{
    COMPtr<IStorage> root = NewRoot();
    COMPtr<IStream> stream = NewStream(root, u"S");
    const std::vector<uint8_t> bytes = Pattern(kClusterSize);
    ASSERT_EQ(stream->Write(bytes.data(), kClusterSize, nullptr), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    uint32_t first = 0, size = 0, last = 0;
    ASSERT_TRUE(RootEntry(u"S", first, size, last));
    // A size of 1024 fills its cluster completely and needs no second one. The top bit of the last
    // field records that case.
    EXPECT_EQ(last, first | 0x80000000u);
    EXPECT_EQ(Chain(first).size(), 1u);

    // The position is at 1024, so this byte is the first of a new cluster and the size becomes
    // 1025.
    ASSERT_EQ(stream->Write("x", 1, nullptr), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    ASSERT_TRUE(RootEntry(u"S", first, size, last));
    EXPECT_EQ(size, kClusterSize + 1);
    EXPECT_EQ(Chain(first).size(), 2u);

    // Cutting to 0 has to pull the position back from 1025. Otherwise the next write would leave a
    // gap, and the size would not be 1.
    ULARGE_INTEGER zero{};
    ASSERT_EQ(stream->SetSize(zero), S_OK);
    ASSERT_EQ(stream->Write("y", 1, nullptr), S_OK) << "the position moved to the new end";
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    uint32_t kept = 0;
    ASSERT_TRUE(RootEntry(u"S", kept, size, last));
    // An emptied stream keeps its first cluster, so its entry still points to the same place.
    EXPECT_EQ(kept, first);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(Chain(first).size(), 1u);
}

TEST_F(KelStorageTest, ASeekPositionLandsOnTheSameByteAgain)
{
    COMPtr<IStorage> root = NewRoot();
    COMPtr<IStream> stream = NewStream(root, u"S");
    const std::vector<uint8_t> bytes = Pattern(10 * kClusterSize);
    ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);

    LARGE_INTEGER move;
    move.QuadPart = 7 * kClusterSize + 5;
    ULARGE_INTEGER token;
    ASSERT_EQ(stream->Seek(move, STREAM_SEEK_SET, &token), S_OK);
    EXPECT_NE(token.HighPart, 0u) << "the cluster index travels in the high bits";
    // Moves away first, so that landing on the byte again is due to the returned position and not
    // to one left standing.
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
    move.QuadPart = static_cast<LONGLONG>(token.QuadPart);
    ASSERT_EQ(stream->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
    uint8_t byte = 0;
    // Reads one byte, which takes the position on to 7 * 1024 + 6; the check behind the refused
    // seeks counts on that.
    ASSERT_EQ(stream->Read(&byte, 1, nullptr), S_OK);
    EXPECT_EQ(byte, bytes[7 * kClusterSize + 5]);

    // A position that names a free cluster, another cluster of the chain or one of another
    // stream, or lies past the end, is refused.
    COMPtr<IStream> other = NewStream(root, u"T");
    ASSERT_EQ(other->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
    move.QuadPart = 7 * kClusterSize + 5;
    ULARGE_INTEGER elsewhere;
    ASSERT_EQ(other->Seek(move, STREAM_SEEK_SET, &elsewhere), S_OK);
    // About 22 clusters are in use: the map, the directory and ten for each stream. So 100 is a
    // free one within the 128 of the map. The next value names the cluster before the right one,
    // and the last keeps the cluster but points to byte 20480 of a stream of 10240.
    ULARGE_INTEGER bad = token;
    bad.HighPart = 100;
    ULARGE_INTEGER before = token;
    before.HighPart = token.HighPart - 1;
    ULARGE_INTEGER past = token;
    past.LowPart = 20 * kClusterSize;
    for (const ULARGE_INTEGER refused : {bad, before, elsewhere, past}) {
        move.QuadPart = static_cast<LONGLONG>(refused.QuadPart);
        EXPECT_EQ(stream->Seek(move, STREAM_SEEK_SET, nullptr), E_FAIL) << std::hex << refused.QuadPart;
    }
    ASSERT_EQ(stream->Read(&byte, 1, nullptr), S_OK) << "the position is kept";
    EXPECT_EQ(byte, bytes[7 * kClusterSize + 6]);

    move.QuadPart = -1;
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_SET, nullptr), STG_E_INVALIDPOINTER);
    // The offset is still -1 here, yet the unknown origin is what gets reported: it is judged
    // first.
    EXPECT_EQ(stream->Seek(move, 3, nullptr), STG_E_INVALIDFUNCTION);
}

TEST_F(KelStorageTest, DestroyedElementsGiveTheirClustersBackAndTheFileShrinks)
{
    COMPtr<IStorage> root = NewRoot();
    // Stored first, so Keep gets cluster 3, directly behind the map and the root directory. What
    // is destroyed later lies behind it and can be cut off.
    Put(root, u"Keep", Pattern(100));
    Put(root, u"Big", Pattern(20 * kClusterSize));
    {
        COMPtr<IStorage> holder = Child(root, u"Holder", true);
        Put(Child(holder, u"Inner", true), u"Deep", Pattern(30 * kClusterSize));
    }
    root.Reset();
    const size_t full = m_bytes->Bytes().size();
    // The number of map entries in the header.
    const uint32_t count = Word(260);

    root = Reopen();
    ASSERT_EQ(root->DestroyElement(u"big"), S_OK);
    // Destroying a storage frees what it holds as well.
    ASSERT_EQ(root->DestroyElement(u"Holder"), S_OK);
    EXPECT_EQ(root->DestroyElement(u"Holder"), STG_E_FILENOTFOUND);
    root.Reset();

    EXPECT_LT(m_bytes->Bytes().size(), full);
    // 2560 + 1024 = 3584 bytes: the header and clusters 1 to 3.
    EXPECT_EQ(m_bytes->Bytes().size(), ClusterAt(3) + kClusterSize) << "cut behind the last cluster in use";
    EXPECT_EQ(Word(260), count) << "the map still describes the clusters behind";
    root = Reopen();
    EXPECT_EQ(Names(root), (std::set<std::u16string>{u"Keep"}));
    EXPECT_EQ(Get(root, u"Keep"), Pattern(100));
}

TEST_F(KelStorageTest, StreamsOutlivingTheirStorageAreCutOff)
{
    COMPtr<IStorage> root = NewRoot();
    COMPtr<IStream> orphan = NewStream(root, u"S");
    COMPtr<IStream> destroyed = NewStream(root, u"T");
    // Destroying works while a stream on the element is still open; that stream is cut off at
    // once, without waiting for the root to go.
    ASSERT_EQ(root->DestroyElement(u"T"), S_OK);
    EXPECT_EQ(destroyed->Write("x", 1, nullptr), STG_E_REVERTED);
    root.Reset();
    EXPECT_EQ(orphan->Write("x", 1, nullptr), STG_E_REVERTED);
    STATSTG stat;
    EXPECT_EQ(orphan->Stat(&stat, STATFLAG_NONAME), STG_E_REVERTED);
    Kel::COMPtr<IKelStream> kel;
    ASSERT_EQ(orphan->QueryInterface(kel.ClearForOutput()), S_OK);
    ILockBytes* none = nullptr;
    // A stream that is cut off still answers for its interfaces but has no lock bytes to give.
    // S_FALSE counts as success, so a caller testing only for failure would go on with a null
    // pointer.
    EXPECT_EQ(kel->GetLockBytes(&none), S_FALSE);
}

} // namespace
