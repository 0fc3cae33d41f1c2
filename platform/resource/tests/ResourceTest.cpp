// Module handles and the resource calls over registered tables.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/resource/Resource.h"

namespace {

constexpr LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT);
constexpr LANGID kNeutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);

// SizeofResource counts bytes, hence the halving. The copy takes the host's byte order, which
// matches the blocks' low-byte-first words on a little-endian machine.
std::vector<uint16_t> Words(HMODULE module, HRSRC found)
{
    const void* data = LockResource(LoadResource(module, found));
    std::vector<uint16_t> words(SizeofResource(module, found) / 2);
    std::memcpy(words.data(), data, words.size() * 2);
    return words;
}

TEST(Resource, ModulesAreFoundByNameWithoutRegardToCase)
{
    HMODULE a = resource::ModuleNamed(u"Arithmetic");
    EXPECT_EQ(resource::ModuleNamed(u"ARITHMETIC"), a);
    EXPECT_EQ(GetModuleHandleW(u"arithmetic"), a);
    // GetModuleHandleW only searches; unlike ModuleNamed it does not create the module.
    EXPECT_EQ(GetModuleHandleW(u"no such module"), nullptr);
    EXPECT_EQ(GetModuleHandleW(nullptr), resource::ProgramModule());
    EXPECT_NE(a, resource::ProgramModule());
    // The spelling of the first registration is kept, although the module was also asked for in
    // capitals.
    EXPECT_EQ(resource::ModuleName(a), u"Arithmetic");
}

TEST(Resource, StringTablesAreCountedBlocksOfSixteen)
{
    // Modules last as long as the process, so each test uses a name of its own to start with empty
    // tables.
    HMODULE m = resource::ModuleNamed(u"block-layout-test");
    // All three ids fall in block 2, in slots 0, 2 and 15.
    const resource::StringResource texts[] = {{16, u"ab"}, {18, u"c"}, {31, u""}};
    resource::AddStringTable(m, kEnglish, texts);
    HRSRC block = FindResourceExW(m, RT_STRING, MAKEINTRESOURCEW(StringBlockId(18)), kEnglish);
    ASSERT_NE(block, nullptr);
    std::vector<uint16_t> expected = {2, 'a', 'b', 0, 1, 'c'};
    // The six words above cover slots 0 to 2; the 13 zeros are the counts of slots 3 to 15.
    expected.resize(expected.size() + 13, 0);
    EXPECT_EQ(Words(m, block), expected);

    // A later registration replaces the text and keeps the others.
    const resource::StringResource later[] = {{16, u"xyz"}};
    resource::AddStringTable(m, kEnglish, later);
    HRSRC rebuilt = FindResourceW(m, MAKEINTRESOURCEW(2), RT_STRING);
    std::vector<uint16_t> words = Words(m, rebuilt);
    EXPECT_EQ(words[0], 3);
    // "xyz" is one character longer than "ab", so the count of slot 2 moves from index 4 to 5.
    EXPECT_EQ(words[5], 1);
    // The earlier block's bytes stay readable.
    EXPECT_EQ(Words(m, block)[0], 2);
}

TEST(Resource, TextsOfOneBlockFromPartsInOtherLanguagesAreFoundWhicheverBlockALookupFinds)
{
    HMODULE m = resource::ModuleNamed(u"shared-block-test");
    const resource::StringResource english[] = {{40, u"Contacts"}, {41, u"Documents"}};
    // Ids 33, 40 and 41 share block 3, in slots 1, 8 and 9.
    const resource::StringResource neutral[] = {{33, u"No sampling"}, {41, u"Own"}};
    resource::AddStringTable(m, kEnglish, english);
    resource::AddStringTable(m, LANG_NEUTRAL, neutral);
    EXPECT_EQ(resource::LoadText(m, 40), u"Contacts");
    EXPECT_EQ(resource::LoadText(m, 33), u"No sampling");
    for (LANGID language : {kEnglish, LANGID(LANG_NEUTRAL)}) {
        HRSRC block = FindResourceExW(m, RT_STRING, MAKEINTRESOURCEW(StringBlockId(40)), language);
        ASSERT_NE(block, nullptr);
        // Both hold "No sampling" (entry 1) and, after six empty entries, "Contacts" (entry 8).
        const std::vector<uint16_t> words = Words(m, block);
        // Word 0 is the empty slot 0. The 11 characters of slot 1 fill words 2 to 12 and six zero
        // counts follow, so the count of slot 8 is at 19.
        EXPECT_EQ(words[1], 11u) << language;
        EXPECT_EQ(words[19], 8u) << language;
    }
    // A language's own text is not replaced by another's.
    HRSRC neutralBlock = FindResourceExW(m, RT_STRING, MAKEINTRESOURCEW(StringBlockId(41)), LANG_NEUTRAL);
    const std::vector<uint16_t> words = Words(m, neutralBlock);
    // "Contacts" fills words 20 to 27, so 28 is the count of slot 9; it would be 9 had "Documents"
    // replaced "Own".
    EXPECT_EQ(words[28], 3u) << "\"Own\" stays the neutral text of id 41";
}

TEST(Resource, LanguageLookup)
{
    HMODULE m = resource::ModuleNamed(u"language-test");
    resource::AddResource(m, MAKEINTRESOURCEW(5), u"Dialog", 0x0411, {1, 0});
    EXPECT_EQ(FindResourceExW(m, MAKEINTRESOURCEW(5), u"DIALOG", kEnglish), nullptr);
    HRSRC japanese = FindResourceExW(m, MAKEINTRESOURCEW(5), u"dialog", 0x0411);
    ASSERT_NE(japanese, nullptr);
    // No neutral variant exists yet, so the first registered one is returned.
    EXPECT_EQ(FindResourceW(m, u"Dialog", MAKEINTRESOURCEW(5)), japanese);
    resource::AddResource(m, MAKEINTRESOURCEW(5), u"Dialog", kNeutral, {2, 0});
    // The neutral variant wins although it was registered second.
    EXPECT_NE(FindResourceW(m, u"Dialog", MAKEINTRESOURCEW(5)), japanese);
    EXPECT_EQ(FindResourceW(m, u"Other", MAKEINTRESOURCEW(5)), nullptr);
    EXPECT_EQ(FindResourceW(m, nullptr, MAKEINTRESOURCEW(5)), nullptr);
    EXPECT_EQ(LockResource(nullptr), nullptr);
    EXPECT_EQ(SizeofResource(m, nullptr), 0u);

    LANGID language = 0;
    EXPECT_FALSE(resource::GetApplicationLanguage(&language));
    resource::SetApplicationLanguage(0x0411);
    EXPECT_TRUE(resource::GetApplicationLanguage(&language));
    EXPECT_EQ(language, 0x0411);
    // The language is shared by the whole process, so it is cleared again for tests that expect
    // none.
    resource::ClearApplicationLanguage();
    EXPECT_FALSE(resource::GetApplicationLanguage(&language));
}

} // namespace
