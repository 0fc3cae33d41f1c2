// Damaged files give STG_E_* results, never a crash or a hang.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "platform/storage/internal/Format.h"
#include "platform/storage/tests/StorageTestSupport.h"
#include "platform/testing/ByteBuilder.h"

namespace {

using namespace storage_test;
using namespace storage_detail::format;

// Builds one sound compound file in memory, spoils it one way at a time and checks which HRESULT
// comes back from opening it and from reading its two streams. SampleImage makes the bytes, Layout
// finds the offsets of directory entries and FAT slots in them, and Try opens an image and
// compares both streams with the patterns they were written from. The table test pairs each edit
// with the three results it must lead to. The other tests cut the image short and commit a file
// that holds a damaged stream.
constexpr size_t kBigSize = 200000;
// 100 bytes stay under the 4096-byte limit of the mini stream and fill two of its 64-byte sectors,
// while 200000 bytes take 391 sectors of 512. One stream thus depends on the mini FAT and the
// other on the FAT.
constexpr size_t kSmallSize = 100;

// A version 3 file: root stream "Small" (mini stream) and storage "Sub" with stream "Big".
std::vector<uint8_t> SampleImage()
{
    Ref<ILockBytes> bytes;
    // With a null handle the call allocates the memory itself, and TRUE has it freed on the last
    // release.
    EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Put()), S_OK);
    {
        // This scope ends before Image reads the bytes. sub is released first and root after it,
        // so whatever the releases still write is part of the sample.
        Ref<IStorage> root;
        EXPECT_EQ(StgCreateDocfileOnILockBytes(bytes.get(), kCreate, 0, root.Put()), S_OK);
        WriteStream(root.get(), u"Small", Pattern(kSmallSize, 1));
        Ref<IStorage> sub;
        EXPECT_EQ(root->CreateStorage(u"Sub", kCreate, 0, 0, sub.Put()), S_OK);
        WriteStream(sub.get(), u"Big", Pattern(kBigSize, 2));
    }
    return Image(bytes.get());
}

// Where the parts of the sample lie, read from its header and directory.
struct Layout {
    // Reads four directory entries, which at 128 bytes each fill one 512-byte sector: the root,
    // Small, Sub and Big. Only the first directory sector is looked at, so a fifth element in the
    // sample would need a walk along the directory chain.
    explicit Layout(const std::vector<uint8_t>& image) : bytes(image)
    {
        for (uint32_t k = 0; k < 4; ++k) {
            size_t at = Sector(bytes.U32At(header::kFirstDirectorySector)) + entry::kSize * k;
            std::u16string name;
            // A name lies at the start of its entry in UTF-16, low byte first, and ends at a zero
            // unit or after 32 units.
            for (size_t i = 0; i < 32 && image[at + 2 * i]; ++i)
                name.push_back(static_cast<char16_t>(image[at + 2 * i] | (image[at + 2 * i + 1] << 8)));
            entries[name] = at;
        }
    }
    // The header takes the room of one sector, hence the + 1: sector 0 starts at byte 512 and
    // sector 3 at byte 2048.
    static size_t Sector(uint32_t n) { return (static_cast<size_t>(n) + 1) * 512; }
    // A FAT sector holds 128 entries of 4 bytes. For index 200, slot 1 of the header's DIFAT names
    // the FAT sector and the entry lies 4 * 72 = 288 bytes into it.
    size_t Fat(uint32_t index) const { return Sector(bytes.U32At(header::kDifat + 4 * (index / 128))) + 4 * (index % 128); }
    // Looks only in the first mini FAT sector, so index must stay below 128.
    size_t MiniFat(uint32_t index) const { return Sector(bytes.U32At(header::kFirstMiniFatSector)) + 4 * index; }
    // Not const, because entries[name] inserts offset 0 for an unknown name. The name must match
    // one in the sample exactly.
    uint32_t Start(const char16_t* name) { return bytes.U32At(entries[name] + entry::kStart); }

    // Declared before entries and ready before the constructor body, which reads through it. Being
    // const, it keeps giving the values of the sample while a table row edits a ByteBuilder of its
    // own.
    const ByteBuilder bytes;
    std::map<std::u16string, size_t> entries;
};

// small and big keep S_OK when the open fails, since Try then returns before it reaches a stream.
struct Outcome {
    HRESULT open = S_OK;
    HRESULT small = S_OK;
    HRESULT big = S_OK;
};

// Passes on a failed open or read, and gives E_FAIL for wrong contents. E_FAIL is not a storage
// code, so wrong data cannot pass for reported damage.
HRESULT ReadAllOf(IStorage* holder, const char16_t* name, const std::vector<uint8_t>& expected)
{
    Ref<IStream> stream;
    if (HRESULT hr = holder->OpenStream(name, nullptr, kRead, 0, stream.Put()); FAILED(hr))
        return hr;
    // Ten bytes more than expected, so a stream that became longer gives a longer result instead
    // of being cut to a match.
    std::vector<uint8_t> bytes(expected.size() + 10);
    ULONG read = 0;
    if (HRESULT hr = stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read); FAILED(hr))
        return hr;
    bytes.resize(read);
    return bytes == expected ? S_OK : E_FAIL;
}

Outcome Try(const std::vector<uint8_t>& image)
{
    Outcome outcome;
    Ref<IStorage> root;
    outcome.open = OpenImage(image, root);
    if (FAILED(outcome.open))
        return outcome;
    outcome.small = ReadAllOf(root.get(), u"Small", Pattern(kSmallSize, 1));
    Ref<IStorage> sub;
    // big first takes the result of opening Sub, so damage to that storage counts against the
    // stream inside it.
    outcome.big = root->OpenStorage(u"Sub", nullptr, kRead, nullptr, 0, sub.Put());
    if (SUCCEEDED(outcome.big))
        outcome.big = ReadAllOf(sub.get(), u"Big", Pattern(kBigSize, 2));
    return outcome;
}

// apply edits the image through its first argument and finds the places through the second. The
// values in small and big are compared only if the open succeeds.
struct Damage {
    const char* what;
    std::function<void(ByteBuilder&, Layout&)> apply;
    HRESULT open;
    HRESULT small;
    HRESULT big;
};

TEST(DamagedFiles, GiveStorageErrors)
{
    const std::vector<uint8_t> sample = SampleImage();
    {
        // The unchanged sample must pass first, or a failure below could come from the sample and
        // not from the edit.
        Outcome sound = Try(sample);
        ASSERT_EQ(sound.open, S_OK);
        ASSERT_EQ(sound.small, S_OK);
        ASSERT_EQ(sound.big, S_OK);
    }
    const HRESULT corrupt = STG_E_DOCFILECORRUPT;
    // Damage to the header, the directory or the size of the mini stream must fail the open.
    // Damage to one stream's chain, start or size must leave the open and the other stream
    // working: a link to sector 0x00100000 in Big's chain gives S_OK, S_OK and corrupt.
    const Damage damages[] = {
        {"signature", [](auto& b, auto&) { b.PutU8At(header::kSignature + 1, 0); }, STG_E_INVALIDHEADER, S_OK, S_OK},
        {"byte order", [](auto& b, auto&) { b.PutU8At(header::kByteOrder, 0); }, STG_E_INVALIDHEADER, S_OK, S_OK},
        {"sector shift", [](auto& b, auto&) { b.PutU8At(header::kSectorShift, 10); }, STG_E_INVALIDHEADER, S_OK, S_OK},
        {"FAT count beyond the file", [](auto& b, auto&) { b.PutU32At(header::kFatSectors, 0xFFFFFFFF); }, corrupt, S_OK, S_OK},
        {"FAT sector out of range", [](auto& b, auto&) { b.PutU32At(header::kDifat, 0x00FFFFFF); }, corrupt, S_OK, S_OK},
        {"no directory", [](auto& b, auto&) { b.PutU32At(header::kFirstDirectorySector, 0xFFFFFFFE); }, corrupt, S_OK, S_OK},
        {"directory sector out of range", [](auto& b, auto&) { b.PutU32At(header::kFirstDirectorySector, 5000); }, corrupt, S_OK, S_OK},
        {"directory chain loops",
         [](auto& b, auto& l) { b.PutU32At(l.Fat(b.U32At(header::kFirstDirectorySector)), b.U32At(header::kFirstDirectorySector)); }, corrupt, S_OK, S_OK},
        {"sibling points at itself",
         [](auto& b, auto& l) { b.PutU32At(l.entries[u"Small"] + entry::kLeft, b.U32At(l.entries[u"Small"] + entry::kLeft) == 1 ? 2 : 1); },
         corrupt, S_OK, S_OK},
        {"child points at the root", [](auto& b, auto& l) { b.PutU32At(l.entries[u"Sub"] + entry::kChild, 0); }, corrupt, S_OK, S_OK},
        {"sibling out of range", [](auto& b, auto& l) { b.PutU32At(l.entries[u"Small"] + entry::kRight, 1000); }, corrupt, S_OK,
         S_OK},
        {"entry of no type", [](auto& b, auto& l) { b.PutU8At(l.entries[u"Sub"] + entry::kType, 0); }, corrupt, S_OK, S_OK},
        {"mini stream beyond the file", [](auto& b, auto& l) { b.PutU32At(l.entries[u"Root Entry"] + entry::kStreamSize, 1 << 24); },
         corrupt, S_OK, S_OK},
        {"FAT chain loops",
         [](auto& b, auto& l) { b.PutU32At(l.Fat(l.Start(u"Big") + 5), l.Start(u"Big")); }, S_OK, S_OK, corrupt},
        {"FAT link out of range", [](auto& b, auto& l) { b.PutU32At(l.Fat(l.Start(u"Big")), 0x00100000); }, S_OK, S_OK,
         corrupt},
        {"stream size beyond the file", [](auto& b, auto& l) { b.PutU32At(l.entries[u"Big"] + entry::kStreamSize, 50000000); }, S_OK,
         S_OK, corrupt},
        {"stream size beyond 2 GiB", [](auto& b, auto& l) { b.PutU32At(l.entries[u"Big"] + entry::kStreamSize, 0x90000000); }, S_OK,
         S_OK, corrupt},
        {"mini chain loops",
         [](auto& b, auto& l) { b.PutU32At(l.MiniFat(l.Start(u"Small")), l.Start(u"Small")); }, S_OK, corrupt,
         S_OK},
        {"mini sector out of range", [](auto& b, auto& l) { b.PutU32At(l.entries[u"Small"] + entry::kStart, 4000); }, S_OK, corrupt,
         S_OK},
        {"DIFAT chain loops",
         [](auto& b, auto& l) {
             // Claim more FAT sectors than the header holds, with a DIFAT sector pointing at itself.
             uint32_t difat = l.Start(u"Big") + 10;
             // The header has room for 109 FAT sector numbers, so a count of 120 sends the reader
             // on to a DIFAT sector. The file has more sectors than that, as Big alone takes 391,
             // so the count is not beyond the file.
             b.PutU32At(header::kFatSectors, 120);
             b.PutU32At(header::kFirstDifatSector, difat);
             // A 512-byte DIFAT sector holds 127 sector numbers and, at byte 508, the number of
             // the next DIFAT sector. The 127 slots repeat a real FAT sector, so none of them is
             // out of range.
             for (uint32_t i = 0; i < 127; ++i)
                 b.PutU32At(Layout::Sector(difat) + 4 * i, b.U32At(header::kDifat));
             b.PutU32At(Layout::Sector(difat) + 4 * 127, difat);
         },
         corrupt, S_OK, S_OK},
    };
    for (const Damage& damage : damages) {
        // Each row gets an image made anew from the sample, so edits do not add up.
        ByteBuilder image(sample);
        Layout layout(sample);
        damage.apply(image, layout);
        Outcome outcome = Try(image.Bytes());
        EXPECT_EQ(outcome.open, damage.open) << damage.what;
        if (SUCCEEDED(outcome.open)) {
            EXPECT_EQ(outcome.small, damage.small) << damage.what;
            EXPECT_EQ(outcome.big, damage.big) << damage.what;
        }
    }
}

TEST(DamagedFiles, CutShortAtAnyLength)
{
    const std::vector<uint8_t> sample = SampleImage();
    // These lengths give an empty file, part of a header, a header alone, a header with one
    // sector, and the loss of the last sector or byte.
    for (size_t length : {size_t{0}, size_t{8}, size_t{511}, size_t{512}, size_t{1024}, sample.size() / 2,
                          sample.size() - 512, sample.size() - 1}) {
        std::vector<uint8_t> image(sample.begin(), sample.begin() + static_cast<long>(length));
        Outcome outcome = Try(image);
        if (length < 512) {
            EXPECT_EQ(outcome.open, STG_E_INVALIDHEADER) << length;
            continue;
        }
        // Whatever opens reads right or reports the damage.
        for (HRESULT hr : {outcome.open, outcome.small, outcome.big})
            EXPECT_TRUE(hr == S_OK || HRESULT_FACILITY(hr) == FACILITY_STORAGE) << length << " " << std::hex << hr;
    }
}

TEST(DamagedFiles, ADamagedStreamBlocksCommitUntilDestroyed)
{
    ByteBuilder image(SampleImage());
    Layout layout(image.Bytes());
    // Big's first FAT entry now names its own sector, so the chain never ends. The open below must
    // succeed all the same.
    image.PutU32At(layout.Fat(layout.Start(u"Big")), layout.Start(u"Big"));
    Ref<ILockBytes> bytes = LockBytesWith(image.Bytes());
    Ref<IStorage> root;
    ASSERT_EQ(StgOpenStorageOnILockBytes(bytes.get(), nullptr, kReadWrite | STGM_TRANSACTED, nullptr, 0, root.Put()),
              S_OK);
    WriteStream(root.get(), u"New", Pattern(10, 3));
    // The commit fails although the test wrote only New. New stays pending, and the second commit
    // stores it without another write.
    EXPECT_EQ(root->Commit(STGC_DEFAULT), STG_E_DOCFILECORRUPT);
    Ref<IStorage> sub;
    // Opened without STGM_TRANSACTED, so the removal reaches root with no commit on sub.
    ASSERT_EQ(root->OpenStorage(u"Sub", nullptr, kReadWrite, nullptr, 0, sub.Put()), S_OK);
    ASSERT_EQ(sub->DestroyElement(u"Big"), S_OK);
    sub.Reset();
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    Ref<IStorage> back;
    // root is still open here, so the image shows what the commit stored and nothing that a later
    // release adds.
    ASSERT_EQ(OpenImage(Image(bytes.get()), back), S_OK);
    EXPECT_EQ(ReadStream(back.get(), u"New"), Pattern(10, 3));
    EXPECT_EQ(ReadStream(back.get(), u"Small"), Pattern(kSmallSize, 1));
}

} // namespace
