/*
 * Checks the memory layout and ownership of BSTR strings, and that copying a VARIANT duplicates a
 * string but shares an interface by reference count. The string tests look at the byte count
 * before the characters and the zeros after them; the variant test compares pointers and watches
 * CountingUnknown's count.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"

namespace {

TEST(Bstr, CountPrecedesCharactersAndTerminatorFollows)
{
    BSTR b = SysAllocString(u"abc");
    ASSERT_NE(b, nullptr);
    uint32_t count;
    // The prefix counts bytes, not characters: three 16-bit characters give 6.
    std::memcpy(&count, reinterpret_cast<char*>(b) - 4, 4);
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(SysStringByteLen(b), 6u);
    EXPECT_EQ(b[3], 0);
    SysFreeString(b);
}

TEST(Bstr, NullReadsAsEmpty)
{
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(nullptr);
}

TEST(Bstr, LengthFormsKeepEmbeddedNulsAndOddBytes)
{
    const char16_t text[] = {u'a', 0, u'b'};
    BSTR b = SysAllocStringLen(text, 3);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(b[2], u'b');
    SysFreeString(b);

    BSTR odd = SysAllocStringByteLen("abc", 3);
    EXPECT_EQ(SysStringByteLen(odd), 3u);
    // Three bytes hold one whole 16-bit character, as 3 / 2 rounds down to 1. Bytes 3 to 5 must
    // then be zero, so the text ends cleanly whether read as bytes or as characters.
    EXPECT_EQ(SysStringLen(odd), 1u);
    EXPECT_EQ(reinterpret_cast<char*>(odd)[3], 0);
    EXPECT_EQ(odd[2], 0);
    SysFreeString(odd);

    BSTR zeros = SysAllocStringLen(nullptr, 4);
    EXPECT_EQ(SysStringLen(zeros), 4u);
    EXPECT_EQ(zeros[0], 0);
    SysFreeString(zeros);
}

struct CountingUnknown : IUnknown {
    ULONG count = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++count; }
    ULONG Release() override { return --count; }
};

TEST(Variant, CopyDuplicatesBstrAndReferencesInterfaces)
{
    VARIANT source;
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocString(u"text");
    VARIANT copy;
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    EXPECT_NE(copy.bstrVal, source.bstrVal);
    EXPECT_EQ(std::u16string(copy.bstrVal), u"text");
    VariantClear(&copy);
    VariantClear(&source);
    EXPECT_EQ(source.vt, VT_EMPTY);

    CountingUnknown unknown;
    VARIANT held;
    held.vt = VT_UNKNOWN;
    // Takes over the object's initial count of 1 without an AddRef. The copy raises it to 2 and
    // clearing the copy brings it back to 1.
    held.punkVal = &unknown;
    VARIANT second;
    VariantCopy(&second, &held);
    EXPECT_EQ(unknown.count, 2u);
    VariantClear(&second);
    EXPECT_EQ(unknown.count, 1u);
}

} // namespace
