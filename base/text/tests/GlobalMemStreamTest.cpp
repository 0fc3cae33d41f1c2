// Text written into movable global memory blocks.
#include "base/text/GlobalMemStream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The block's characters up to its first 0.
std::u16string TextOf(HGLOBAL memory)
{
    const auto* chars = static_cast<const char16_t*>(GlobalLock(memory));
    std::u16string text(chars, GlobalSize(memory) / sizeof(char16_t));
    GlobalUnlock(memory);
    return text.substr(0, text.find(u'\0'));
}

// True when nothing holds the block locked any more.
bool IsUnlocked(HGLOBAL memory) { return GlobalUnlock(memory) == FALSE; }

TEST(GlobalMemStream, GrowsTheBlockAndUnlocksItWhenDestroyed)
{
    // From a block too small for the text, and from an empty one.
    for (SIZE_T bytes : {SIZE_T(4), SIZE_T(0)}) {
        HGLOBAL memory = GlobalAlloc(GHND, bytes);
        ASSERT_NE(memory, nullptr);
        std::u16string expected;
        {
            Kel::GlobalMemOStream out(memory);
            out.ImbueClassic();
            for (int i = 0; i < 200; ++i) {
                out << i << u' ';
                for (char c : std::to_string(i))
                    expected += static_cast<char16_t>(c);
                expected += u' ';
            }
            out << u"\u00B5V" << std::ends;
            expected += u"\u00B5V";
            EXPECT_TRUE(out.good());
            memory = out.Buffer().Handle();
        }
        EXPECT_TRUE(IsUnlocked(memory)) << bytes;
        EXPECT_GE(GlobalSize(memory), (expected.size() + 1) * sizeof(char16_t));
        EXPECT_EQ(TextOf(memory), expected) << bytes;
        EXPECT_EQ(GlobalFree(memory), nullptr);
    }
}

TEST(GlobalMemStream, ReleaseUnlocksAndLaterWritesContinue)
{
    HGLOBAL memory = GlobalAlloc(GHND, 64);
    Kel::GlobalMemOStream out(memory);
    out << u"first";
    out.Buffer().ReleaseBuffer();
    EXPECT_TRUE(IsUnlocked(out.Buffer().Handle()));
    EXPECT_EQ(TextOf(out.Buffer().Handle()), u"first");

    out << u", then more" << std::ends;
    out.Buffer().ReleaseBuffer();
    EXPECT_EQ(TextOf(out.Buffer().Handle()), u"first, then more");
    GlobalFree(out.Buffer().Handle());
}

TEST(GlobalMemStream, MemoryThatCannotBeLockedRefusesEveryWrite)
{
    Kel::GlobalMemOStream out(nullptr);
    out << u"lost";
    EXPECT_TRUE(out.bad());
    // Seeks on a buffer without memory: only position 0 exists.
    EXPECT_EQ(out.Buffer().pubseekoff(0, std::ios_base::beg, std::ios_base::out), std::streampos(0));
    EXPECT_EQ(out.Buffer().pubseekoff(3, std::ios_base::beg, std::ios_base::out), std::streampos(-1));
}

} // namespace
