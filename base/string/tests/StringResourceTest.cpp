// Texts loaded from the modules' string tables.
#include <gtest/gtest.h>

#include <vector>

#include "base/string/KelString.h"
#include "platform/resource/Resource.h"

using Kel::String;

namespace {

// Loads strings by id from string tables registered at run time. TestModule builds one module with
// an English and a smaller German table. An id falls into block id / 16 + 1 at entry id % 16, so
// 17 is entry 1 of block 2. The tests load ids from it and vary the application language and the
// token replacer, both process-wide, so the fixture resets them after each test.
constexpr LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT);
constexpr LANGID kGerman = MAKELANGID(0x07, SUBLANG_DEFAULT);

// Must stand before the table below, which stores a pointer into this string.
const std::u16string kLong(40, u'L');

const resource::StringResource kEnglishTexts[] = {
    {1, u"one"},
    {17, u"seventeen"},
    {31, u"last of block 2"},
    {32, u"Welcome to KYMAR"},
    {33, u""},
    {34, kLong.c_str()},
};
const resource::StringResource kGermanTexts[] = {{1, u"eins"}};

HMODULE TestModule()
{
    static HMODULE module = [] {
        // English is registered first on purpose: with no application language set, the first
        // table registered supplies the text.
        HMODULE m = resource::ModuleNamed(u"string-resource-test");
        resource::AddStringTable(m, kEnglish, kEnglishTexts);
        resource::AddStringTable(m, kGerman, kGermanTexts);
        return m;
    }();
    return module;
}

// Stands in for the OEM names library.
void ReplaceKymar(String& text, HINSTANCE)
{
    // A missing token gives npos, which becomes -1 in the cast and is caught by the test below.
    int at = static_cast<int>(text.View().find(u"KYMAR"));
    if (at >= 0)
        text.Replace(at, 5, String(u"Kymar"));
}

class StringResourceTest : public testing::Test {
protected:
    // Runs after a failed assertion too, so a language or replacer cannot leak into the next test.
    void TearDown() override
    {
        resource::ClearApplicationLanguage();
        Kel::SetOemTokenReplacer(nullptr);
    }
};

TEST_F(StringResourceTest, FindsEntriesAcrossBlocks)
{
    HMODULE m = TestModule();
    EXPECT_EQ(String(m, 17).ToU16String(), u"seventeen");
    EXPECT_EQ(String(m, 31).ToU16String(), u"last of block 2");
    EXPECT_EQ(String(m, 34).ToU16String(), kLong);
    EXPECT_EQ(String(m, 34).Capacity(), 40);  // count + 1 above 30 characters
    // Nine characters still get the minimum block, 32 units with the terminator.
    EXPECT_EQ(String(m, 17).Capacity(), 31);
}

TEST_F(StringResourceTest, MissingTextsAreTheEmptyString)
{
    HMODULE m = TestModule();
    // 0 and 2 are gaps in block 1, 33 is stored as empty, 35 and 47 follow the last text in block
    // 3, and 4000 is in block 251, which does not exist.
    const UINT missing[] = {0, 2, 33, 35, 47, 4000};
    for (UINT id : missing) {
        String s(m, id);
        EXPECT_TRUE(s.IsEmpty()) << id;
        EXPECT_EQ(Kel::StringRep::FromText(s.c_str()), Kel::StringRep::DefaultStringRep()) << id;
    }
    EXPECT_TRUE(String(resource::ModuleNamed(u"module-without-texts"), 1).IsEmpty());
}

TEST_F(StringResourceTest, UsesTheApplicationLanguageWhenItHasTheBlock)
{
    HMODULE m = TestModule();
    // No application language yet: any language, the first registered.
    EXPECT_EQ(String(m, 1).ToU16String(), u"one");
    resource::SetApplicationLanguage(kGerman);
    EXPECT_EQ(String(m, 1).ToU16String(), u"eins");
    // German has no block 2: any language.
    EXPECT_EQ(String(m, 17).ToU16String(), u"seventeen");
    // No table has this language, so the load falls back as it does with none set.
    resource::SetApplicationLanguage(MAKELANGID(0x11, SUBLANG_DEFAULT));
    EXPECT_EQ(String(m, 1).ToU16String(), u"one");
}

TEST_F(StringResourceTest, ReplacesTokensOnlyWhenAsked)
{
    HMODULE m = TestModule();
    EXPECT_EQ(String(m, 32).ToU16String(), u"Welcome to KYMAR");  // no replacer installed
    Kel::SetOemTokenReplacer(&ReplaceKymar);
    EXPECT_EQ(String(m, 32).ToU16String(), u"Welcome to Kymar");
    // False turns replacing off for this one load although a replacer is installed.
    EXPECT_EQ(String(m, 32, false).ToU16String(), u"Welcome to KYMAR");
}

TEST_F(StringResourceTest, DamagedBlocksGiveNothing)
{
    // A module of its own keeps the damaged blocks away from the tables used by the other tests.
    HMODULE m = resource::ModuleNamed(u"damaged-block-test");
    // Block 1: entry 0 claims 200 characters, entry 1 lies beyond the end.
    std::vector<uint8_t> bytes = {200, 0, 'a', 0, 'b', 0};
    resource::AddResource(m, RT_STRING, MAKEINTRESOURCEW(1), kEnglish, bytes);
    // Block 2: a truncated odd-sized block.
    resource::AddResource(m, RT_STRING, MAKEINTRESOURCEW(2), kEnglish, {3, 0, 'x'});
    // Ids 0 to 15 read block 1 and 16 and 17 read block 2, so entries behind the damaged one are
    // asked for as well.
    for (UINT id : {0u, 1u, 2u, 15u, 16u, 17u})
        EXPECT_TRUE(String(m, id).IsEmpty()) << id;
}

} // namespace
