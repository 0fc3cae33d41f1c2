/*
 * Turns a selection in a recording into item text and back: two ISO 8601 times around "/", then
 * "C" with the channel runs, then optional keys with values. Writing appends the parts in a fixed
 * order. Reading takes times and channels in ReadSelection, whose end position tells ReadOptions
 * where to look for keys, and these are found by name, not by order. ParseItemMonikerString sits
 * on top and tries the full form, then times and channels alone, then a Data Pad range.
 */
#include "base/moniker/SelectionMoniker.h"

#include <limits>
#include <string>
#include <string_view>

#include "base/moniker/internal/MonikerText.h"

using namespace moniker_text;

namespace {

constexpr std::u16string_view kTimeSeparator = u"/";
constexpr std::u16string_view kChannelKey = u"C";
constexpr std::u16string_view kRunSeparator = u",";
constexpr std::u16string_view kReductionKey = u"R";
constexpr std::u16string_view kIncludeTimeKey = u"ST";
constexpr std::u16string_view kAlwaysSecondsKey = u"AS";
constexpr std::u16string_view kIncludeCommentsKey = u"SC";
constexpr std::u16string_view kIncludeSettingsKey = u"SS";
constexpr std::u16string_view kClipOutOfRangeKey = u"CR";
constexpr std::u16string_view kIgnoreRegionalKey = u"US";
constexpr std::u16string_view kBSKey = u"BS";

constexpr int kChannelCount = 32;

// Writes the set bits as runs of channel numbers counted from 1: bits 0, 1, 2 and 4 give "1-3,5".
// An empty mask writes nothing.
void AppendChannelList(std::u16string& out, uint32_t mask)
{
    bool first = true;
    for (int k = 0; k < kChannelCount; ++k) {
        if (!(mask & (1u << k)))
            continue;
        int last = k;
        // The bound is tested before the shift, since shifting a 32-bit value by 32 is undefined.
        while (last + 1 < kChannelCount && (mask & (1u << (last + 1))))
            ++last;
        if (!first)
            out += kRunSeparator;
        first = false;
        AppendDecimal(out, k + 1);
        if (last > k) {
            out += kRangeSeparator;
            AppendDecimal(out, last + 1);
        }
        // Continues after the run; otherwise its later channels would be written again.
        k = last;
    }
}

bool ReadChannel(std::u16string_view text, size_t& pos, int32_t& channel)
{
    // The limits 1 to 32 keep the shift by channel - 1 within the mask.
    return ReadDecimal(text, pos, channel, false) && channel >= 1 && channel <= kChannelCount;
}

// The runs after the channel key; an empty list is an empty set.
// Leaves pos after the list.
bool ReadChannelList(std::u16string_view text, size_t& pos, uint32_t& mask)
{
    mask = 0;
    // No digit means an empty list and leaves pos where it was, so a key that follows directly can
    // still be read.
    if (pos >= text.size() || !IsDigit(text[pos]))
        return true;
    for (;;) {
        int32_t first = 0;
        if (!ReadChannel(text, pos, first))
            return false;
        int32_t last = first;
        if (pos < text.size() && text[pos] == kRangeSeparator[0]) {
            ++pos;
            // A run may not go backwards: "5-3" is refused, "3-3" is one channel.
            if (!ReadChannel(text, pos, last) || last < first)
                return false;
        }
        // Runs may overlap or repeat, as setting a bit twice changes nothing.
        for (int32_t channel = first; channel <= last; ++channel)
            mask |= 1u << (channel - 1);
        if (pos >= text.size() || text[pos] != kRunSeparator[0])
            return true;
        ++pos;
    }
}

// Reads the value after the first occurrence of key, when the key occurs.
bool ReadOptionNumber(std::u16string_view text, std::u16string_view key, int32_t& value)
{
    size_t at = text.find(key);
    // A missing key is no error: value keeps what the caller put in. The result is false only when
    // the key is there but its number can't be read.
    if (at == std::u16string_view::npos)
        return true;
    size_t pos = at + key.size();
    return ReadDecimal(text, pos, value, true);
}

bool ReadOptionFlag(std::u16string_view text, std::u16string_view key, bool& flag)
{
    // Starts from the current flag, so a missing key leaves it unchanged; any number but 0 sets
    // it.
    int32_t value = flag ? 1 : 0;
    if (!ReadOptionNumber(text, key, value))
        return false;
    flag = value != 0;
    return true;
}

bool ReadOptions(std::u16string_view text, SelectionRecord& record, char16_t& bs)
{
    // Fields are filled one by one and stay filled when a later key fails, so the caller passes a
    // scratch record.
    if (!ReadOptionNumber(text, kReductionKey, record.reduction) ||
        !ReadOptionFlag(text, kIncludeTimeKey, record.includeTime) ||
        !ReadOptionFlag(text, kAlwaysSecondsKey, record.alwaysSeconds) ||
        !ReadOptionFlag(text, kIncludeCommentsKey, record.includeComments) ||
        !ReadOptionFlag(text, kIncludeSettingsKey, record.includeSettings) ||
        !ReadOptionFlag(text, kClipOutOfRangeKey, record.clipOutOfRange) ||
        !ReadOptionFlag(text, kIgnoreRegionalKey, record.ignoreRegional))
        return false;
    size_t at = text.find(kBSKey);
    if (at == std::u16string_view::npos)
        return true;
    // The key needs one character after it, and that character is taken as it is, digit or not.
    if (at + kBSKey.size() >= text.size())
        return false;
    bs = text[at + kBSKey.size()];
    return true;
}

} // namespace

HRESULT MakeItemMonikerString(const TimeDate& start, const TimeDate& end, uint32_t channelMask, bool utc,
                                const SelectionRecord* options, const char16_t* bs, Kel::String& text)
{
    try {
        std::u16string out(start.FormatISO8601(utc).View());
        out += kTimeSeparator;
        out += end.FormatISO8601(utc).View();
        out += kChannelKey;
        AppendChannelList(out, channelMask);
        // Without options no key is written, and a reader then keeps the defaults of
        // SelectionRecord.
        if (options) {
            out += kReductionKey;
            AppendDecimal(out, options->reduction);
            AppendFlag(out, kIncludeTimeKey, options->includeTime);
            AppendFlag(out, kAlwaysSecondsKey, options->alwaysSeconds);
            AppendFlag(out, kIncludeCommentsKey, options->includeComments);
            AppendFlag(out, kIncludeSettingsKey, options->includeSettings);
            AppendFlag(out, kClipOutOfRangeKey, options->clipOutOfRange);
            AppendFlag(out, kIgnoreRegionalKey, options->ignoreRegional);
        }
        if (bs) {
            out += kBSKey;
            out += *bs;
        }
        text = Kel::String(std::u16string_view(out));
    } catch (HRESULT hr) {
        // A thrown HRESULT becomes the return value, and text is emptied so that no earlier
        // content is mistaken for a result.
        text = Kel::String();
        return hr;
    }
    return S_OK;
}

HRESULT FormatSelectionText(const TimeDate& start, const TimeDate& end, uint32_t channelMask, bool utc,
                            Kel::String& text)
{
    return MakeItemMonikerString(start, end, channelMask, utc, nullptr, nullptr, text);
}

namespace {

// Reads the two times and the channel list; optionsAt is where option keys may start.
HRESULT ReadSelection(std::u16string_view t, TimeDate& start, TimeDate& end, uint32_t& channelMask,
                      size_t& optionsAt)
{
    // Stays 0 when there is no channel list. The times go straight to the caller's objects, so
    // start may have changed even when a later step fails.
    optionsAt = 0;
    if (t.empty())
        return E_FAIL;
    size_t slash = t.find(kTimeSeparator);
    // Without a slash the whole text is taken as the start time, because substr stops at the end.
    HRESULT hr = start.ParseISO8601(Kel::String(t.substr(0, slash)));
    if (FAILED(hr))
        return hr;
    // The channel key is looked for only after the slash. The test for npos comes first because
    // npos + 1 wraps to 0 and would search from the beginning.
    size_t channels = slash == std::u16string_view::npos ? std::u16string_view::npos : t.find(kChannelKey, slash + 1);
    std::u16string_view endText;
    if (slash != std::u16string_view::npos)
        endText = t.substr(slash + 1, channels == std::u16string_view::npos ? std::u16string_view::npos
                                                                            : channels - slash - 1);
    hr = end.ParseISO8601(Kel::String(endText));
    // A text without a channel key is accepted once both times are read, and channelMask keeps its
    // value.
    if (FAILED(hr) || channels == std::u16string_view::npos)
        return hr;
    uint32_t mask = 0;
    size_t pos = channels + kChannelKey.size();
    if (!ReadChannelList(t, pos, mask))
        return E_FAIL;
    channelMask = mask;
    optionsAt = pos;
    return S_OK;
}

} // namespace

HRESULT ParseSelectionText(const Kel::String& text, TimeDate& start, TimeDate& end, uint32_t& channelMask)
{
    size_t optionsAt = 0;
    return ReadSelection(text.View(), start, end, channelMask, optionsAt);
}

HRESULT ParseSelectionItem(const Kel::String& text, TimeDate& start, TimeDate& end, SelectionRecord& record,
                           char16_t& bs)
{
    uint32_t mask = 0;
    size_t optionsAt = 0;
    HRESULT hr = ReadSelection(text.View(), start, end, mask, optionsAt);
    if (FAILED(hr))
        return hr;
    // Options are read into copies, so record and bs change only when everything was read.
    SelectionRecord read;
    read.channelMask = mask;
    char16_t readBs = bs;
    // Keys are looked for after the channel list: with no channels the list is empty
    // and "C" meets the reduction key, which must not read as "CR".
    if (!ReadOptions(text.View().substr(optionsAt), read, readBs))
        return E_FAIL;
    record = read;
    bs = readBs;
    return S_OK;
}

HRESULT ParseItemMonikerString(const Kel::String& text, ItemMonikerContents& contents)
{
    contents.kind = ItemMonikerContents::Kind::None;
    HRESULT hr = ParseSelectionItem(text, contents.start, contents.end, contents.record, contents.bs);
    if (FAILED(hr)) {
        // The options could not be read, or the text is no selection at all. The record goes back
        // to its defaults, and a second pass without options keeps a selection whose times and
        // channels are good.
        contents.record = SelectionRecord();
        hr = ParseSelectionText(text, contents.start, contents.end, contents.record.channelMask);
    }
    if (SUCCEEDED(hr)) {
        contents.kind = ItemMonikerContents::Kind::Selection;
        return hr;
    }
    // Tried last; when this fails too, kind stays None and the caller gets this parser's code.
    hr = ParseDataPadRange(text, contents.range);
    if (SUCCEEDED(hr))
        contents.kind = ItemMonikerContents::Kind::DataPad;
    return hr;
}
