// The file format byte for byte, and what opening makes of damaged and foreign files.
#include <gtest/gtest.h>

#include "app/documents/compound/CompoundFormat.h"
#include "app/documents/compound/FileLockBytes.h"
#include "app/documents/compound/KelStorage.h"
#include "app/documents/compound/tests/CompoundTestSupport.h"
#include "platform/testing/ByteBuilder.h"
#include "platform/testing/TempFolder.h"

namespace {

using namespace compound_test;
using Kel::COMPtr;

// ---- the expected image, from the format's tables ----

struct EntrySpec {
    // Up to 32 UTF-16 units; a name of full length fills the 64 bytes and has no terminator.
    std::u16string name;
    int32_t first;
    // 1 for a storage, 2 for a stream. A storage's clusters hold its directory, and its size
    // counts 128 bytes for each entry.
    int32_t type;
    int32_t size;
    // The last cluster of the chain, equal to the first when one cluster is enough.
    int32_t last;
};

std::vector<uint8_t> EntryBytes(const EntrySpec& entry)
{
    // The numbers follow the name at fixed places: start offset at 64, first cluster at 68, type
    // at 72, size at 76, last cluster at 80. The 44 zero bytes from 84 on bring the entry to 128
    // bytes, the step from one directory entry to the next.
    ByteBuilder b;
    b.Text16(entry.name).PadTo(64);
    b.I32(0).I32(entry.first).I32(entry.type).I32(entry.size).I32(entry.last);
    b.Zeros(3 * 8 + 16 + 4); // three times, the class, the reserved word
    return b.Take();
}

std::vector<uint8_t> HeaderBytes(uint32_t shift, uint32_t count, const EntrySpec& root)
{
    // The version is at 128 with the fixed fields behind it, the shift at 256, the number of map
    // entries at 260 and the root's own entry at 264. The damage cases and KelStorageTest use
    // these offsets as plain numbers, so a change here has to be made there too.
    ByteBuilder b;
    b.Text16(u"Kelvane Compound File").PadTo(128);
    b.U32(16).U32(512).U32(0x10000).U32(0x7FFFFFFF).U32(0).PadTo(256);
    b.U32(shift).U32(count).Raw(EntryBytes(root)).PadTo(404).U32(1).PadTo(512);
    return b.Take();
}

// One map entry of 8 bytes: a cluster's neighbours in its chain, 0 where there is none. Free
// clusters are linked the same way.
struct Link {
    int32_t next;
    int32_t previous;
};

// Gaps are filled with zeros, and the image ends with the last byte placed, not at a cluster
// boundary. At shift 9 the ten inner bytes start at 4608, so the expected file is 4618 bytes long.
void Place(std::vector<uint8_t>& image, size_t offset, const std::vector<uint8_t>& bytes)
{
    if (image.size() < offset + bytes.size())
        image.resize(offset + bytes.size());
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Set in the previous link of a free cluster; the other bits still name the free cluster before
// it. For cluster 12 that makes 0x8000000B.
constexpr int32_t kFree = static_cast<int32_t>(0x80000000u);

// The sample file: root directory in cluster 2, an empty stream in 3, a stream of three
// clusters and 100 bytes in 4..7, a sub-storage in 8 holding a 10-byte stream in 9.
std::vector<uint8_t> ExpectedImage(uint32_t shift)
{
    const uint32_t size = 1u << shift;
    // A link takes 8 bytes, so one map cluster describes 64 clusters at shift 9 and 2048 at shift
    // 14.
    const uint32_t perCluster = size / 8;
    const int32_t dataSize = static_cast<int32_t>(3 * size + 100);
    // Clusters count from 1 behind the 512-byte header: at shift 9 cluster 2 starts at 1024. That
    // leaves 0 free to mean the end of a chain.
    auto at = [&](uint32_t cluster) { return 512 + size_t{cluster - 1} * size; };

    std::vector<uint8_t> image;
    Place(image, 0, HeaderBytes(shift, perCluster, {u"KelRootStorage", 2, 1, 3 * 128, 2}));

    // Clusters 1, 2, 3, 8 and 9 keep {0, 0}: each is a whole chain by itself.
    std::vector<Link> links(perCluster, Link{0, 0});
    // Entry 0 describes no cluster. Its next link is the head of the free list.
    links[0] = {10, kFree};
    links[4] = {5, 0};
    links[5] = {6, 4};
    links[6] = {7, 5};
    links[7] = {0, 6};
    // At shift 9 the free list runs from 10 up to 63, whose next link is 0. The previous link of
    // 10 is the mark alone.
    for (uint32_t c = 10; c < perCluster; ++c)
        links[c] = {c + 1 < perCluster ? static_cast<int32_t>(c + 1) : 0,
                    kFree | static_cast<int32_t>(c == 10 ? 0 : c - 1)};
    ByteBuilder map;
    for (const Link& link : links)
        map.I32(link.next).I32(link.previous);
    Place(image, at(1), map.Take());

    ByteBuilder root;
    // An empty stream still owns a cluster; the bytes of cluster 3 stay zero in the image.
    root.Raw(EntryBytes({u"Empty", 3, 2, 0, 3}));
    root.Raw(EntryBytes({u"Data", 4, 2, dataSize, 7}));
    root.Raw(EntryBytes({u"Sub", 8, 1, 128, 8}));
    Place(image, at(2), root.Take());
    Place(image, at(4), Pattern(static_cast<size_t>(dataSize)));
    Place(image, at(8), EntryBytes({u"Inner", 9, 2, 10, 9}));
    Place(image, at(9), Pattern(10, 50));
    return image;
}

// Clusters are handed out in the order of these calls, so another order would no longer match
// ExpectedImage. There is no Commit: root is declared first and so released last, and that
// completes the file. A failing ASSERT leaves only this helper, not the test that called it.
void WriteSampleFile(const std::u16string& path, uint32_t shift)
{
    const uint32_t size = 1u << shift;
    COMPtr<IStorage> root;
    ASSERT_EQ(KelStgCreateDocfile(path.c_str(), kCreateMode, shift, root.ClearForOutput()), S_OK);
    NewStream(root, u"Empty");
    COMPtr<IStream> data = NewStream(root, u"Data");
    const std::vector<uint8_t> bytes = Pattern(3 * size + 100);
    ULONG written = 0;
    ASSERT_EQ(data->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
    ASSERT_EQ(written, bytes.size());
    COMPtr<IStorage> sub;
    ASSERT_EQ(root->CreateStorage(u"Sub", kCreateMode, 0, 0, sub.ClearForOutput()), S_OK);
    const std::vector<uint8_t> inner = Pattern(10, 50);
    NewStream(sub, u"Inner")->Write(inner.data(), 10, nullptr);
}

class CompoundFormatTest : public TempFolderTest {};

TEST_F(CompoundFormatTest, FileEqualsTheImageOfTheTables)
{
    for (uint32_t shift : {9u, 12u, 14u}) {
        const std::u16string path = PathOf("sample" + std::to_string(shift));
        WriteSampleFile(path, shift);
        const std::vector<uint8_t> written = ReadBytes(FileIn("sample" + std::to_string(shift)));
        const std::vector<uint8_t> expected = ExpectedImage(shift);
        // The lengths have to agree first, because the loop indexes both vectors up to the
        // expected size.
        ASSERT_EQ(written.size(), expected.size()) << "shift " << shift;
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(written[i], expected[i]) << "shift " << shift << ", byte " << i;

        // And it reads back.
        COMPtr<IStorage> root;
        ASSERT_EQ(KelStgOpenStorage(path.c_str(), nullptr, kReadMode, nullptr, 0, root.ClearForOutput()), S_OK);
        COMPtr<IStorage> sub;
        // The entry was created as "Sub"; looking it up ignores letter case.
        ASSERT_EQ(root->OpenStorage(u"sub", nullptr, kReadMode, nullptr, 0, sub.ClearForOutput()), S_OK);
        COMPtr<IStream> inner;
        ASSERT_EQ(sub->OpenStream(u"Inner", nullptr, kReadMode, 0, inner.ClearForOutput()), S_OK);
        EXPECT_EQ(ReadAll(inner), Pattern(10, 50));
    }
}

TEST_F(CompoundFormatTest, NothingIsWrittenWithoutAChange)
{
    const std::u16string path = PathOf("untouched");
    {
        COMPtr<IStorage> root;
        ASSERT_EQ(KelStgCreateDocfile(path.c_str(), kCreateMode, 0, root.ClearForOutput()), S_OK);
    }
    EXPECT_EQ(std::filesystem::file_size(FileIn("untouched")), 0u);

    // An existing file opened, read and released unchanged sees no write at all.
    WriteSampleFile(PathOf("sample"), 9);
    // The raw pointer is kept for the counter. lockBytes takes over the reference and keeps the
    // object alive until the last check.
    auto* bytes = new MemoryLockBytes(ReadBytes(FileIn("sample")));
    COMPtr<ILockBytes> lockBytes;
    lockBytes.Attach(bytes);
    {
        COMPtr<IStorage> root;
        ASSERT_EQ(KelStgOpenStorageOnILockBytes(lockBytes, nullptr, kOpenMode, nullptr, 0, root.ClearForOutput()),
                  S_OK);
        COMPtr<IStream> data;
        ASSERT_EQ(root->OpenStream(u"Data", nullptr, kOpenMode, 0, data.ClearForOutput()), S_OK);
        EXPECT_EQ(ReadAll(data).size(), 3 * 512u + 100);
        COMPtr<IStorage> sub;
        ASSERT_EQ(root->OpenStorage(u"Sub", nullptr, kOpenMode, nullptr, 0, sub.ClearForOutput()), S_OK);
    }
    // Checked behind the block, so that writes made on release would be counted as well.
    EXPECT_EQ(bytes->writes, 0);
}

// ---- damage ----

void PutU32(std::vector<uint8_t>& image, size_t offset, uint32_t value)
{
    ByteBuilder b;
    b.Raw(image).PutU32At(offset, value);
    image = b.Take();
}

// The next link of cluster c is at 512 + 8 * c. The looping chain is made at 568, in the entry of
// cluster 7.
constexpr size_t kMapEntry = 512;             // cluster 1 holds the map (shift 9)
constexpr size_t kRootEntry = 264;            // the root's entry in the header
constexpr size_t kRootDirectory = 512 + 512;  // cluster 2
constexpr size_t kSubDirectory = 512 + 7 * 512;  // cluster 8
// Behind the 64 bytes of the name and three 4-byte numbers.
constexpr size_t kEntrySizeField = 76;

struct DamageCase {
    const char* what;
    void (*damage)(std::vector<uint8_t>&);
    HRESULT code;
    // The message expected from OpenRoot; null where the code alone is checked.
    const char16_t* text;
};

// 0x7FFFFFC0 is still a multiple of 64, so it passes the count check and fails on the map. A root
// directory of 1280 bytes is ten whole entries, but needs three clusters and has one. The
// sub-storage's size stands in the root directory, so its message names the root's table; the size
// of the stream inside it stands in the sub-storage's own table. At shift 2 a cluster of 4 bytes
// could not hold even one map entry.
const DamageCase kDamage[] = {
    {"300 bytes long", [](std::vector<uint8_t>& f) { f.resize(300); }, STG_E_OLDFORMAT, nullptr},
    {"count not a multiple of S/8", [](std::vector<uint8_t>& f) { PutU32(f, 260, 65); }, Kel::compound::KEL_E_DAMAGED,
     u"No. clusters in file not a multiple of no. of entries per Cluster"},
    {"count far beyond the file", [](std::vector<uint8_t>& f) { PutU32(f, 260, 0x7FFFFFC0); },
     Kel::compound::KEL_E_DAMAGED, u"Error reading Cluster Map"},
    {"link beyond the map", [](std::vector<uint8_t>& f) { PutU32(f, kMapEntry + 5 * 8, 1000); },
     Kel::compound::KEL_E_DAMAGED, u"Error reading Cluster Map"},
    {"chain that loops", [](std::vector<uint8_t>& f) { PutU32(f, kMapEntry + 7 * 8, 4); }, Kel::compound::KEL_E_DAMAGED,
     u"Error reading Root Storage Entry Table"},
    {"root directory larger than its chain", [](std::vector<uint8_t>& f) { PutU32(f, kRootEntry + kEntrySizeField, 1280); },
     Kel::compound::KEL_E_DAMAGED, u"Error reading Root Storage Entry Table"},
    {"sub-storage directory larger than its chain",
     [](std::vector<uint8_t>& f) { PutU32(f, kRootDirectory + 2 * 128 + kEntrySizeField, 640); },
     Kel::compound::KEL_E_DAMAGED, u"Error reading Root Storage Entry Table"},
    {"stream in a sub-storage larger than its chain",
     [](std::vector<uint8_t>& f) { PutU32(f, kSubDirectory + kEntrySizeField, 5000); }, Kel::compound::KEL_E_DAMAGED,
     u"Error reading Storage Entry Table"},
    {"two chains share a cluster", [](std::vector<uint8_t>& f) { PutU32(f, kRootDirectory + 68, 4); },
     Kel::compound::KEL_E_DAMAGED, u"Error reading Root Storage Entry Table"},
    {"cluster shift below 3", [](std::vector<uint8_t>& f) { PutU32(f, 256, 2); }, Kel::compound::KEL_E_DAMAGED, nullptr},
    {"version 2", [](std::vector<uint8_t>& f) { PutU32(f, 128, 2); }, STG_E_OLDFORMAT, nullptr},
    {"version 17", [](std::vector<uint8_t>& f) { PutU32(f, 128, 17); }, STG_E_OLDDLL, nullptr},
    {"a fixed field differs", [](std::vector<uint8_t>& f) { PutU32(f, 140, 0); }, STG_E_OLDFORMAT, nullptr},
    {"another signature", [](std::vector<uint8_t>& f) { f[0] = 'X'; }, STG_E_OLDFORMAT, nullptr},
};

TEST_F(CompoundFormatTest, DamagedFilesAreRefusedWithTheirCode)
{
    WriteSampleFile(PathOf("sample"), 9);
    const std::vector<uint8_t> good = ReadBytes(FileIn("sample"));
    for (const DamageCase& c : kDamage) {
        // A fresh copy each time, so that no damage carries over into the next case.
        std::vector<uint8_t> file = good;
        c.damage(file);
        WriteBytes(FileIn("damaged"), file);
        COMPtr<IStorage> root;
        EXPECT_EQ(KelStgOpenStorage(PathOf("damaged").c_str(), nullptr, kReadMode, nullptr, 0, root.ClearForOutput()),
                  c.code)
            << c.what;
        EXPECT_FALSE(root) << c.what;
        if (!c.text)
            continue;
        COMPtr<ILockBytes> lockBytes;
        // KelStgOpenStorage returns only a code; the message is visible one level below, where
        // OpenRoot throws. lockBytes is released at the end of each pass, before the next case
        // rewrites the file.
        lockBytes.Attach(Kel::FileLockBytes::Open(Kel::String(PathOf("damaged").c_str()), kReadMode, false));
        try {
            Kel::KelStorage::OpenRoot(lockBytes, kReadMode);
            ADD_FAILURE() << c.what << " opened";
        } catch (const XKel& error) {
            EXPECT_EQ(error.Message().View(), std::u16string_view(c.text)) << c.what;
        }
    }
}

TEST_F(CompoundFormatTest, SignatureComparesWithoutLetterCase)
{
    WriteSampleFile(PathOf("sample"), 9);
    std::vector<uint8_t> file = ReadBytes(FileIn("sample"));
    const std::u16string shouted = u"KELVANE COMPOUND FILE";
    // Characters are stored low byte first, and the high byte of these letters is 0 in either
    // case. So only the even bytes 0 to 40 change.
    for (size_t i = 0; i < shouted.size(); ++i)
        file[2 * i] = static_cast<uint8_t>(shouted[i]);
    WriteBytes(FileIn("shouted"), file);
    COMPtr<IStorage> root;
    EXPECT_EQ(KelStgOpenStorage(PathOf("shouted").c_str(), nullptr, kReadMode, nullptr, 0, root.ClearForOutput()), S_OK);
}

TEST_F(CompoundFormatTest, TheRootsStartOffsetIsAlwaysZero)
{
    WriteSampleFile(PathOf("sample"), 9);
    std::vector<uint8_t> file = ReadBytes(FileIn("sample"));
    PutU32(file, kRootEntry + 64, 0xFD000000); // the start offset, "always 0"
    WriteBytes(FileIn("odd"), file);
    {
        COMPtr<IStorage> root;
        ASSERT_EQ(KelStgOpenStorage(PathOf("odd").c_str(), nullptr, kOpenMode, nullptr, 0, root.ClearForOutput()), S_OK);
        // Makes the storage write again after loading the odd value. The fourth entry brings the
        // root directory to 512 bytes, exactly one cluster of this file.
        ASSERT_TRUE(NewStream(root, u"More"));
    }
    COMPtr<IStorage> root;
    ASSERT_EQ(KelStgOpenStorage(PathOf("odd").c_str(), nullptr, kReadMode, nullptr, 0, root.ClearForOutput()), S_OK);
    COMPtr<IStream> more;
    EXPECT_EQ(root->OpenStream(u"More", nullptr, kReadMode, 0, more.ClearForOutput()), S_OK);
}

} // namespace
