/*
 * Exercises compound files from end to end: trees on disk, sharing, transactions, element names
 * and operations, stream positions and sizes, and storages over global memory. Contents come from
 * seeded patterns, so a test writes one, reads the stream back and compares it with the pattern
 * made again from the same seed. The file tests work in a temporary folder, the transaction tests
 * open copies of an in-memory medium to tell pending changes from committed ones, and the element
 * and stream tests share a nameless storage. Storages are released before the same file is opened
 * in a mode that would conflict.
 */
#include "platform/storage/Storage.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/storage/tests/StorageTestSupport.h"
#include "platform/testing/TempFolder.h"

namespace {

using namespace storage_test;

// Two different class ids, one for the root and one for the storage below it, so that a mix-up
// between the two shows in CheckTree.
constexpr CLSID kClassA = MakeGuid("3904AA0E-3E8D-11D1-997F-00C0DF492697");
constexpr CLSID kClassB = MakeGuid("4676C05E-64A5-4278-A545-698DC73D18B7");
// Empty and one byte, then both sides of the 64-byte mini sector and of the 4096-byte mini stream
// limit, then 3145745 bytes, which leave the last sector partly filled.
// RewritingAfterReopenKeepsUntouchedStreams picks the large one by index 7, so the order matters.
const size_t kSizes[] = {0, 1, 63, 64, 4095, 4096, 4097, 3 * 1024 * 1024 + 17};

std::u16string SizeName(size_t size) { return u"s" + Utf8ToUtf16(std::to_string(size)); }

class StorageFiles : public TempFolderTest {};

// Nested storages with streams of every size that matters to the mini stream and sectors.
void WriteTree(IStorage* root)
{
    // A failed ASSERT leaves only this helper, not the test that called it; the test then goes on
    // with an incomplete tree.
    ASSERT_EQ(WriteClassStg(root, kClassA), S_OK);
    Ref<IStorage> sub;
    ASSERT_EQ(root->CreateStorage(u"Settings", kCreate, 0, 0, sub.Put()), S_OK);
    ASSERT_EQ(sub->SetClass(kClassB), S_OK);
    Ref<IStorage> inner;
    ASSERT_EQ(sub->CreateStorage(u"Inner", kCreate, 0, 0, inner.Put()), S_OK);
    for (size_t size : kSizes) {
        // The seed is the size in the root and the size plus one in Inner. The two streams named
        // s64 therefore hold seeds 64 and 65, and reading the wrong storage's stream gives other
        // bytes.
        WriteStream(root, SizeName(size).c_str(), Pattern(size, static_cast<uint32_t>(size)));
        WriteStream(inner.get(), SizeName(size).c_str(), Pattern(size, static_cast<uint32_t>(size) + 1));
    }
    Ref<IStream> tagged;
    ASSERT_EQ(sub->CreateStream(u"Tagged", kCreate, 0, 0, tagged.Put()), S_OK);
    // The stream holds nothing but the 16 bytes of the class id; CheckTree relies on that when it
    // reads a second one.
    ASSERT_EQ(WriteClassStm(tagged.get(), kClassB), S_OK);
}

// Mirrors WriteTree: names, seeds and class ids have to change in both together. It opens
// everything for reading only, so a root opened with read access is enough.
void CheckTree(IStorage* root)
{
    CLSID clsid;
    ASSERT_EQ(ReadClassStg(root, &clsid), S_OK);
    EXPECT_EQ(clsid, kClassA);
    Ref<IStorage> sub;
    // Created as "Settings"; the other spelling checks that lookup ignores case in a file read
    // back from disk.
    ASSERT_EQ(root->OpenStorage(u"SETTINGS", nullptr, kRead, nullptr, 0, sub.Put()), S_OK);
    ASSERT_EQ(ReadClassStg(sub.get(), &clsid), S_OK);
    EXPECT_EQ(clsid, kClassB);
    Ref<IStorage> inner;
    ASSERT_EQ(sub->OpenStorage(u"Inner", nullptr, kRead, nullptr, 0, inner.Put()), S_OK);
    for (size_t size : kSizes) {
        EXPECT_EQ(ReadStream(root, SizeName(size).c_str()), Pattern(size, static_cast<uint32_t>(size))) << size;
        EXPECT_EQ(ReadStream(inner.get(), SizeName(size).c_str()), Pattern(size, static_cast<uint32_t>(size) + 1))
            << size;
    }
    Ref<IStream> tagged;
    ASSERT_EQ(sub->OpenStream(u"Tagged", nullptr, kRead, 0, tagged.Put()), S_OK);
    ASSERT_EQ(ReadClassStm(tagged.get(), &clsid), S_OK);
    EXPECT_EQ(clsid, kClassB);
    // The first read used up all 16 bytes, so this one starts at the end of the stream and must
    // report a fault rather than hand out a partial id.
    EXPECT_EQ(ReadClassStm(tagged.get(), &clsid), STG_E_READFAULT);
}

TEST_F(StorageFiles, NestedTreeRoundTripsByteExact)
{
    std::u16string path = PathOf("tree.stg");
    {
        // The block ends the exclusive hold on the file before it is opened again below.
        Ref<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, root.Put()),
                  S_OK);
        WriteTree(root.get());
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    EXPECT_EQ(StgIsStorageFile(path.c_str()), S_OK);
    Ref<IStorage> root;
    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, root.Put()), S_OK);
    CheckTree(root.get());
}

TEST_F(StorageFiles, RewritingAfterReopenKeepsUntouchedStreams)
{
    std::u16string path = PathOf("again.stg");
    {
        // There is no Commit here: the tree has to be in the file once root is released at the end
        // of the block.
        Ref<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate, 0, root.Put()), S_OK);
        WriteTree(root.get());
    }
    // Overwrite the middle of a large stream and grow a small one past the mini stream limit.
    std::vector<uint8_t> big = Pattern(kSizes[7], static_cast<uint32_t>(kSizes[7]));
    // 4095 bytes are one below the mini stream limit. The two bytes appended later make 4097, so
    // the stream has to move from the mini stream to sectors of its own.
    std::vector<uint8_t> small = Pattern(4095, 4095);
    {
        Ref<IStorage> root;
        ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kReadWrite, nullptr, 0, root.Put()), S_OK);
        Ref<IStream> stream;
        ASSERT_EQ(root->OpenStream(SizeName(kSizes[7]).c_str(), nullptr, kReadWrite, 0, stream.Put()), S_OK);
        LARGE_INTEGER at;
        // Counted in 512-byte sectors, offset 1000000 is 64 bytes into sector 1953, and the 777
        // bytes end inside sector 1954. Both sectors are only partly overwritten, so their other
        // bytes must survive.
        at.QuadPart = 1000000;
        ASSERT_EQ(stream->Seek(at, STREAM_SEEK_SET, nullptr), S_OK);
        std::vector<uint8_t> patch(777, 0xEE);
        ASSERT_EQ(stream->Write(patch.data(), 777, nullptr), S_OK);
        // The expected copy gets the same change as the file, so the comparison covers the patch
        // and everything around it.
        std::copy(patch.begin(), patch.end(), big.begin() + 1000000);
        stream.Reset();
        ASSERT_EQ(root->OpenStream(SizeName(4095).c_str(), nullptr, kReadWrite, 0, stream.Put()), S_OK);
        at.QuadPart = 0;
        // Appends at the end: a newly opened stream starts at position 0, where the write would
        // overwrite the first two bytes instead.
        ASSERT_EQ(stream->Seek(at, STREAM_SEEK_END, nullptr), S_OK);
        ASSERT_EQ(stream->Write("xy", 2, nullptr), S_OK);
        small.push_back('x');
        small.push_back('y');
    }
    Ref<IStorage> root;
    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kRead, nullptr, 0, root.Put()), S_OK);
    EXPECT_EQ(ReadStream(root.get(), SizeName(kSizes[7]).c_str()), big);
    EXPECT_EQ(ReadStream(root.get(), SizeName(4095).c_str()), small);
    // This stream was not opened in the second session; its neighbours' new sectors must not have
    // disturbed it.
    EXPECT_EQ(ReadStream(root.get(), SizeName(4097).c_str()), Pattern(4097, 4097));
}

TEST_F(StorageFiles, RepeatedCommitsReuseFreedSectors)
{
    std::u16string path = PathOf("reuse.stg");
    Ref<IStorage> root;
    // Transacted, so each commit has to keep the last committed image intact until the new one is
    // complete. That is why room for two images is needed and not just for one.
    ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate | STGM_TRANSACTED, 0, root.Put()), S_OK);
    uintmax_t largest = 0;
    for (uint32_t round = 0; round < 12; ++round) {
        WriteStream(root.get(), u"Journal", Pattern(1 << 20, round));
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        // The peak is kept rather than the final size, since a file that grew and was cut back
        // later would otherwise pass.
        largest = std::max(largest, std::filesystem::file_size(Folder() / "reuse.stg"));
    }
    // Two images of the stream at most live in the file at once.
    EXPECT_LT(largest, 2u * (1 << 20) + 64 * 1024);
    EXPECT_EQ(ReadStream(root.get(), u"Journal"), Pattern(1 << 20, 11));
}

TEST_F(StorageFiles, DirectModeKeepsChangesAtRelease)
{
    std::u16string path = PathOf("direct.stg");
    {
        Ref<IStorage> root;
        // Without STGM_TRANSACTED the storage is in direct mode, so the stream below must last
        // although nothing calls Commit.
        ASSERT_EQ(StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_SHARE_DENY_WRITE | STGM_READWRITE, 0, root.Put()),
                  S_OK);
        WriteStream(root.get(), u"Version", Pattern(10, 1));
    }
    Ref<IStorage> root;
    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kRead, nullptr, 0, root.Put()), S_OK);
    EXPECT_EQ(ReadStream(root.get(), u"Version"), Pattern(10, 1));
}

TEST_F(StorageFiles, CreateAndOpenReportFileStates)
{
    std::u16string path = PathOf("exists.stg");
    Ref<IStorage> root;
    EXPECT_EQ(StgOpenStorage(path.c_str(), nullptr, kRead, nullptr, 0, root.Put()), STG_E_FILENOTFOUND);
    EXPECT_EQ(StgIsStorageFile(path.c_str()), STG_E_FILENOTFOUND);
    ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate, 0, root.Put()), S_OK);
    // Releases the file first, so that the next result is about its existence and not about
    // sharing.
    root.Reset();
    // kReadWrite comes without STGM_CREATE, so an existing file must be reported and not replaced.
    EXPECT_EQ(StgCreateDocfile(path.c_str(), kReadWrite, 0, root.Put()), STG_E_FILEALREADYEXISTS);
    // STGM_CREATE belongs to creating; opening refuses it as a bad flag even though the file
    // exists.
    EXPECT_EQ(StgOpenStorage(path.c_str(), nullptr, kRead | STGM_CREATE, nullptr, 0, root.Put()), STG_E_INVALIDFLAG);

    // Eleven bytes are too short for a compound file header. The query answers S_FALSE, as "no" is
    // a valid answer, while opening the same file is an error.
    WriteFile(Folder() / "plain.txt", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    EXPECT_EQ(StgIsStorageFile(PathOf("plain.txt").c_str()), S_FALSE);
    EXPECT_EQ(StgOpenStorage(PathOf("plain.txt").c_str(), nullptr, kRead, nullptr, 0, root.Put()), STG_E_INVALIDHEADER);
}

TEST_F(StorageFiles, SharingModesGuardTheFile)
{
    std::u16string path = PathOf("shared.stg");
    Ref<IStorage> writer;
    ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate, 0, writer.Put()), S_OK);
    Ref<IStorage> other;
    // The second opener denies nothing to others, yet it is refused: the hold of the storage that
    // is already open decides.
    EXPECT_EQ(StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_NONE, nullptr, 0, other.Put()),
              STG_E_SHAREVIOLATION);
    writer.Reset();
    Ref<IStorage> readerA;
    Ref<IStorage> readerB;
    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, readerA.Put()),
              S_OK);
    // Two readers that shut out only writers can hold the file together.
    EXPECT_EQ(StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, readerB.Put()),
              S_OK);
    // Both readers are still held here, and either one is enough to keep a writer out.
    EXPECT_EQ(StgOpenStorage(path.c_str(), nullptr, kReadWrite, nullptr, 0, other.Put()), STG_E_SHAREVIOLATION);
}

TEST_F(StorageFiles, DeleteOnReleaseRemovesTheFile)
{
    std::u16string path = PathOf("temporary.stg");
    Ref<IStorage> root;
    // With this mode the file exists on disk as long as root is held, and goes with the release.
    ASSERT_EQ(StgCreateDocfile(path.c_str(), 0x04001012, 0, root.Put()), S_OK);
    WriteStream(root.get(), u"Data", Pattern(5000, 3));
    EXPECT_TRUE(std::filesystem::exists(Folder() / "temporary.stg"));
    root.Reset();
    EXPECT_FALSE(std::filesystem::exists(Folder() / "temporary.stg"));

    // A nameless temporary works as any other storage.
    ASSERT_EQ(StgCreateDocfile(nullptr, 0x04000012, 0, root.Put()), S_OK);
    WriteStream(root.get(), u"Data", Pattern(5000, 3));
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    EXPECT_EQ(ReadStream(root.get(), u"Data"), Pattern(5000, 3));
    STATSTG stat;
    ASSERT_EQ(root->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.type, STGTY_STORAGE);
    // No path was given, so the storage must have made up a name of its own. The name returned by
    // Stat belongs to the caller, who frees it.
    EXPECT_NE(stat.pwcsName, nullptr);
    CoTaskMemFree(stat.pwcsName);
}

// Keeps the medium in memory so that a test can look at the committed state while m_root still
// holds pending changes. Every test starts with a single committed stream, RootInfo, of 100 bytes
// with seed 1.
class Transactions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, m_bytes.Put()), S_OK);
        Ref<IStorage> root;
        ASSERT_EQ(StgCreateDocfileOnILockBytes(m_bytes.get(), kCreate, 0, root.Put()), S_OK);
        WriteStream(root.get(), u"RootInfo", Pattern(100, 1));
        // The storage that wrote the starting content is released before the one under test opens
        // the same bytes, so RootInfo is committed state for m_root.
        root.Reset();
        ASSERT_EQ(StgOpenStorageOnILockBytes(m_bytes.get(), nullptr, 0x110012, nullptr, 0, m_root.Put()), S_OK);
    }

    // What a reader of the medium would find now.
    std::vector<std::u16string> OnMedium()
    {
        // Works on an image of the bytes, not through m_root, so pending changes cannot show up.
        // If the image does not open, the expectation fails and an empty list is returned instead
        // of using a null storage.
        Ref<IStorage> copy;
        EXPECT_EQ(OpenImage(Image(m_bytes.get()), copy), S_OK);
        return copy ? ElementNames(copy.get()) : std::vector<std::u16string>{};
    }

    // Declared before m_root because members are destroyed in reverse order: the storage goes
    // first, while this reference to its medium is still held.
    Ref<ILockBytes> m_bytes;
    Ref<IStorage> m_root;
};

TEST_F(Transactions, ChangesStayInvisibleUntilCommit)
{
    Ref<IStorage> doc;
    ASSERT_EQ(m_root->CreateStorage(u"DocStg0", 0x12, 0, 0, doc.Put()), S_OK);
    WriteStream(doc.get(), u"DocInfo", Pattern(6000, 2));
    WriteStream(m_root.get(), u"RootInfo", Pattern(200, 3));
    // Committing the inner storage only passes its changes up to m_root. The medium still lists
    // RootInfo alone, with its old 100 bytes, until the root commits too.
    ASSERT_EQ(doc->Commit(STGC_DEFAULT), S_OK);
    EXPECT_EQ(OnMedium(), std::vector<std::u16string>{u"RootInfo"});
    {
        Ref<IStorage> copy;
        ASSERT_EQ(OpenImage(Image(m_bytes.get()), copy), S_OK);
        EXPECT_EQ(ReadStream(copy.get(), u"RootInfo"), Pattern(100, 1));
    }

    // This commit publishes both levels at once: the rewritten RootInfo and the new storage with
    // its stream.
    ASSERT_EQ(m_root->Commit(STGC_DEFAULT), S_OK);
    Ref<IStorage> copy;
    ASSERT_EQ(OpenImage(Image(m_bytes.get()), copy), S_OK);
    EXPECT_EQ(ReadStream(copy.get(), u"RootInfo"), Pattern(200, 3));
    Ref<IStorage> copyDoc;
    ASSERT_EQ(copy->OpenStorage(u"DocStg0", nullptr, kRead, nullptr, 0, copyDoc.Put()), S_OK);
    EXPECT_EQ(ReadStream(copyDoc.get(), u"DocInfo"), Pattern(6000, 2));
}

TEST_F(Transactions, RevertDropsChangesAndInvalidatesOpenElements)
{
    Ref<IStream> info;
    ASSERT_EQ(m_root->OpenStream(u"RootInfo", nullptr, kReadWrite, 0, info.Put()), S_OK);
    // Leaves one change inside an existing stream and one new element pending, so the revert has
    // both kinds to undo.
    ASSERT_EQ(info->Write("changed", 7, nullptr), S_OK);
    WriteStream(m_root.get(), u"Extra", Pattern(10, 4));
    ASSERT_EQ(m_root->Revert(), S_OK);

    ULONG read = 0;
    char buffer[8];
    // A stream opened before the revert stays dead even though RootInfo itself still exists; it
    // has to be opened again, as ReadStream does below.
    EXPECT_EQ(info->Read(buffer, 8, &read), STG_E_REVERTED);
    EXPECT_EQ(ElementNames(m_root.get()), std::vector<std::u16string>{u"RootInfo"});
    EXPECT_EQ(ReadStream(m_root.get(), u"RootInfo"), Pattern(100, 1));
    // The storage stays usable after the revert.
    WriteStream(m_root.get(), u"After", Pattern(10, 5));
    ASSERT_EQ(m_root->Commit(STGC_DEFAULT), S_OK);
    EXPECT_EQ(OnMedium(), (std::vector<std::u16string>{u"After", u"RootInfo"}));
}

TEST_F(Transactions, ReleaseWithoutCommitDropsChanges)
{
    WriteStream(m_root.get(), u"Lost", Pattern(10, 6));
    // For a transacted root the release acts like a revert, unlike the direct mode of
    // DirectModeKeepsChangesAtRelease.
    m_root.Reset();
    EXPECT_EQ(OnMedium(), std::vector<std::u16string>{u"RootInfo"});
}

// Gives each test a fresh, empty storage without a path, so no test has to name or remove a file.
class Elements : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(StgCreateDocfile(nullptr, 0x04001012, 0, m_root.Put()), S_OK); }
    Ref<IStorage> m_root;
};

TEST_F(Elements, NamesCompareWithoutCaseAndSortShortFirst)
{
    for (const char16_t* name : {u"beta", u"Alpha", u"zz", u"\u00e9t\u00e9", u"a"})
        WriteStream(m_root.get(), name, {1});
    // Length decides first and letters only between names of equal length: 1, 2, 3, 4 and 5
    // characters here, which puts "zz" before "beta" and "beta" before "Alpha".
    EXPECT_EQ(ElementNames(m_root.get()),
              (std::vector<std::u16string>{u"a", u"zz", u"\u00e9t\u00e9", u"beta", u"Alpha"}));
    EXPECT_EQ(ReadStream(m_root.get(), u"ALPHA"), std::vector<uint8_t>{1});
    // Case folding must reach beyond ASCII: the capital form of the accented name finds the stream
    // created in small letters.
    EXPECT_EQ(ReadStream(m_root.get(), u"\u00c9T\u00c9"), std::vector<uint8_t>{1});
    Ref<IStream> stream;
    // Names that differ only in case are the same element, so without STGM_CREATE this is a clash
    // and not a new stream.
    EXPECT_EQ(m_root->CreateStream(u"BETA", kReadWrite, 0, 0, stream.Put()), STG_E_FILEALREADYEXISTS);
}

TEST_F(Elements, EnumerationHandsOutStatsWithNamesOfTheirOwn)
{
    WriteStream(m_root.get(), u"Data", Pattern(5000, 1));
    Ref<IStorage> sub;
    ASSERT_EQ(m_root->CreateStorage(u"Sub", kCreate, 0, 0, sub.Put()), S_OK);
    Ref<IEnumSTATSTG> items;
    ASSERT_EQ(m_root->EnumElements(0, nullptr, 0, items.Put()), S_OK);
    STATSTG stats[3] = {};
    ULONG fetched = 9;
    // The count pointer may be null only when a single item is asked for, as in the Next(1) call
    // further down. The refused call must not move the position either, since the next one still
    // gets both items.
    EXPECT_EQ(items->Next(3, stats, nullptr), STG_E_INVALIDPOINTER);
    // Three were asked for and two exist: S_FALSE marks the short result, and fetched tells how
    // many entries are filled and have a name to free.
    ASSERT_EQ(items->Next(3, stats, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(std::u16string(stats[0].pwcsName), u"Sub"); // shorter names first
    EXPECT_EQ(stats[0].type, STGTY_STORAGE);
    EXPECT_EQ(std::u16string(stats[1].pwcsName), u"Data");
    EXPECT_EQ(stats[1].cbSize.QuadPart, 5000u);
    for (ULONG i = 0; i < fetched; ++i)
        CoTaskMemFree(stats[i].pwcsName);
    EXPECT_EQ(items->Clone(nullptr), STG_E_INVALIDPOINTER);
    Ref<IEnumSTATSTG> copy;
    ASSERT_EQ(items->Reset(), S_OK);
    ASSERT_EQ(items->Skip(1), S_OK);
    // The clone takes over the position, not just the list: after Reset and Skip(1) its first item
    // is the second element, "Data".
    ASSERT_EQ(items->Clone(copy.Put()), S_OK);
    ASSERT_EQ(copy->Next(1, stats, nullptr), S_OK);
    EXPECT_EQ(std::u16string(stats[0].pwcsName), u"Data");
    CoTaskMemFree(stats[0].pwcsName);
}

TEST_F(Elements, RefusesInvalidNames)
{
    // 31 characters are the limit, since a directory entry has room for 32 UTF-16 units including
    // the terminating zero.
    const std::u16string longest(31, u'n');
    Ref<IStream> stream;
    EXPECT_EQ(m_root->CreateStream(longest.c_str(), kCreate, 0, 0, stream.Put()), S_OK);
    const std::u16string tooLong(32, u'n');
    // The empty name, one character too many, and each of the four characters that element names
    // may not contain.
    for (const std::u16string& bad : {std::u16string(), tooLong, std::u16string(u"a/b"), std::u16string(u"a\\b"),
                                      std::u16string(u"a:b"), std::u16string(u"a!b")})
        EXPECT_EQ(m_root->CreateStream(bad.c_str(), kCreate, 0, 0, stream.Put()), STG_E_INVALIDNAME)
            << Utf16ToUtf8(bad);
}

TEST_F(Elements, CreateOpenDestroyAndRename)
{
    WriteStream(m_root.get(), u"One", Pattern(5000, 1));
    Ref<IStream> one;
    ASSERT_EQ(m_root->OpenStream(u"One", nullptr, kReadWrite, 0, one.Put()), S_OK);
    Ref<IStream> again;
    // An open stream is held exclusively, so a second open fails even when it only wants to read.
    EXPECT_EQ(m_root->OpenStream(u"One", nullptr, kRead, 0, again.Put()), STG_E_ACCESSDENIED);
    EXPECT_EQ(m_root->OpenStream(u"Missing", nullptr, kRead, 0, again.Put()), STG_E_FILENOTFOUND);
    Ref<IStorage> notAStorage;
    // The name exists but belongs to a stream; asking for a storage reports it as not found rather
    // than as the wrong type.
    EXPECT_EQ(m_root->OpenStorage(u"One", nullptr, kRead, nullptr, 0, notAStorage.Put()), STG_E_FILENOTFOUND);
    EXPECT_EQ(m_root->RenameElement(u"One", u"Two"), STG_E_ACCESSDENIED);
    // While the stream is open, renaming is refused but destroying succeeds. The open stream then
    // answers STG_E_REVERTED, as its element is gone.
    EXPECT_EQ(m_root->DestroyElement(u"One"), S_OK);
    char byte;
    EXPECT_EQ(one->Read(&byte, 1, nullptr), STG_E_REVERTED);
    one.Reset();

    WriteStream(m_root.get(), u"Old", Pattern(70, 2));
    WriteStream(m_root.get(), u"Taken", Pattern(1, 3));
    EXPECT_EQ(m_root->RenameElement(u"Old", u"Taken"), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(m_root->RenameElement(u"Gone", u"New"), STG_E_FILENOTFOUND);
    ASSERT_EQ(m_root->RenameElement(u"Old", u"New"), S_OK);
    EXPECT_EQ(ReadStream(m_root.get(), u"New"), Pattern(70, 2));
    // kCreate on a name that exists replaces the stream, so the 70 bytes are gone and the name is
    // listed once.
    ASSERT_EQ(m_root->CreateStream(u"New", kCreate, 0, 0, again.Put()), S_OK);
    again.Reset();
    EXPECT_EQ(ReadStream(m_root.get(), u"New"), std::vector<uint8_t>{});
    EXPECT_EQ(ElementNames(m_root.get()), (std::vector<std::u16string>{u"New", u"Taken"}));
}

TEST_F(Elements, AccessModesAreEnforced)
{
    Ref<IStorage> sub;
    ASSERT_EQ(m_root->CreateStorage(u"Sub", kCreate, 0, 0, sub.Put()), S_OK);
    WriteStream(sub.get(), u"Data", Pattern(10, 1));
    sub.Reset();
    // Opened again for reading only: the limit comes from how this storage was opened, as the same
    // element was writable a moment ago.
    ASSERT_EQ(m_root->OpenStorage(u"Sub", nullptr, kRead, nullptr, 0, sub.Put()), S_OK);
    Ref<IStream> stream;
    EXPECT_EQ(sub->CreateStream(u"More", kCreate, 0, 0, stream.Put()), STG_E_ACCESSDENIED);
    // An element cannot be opened with more access than the storage it is reached through.
    EXPECT_EQ(sub->OpenStream(u"Data", nullptr, kReadWrite, 0, stream.Put()), STG_E_ACCESSDENIED);
    EXPECT_EQ(sub->DestroyElement(u"Data"), STG_E_ACCESSDENIED);
    ASSERT_EQ(sub->OpenStream(u"Data", nullptr, kRead, 0, stream.Put()), S_OK);
    EXPECT_EQ(stream->Write("x", 1, nullptr), STG_E_ACCESSDENIED);
    ULARGE_INTEGER size{};
    // Setting the size is refused although the stream already holds data, so a read-only stream
    // can neither be cut nor grown.
    EXPECT_EQ(stream->SetSize(size), STG_E_ACCESSDENIED);
    // The root is writable, so this refusal is about the mode value itself and not about missing
    // access.
    EXPECT_EQ(m_root->CreateStream(u"Bad", 3, 0, 0, stream.Put()), STG_E_INVALIDFLAG);
}

TEST_F(Elements, CopyToMergesAndHonoursExclusions)
{
    WriteStream(m_root.get(), u"Keep", Pattern(5000, 1));
    WriteStream(m_root.get(), u"Skip", Pattern(10, 2));
    Ref<IStorage> sub;
    ASSERT_EQ(m_root->CreateStorage(u"Sub", kCreate, 0, 0, sub.Put()), S_OK);
    ASSERT_EQ(sub->SetClass(kClassA), S_OK);
    WriteStream(sub.get(), u"Inside", Pattern(300, 3));
    sub.Reset();

    Ref<IStorage> target;
    ASSERT_EQ(StgCreateDocfile(nullptr, 0x04001012, 0, target.Put()), S_OK);
    Ref<IStorage> existing;
    ASSERT_EQ(target->CreateStorage(u"Sub", kCreate, 0, 0, existing.Put()), S_OK);
    // Puts a stream into the target's Sub beforehand, to show whether copying merges into a
    // storage of the same name or replaces it.
    WriteStream(existing.get(), u"Earlier", Pattern(5, 4));
    existing.Reset();
    OLECHAR skip[] = u"skip";
    // The exclusion list ends with a null pointer. Its "skip" must match the element "Skip", so
    // exclusions ignore case as well.
    OLECHAR* exclude[] = {skip, nullptr};
    ASSERT_EQ(m_root->CopyTo(0, nullptr, exclude, target.get()), S_OK);
    EXPECT_EQ(ElementNames(target.get()), (std::vector<std::u16string>{u"Sub", u"Keep"}));
    EXPECT_EQ(ReadStream(target.get(), u"Keep"), Pattern(5000, 1));
    ASSERT_EQ(target->OpenStorage(u"Sub", nullptr, kRead, nullptr, 0, existing.Put()), S_OK);
    // Merged: the copied stream stands beside the earlier one, and the class id of the source's
    // Sub was taken over too.
    EXPECT_EQ(ElementNames(existing.get()), (std::vector<std::u16string>{u"Inside", u"Earlier"}));
    CLSID clsid;
    ASSERT_EQ(ReadClassStg(existing.get(), &clsid), S_OK);
    EXPECT_EQ(clsid, kClassA);
    existing.Reset();

    // Only streams when storages are excluded; never into the storage's own tree.
    Ref<IStorage> streamsOnly;
    ASSERT_EQ(StgCreateDocfile(nullptr, 0x04001012, 0, streamsOnly.Put()), S_OK);
    // The first two arguments are a count and an array of excluded interfaces; excluding
    // IID_IStorage leaves out Sub with everything in it.
    ASSERT_EQ(m_root->CopyTo(1, &IID_IStorage, nullptr, streamsOnly.get()), S_OK);
    EXPECT_EQ(ElementNames(streamsOnly.get()), (std::vector<std::u16string>{u"Keep", u"Skip"}));
    // Opened for writing, so that the refusal below comes from the target lying inside the source
    // and not from its access mode.
    ASSERT_EQ(m_root->OpenStorage(u"Sub", nullptr, kReadWrite, nullptr, 0, sub.Put()), S_OK);
    EXPECT_EQ(m_root->CopyTo(0, nullptr, nullptr, sub.get()), STG_E_ACCESSDENIED);
    sub.Reset();

    // Moves and renames in one step: the stream appears as "Moved" in the target and disappears
    // from the source.
    ASSERT_EQ(m_root->MoveElementTo(u"Keep", target.get(), u"Moved", STGMOVE_MOVE), S_OK);
    EXPECT_EQ(ReadStream(target.get(), u"Moved"), Pattern(5000, 1));
    EXPECT_EQ(ElementNames(m_root.get()), (std::vector<std::u16string>{u"Sub", u"Skip"}));
}

class Streams : public Elements {
protected:
    void SetUp() override
    {
        Elements::SetUp();
        ASSERT_EQ(m_root->CreateStream(u"Data", kCreate, 0, 0, m_stream.Put()), S_OK);
    }
    // Returns the new position, so a move of 0 from STREAM_SEEK_CUR asks where the stream stands.
    uint64_t Seek(int64_t move, DWORD origin)
    {
        LARGE_INTEGER m;
        m.QuadPart = move;
        ULARGE_INTEGER at{};
        EXPECT_EQ(m_stream->Seek(m, origin, &at), S_OK);
        return at.QuadPart;
    }
    std::vector<uint8_t> ReadAt(uint64_t offset, ULONG count)
    {
        Seek(static_cast<int64_t>(offset), STREAM_SEEK_SET);
        std::vector<uint8_t> bytes(count);
        ULONG read = 0;
        EXPECT_EQ(m_stream->Read(bytes.data(), count, &read), S_OK);
        // Cut to what was read, so a caller sees a short read in the size of the result. The
        // position is left behind the last byte read.
        bytes.resize(read);
        return bytes;
    }
    Ref<IStream> m_stream;
};

TEST_F(Streams, SeekMovesFromEachOrigin)
{
    ASSERT_EQ(m_stream->Write(Pattern(100, 1).data(), 100, nullptr), S_OK);
    EXPECT_EQ(Seek(10, STREAM_SEEK_SET), 10u);
    EXPECT_EQ(Seek(5, STREAM_SEEK_CUR), 15u);
    EXPECT_EQ(Seek(-1, STREAM_SEEK_END), 99u);
    LARGE_INTEGER m;
    // From the end of 100 bytes this would lead to position -100; a position before the start is
    // an error and is not clamped to 0.
    m.QuadPart = -200;
    EXPECT_EQ(m_stream->Seek(m, STREAM_SEEK_END, nullptr), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(m_stream->Seek(m, 7, nullptr), STG_E_INVALIDFUNCTION);
    // Reading past the end gives nothing; writing there fills the gap with zeros.
    EXPECT_TRUE(ReadAt(500, 10).empty());
    // The empty read left the position at 500, so this byte lands there and the stream becomes 501
    // bytes long.
    ASSERT_EQ(m_stream->Write("z", 1, nullptr), S_OK);
    // Offsets 100 to 500 make 401 bytes: 400 zeros from the gap, then the written byte.
    std::vector<uint8_t> gap = ReadAt(100, 401);
    ASSERT_EQ(gap.size(), 401u);
    EXPECT_EQ(std::count(gap.begin(), gap.end() - 1, 0), 400);
    EXPECT_EQ(gap.back(), 'z');
}

TEST_F(Streams, ShrinkingForgetsTheCutBytes)
{
    // Across a commit too: committed bytes past a cut must not come back when the stream grows.
    std::vector<uint8_t> ones(9000, 0xAA);
    ASSERT_EQ(m_stream->Write(ones.data(), 9000, nullptr), S_OK);
    ASSERT_EQ(m_root->Commit(STGC_DEFAULT), S_OK);
    // The cuts must go down, as each round expects the first cut bytes to be left from the round
    // before. 8193 and 4097 lie one byte past a multiple of 4096, 100 falls below the mini stream
    // limit, and 0 drops everything.
    for (uint64_t cut : {uint64_t{8193}, uint64_t{4097}, uint64_t{100}, uint64_t{0}}) {
        ULARGE_INTEGER size;
        size.QuadPart = cut;
        ASSERT_EQ(m_stream->SetSize(size), S_OK);
        size.QuadPart = 9000;
        ASSERT_EQ(m_stream->SetSize(size), S_OK);
        std::vector<uint8_t> back = ReadAt(0, 9000);
        ASSERT_EQ(back.size(), 9000u);
        EXPECT_EQ(std::count(back.begin(), back.begin() + cut, 0xAA), static_cast<long>(cut)) << cut;
        EXPECT_EQ(std::count(back.begin() + cut, back.end(), 0), static_cast<long>(9000 - cut)) << cut;
        // Commits the regrown stream, so the next cut again works on committed bytes and not on
        // pending ones.
        ASSERT_EQ(m_root->Commit(STGC_DEFAULT), S_OK);
    }
}

TEST_F(Streams, CopyToCloneAndStat)
{
    std::vector<uint8_t> bytes = Pattern(70000, 9);
    ASSERT_EQ(m_stream->Write(bytes.data(), 70000, nullptr), S_OK);
    Seek(1000, STREAM_SEEK_SET);
    Ref<IStream> clone;
    // Cloned at position 1000, before the copy moves the original; the check after the copy
    // depends on this order.
    ASSERT_EQ(m_stream->Clone(clone.Put()), S_OK);
    Ref<IStream> copy;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, copy.Put()), S_OK);
    ULARGE_INTEGER count, read, written;
    count.QuadPart = 50000;
    ASSERT_EQ(m_stream->CopyTo(copy.get(), count, &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 50000u);
    EXPECT_EQ(written.QuadPart, 50000u);
    // CopyTo starts at the current position and moves it by what it read: 1000 plus 50000.
    EXPECT_EQ(Seek(0, STREAM_SEEK_CUR), 51000u);

    // The clone keeps its own position over the same bytes.
    uint8_t first = 0;
    ASSERT_EQ(clone->Read(&first, 1, nullptr), S_OK);
    EXPECT_EQ(first, bytes[1000]);
    HGLOBAL memory = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(copy.get(), &memory), S_OK);
    // The memory must be exactly as large as the copied data, without spare room from growing.
    ASSERT_EQ(GlobalSize(memory), 50000u);
    auto* p = static_cast<const uint8_t*>(GlobalLock(memory));
    EXPECT_TRUE(std::equal(p, p + 50000, bytes.begin() + 1000));
    GlobalUnlock(memory);

    STATSTG stat;
    ASSERT_EQ(m_stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.type, STGTY_STREAM);
    EXPECT_EQ(stat.cbSize.QuadPart, 70000u);
    EXPECT_EQ(std::u16string(stat.pwcsName), u"Data");
    CoTaskMemFree(stat.pwcsName);
    EXPECT_EQ(m_stream->LockRegion(count, count, LOCK_WRITE), STG_E_INVALIDFUNCTION);
}

TEST_F(Streams, RefusesGrowthBeyondTwoGigabytes)
{
    ULARGE_INTEGER size;
    size.QuadPart = kMaxStorageStreamSize + 1;
    EXPECT_EQ(m_stream->SetSize(size), STG_E_DOCFILETOOLARGE);
    // Seeking to the limit is allowed and does not grow the stream; only the write of a byte there
    // would pass it.
    Seek(static_cast<int64_t>(kMaxStorageStreamSize), STREAM_SEEK_SET);
    // Starts at a value other than 0, so the check below proves that the failed write set the
    // count itself.
    ULONG written = 7;
    EXPECT_EQ(m_stream->Write("x", 1, &written), STG_E_DOCFILETOOLARGE);
    EXPECT_EQ(written, 0u);
    STATSTG stat;
    ASSERT_EQ(m_stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    // Neither refused call may leave a partly grown stream behind.
    EXPECT_EQ(stat.cbSize.QuadPart, 0u);
}

TEST(MemoryStorage, StreamAndLockBytesOverGlobalMemory)
{
    HGLOBAL memory = GlobalAlloc(GHND, 4);
    std::memcpy(GlobalLock(memory), "abcd", 4);
    GlobalUnlock(memory);
    {
        Ref<IStream> stream;
        // FALSE leaves the memory with the caller, so the handle must outlive the stream and is
        // freed by hand below.
        ASSERT_EQ(CreateStreamOnHGlobal(memory, FALSE, stream.Put()), S_OK);
        char buffer[4];
        ULONG read = 0;
        ASSERT_EQ(stream->Read(buffer, 4, &read), S_OK);
        EXPECT_EQ(std::string(buffer, read), "abcd");
        // The read left the position at 4, so the write appends and has to enlarge the caller's
        // block from 4 to 6 bytes under the same handle.
        ASSERT_EQ(stream->Write("ef", 2, nullptr), S_OK);
    }
    // Not freed with the stream, and grown by the write.
    ASSERT_EQ(GlobalSize(memory), 6u);
    EXPECT_EQ(std::memcmp(GlobalLock(memory), "abcdef", 6), 0);
    GlobalUnlock(memory);
    GlobalFree(memory);

    Ref<ILockBytes> bytes;
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Put()), S_OK);
    // Empty lock bytes are simply not a storage: the answer is S_FALSE and not an error.
    EXPECT_EQ(StgIsStorageILockBytes(bytes.get()), S_FALSE);
    Ref<IStorage> root;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes.get(), kCreate, 0, root.Put()), S_OK);
    WriteStream(root.get(), u"Clip", Pattern(10000, 5));
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    EXPECT_EQ(StgIsStorageILockBytes(bytes.get()), S_OK);
    // The lock bytes outlive the storage built on them, so a second one can be opened over the
    // same content.
    root.Reset();
    ASSERT_EQ(StgOpenStorageOnILockBytes(bytes.get(), nullptr, kRead, nullptr, 0, root.Put()), S_OK);
    EXPECT_EQ(ReadStream(root.get(), u"Clip"), Pattern(10000, 5));
}

} // namespace
