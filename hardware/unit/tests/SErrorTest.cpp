/*
 * Checks how SError keeps a code with its extra value and turns codes into texts. The first test
 * packs two 16-bit numbers into Extra; the others read a code's name through Message and CodeName.
 */
#include "hardware/unit/SError.h"

#include <gtest/gtest.h>

#include <string>

TEST(SError, RefusedRequestPacksSelectorAndDeviceError)
{
    const SError error(uint16_t(2401), int16_t(-2024));
    EXPECT_EQ(error.Code(), SError::SSetupError);
    // 2401 is 0x0961 and fills the high word; -2024 as 16 bits is 0xF818 and fills the low word,
    // with no sign bits spilling upward.
    EXPECT_EQ(static_cast<uint32_t>(error.Extra()), 0x0961F818u);
    EXPECT_EQ(error.XKel::Code(), ToHResult(0x80048210));
    EXPECT_STREQ(error.what(), "SSetupError");

    const SError copy(error);
    EXPECT_EQ(copy.Code(), SError::SSetupError);
    EXPECT_EQ(copy.Extra(), error.Extra());
}

TEST(SError, MessageIsTheCodeName)
{
    const SError error(SError::CommsError, 7);
    EXPECT_EQ(error.Extra(), 7);
    EXPECT_EQ(error.Message(), Kel::String(u"CommsError"));
    EXPECT_EQ(error.XKel::Code(), SError::kResult);
}

TEST(SError, CodeNames)
{
    struct Case {
        int32_t code;
        std::u16string name;
    };
    // 34 is a gap between named codes, so the fallback text has to cover holes as well as both
    // ends.
    const Case cases[] = {
        {0, u"SNoError"},
        {7, u"kSamplingTooFast"},
        {19, u"SSetupError"},
        {22, u"InsufficentMemory"},
        {27, u"StimSetupError"},
        {33, u"UnhandledSamplingRatio"},
        {35, u"USBDeviceGone"},
        {36, u"Kit filter params failed"},
        {37, u"Sampling too fast: mains filter on?"},
        {38, u"Memory allocation failed."},
        {34, u"<Unhandled or bad SError code>"},
        {39, u"<Unhandled or bad SError code>"},
        {-1, u"<Unhandled or bad SError code>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::u16string(SError::CodeName(c.code)), c.name) << c.code;
}
