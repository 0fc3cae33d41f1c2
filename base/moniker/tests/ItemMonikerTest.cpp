/*
 * Exercises item monikers for selections and their composition with a file moniker, through the
 * COM interfaces and display names. The names are compared with text obtained separately, and each
 * test checks the count from a final Release, where 0 means that no reference was leaked. A null
 * output pointer and a missing side are tried too.
 */
#include "base/moniker/ItemMoniker.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/com/CodePage.h"
#include "platform/com/TaskMemory.h"

namespace {

std::u16string DisplayName(IMoniker* moniker)
{
    LPOLESTR name = nullptr;
    EXPECT_EQ(moniker->GetDisplayName(nullptr, nullptr, &name), S_OK);
    std::u16string text = name ? name : u"";
    // The caller owns the name that GetDisplayName returned, so it is copied first and then freed
    // with the COM allocator.
    CoTaskMemFree(name);
    return text;
}

TimeDate Time(const char* iso)
{
    TimeDate t;
    EXPECT_EQ(t.ParseISO8601(Kel::String(std::u16string_view(Utf8ToUtf16(iso)))), S_OK);
    return t;
}

TEST(SelectionItemMoniker, NamesTheSelectionTextAfterTheDelimiterAndReadsBack)
{
    const TimeDate start = Time("20040307T093005.25+1030");
    const TimeDate end = Time("20040307T093010+1030");
    SelectionRecord options;
    options.reduction = 3;
    options.clipOutOfRange = true;
    const char16_t bs = u'2';

    IMoniker* moniker = nullptr;
    // Mask 0x8000000B has bits 0, 1, 3 and 31 set: channels 1, 2, 4 and 32, so the top bit is
    // covered as well.
    ASSERT_EQ(MakeItemMoniker(start, end, 0x8000000Bu, false, &options, &bs, &moniker), S_OK);
    ASSERT_NE(moniker, nullptr);
    DWORD kind = 0;
    moniker->IsSystemMoniker(&kind);
    EXPECT_EQ(kind, MKSYS_ITEMMONIKER);

    Kel::String text;
    ASSERT_EQ(MakeItemMonikerString(start, end, 0x8000000Bu, false, &options, &bs, text), S_OK);
    const std::u16string name = DisplayName(moniker);
    EXPECT_EQ(name, u"!" + std::u16string(text.View()));

    // A link is bound from the display name without its delimiter.
    ItemMonikerContents contents;
    ASSERT_EQ(ParseItemMonikerString(Kel::String(std::u16string_view(name).substr(1)), contents), S_OK);
    EXPECT_EQ(contents.kind, ItemMonikerContents::Kind::Selection);
    EXPECT_EQ(contents.record.channelMask, 0x8000000Bu);
    EXPECT_EQ(contents.record.reduction, 3);
    EXPECT_TRUE(contents.record.clipOutOfRange);
    EXPECT_EQ(contents.bs, u'2');
    EXPECT_EQ(moniker->Release(), 0u);

    EXPECT_EQ(MakeItemMoniker(start, end, 1, false, nullptr, nullptr, nullptr), E_POINTER);
}

TEST(ComposeMoniker, DocumentThenItemWithItsOwnReference)
{
    IMoniker* document = nullptr;
    IMoniker* item = nullptr;
    ASSERT_EQ(CreateFileMoniker(u"/home/u/trial.kelkym", &document), S_OK);
    ASSERT_EQ(MakeItemMoniker(Time("20200101T000000Z"), Time("20200101T000001Z"), 0x1, true, nullptr,
                                     nullptr, &item),
              S_OK);

    IMoniker* composite = nullptr;
    ASSERT_EQ(ComposeMoniker(document, item, &composite), S_OK);
    ASSERT_NE(composite, nullptr);
    const std::u16string expected = DisplayName(document) + DisplayName(item);
    // Both parts are released before the composite is used, so its name can be read only if it
    // holds references of its own.
    document->Release();
    item->Release();
    EXPECT_EQ(DisplayName(composite), expected);
    EXPECT_EQ(composite->Release(), 0u);
}

TEST(ComposeMoniker, EitherSideMissingIsEFail)
{
    IMoniker* item = nullptr;
    ASSERT_EQ(CreateItemMoniker(kItemDelimiter, u"DatapadA1-A2", &item), S_OK);
    IMoniker* composite = item; // must be cleared
    EXPECT_EQ(ComposeMoniker(nullptr, item, &composite), E_FAIL);
    EXPECT_EQ(composite, nullptr);
    EXPECT_EQ(ComposeMoniker(item, nullptr, &composite), E_FAIL);
    EXPECT_EQ(composite, nullptr);
    // The failed calls must not have kept a reference to item: its last Release still returns 0.
    EXPECT_EQ(item->Release(), 0u);
}

} // namespace
