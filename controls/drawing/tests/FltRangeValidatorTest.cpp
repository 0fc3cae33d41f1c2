/*
 * Runs the floating-point validator once with a point and once with a comma as the decimal
 * separator. The fixture overrides the user locale before each test and rebuilds LocaleInfo, from
 * which the validator takes its separator, so validators are constructed inside the tests. Local
 * rewrites expected and entered texts to the separator under test.
 */
#include "controls/drawing/FltRangeValidator.h"

#include <gtest/gtest.h>

#include "base/number/NumberText.h"
#include "platform/locale/UserLocale.h"
#include "platform/ui/MessageBox.h"

namespace {

class FltRangeValidatorTest : public testing::TestWithParam<const char16_t*> {
protected:
    void SetUp() override
    {
        // Starting from the classic locale leaves the separator as the only setting that varies.
        locale::UserLocale settings = locale::ClassicLocale();
        settings.decimalSeparator = GetParam();
        locale::SetUserLocaleOverride(settings);
        LocaleInfo::Rebuild();
    }
    void TearDown() override
    {
        // The override outlives the fixture object, so it is cleared here lest later tests run
        // with it.
        locale::ClearUserLocaleOverride();
        LocaleInfo::Rebuild();
    }
    std::u16string Local(std::u16string text)
    {
        for (char16_t& c : text)
            if (c == u'.')
                c = GetParam()[0];
        return text;
    }
};

TEST_P(FltRangeValidatorTest, RangeIsInclusiveAndForeignCharactersFailFirst)
{
    Kel::FltRangeValidator validator(10, 0);
    struct Case {
        std::u16string text;
        bool valid;
    } const cases[] = {
        {u"10", true}, {u"0", true}, {u"1e1", true}, {u"2.5", true},
        {u"10.5", false}, {u"-1", false}, {u"5x", false}, {u"5 ", false},
        {u"5-1", false}, {u"1e1e1", false}, {u"2.5.5", false}, {u"-", false},
    };
    // "5x" and "5 " fail the character filter. "5-1", "1e1e1" and "2.5.5" pass it but are not read
    // to their end: "1e1e1" stops at index 3. "-" holds no number at all.
    for (const Case& c : cases)
        EXPECT_EQ(validator.IsValid(Local(c.text).c_str()), c.valid) << std::string(c.text.begin(), c.text.end());
    // Characters of a number that do not make one are refused whole.
    EXPECT_FALSE(Kel::FltRangeValidator(200, -200).IsValid(u"-105-1"));
    EXPECT_TRUE(Kel::FltRangeValidator(200, -200).IsValid(u"-105"));
    // The other decimal mark is not a character of the entry.
    const char16_t* other = GetParam()[0] == u'.' ? u"2,5" : u"2.5";
    EXPECT_FALSE(validator.IsValid(other));
}

TEST_P(FltRangeValidatorTest, TransferMovesADoubleOnlyWithTheOption)
{
    Kel::FltRangeValidator validator(10, 0);
    char16_t text[32] = u"";
    double value = 2.25;
    EXPECT_EQ(validator.Transfer(text, &value, 1), 0u);
    EXPECT_EQ(text[0], 0);
    validator.SetOption(TValidator::voTransfer);
    EXPECT_EQ(validator.Transfer(text, &value, 1), 8u);
    EXPECT_EQ(std::u16string(text), Local(u"2.25"));
    double back = 0;
    EXPECT_EQ(validator.Transfer(text, &back, 0), 8u);
    // 2.25 is exact in binary and short enough to be written in full, so plain equality holds
    // after the round trip.
    EXPECT_EQ(back, 2.25);
}

TEST_P(FltRangeValidatorTest, ErrorNamesTheBoundsInAnExclamationBox)
{
    Kel::FltRangeValidator validator(10, 0);
    std::vector<MessageBoxRequest> shown;
    // The answerer stands in for the user, so no box waits for a click.
    MessageBoxAnswerer previous = SetMessageBoxAnswerer([&](const MessageBoxRequest& r) {
        shown.push_back(r);
        return IDOK;
    });
    validator.Error(nullptr);
    // Put back before the ASSERT, which would leave the test early on failure.
    SetMessageBoxAnswerer(previous);
    ASSERT_EQ(shown.size(), 1u);
    // The minimum is named first, although the constructor takes the maximum first.
    EXPECT_EQ(shown[0].text, u"The value must be between 0 and 10.");
    EXPECT_TRUE(shown[0].style & MB_ICONEXCLAMATION);
}

INSTANTIATE_TEST_SUITE_P(Separators, FltRangeValidatorTest, testing::Values(u".", u","));

}  // namespace
