/*
 * Reads tables of version keys and values out of compiled modules. The fixture library is read
 * from its file and also loaded and asked through its exported function, and both must give the
 * same values. Damaged images are made by patching or cutting the good one, and for each the
 * result, the last error and the empty table are checked together. The last test leaves modules
 * aside and compares encoded blocks with bytes laid out by hand.
 */
#include "platform/kernel/ModuleVersion.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/com/HResult.h"
#include "platform/kernel/FileSystem.h"
#include "platform/testing/ByteBuilder.h"
#include "platform/testing/TempFolder.h"

namespace {

using namespace kernel;

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every place the pattern stands; an instrumented build may keep more copies of a block
// than the one in the section.
std::vector<size_t> FindAll(const std::vector<uint8_t>& bytes, std::string_view pattern)
{
    std::vector<size_t> found;
    // The bound is a sum because sizes are unsigned: input shorter than the pattern gives no
    // rounds, where a subtraction would wrap to a huge number.
    for (size_t at = 0; at + pattern.size() <= bytes.size(); ++at)
        if (std::equal(pattern.begin(), pattern.end(), bytes.begin() + at))
            found.push_back(at);
    return found;
}

// Searches backwards and returns npos when nothing matches. The test comes before the decrement,
// so offset 0 is tried too: with 10 bytes and a pattern of 4, at starts at 7 and the offsets tried
// are 6 down to 0. The bytes must be at least as long as the pattern.
size_t FindLast(const std::vector<uint8_t>& bytes, std::string_view pattern)
{
    for (size_t at = bytes.size() - pattern.size() + 1; at-- > 0;)
        if (std::equal(pattern.begin(), pattern.end(), bytes.begin() + at))
            return at;
    return std::string::npos;
}

// Keys are UTF-16 and may hold any character: the table of the fixture has quotes, a
// backslash and letters beyond ASCII.
TEST(ModuleVersion, TheFileAndTheLoadedModuleAnswerTheSameTable)
{
    VersionTable table;
    // The empty u"" literal joins the macro's narrow literal and makes the whole path UTF-16;
    // dlopen below takes the same macro as it is.
    ASSERT_EQ(ReadModuleVersionTable(u"" KERNEL_VERSION_FIXTURE, table), ModuleTableRead::Found);
    ASSERT_EQ(table.Entries().size(), 4u);
    std::u16string value;
    ASSERT_TRUE(table.Query(kVersionInternalVersion, value));
    EXPECT_EQ(value, u"13.20");
    ASSERT_TRUE(table.Query(u"comments", value));
    EXPECT_EQ(value, u"a \"quoted\" back\\slash, Grüße");
    DWORD high = 0, low = 0;
    ASSERT_TRUE(table.GetFileVersion(high, low));
    EXPECT_EQ(high, 0x00050003u);
    EXPECT_EQ(low, 0x00010208u);

    void* module = ::dlopen(KERNEL_VERSION_FIXTURE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    using Query = int (*)(const char16_t*, const char16_t*, char16_t*, int);
    auto query = reinterpret_cast<Query>(::dlsym(module, "FixtureVersionValue"));
    ASSERT_NE(query, nullptr);
    // The keys come from the table read off the disk, so an entry that the loaded module does not
    // know fails here with a negative result.
    for (const auto& [key, expected] : table.Entries()) {
        char16_t loaded[256] = {};
        ASSERT_GE(query(u"VersionFixture.kyxmod", key.c_str(), loaded, 256), 0) << std::string(key.begin(), key.end());
        EXPECT_EQ(std::u16string(loaded), expected);
    }
    ::dlclose(module);
}

TEST(ModuleVersion, ALibraryWithoutATableHasNone)
{
    VersionTable table;
    // Cleared first, so the code checked below must have been set by the read.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(ReadModuleVersionTable(u"" KERNEL_BARE_FIXTURE, table), ModuleTableRead::NoTable);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
    EXPECT_TRUE(table.Empty());
}

TEST(ModuleVersion, DamagedImagesAreUnreadable)
{
    const std::vector<uint8_t> good = ReadBytes(KERNEL_VERSION_FIXTURE);
    ASSERT_GT(good.size(), 4096u);
    // The length 6 is given because the pattern ends in a zero byte, which would otherwise be
    // dropped. It covers the mark and the format number 1 in little-endian order.
    const std::vector<size_t> blocks = FindAll(good, std::string_view("KYVT\x01\x00", 6));
    ASSERT_FALSE(blocks.empty());

    struct Case {
        const char* what;
        std::vector<uint8_t> image;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"text", ByteBuilder().Raw("not a library at all\n", 21).Take()});
    cases.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + 64)});
    cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)});
    cases.push_back({"cut before the last byte", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    // Offsets count from the start of the 64-bit ELF header. Byte 0x3A starts the size of a
    // section entry. Byte 0x2F is the top byte of the eight-byte section table offset at 0x28, so
    // 0x7F there puts the table far beyond any real file.
    auto patched = [&](const char* what, size_t offset, uint8_t value) {
        std::vector<uint8_t> image = good;
        image[offset] = value;
        cases.push_back({what, std::move(image)});
    };
    // Patches all copies found, since the search does not tell which one the section holds. Offset
    // 4 is the format number and 6 the low byte of the entry count, so 0xFF there claims at least
    // 255 entries, more than the block has.
    auto patchedBlocks = [&](const char* what, size_t offset, uint8_t value) {
        std::vector<uint8_t> image = good;
        for (size_t block : blocks)
            image[block + offset] = value;
        cases.push_back({what, std::move(image)});
    };
    patched("32-bit class", 4, 1);
    patched("big-endian", 5, 2);
    patched("executable type", 16, 2);
    patched("small section entries", 0x3A, 16);
    patched("section table beyond the end", 0x2F, 0x7F);
    patchedBlocks("block of another format", 4, 2);
    patchedBlocks("block longer than its section", 6, 0xFF);

    for (const Case& c : cases) {
        VersionTable table;
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(ReadModuleImageVersionTable(c.image, table), ModuleTableRead::Unreadable) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << c.what;
        EXPECT_TRUE(table.Empty()) << c.what;
    }

    // The same section under another name is no table.
    std::vector<uint8_t> renamed = good;
    const size_t name = FindLast(renamed, std::string_view(kVersionSectionName, sizeof kVersionSectionName));
    ASSERT_NE(name, std::string::npos);
    // One changed letter leaves the image well formed, so the answer is NoTable and not
    // Unreadable. The untouched image must still be Found, which ties the failures above to their
    // patches.
    renamed[name + 1] = 'X';
    VersionTable table;
    EXPECT_EQ(ReadModuleImageVersionTable(renamed, table), ModuleTableRead::NoTable);
    EXPECT_EQ(ReadModuleImageVersionTable(good, table), ModuleTableRead::Found);
}

TEST(ModuleVersion, FilesThatCannotBeOpenedAreUnreadable)
{
    TempFolder folder;
    VersionTable table;
    EXPECT_EQ(ReadModuleVersionTable(folder.PathOf("missing.kyxmod"), table), ModuleTableRead::Unreadable);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A missing file and a folder give the same result; the last error tells them apart.
    EXPECT_EQ(ReadModuleVersionTable(folder.PathOf(""), table), ModuleTableRead::Unreadable); // a folder
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

constexpr VersionEntry kEntries[] = {{kVersionInternalVersion, u"13.09"}, {kVersionInternalId, u""}};
// The size is a template argument, so it is worked out at compile time, and the block is a
// constant.
constexpr auto kBlock = EncodeVersionBlock<VersionBlockSize(kEntries)>(kEntries);

TEST(ModuleVersion, BlocksAddUpAndDamagedBlocksAreRefused)
{
    ByteBuilder expected;
    // A block is the mark, the format number and the entry count, then for each entry the key's
    // length, the key, the value's length and the value. Lengths count UTF-16 units, not bytes,
    // and no terminators are stored. Here that makes 8 + 44 + 24 = 76 bytes, the empty value
    // taking up just its length.
    expected.Raw("KYVT", 4).U16(1).U16(2);
    expected.U16(15).Text16(kVersionInternalVersion).U16(5).Text16(u"13.09");
    expected.U16(10).Text16(kVersionInternalId).U16(0);
    EXPECT_EQ(std::vector<uint8_t>(kBlock.begin(), kBlock.end()), expected.Bytes());

    // A second block after padding replaces what it repeats.
    ByteBuilder two;
    // The first block has 76 bytes, so after three zeros the second starts at the odd offset 79;
    // the decoder cannot count on alignment.
    two.Raw(expected.Bytes()).Zeros(3).Raw("KYVT", 4).U16(1).U16(1).U16(10).Text16(u"InternalID").U16(1).Text16(u"7");
    VersionTable table;
    ASSERT_TRUE(DecodeVersionBlocks(two.Bytes(), table));
    std::u16string value;
    ASSERT_TRUE(table.Query(kVersionInternalId, value));
    EXPECT_EQ(value, u"7");
    ASSERT_TRUE(table.Query(kVersionInternalVersion, value));
    EXPECT_EQ(value, u"13.09");

    // In order: another mark, another format number, a key length of 3 with two units left, a
    // count of 2 with one entry, and input shorter than the mark.
    const std::vector<uint8_t> bad[] = {
        ByteBuilder().Raw("KYVX", 4).U16(1).U16(0).Take(),
        ByteBuilder().Raw("KYVT", 4).U16(2).U16(0).Take(),
        ByteBuilder().Raw("KYVT", 4).U16(1).U16(1).U16(3).Text16(u"ab").Take(),
        ByteBuilder().Raw("KYVT", 4).U16(1).U16(2).U16(1).Text16(u"a").U16(0).Take(),
        ByteBuilder().Raw("KYV", 3).Take(),
    };
    for (const auto& bytes : bad) {
        VersionTable damaged;
        EXPECT_FALSE(DecodeVersionBlocks(bytes, damaged));
    }
}

} // namespace
