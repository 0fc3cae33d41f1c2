// Runs of string-table texts loaded into a Kel::StringArray.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/string/StringArray.h"
#include "platform/resource/Resource.h"

namespace {

// Ids 30..34 cross the boundary between two string blocks; 32 has no text.
const resource::StringResource kTexts[] = {
    {30, u"thirty"},
    {31, u"About KYMAR"},
    {33, u"thirty-three"},
    {34, u"last"},
};

HMODULE ArrayTestModule()
{
    // The static is set up once, so the tests share one module and the table is registered a
    // single time.
    static HMODULE module = [] {
        HMODULE m = resource::ModuleNamed(u"string-array-test");
        resource::AddStringTable(m, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), kTexts);
        return m;
    }();
    return module;
}

void ReplaceKymarInArray(Kel::String& text, HINSTANCE)
{
    const auto at = text.View().find(u"KYMAR");
    // A text without the token must be left alone: npos cast to int would be passed on as a
    // position.
    if (at != std::u16string_view::npos)
        text.Replace(static_cast<int>(at), 5, Kel::String(u"Kymar"));
}

// Copies the texts out so that a whole array can be compared, and printed on failure, in one
// expectation.
std::vector<std::u16string> Texts(const Kel::StringArray& array)
{
    std::vector<std::u16string> texts;
    for (const Kel::String& text : array)
        texts.push_back(text.ToU16String());
    return texts;
}

TEST(StringArray, LoadsConsecutiveIdsWithTokensReplacedAndGapsEmpty)
{
    // The replacer is a process-wide setting, so it is installed just for the load and taken out
    // again before any check. The replaced text is still there afterwards, which shows that
    // replacing happens while loading.
    Kel::SetOemTokenReplacer(ReplaceKymarInArray);
    Kel::StringArray array(ArrayTestModule(), 30, 5);
    Kel::SetOemTokenReplacer(nullptr);
    EXPECT_EQ(Texts(array), (std::vector<std::u16string>{u"thirty", u"About Kymar", u"", u"thirty-three", u"last"}));

    // Ids past the table give empty entries; the count is always the one asked for.
    Kel::StringArray past(ArrayTestModule(), 33, 4);
    EXPECT_EQ(Texts(past), (std::vector<std::u16string>{u"thirty-three", u"last", u"", u""}));
}

TEST(StringArray, EmptyRunsAndRemoveAll)
{
    // A negative count is treated like zero and gives an empty array.
    for (int32_t count : {0, -3})
        EXPECT_TRUE(Kel::StringArray(ArrayTestModule(), 30, count).IsEmpty()) << count;

    Kel::StringArray array(ArrayTestModule(), 30, 2);
    // The array's reference to this text goes away in RemoveAll; the one held here must keep the
    // text alive.
    const Kel::String kept = array[0]; // shares the text
    const int32_t capacity = array.Capacity();
    array.RemoveAll();
    EXPECT_EQ(array.Count(), 0);
    // The slots stay allocated for reuse, and the next Add starts again at index 0.
    EXPECT_EQ(array.Capacity(), capacity);
    EXPECT_EQ(kept.ToU16String(), u"thirty");
    array.Add(Kel::String(u"again"));
    EXPECT_EQ(Texts(array), (std::vector<std::u16string>{u"again"}));
}

} // namespace
