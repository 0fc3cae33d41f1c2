/*
 * Checks the names written for unit error codes and message selectors, including codes that have
 * none. ErrorName and SelectorName each write into a fresh stream, so a case sees only its own
 * output; the last test puts both kinds into one format stream.
 */
#include "hardware/driver/protocol/DeviceNames.h"

#include <gtest/gtest.h>

#include "base/text/MemStreamBuf.h"

namespace {

std::u16string ErrorName(int32_t code)
{
    Kel::OStringStream stream;
    DeviceErrorNames(stream, code);
    return stream.str().ToU16String();
}

std::u16string SelectorName(uint32_t code)
{
    Kel::OStringStream stream;
    DeviceSelectorNames(stream, code);
    return stream.str().ToU16String();
}

} // namespace

TEST(DeviceNames, DeviceErrorTexts)
{
    struct Case {
        int32_t code;
        std::u16string text;
    };
    // Codes without a name give the unhandled text, but those tried between -512 and -2000 give
    // nothing at all. -513 and -1999 lie just inside the two named ends.
    const Case cases[] = {
        {-251, u": eNoSuchClass"},
        {-2054, u"Quantum size <=0, or >kMaxWordSamples"},
        {-2036, u"Target can't be changed, must be the sampler"},
        {-2033, u": KelAmbrix::ePatchedAlready"},
        {-512, u": eIICRepErr"},
        {-1, u": eBadSCSID"},
        {-19, u"Unhandled /s MyMessage Error code -19"},
        {-2055, u"Unhandled /s MyMessage Error code -2055"},
        {-2052, u"Unhandled /s MyMessage Error code -2052"},
        {-511, u"Unhandled /s MyMessage Error code -511"},
        {5, u"Unhandled /s MyMessage Error code 5"},
        {-2000, u": eBadParamSize"},
        {-700, u""},
        {-1500, u""},
        {-1999, u""},
        {-513, u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorName(c.code), c.text) << c.code;
}

TEST(DeviceNames, SelectorNames)
{
    struct Case {
        uint32_t code;
        std::u16string name;
    };
    // Trailing spaces belong to some names and are compared too.
    const Case cases[] = {
        {0, u"KelAmbrix::sNoErrors"},
        {4107, u"sReadEE   "},
        {6019, u"sEEData      "},
        {2300, u"sSetChansTarget"},
        {12300, u"sFilterIs"},
        {6002, u"KelAmbrix::sListOfInsts"},
        {7000, u"unknown code 7000"},
        {65535, u"unknown code 65535"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectorName(c.code), c.name) << c.code;
}

TEST(DeviceNames, OnAFormatStreamEachNameIsOneArgument)
{
    // Arguments are numbered in the order they are written: selector, error, then 7. A name
    // written in two pieces would take two places and shift the rest.
    Kel::OFormatStringStream format(Kel::String(u"%2 while trying %1 (%3)"));
    DeviceSelectorNames(format, 2400);
    DeviceErrorNames(format, -2011);
    format << 7;
    EXPECT_EQ(format.str(), Kel::String(u": eInvalidGain while trying sSetGain (7)"));
}
