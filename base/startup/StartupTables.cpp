/*
 * Builds the program's fixed texts and choice lists once and hands out references and spans to
 * them. The message texts and some labels are loaded from the program's string table, whose
 * English entries are registered here. The tables live in function-local statics, so the first
 * call builds them, and BuildStartupTables makes those calls up front. The accessors return views
 * into these constant objects, so the views hold until the statics are destroyed at exit.
 */
#include "base/startup/StartupTables.h"

#include <bit>
#include <vector>

#include "platform/resource/Resource.h"

namespace Kel {
namespace {

constexpr char16_t kWrapBreakChars[] = u" \t,.\\;:?]})!/|";

// The program's English texts of these ids.
constexpr resource::StringResource kTexts[] = {
    {kIdsCorruptedBlock, u"A corrupted data block was found while reading the file."},
    {kIdsInvalidBlockLength, u"Recovery error: a data block with an invalid length was found."},
    {kIdsChecksumBlockLength, u"Recovery error: a data block with an invalid length was found after a checksum error."},
    {kIdsBrokenBlockStream, u"Recovery error: the block data stream of the file is corrupted."},
    {kIdsNotADataFile, u"The file cannot be opened because it is not a Kymar data file."},
    {kIdsUnreadableVersion,
     u"The file was written by a newer version of Kymar and cannot be read with this version. Please contact the "
     u"supplier of your system for help in recovering the data."},
    {kIdsCountsWord, u" counts"},
    {kIdsNone, u"None"},
};
// Registration happens during static initialisation. TheMessages and TheLists load these texts
// once and keep the result, so neither should be called from a static initialiser in another
// source file, whose order against this one is not fixed.
const resource::StringTableRegistration g_texts(resource::ProgramModule(), MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), kTexts);

String Load(UINT id) { return String(resource::ProgramModule(), id); }

String Wrapped(UINT id)
{
    String text = Load(id);
    // WrapLines puts in a newline only where a line runs over the width: the English text of
    // kIdsNotADataFile has 62 characters and stays on one line, while the longer version message
    // is broken.
    text.WrapLines(kDataFileMessageWidth, String(u"\n"), String(kWrapBreakChars));
    return text;
}

struct Messages {
    String notADataFile = Wrapped(kIdsNotADataFile);
    String unreadableVersion = Wrapped(kIdsUnreadableVersion);
    String corrupted = Load(kIdsCorruptedBlock);
    String invalidLength = Load(kIdsInvalidBlockLength);
    String checksumLength = Load(kIdsChecksumBlockLength);
    String broken = Load(kIdsBrokenBlockStream);
    // These point at members of this same object, so a copy of Messages would still refer to the
    // original. TheMessages keeps the single instance and returns it by reference.
    std::array<const String*, 4> recovery{&broken, &corrupted, &invalidLength, &checksumLength};
};

const Messages& TheMessages()
{
    static const Messages messages;
    return messages;
}

constexpr int32_t kListValue = 5;
constexpr uint16_t kListFlags = 8;
constexpr int32_t kSecondsValue = 63;
constexpr uint16_t kSecondsFlags = 32;

// Gives the labels consecutive extra codes from firstExtra on and closes the list with a default
// entry: eight labels from 10020 take 10020 to 10027, followed by an empty label with zeros.
std::vector<OptionLabel> MakeList(std::initializer_list<const char16_t*> labels, int32_t firstExtra, const String& suffix = String())
{
    std::vector<OptionLabel> list;
    int32_t extra = firstExtra;
    for (const char16_t* label : labels) {
        String text(label);
        text += suffix;
        list.push_back({text, kListValue, kListFlags, extra++});
    }
    list.push_back({});
    return list;
}

struct Lists {
    std::vector<OptionLabel> counts;
    std::vector<OptionLabel> rates = MakeList({u"2000 Hz", u"1000 Hz", u"500 Hz", u"200 Hz", u"100 Hz", u"50 Hz", u"20 Hz", u"10 Hz"}, 10020);
    std::vector<OptionLabel> beats = MakeList({u"2000 BPM", u"1000 BPM", u"500 BPM", u"200 BPM", u"100 BPM", u"50 BPM", u"20 BPM", u"10 BPM"}, 10060);
    std::vector<OptionLabel> periods = MakeList({u"2 s", u"1 s", u"500 ms", u"200 ms", u"100 ms", u"50 ms", u"20 ms", u"10 ms"}, 10089);
    std::vector<OptionLabel> periodSeconds;

    Lists()
    {
        // The counts carry the word for counts right after the number.
        String word = Load(kIdsCountsWord);
        const char16_t* numbers[] = {u"20000", u"10000", u"5000", u"2000", u"1000", u"500", u"200", u"100", u"50", u"20", u"10"};
        // The codes do not run on in one sequence (10019 is followed by 10000), so they are paired
        // with the numbers by index; both arrays must keep the same length.
        const int32_t extras[] = {10017, 10018, 10019, 10000, 10001, 10002, 10003, 10004, 10005, 10006, 10007};
        for (size_t i = 0; i < std::size(numbers); ++i) {
            String label(numbers[i]);
            label += word;
            counts.push_back({label, kListValue, kListFlags, extras[i]});
        }
        // The resize also cuts: with 21 or more labels no room would be left for the end entry.
        counts.resize(kCountsListCapacity);  // the end entry and nine more empty ones

        const char16_t* labels[] = {u"2 s", u"1 s", u"500 ms", u"200 ms", u"100 ms", u"50 ms", u"20 ms", u"10 ms"};
        const float seconds[] = {2.0f, 1.0f, 0.5f, 0.2f, 0.1f, 0.05f, 0.02f, 0.01f};
        for (size_t i = 0; i < std::size(labels); ++i)
            periodSeconds.push_back({String(labels[i]), kSecondsValue, kSecondsFlags, std::bit_cast<int32_t>(seconds[i])});
        // The bits of 0.0f are all zero, so the extra of this entry equals that of the end entry;
        // its label and value tell them apart. 2.0f, by contrast, is stored as 0x40000000.
        periodSeconds.push_back({Load(kIdsNone), kSecondsValue, kSecondsFlags, std::bit_cast<int32_t>(0.0f)});
        periodSeconds.push_back({});
    }
};

const Lists& TheLists()
{
    static const Lists lists;
    return lists;
}

}  // namespace

void BuildStartupTables()
{
    // Calling each function is enough to build its static; the set from PrefixedUnits is reached
    // through PrefixedUnitsPointers.
    TheMessages();
    TheLists();
    StandardUnitNames();
    PrefixedUnitsPointers();
    InvalidEngineeringValue();
    ItemMonikerTokens();
    ClassicLocaleCopy();
    TheTimeDateEpoch();
}

const String& NotADataFileMessage() { return TheMessages().notADataFile; }
const String& UnreadableVersionMessage() { return TheMessages().unreadableVersion; }
const String& CorruptedBlockMessage() { return TheMessages().corrupted; }
const String& InvalidBlockLengthMessage() { return TheMessages().invalidLength; }
const String& ChecksumBlockLengthMessage() { return TheMessages().checksumLength; }
const String& BrokenBlockStreamMessage() { return TheMessages().broken; }
std::span<const String* const> BlockRecoveryMessages() { return TheMessages().recovery; }

std::span<const OptionLabel> CountsList() { return TheLists().counts; }
std::span<const OptionLabel> RatesList() { return TheLists().rates; }
std::span<const OptionLabel> BeatsList() { return TheLists().beats; }
std::span<const OptionLabel> PeriodsList() { return TheLists().periods; }
std::span<const OptionLabel> PeriodSecondsList() { return TheLists().periodSeconds; }
// Gives a meaningful number only for PeriodSecondsList entries; the other lists hold integer codes
// in extra, whose bits are not floats.
float OptionExtraAsFloat(const OptionLabel& entry) { return std::bit_cast<float>(entry.extra); }

std::span<const std::u16string> StandardUnitNames()
{
    static const std::u16string names[] = {u"V",   u"g",   u"Hz",   u"m",      u"O",   u"L",         u"N",       u"Pa",  u"A",
                                           u"L/s", u"mmHg", u"mL/min", u"min", u"%", u"degrees C", u"\u00B0C", u"mol", u"mol/L"};
    return names;
}

std::span<const std::set<String>* const> PrefixedUnitsPointers()
{
    static const std::set<String>* const pointers[] = {&PrefixedUnits(), &PrefixedUnits()};
    return pointers;
}

const EngineeringValue& InvalidEngineeringValue()
{
    static const EngineeringValue invalid(0, 0, u"Invalid");
    return invalid;
}

std::span<const String> ItemMonikerTokens()
{
    static const String tokens[] = {String(u"/"),  String(u"C"),  String(),      String(u","),  String(u"-"),
                                    String(),      String(u"R"),  String(u"ST"), String(u"AS"), String(u"SC"),
                                    String(u"SS"), String(u"CR"), String(u"BS"), String(u"US"), String(u"Datapad")};
    return tokens;
}

}  // namespace Kel
