/*
 * Checks GUID parsing, text output, ordering, hashing and creation. Most tests compare against
 * kString, so a change to its digits must be repeated in the expected fields and texts.
 */
#include "platform/com/Guid.h"

#include <gtest/gtest.h>

namespace {

constexpr GUID kString = MakeGuid("{3904AA0E-3E8D-11D1-997F-00C0DF492697}");

TEST(Guid, ParsesAtCompileTimeWithAndWithoutBraces)
{
    // The first three groups are read as whole numbers; Data4 takes the remaining eight bytes in
    // text order, so 99 comes first and 97 last.
    static_assert(kString.Data1 == 0x3904AA0E);
    static_assert(kString.Data2 == 0x3E8D && kString.Data3 == 0x11D1);
    static_assert(kString.Data4[0] == 0x99 && kString.Data4[7] == 0x97);
    static_assert(MakeGuid("3904aa0e-3e8d-11d1-997f-00c0df492697") == kString);
}

TEST(Guid, TextRoundTripsInUpperCase)
{
    EXPECT_EQ(GuidToText(kString), u"{3904AA0E-3E8D-11D1-997F-00C0DF492697}");
    GUID back;
    ASSERT_TRUE(ParseGuid(GuidToText(kString), back));
    EXPECT_EQ(back, kString);
}

TEST(Guid, RefusesMalformedText)
{
    GUID g;
    // Each text breaks one rule: it is empty, one digit short, has a plus for a hyphen, a G among
    // the hex digits, or parentheses for braces.
    for (const char* bad : {"", "{3904AA0E-3E8D-11D1-997F-00C0DF49269}", "{3904AA0E+3E8D-11D1-997F-00C0DF492697}",
                            "{3904AA0G-3E8D-11D1-997F-00C0DF492697}", "(3904AA0E-3E8D-11D1-997F-00C0DF492697)"})
        EXPECT_FALSE(ParseGuid(std::string_view(bad), g)) << bad;
    CLSID clsid;
    // Stricter than MakeGuid: this form requires the braces.
    EXPECT_EQ(CLSIDFromString(u"3904AA0E-3E8D-11D1-997F-00C0DF492697", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromString(u"{3904AA0E-3E8D-11D1-997F-00C0DF492697}", &clsid), S_OK);
    EXPECT_EQ(clsid, kString);
}

TEST(Guid, StringFromGuid2NeedsRoomForTerminator)
{
    OLECHAR buffer[39];
    // The text has 32 digits, 4 hyphens and 2 braces, 38 characters in all, so the terminator
    // makes 39. The result counts it too.
    EXPECT_EQ(StringFromGUID2(kString, buffer, 38), 0);
    EXPECT_EQ(StringFromGUID2(kString, buffer, 39), 39);
    EXPECT_EQ(std::u16string(buffer), GuidToText(kString));
}

TEST(Guid, OrdersByFields)
{
    GUID a = MakeGuid("00000001-0000-0000-0000-000000000000");
    GUID b = MakeGuid("00000000-0000-0000-0000-000000000001");
    // Data1 decides first, so b is smaller although its last byte is larger.
    EXPECT_LT(b, a);
    EXPECT_NE(std::hash<GUID>{}(a), std::hash<GUID>{}(b));
}

} // namespace

TEST(Guid, NewGuidsAreDistinctVersionFourGuids)
{
    GUID first, second;
    ASSERT_EQ(CoCreateGuid(&first), S_OK);
    ASSERT_EQ(CoCreateGuid(&second), S_OK);
    EXPECT_NE(first, second);
    for (const GUID& made : {first, second}) {
        // The top four bits of Data3 hold the version, and the top two bits of Data4[0] hold the
        // variant, binary 10.
        EXPECT_EQ(made.Data3 >> 12, 4);
        EXPECT_EQ(made.Data4[0] & 0xC0, 0x80);
    }
    EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}
