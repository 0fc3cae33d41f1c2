/*
 * Holds the driver's shared texts, option tables and run-wide objects, each as a static local
 * built on first use. A table can therefore use OffWord whatever the order in which source files
 * are initialised. Texts and tables are handed out as constant references or pointers, whereas the
 * unit list, run record and counters are given out for changing, so every caller works on the same
 * object.
 */
#include "hardware/driver/statics/DriverStatics.h"

#include <initializer_list>

#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/unit/UnitTexts.h"

namespace DriverStatics {
namespace {

// Each first id and count describe one unbroken run of text ids: 19799 to 19807, 19810 to 19813
// and 19818 to 19832. The runs do not touch, so a count raised too far would first read ids
// between them.
constexpr UINT kFirstScsiErrorText = 19799;
constexpr int32_t kScsiErrorTextCount = 9;
constexpr UINT kFirstUsbErrorText = 19810;
constexpr int32_t kUsbErrorTextCount = 4;
constexpr UINT kFirstConnectionErrorText = 19818;
constexpr int32_t kConnectionErrorTextCount = 15;
constexpr int32_t kUnitListRoom = 2;
constexpr int32_t kUnitListGrowth = 2;
constexpr uint16_t kLowPassFlags = QuickSetCode::Physical | QuickSetCode::IsFloat;

struct Corner {
    const char16_t* label;
    float hertz;
};

// Every table has the same shape: the off entry with a knee of 0, the corners in the order given,
// and an empty label. Eleven corners thus make thirteen entries.
std::vector<OptionLabel> LowPass(std::initializer_list<Corner> corners)
{
    std::vector<OptionLabel> table;
    table.emplace_back(OffWord(), QuickSetCode::FromFloat(QuickSetCode::InputLowPassKnee, kLowPassFlags, 0.0F));
    for (const Corner& corner : corners)
        table.emplace_back(corner.label,
                           QuickSetCode::FromFloat(QuickSetCode::InputLowPassKnee, kLowPassFlags, corner.hertz));
    // The empty label marks the end. It is needed because tables are passed on as a bare pointer
    // without a length.
    table.emplace_back();
    return table;
}

const std::vector<OptionLabel>& OtherLowPass()
{
    static const std::vector<OptionLabel> table =
        LowPass({{u"2 kHz", 2000}, {u"1 kHz", 1000}, {u"500 Hz", 500}, {u"200 Hz", 200}, {u"100 Hz", 100},
                 {u"50 Hz", 50}, {u"20 Hz", 20}, {u"10 Hz", 10}, {u"5 Hz", 5}, {u"2 Hz", 2}, {u"1 Hz", 1}});
    return table;
}

// This table reaches up to 20 kHz where the other stops at 2 kHz, but it has no 500 Hz entry, so
// the same position means different corners in the two.
const std::vector<OptionLabel>& MC68340LowPass()
{
    static const std::vector<OptionLabel> table =
        LowPass({{u"20 kHz", 20000}, {u"10 kHz", 10000}, {u"5 kHz", 5000}, {u"2 kHz", 2000}, {u"1 kHz", 1000},
                 {u"200 Hz", 200}, {u"100 Hz", 100}, {u"50 Hz", 50}, {u"20 Hz", 20}, {u"10 Hz", 10},
                 {u"5 Hz", 5}, {u"2 Hz", 2}, {u"1 Hz", 1}});
    return table;
}

// Position i in the result holds text first + i, so an error number counted from zero can index it
// directly.
Kel::StringArray Texts(UINT first, int32_t count)
{
    Kel::StringArray texts;
    for (int32_t i = 0; i < count; ++i)
        texts.Add(DriverText(first + static_cast<UINT>(i)));
    return texts;
}

} // namespace

const Kel::String& CountWord()
{
    static const Kel::String word = UnitText(UnitTextIds::kCount);
    return word;
}

const Kel::String& OffWord()
{
    static const Kel::String word = UnitText(UnitTextIds::kOff);
    return word;
}

const Kel::String& OnWord()
{
    static const Kel::String word = UnitText(UnitTextIds::kOn);
    return word;
}

const Kel::String& NoneWord()
{
    static const Kel::String word = UnitText(UnitTextIds::kNone);
    return word;
}

// Code and flags are zero in both entries; only the values 0 and 1 tell them apart. The empty
// label ends the list, as in the low-pass tables.
const std::vector<OptionLabel>& OnOffChoices()
{
    static const std::vector<OptionLabel> choices = {
        OptionLabel(OffWord(), QuickSetCode(0, 0, 0)),
        OptionLabel(OnWord(), QuickSetCode(0, 0, 1)),
        OptionLabel(),
    };
    return choices;
}

// The pointer leads into a static vector that is never changed after it is built, so it stays
// valid for callers that keep it. Any name other than an exact match gets the other table.
const OptionLabel* LowPassTable(std::string_view processor)
{
    return processor == kMC68340 ? MC68340LowPass().data() : OtherLowPass().data();
}

// Both lists are built on the first call, whichever processor is asked for, and later calls only
// choose between them.
const OptionLabelList& LowPassChoices(std::string_view processor)
{
    static const OptionLabelList other(OtherLowPass().data());
    static const OptionLabelList mc68340(MC68340LowPass().data());
    return processor == kMC68340 ? mc68340 : other;
}

const Kel::StringArray& ScsiErrorTexts()
{
    static const Kel::StringArray texts = Texts(kFirstScsiErrorText, kScsiErrorTextCount);
    return texts;
}

const Kel::StringArray& UsbErrorTexts()
{
    static const Kel::StringArray texts = Texts(kFirstUsbErrorText, kUsbErrorTextCount);
    return texts;
}

const Kel::StringArray& ConnectionErrorTexts()
{
    static const Kel::StringArray texts = Texts(kFirstConnectionErrorText, kConnectionErrorTextCount);
    return texts;
}

// The list starts with no units and room for two, and grows by two at a time. Growth may move the
// elements, so addresses of entries should not be kept across an addition.
CIArray<DXGlobal>& Units()
{
    static CIArray<DXGlobal> units(kUnitListRoom, 0, kUnitListGrowth);
    return units;
}

SevenFieldRecord& RunRecord()
{
    static SevenFieldRecord record;
    return record;
}

IndexedCounters& RunCounters()
{
    static IndexedCounters counters;
    return counters;
}

} // namespace DriverStatics
