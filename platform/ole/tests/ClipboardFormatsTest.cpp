/*
 * Checks that a registered format name maps to one number whatever its case, and that the name can
 * be read back from that number.
 */
#include <gtest/gtest.h>

#include "platform/ole/ClipboardFormats.h"

namespace {

TEST(ClipboardFormats, OneNumberPerNameWithoutRegardToCase)
{
    const UINT data = RegisterClipboardFormatW(u"KymarData");
    EXPECT_GE(data, kFirstRegisteredFormat);
    EXPECT_EQ(RegisterClipboardFormatW(u"KYMARDATA"), data);
    const UINT other = RegisterClipboardFormatW(u"Object Descriptor");
    EXPECT_NE(other, data);
    EXPECT_EQ(RegisterClipboardFormatW(u""), 0u);
    EXPECT_EQ(RegisterClipboardFormatW(nullptr), 0u);

    // Room for five characters and the terminator, so "KymarData" is cut to "Kymar".
    char16_t name[6];
    EXPECT_EQ(GetClipboardFormatNameW(data, name, 6), 5);  // cut to the buffer
    EXPECT_EQ(std::u16string(name), u"Kymar");
    EXPECT_EQ(ClipboardFormatName(data), u"KymarData");  // as first registered
    // A predefined format has no registered name.
    EXPECT_EQ(GetClipboardFormatNameW(CF_UNICODETEXT, name, 6), 0);
}

}  // namespace
