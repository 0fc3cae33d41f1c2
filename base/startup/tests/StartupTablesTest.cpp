/*
 * Checks the start-up tables through their public accessors: sizes, end entries, the codes at
 * chosen positions, and the wrapped messages. Texts that come from the string table are loaded
 * again by the same ids for comparison. The last test calls BuildStartupTables itself and sets a
 * user locale for a while, which it must clear again; the other tests work with tables built on
 * first use.
 */
#include <gtest/gtest.h>

#include "base/startup/StartupTables.h"

namespace {

using Kel::String;

TEST(StartupTablesTest, CountLabelsCarryTheCountsWordWithoutASeparator)
{
    auto counts = Kel::CountsList();
    ASSERT_EQ(counts.size(), Kel::kCountsListCapacity);
    String word(resource::ProgramModule(), Kel::kIdsCountsWord);
    String expected(u"20000");
    expected += word;
    EXPECT_EQ(counts[0].label, expected);
    EXPECT_EQ(counts[0].extra, 10017);
    // Entries 0, 3 and 10 stand at the edges of the two runs of codes, 10017 to 10019 and 10000 to
    // 10007.
    EXPECT_EQ(counts[3].extra, 10000);
    EXPECT_EQ(counts[10].extra, 10007);
    EXPECT_EQ(counts[10].value, 5);
    EXPECT_EQ(counts[10].flags, 8);
    for (size_t i = 11; i < counts.size(); ++i) {
        EXPECT_TRUE(counts[i].label.IsEmpty());
        // The bitwise or is 0 only when all three fields are 0.
        EXPECT_EQ(counts[i].value | counts[i].flags | counts[i].extra, 0);
    }
}

TEST(StartupTablesTest, EveryListEndsWithAnEmptyEntry)
{
    for (auto list : {Kel::CountsList(), Kel::RatesList(), Kel::BeatsList(), Kel::PeriodsList(), Kel::PeriodSecondsList()}) {
        ASSERT_FALSE(list.empty());
        EXPECT_TRUE(list.back().label.IsEmpty());
        EXPECT_EQ(list.back().extra, 0);
    }
    EXPECT_EQ(Kel::RatesList()[0].label, String(u"2000 Hz"));
    EXPECT_EQ(Kel::RatesList()[7].extra, 10027);
    EXPECT_EQ(Kel::BeatsList()[7].extra, 10067);
    EXPECT_EQ(Kel::PeriodsList()[2].label, String(u"500 ms"));
    EXPECT_EQ(Kel::PeriodsList()[7].extra, 10096);
}

TEST(StartupTablesTest, PeriodSecondsEndWithNoneOfValueZero)
{
    auto list = Kel::PeriodSecondsList();
    // Eight periods, the None entry and the end entry.
    ASSERT_EQ(list.size(), 10u);
    EXPECT_FLOAT_EQ(Kel::OptionExtraAsFloat(list[0]), 2.0f);
    EXPECT_FLOAT_EQ(Kel::OptionExtraAsFloat(list[7]), 0.01f);
    EXPECT_EQ(list[8].label, String(resource::ProgramModule(), Kel::kIdsNone));
    // Two empty strings would also pass the comparison above, so this shows that a text was really
    // loaded.
    EXPECT_FALSE(list[8].label.IsEmpty());
    EXPECT_EQ(Kel::OptionExtraAsFloat(list[8]), 0.0f);
    EXPECT_EQ(list[8].value, 63);
    EXPECT_EQ(list[8].flags, 32);
}

TEST(StartupTablesTest, DataFileMessages)
{
    // Wrapped at 70 columns.
    for (const String* m : {&Kel::NotADataFileMessage(), &Kel::UnreadableVersionMessage()}) {
        ASSERT_FALSE(m->IsEmpty());
        int column = 0;
        for (char16_t c : m->View()) {
            // Counts the characters since the last newline, so a line may hold exactly 70 of them.
            column = c == u'\n' ? 0 : column + 1;
            EXPECT_LE(column, 70);
        }
    }
    EXPECT_NE(Kel::UnreadableVersionMessage().Find(u'\n'), -1);
    auto recovery = Kel::BlockRecoveryMessages();
    ASSERT_EQ(recovery.size(), 4u);
    // Addresses are compared, not texts: the list must point at the very strings that the
    // accessors return.
    EXPECT_EQ(recovery[0], &Kel::BrokenBlockStreamMessage());
    EXPECT_EQ(recovery[1], &Kel::CorruptedBlockMessage());
    EXPECT_EQ(recovery[2], &Kel::InvalidBlockLengthMessage());
    EXPECT_EQ(recovery[3], &Kel::ChecksumBlockLengthMessage());
    EXPECT_EQ(Kel::CorruptedBlockMessage(), String(resource::ProgramModule(), Kel::kIdsCorruptedBlock));
}

TEST(StartupTablesTest, UnitsTokensAndInvalidValue)
{
    auto units = Kel::StandardUnitNames();
    ASSERT_EQ(units.size(), 18u);
    EXPECT_EQ(units.front(), u"V");
    EXPECT_EQ(units[15], u"\u00B0C");
    EXPECT_EQ(units.back(), u"mol/L");
    EXPECT_EQ(Kel::InvalidEngineeringValue().unit, u"Invalid");
    EXPECT_EQ(Kel::InvalidEngineeringValue().mantissa, 0.0);
    auto tokens = Kel::ItemMonikerTokens();
    ASSERT_EQ(tokens.size(), 15u);
    EXPECT_TRUE(tokens[2].IsEmpty());
    EXPECT_EQ(tokens[7], String(u"ST"));
    EXPECT_EQ(tokens[14], String(u"Datapad"));
}

TEST(StartupTablesTest, BuildMakesThePrefixedUnitsLocaleCopyAndEpoch)
{
    Kel::BuildStartupTables();

    auto pointers = Kel::PrefixedUnitsPointers();
    ASSERT_EQ(pointers.size(), 2u);
    for (const std::set<String>* units : pointers) {
        EXPECT_EQ(units, &PrefixedUnits());
        EXPECT_EQ(units->count(String(u"L/s")), 1u);
        EXPECT_EQ(units->count(String(u"mmHg")), 0u);
    }

    // The copy keeps the classic separators whatever the user's settings are.
    locale::UserLocale user = locale::ClassicLocale();
    user.decimalSeparator = u",";
    user.listSeparator = u";";
    locale::SetUserLocaleOverride(user);
    // These checks do not stop the test when they fail, so the override is still cleared below and
    // does not reach later tests.
    EXPECT_EQ(ClassicLocaleCopy().decimalSeparator, u".");
    EXPECT_EQ(ClassicLocaleCopy().listSeparator, locale::ClassicLocale().listSeparator);
    locale::ClearUserLocaleOverride();

    const TimeDateEpoch& epoch = TheTimeDateEpoch();
    const auto ticks = [](const FILETIME& t) { return uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime; };
    EXPECT_EQ(ticks(epoch.fileTime1970), 116444736000000000ull);
    // 25569 days lie between 30 December 1899 and 1 January 1970; times 86400 that is 2209161600
    // seconds, and a FILETIME tick is 100 ns, which adds seven zeros.
    EXPECT_EQ(ticks(epoch.fileTime1970) - ticks(epoch.fileTime1899), 22091616000000000ull);
    EXPECT_EQ(epoch.secondsFrom1899To1970, 2209161600.0);
    EXPECT_EQ(epoch.julianDay1970, 2440588);
    // Written as a difference because 2147483648 does not fit an int, so its negation would have a
    // wider type.
    EXPECT_EQ(kDateTimeNone, -2147483647 - 1);
}

}  // namespace
