/*
 * Exercises a table that gives each GUID a small number, with a fresh factory in every test so
 * that numbering starts over. GetDynamicId finds or assigns a number, GetGuid goes back from the
 * number to the stored GUID, and ConvertQuonIDToString uses the same table to print a packed id.
 * The asserted numbers depend on the order of the requests, so moving a call changes them.
 */
#include <gtest/gtest.h>

#include "framework/quon/server/DynamicIdFactory.h"

namespace {

constexpr GUID kFamilyA = MakeGuid("D0C7F633-2902-11CF-8E78-00C0DF48DF77");
constexpr GUID kFamilyB = MakeGuid("3AEB28D1-CF32-11D1-B2EC-00600894D72A");

std::string Text(IDynamicIdFactory& ids, TQuonId id)
{
    BSTR text = nullptr;
    EXPECT_EQ(ids.ConvertQuonIDToString(id, &text), S_OK);
    std::string narrow = Utf16ToUtf8(std::u16string(text, SysStringLen(text)));
    SysFreeString(text);
    return narrow;
}

TEST(DynamicIds, AreDenseInOrderOfFirstRequestWithNullGuidAtZero)
{
    Quon::DynamicIdFactoryImpl ids;
    // None of the expected ids is 99, so an output that was never written shows up.
    unsigned short a = 99, b = 99, again = 99, null = 99;
    EXPECT_EQ(ids.GetDynamicId(&kFamilyA, &a), S_OK);
    EXPECT_EQ(ids.GetDynamicId(&kFamilyB, &b), S_OK);
    EXPECT_EQ(ids.GetDynamicId(&kFamilyA, &again), S_OK);
    // Asked for last, yet it gets 0: that id is set aside and does not depend on the order of
    // requests.
    EXPECT_EQ(ids.GetDynamicId(&GUID_NULL, &null), S_OK);
    EXPECT_EQ(null, 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(again, a);

    const GUID* guid = nullptr;
    ASSERT_EQ(ids.GetGuid(0, &guid), S_OK);
    EXPECT_EQ(*guid, GUID_NULL);
    ASSERT_EQ(ids.GetGuid(a, &guid), S_OK);
    EXPECT_EQ(*guid, kFamilyA);
    // Ids 0 to 2 are taken, so 3 is the first unknown one. The failure must also clear the pointer
    // left from the call before.
    EXPECT_EQ(ids.GetGuid(3, &guid), E_FAIL);
    EXPECT_EQ(guid, nullptr);
}

TEST(DynamicIds, GuidPointersStayValidAsTheTableGrows)
{
    Quon::DynamicIdFactoryImpl ids;
    unsigned short first = 0;
    ids.GetDynamicId(&kFamilyA, &first);
    const GUID* stored = nullptr;
    ids.GetGuid(first, &stored);
    // Many GUIDs in the same bucket (equal Data1) and beyond several pool blocks.
    for (uint16_t i = 0; i < 500; ++i) {
        GUID g = kFamilyA;
        g.Data2 = static_cast<uint16_t>(i + 1);
        unsigned short id = 0;
        ASSERT_EQ(ids.GetDynamicId(&g, &id), S_OK);
        // Null has 0 and kFamilyA has 1, so i = 0 gets 2 and i = 499 gets 501.
        ASSERT_EQ(id, i + 2);
    }
    EXPECT_EQ(*stored, kFamilyA);
    const GUID* again = nullptr;
    ids.GetGuid(first, &again);
    EXPECT_EQ(again, stored);
}

TEST(DynamicIds, RefuseToReachTheFixedFamilies)
{
    Quon::DynamicIdFactoryImpl ids;
    unsigned short id = 0;
    // Starting at 1 avoids the null GUID, which already owns id 0, so Data1 = i receives id i.
    for (uint32_t i = 1; i < Quon::kMaxDynamicIds; ++i) {
        GUID g{};
        g.Data1 = i;
        ASSERT_EQ(ids.GetDynamicId(&g, &id), S_OK);
    }
    EXPECT_EQ(id, 0x7FFF);
    GUID beyond{};
    beyond.Data1 = 0xFFFFFF;
    EXPECT_EQ(ids.GetDynamicId(&beyond, &id), E_FAIL);
    EXPECT_EQ(id, 0);
}

TEST(DynamicIds, QuonIdText)
{
    Quon::DynamicIdFactoryImpl ids;
    unsigned short a = 0;
    ids.GetDynamicId(&kFamilyA, &a);
    // With the top bit set, the high word is printed as it is, in hex. Otherwise it is looked up
    // as a dynamic id: 0x0020 was never assigned, hence "unknown".
    struct Case {
        TQuonId id;
        const char* text;
    } cases[] = {
        {0, "{{00000000-0000-0000-0000-000000000000} (0), 0} "},
        {0x80030003, "{8003, 3} "},
        {0x8000000A, "{8000, a} "},
        {Quon::MakeQuonId(a, 0x3F), "{{D0C7F633-2902-11CF-8E78-00C0DF48DF77} (1), 3f} "},
        {0x00200003, "{{unknown} (20), 3} "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(ids, c.id), c.text) << std::hex << c.id;
}

} // namespace
