/*
 * Builds the tables of labelled choices as members of one constant object and hands out bare
 * pointers into it. Small helpers turn a stretch of indexes, or pairs of label and value, into
 * option records and close the table with an empty entry, which is how a reader finds its end.
 * Texts, label tables and descriptor tables are constructed in the order of their declaration, and
 * later ones read earlier ones. The first call of a table accessor builds the whole set, while the
 * glossary is a separate object built on its own first use.
 */
#include "hardware/unit/FrontEndChoices.h"

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "hardware/unit/UnitTexts.h"

namespace FrontEndChoices {
namespace {

// Three steps down divide the voltage by ten: index 5 is 10 V, index 8 is 1 V, index 11 is 0.1 V.
// The position is the meaning, so inserting or dropping a value would shift the voltage of the
// indexes after it.
constexpr std::array<double, kFullScaleCount> kFullScale = {
    500.0, 200.0, 100.0, 50.0,  20.0,  10.0,  5.0,   2.0,   1.0,   0.5,   0.2,
    0.1,   0.05,  0.02,  0.01,  5e-3,  2e-3,  1e-3,  5e-4,  2e-4,  1e-4,  5e-5,
    2e-5,  1e-5,  5e-6,  2e-6,  1e-6,  5e-7,  2e-7,  1e-7,  5e-8,  2e-8,  1e-8,
};

// The labels of the range indexes the tables offer, from index 5 on.
constexpr int32_t kFirstRangeLabel = 5;
// Entry i belongs to range index i + 5 and has to agree with kFullScale there: entry 19, "5 uV",
// is index 24, where kFullScale holds 5e-6. The plain u becomes the micro sign when OptionLabel
// takes the text.
constexpr const char16_t* kRangeLabels[] = {
    u"10 V",   u"5 V",    u"2 V",    u"1 V",    u"500 mV", u"200 mV", u"100 mV",
    u"50 mV",  u"20 mV",  u"10 mV",  u"5 mV",   u"2 mV",   u"1 mV",   u"500 uV",
    u"200 uV", u"100 uV", u"50 uV",  u"20 uV",  u"10 uV",  u"5 uV",
};

constexpr uint16_t kRangeFlags = QuickSetCode::Physical | QuickSetCode::AffectsBaseUnits;
constexpr uint16_t kFilterFlags = QuickSetCode::Physical | QuickSetCode::IsFloat;
constexpr uint16_t kSwitchFlags = QuickSetCode::Physical;

// One entry as the tables below give it: a literal label or a string-table text.
struct Entry {
    Kel::String label;
    // A double serves both helpers: Filters narrows it to float, Switches to an unsigned integer,
    // so a fraction survives only in a filter.
    double value;
};

using Table = std::vector<OptionLabel>;

// Takes the table by value so that the builders can move theirs in. The default entry added here
// is where OptionLabelList stops; without it the table would be read past its end.
Table Terminated(Table table)
{
    table.emplace_back();
    return table;
}

// Both ends are included and must lie within 5 to 24, the indexes that have a label. Ranges(10,
// 21) yields twelve choices, from kRangeLabels[5], "200 mV", to kRangeLabels[16], "50 uV". The
// record stores the index, not the voltage.
Table Ranges(int32_t first, int32_t last)
{
    Table table;
    for (int32_t index = first; index <= last; ++index)
        table.emplace_back(Kel::String(kRangeLabels[index - kFirstRangeLabel]),
                           QuickSetCode(QuickSetCode::PhysicalGainIndex, kRangeFlags, static_cast<uint32_t>(index)));
    return Terminated(std::move(table));
}

// The value passes through float, so 0.1 becomes the nearest float. OptionsContainer compares
// stored values exactly when it looks up a choice, hence a record meant to match has to carry that
// same float.
Table Filters(int32_t code, std::initializer_list<Entry> entries)
{
    Table table;
    for (const Entry& entry : entries)
        table.emplace_back(entry.label, QuickSetCode::FromFloat(code, kFilterFlags, static_cast<float>(entry.value)));
    return Terminated(std::move(table));
}

// The cast drops a fraction, so the values given must be whole and not negative; the tables below
// use 1 to 3.
Table Switches(int32_t code, std::initializer_list<Entry> entries)
{
    Table table;
    for (const Entry& entry : entries)
        table.emplace_back(entry.label, QuickSetCode(code, kSwitchFlags, static_cast<uint32_t>(entry.value)));
    return Terminated(std::move(table));
}

// Everything is built here in its one order: the texts, the label tables, then the
// descriptor tables that copy them.
struct Choices {
    // Texts of the string table, loaded before any table uses them.
    Kel::String strainOff = UnitText(UnitTextIds::kStrainGaugeOff);
    Kel::String strainDC = UnitText(UnitTextIds::kStrainGaugeDC);
    Kel::String bioNone = UnitText(UnitTextIds::kBiopotentialNone);
    Kel::String bioOn = UnitText(UnitTextIds::kBiopotentialOn);
    Kel::String bioOff = UnitText(UnitTextIds::kBiopotentialOff);
    Kel::String bioDC = UnitText(UnitTextIds::kBiopotentialDC);

    // The range tables differ only in the stretch of indexes they offer; r6 runs to 24, the last
    // index with a label.
    Table r1 = Ranges(10, 21);
    Table r2 = Ranges(10, 22);
    Table r3 = Ranges(6, 19);
    Table r4 = Ranges(9, 13);
    Table r5 = Ranges(5, 16);
    Table r6 = Ranges(11, 24);
    Table r7 = Ranges(12, 22);
    Table r8 = Ranges(11, 21);
    Table r9 = Ranges(17, 22);

    static constexpr int32_t kLow = QuickSetCode::InputLowPassKnee;
    static constexpr int32_t kHigh = QuickSetCode::InputHighPassKnee;
    Table l1 = Filters(kLow, {{u"2 kHz", 2000}, {u"1 kHz", 1000}, {u"200 Hz", 200}, {u"100 Hz", 100},
                              {u"20 Hz", 20}, {u"10 Hz", 10}, {u"2 Hz", 2}, {u"1 Hz", 1}});
    Table l2 = Filters(kLow, {{u"100 Hz", 100}, {u"50 Hz", 50}, {u"20 Hz", 20}, {u"10 Hz", 10}, {u"5 Hz", 5},
                              {u"2 Hz", 2}, {u"1 Hz", 1}});
    Table l3 = Filters(kLow, {{strainOff, 2000}, {u"1 kHz", 1000}, {u"200 Hz", 200}, {u"100 Hz", 100},
                              {u"20 Hz", 20}, {u"10 Hz", 10}, {u"2 Hz", 2}, {u"1 Hz", 1}});
    Table l4 = Filters(kLow, {{strainOff, 0}, {u"100 Hz", 100}, {u"10 Hz", 10}, {u"1 Hz", 1}});
    Table l5 = Filters(kLow, {{u"100 Hz", 100}, {u"10 Hz", 10}, {u"1 Hz", 1}});
    Table l6 = Filters(kLow, {{u"10 kHz", 10000}, {u"5 kHz", 5000}, {u"2 kHz", 2000}, {u"1 kHz", 1000},
                              {u"500 Hz", 500}, {u"200 Hz", 200}, {u"100 Hz", 100}, {u"50 Hz", 50},
                              {u"20 Hz", 20}, {u"10 Hz", 10}, {u"5 Hz", 5}, {u"2 Hz", 2}, {u"1 Hz", 1}});
    Table l7 = Filters(kLow, {{u"15 kHz", 15000}, {u"2.5 kHz", 2500}, {u"250 Hz", 250}});
    // These labels end in a blank that stays part of the text, so "100 Hz " here does not equal
    // the "100 Hz" of l1 when labels are compared.
    Table l8 = Filters(kLow, {{u"5 kHz ", 5000}, {u"1 kHz ", 1000}, {u"500 Hz ", 500}, {u"200 Hz ", 200},
                              {u"100 Hz ", 100}, {u"50 Hz ", 50}});
    Table l9 = Filters(kLow, {{u"5 kHz ", 5000}, {u"2 kHz ", 2000}, {u"1 kHz ", 1000}, {u"500 Hz ", 500},
                              {u"200 Hz ", 200}, {u"100 Hz ", 100}, {u"50 Hz ", 50}});
    Table l10 = Filters(kLow, {{u"5 kHz ", 5000}, {u"2 kHz ", 2000}, {u"1 kHz ", 1000}, {u"500 Hz ", 500},
                               {u"200 Hz ", 200}, {u"100 Hz ", 100}, {u"50 Hz ", 50}, {u"20 Hz ", 20}});
    Table l11 = Filters(kLow, {{u"120 Hz ", 120}, {u"60 Hz ", 60}, {u"30 Hz ", 30}, {u"10 Hz ", 10}, {u"3 Hz ", 3}});
    Table l12 = Filters(kLow, {{u"5 kHz ", 5000}, {u"2 kHz ", 2000}, {u"1 kHz ", 1000}});

    // The value 0 is a real choice, DC, and does not end the table: the end is judged by the
    // record's code alone.
    Table h1 = Filters(kHigh, {{strainDC, 0}, {u"0.1 Hz", 0.1}});
    Table h2 = Filters(kHigh, {{strainDC, 0}, {u"0.3 Hz", 0.3}});
    Table h3 = Filters(kHigh, {{u"1 Hz", 1}, {u"0.1 Hz", 0.1}, {u"0.01 Hz", 0.01}, {bioDC, 0}});
    Table h4 = Filters(kHigh, {{u"100 Hz", 100}, {u"10 Hz", 10}, {u"0.3 Hz", 0.3}, {u"0.03 Hz", 0.03}, {bioDC, 0}});
    Table h5 = Filters(kHigh, {{u"10 Hz ", 10}, {u"3 Hz ", 3}, {u"1 Hz ", 1}, {u"0.3 Hz ", 0.3}, {u"0.1 Hz ", 0.1}});
    Table h6 = Filters(kHigh, {{u"10 Hz ", 10}, {u"1 Hz ", 1}, {u"0.3 Hz ", 0.3}, {u"0.1 Hz ", 0.1}});
    Table h7 = Filters(kHigh, {{u"10 Hz ", 10}, {u"3 Hz ", 3}, {u"1 Hz ", 1}, {u"0.3 Hz ", 0.3}, {u"0.1 Hz ", 0.1},
                               {u"0.02 Hz ", 0.02}});
    // Time constants: the value is the reciprocal of the time constant in seconds.
    Table h8 = Filters(kHigh, {{u"0.03 s ", 100.0 / 3}, {u"0.1 s ", 10}, {u"0.3 s ", 10.0 / 3}, {u"1 s ", 1}});
    // The values are plain hertz again, unlike the reciprocals in h8.
    Table h9 = Filters(kHigh, {{u"500 Hz ", 500}, {u"300 Hz ", 300}, {u"100 Hz ", 100}});

    // The stored values are selectors, not frequencies: choosing "50 Hz" applies 1 and "60 Hz"
    // applies 2.
    Table m1 = Switches(QuickSetCode::MainsNotch, {{u"50 Hz", 1}, {u"60 Hz", 2}, {bioNone, 3}});
    // Off is stored as 2, not 0, so a reader has to compare the value and cannot test it for
    // nonzero.
    Table s1 = Switches(QuickSetCode::EEGMode, {{bioOn, 1}, {bioOff, 2}});
    Table s2 = Switches(QuickSetCode::DCRestoreMode, {{bioOn, 1}, {bioOff, 2}});

    // The lists copy the entries as they are built, so the label tables must be declared above.
    // The empty list at the end has key 0, at which OptionsContainer::SetOptions stops.
    std::vector<OptionLabelList> d1 = {OptionLabelList(r5.data()), OptionLabelList(l5.data()),
                                       OptionLabelList(h1.data()), OptionLabelList()};
    std::vector<OptionLabelList> d2 = {OptionLabelList(r8.data()), OptionLabelList(m1.data()),
                                       OptionLabelList(l6.data()), OptionLabelList(h3.data()),
                                       OptionLabelList(s2.data()), OptionLabelList(s1.data()),
                                       OptionLabelList()};
};

const Choices& Built()
{
    // A function-local static is initialised once, even when threads race for the first call, and
    // lives until program exit, so the pointers handed out stay valid. The texts keep the wording
    // they had at that first call.
    static const Choices choices;
    return choices;
}

std::array<Kel::String, kGlossarySize> BuildGlossary()
{
    std::array<Kel::String, kGlossarySize> words;
    // The position fixes the code: "Pod" at 1 is code 129, the micro sign at 2 is code 130. The
    // empty word at 0 holds the place of code 128, and removing it would shift the words after it.
    const char16_t* named[] = {u"",       u"Pod",      u"\u00B5",  u"Temperature", u"Bridge",
                               u"Zero",   u"Offset",   u"Frequency", u"High",      u"Low",
                               u"Freq",   u"BPM",      u"Kelvane", u"\u00B0C",     u"\u0394"};
    size_t i = 0;
    for (const char16_t* word : named)
        words[i++] = Kel::String(word);
    // Continues from the i the first loop left at 15, so codes 143 to 255 get their own number as
    // a visible placeholder, from ">143<" to ">255<".
    for (; i < words.size(); ++i) {
        const std::string text = ">" + std::to_string(kFirstGlossaryCode + static_cast<int32_t>(i)) + "<";
        words[i] = Kel::String(text.c_str());
    }
    return words;
}

} // namespace

double FullScale(int32_t index)
{
    // The test is made on the signed index, before the cast would turn -1 into a huge position.
    // Callers that divide by the result have to expect the 0.
    if (index < 0 || index >= kFullScaleCount)
        return 0.0;
    return kFullScale[static_cast<size_t>(index)];
}

// These accessors return the first entry without a length; the caller walks on to the entry of
// code 0.
const OptionLabel* R1() { return Built().r1.data(); }
const OptionLabel* R2() { return Built().r2.data(); }
const OptionLabel* R3() { return Built().r3.data(); }
const OptionLabel* R4() { return Built().r4.data(); }
const OptionLabel* R5() { return Built().r5.data(); }
const OptionLabel* R6() { return Built().r6.data(); }
const OptionLabel* R7() { return Built().r7.data(); }
const OptionLabel* R8() { return Built().r8.data(); }
const OptionLabel* R9() { return Built().r9.data(); }
const OptionLabel* L1() { return Built().l1.data(); }
const OptionLabel* L2() { return Built().l2.data(); }
const OptionLabel* L3() { return Built().l3.data(); }
const OptionLabel* L4() { return Built().l4.data(); }
const OptionLabel* L5() { return Built().l5.data(); }
const OptionLabel* L6() { return Built().l6.data(); }
const OptionLabel* L7() { return Built().l7.data(); }
const OptionLabel* L8() { return Built().l8.data(); }
const OptionLabel* L9() { return Built().l9.data(); }
const OptionLabel* L10() { return Built().l10.data(); }
const OptionLabel* L11() { return Built().l11.data(); }
const OptionLabel* L12() { return Built().l12.data(); }
const OptionLabel* H1() { return Built().h1.data(); }
const OptionLabel* H2() { return Built().h2.data(); }
const OptionLabel* H3() { return Built().h3.data(); }
const OptionLabel* H4() { return Built().h4.data(); }
const OptionLabel* H5() { return Built().h5.data(); }
const OptionLabel* H6() { return Built().h6.data(); }
const OptionLabel* H7() { return Built().h7.data(); }
const OptionLabel* H8() { return Built().h8.data(); }
const OptionLabel* H9() { return Built().h9.data(); }
const OptionLabel* M1() { return Built().m1.data(); }
const OptionLabel* S1() { return Built().s1.data(); }
const OptionLabel* S2() { return Built().s2.data(); }
const OptionLabelList* D1() { return Built().d1.data(); }
const OptionLabelList* D2() { return Built().d2.data(); }

// Pass the byte as an unsigned value: 0xB5 read through a signed char arrives as -75 and gets the
// empty word instead of that of code 181.
const Kel::String& PodGlossary(int32_t code)
{
    static const std::array<Kel::String, kGlossarySize> words = BuildGlossary();
    // Static because the function returns a reference, which must outlive the call.
    static const Kel::String none;
    const int32_t index = code - kFirstGlossaryCode;
    if (index < 0 || index >= kGlossarySize)
        return none;
    return words[static_cast<size_t>(index)];
}

} // namespace FrontEndChoices
