// What views show about a channel: its name and title, the chain of calculations behind a
// computed channel, the description of its input settings and the information text of the
// channel in one segment.
#include <algorithm>
#include <string>

#include "app/data/interfaces/ICalculation.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/internal/SlotHelpers.h"
#include "app/data/units/UnitConversion.h"
#include "app/data/units/UnitsInterfaces.h"
#include "base/errors/Errors.h"
#include "base/text/FormatStream.h"
#include "base/time/ClockTime.h"
#include "framework/interfaces/AutoKelString.h"
#include "platform/resource/Resource.h"
#include "tabulon/Tabulon.h"

namespace Kymar {

namespace {

constexpr UINT kDefaultChannelNameText = 9738;
constexpr UINT kSeveralSourcesText = 19238;
constexpr UINT kOneSourceText = 19239;
constexpr UINT kBlockLineText = 19240;
constexpr UINT kTwoPointText = 19241;
constexpr UINT kPointAndDifferenceText = 19242;
constexpr UINT kComputedHeading = 19243;
constexpr UINT kRecordedHeading = 19244;
constexpr UINT kHiddenRecordedHeading = 19245;
constexpr UINT kOffText = 19246;
constexpr UINT kRateText = 19247;
constexpr UINT kRangeText = 19248;
constexpr UINT kLiveComputedHeading = 19249;
constexpr UINT kLiveRecordedHeading = 19250;
constexpr UINT kLiveHiddenRecordedHeading = 19251;

// The placeholders are filled in the order of the << calls below, so a text may move %1 and %2
// about, but the inserting code must keep its order.
const resource::StringResource kChannelTexts[] = {
    {kDefaultChannelNameText, u"Channel %1"},
    {kSeveralSourcesText, u"%1 of %2 and other channels"},
    {kOneSourceText, u"%1 of %2"},
    {kBlockLineText, u"Block %1\n%2\n%3, %4 samples"},
    {kTwoPointText, u"%1 %2-> %3%4 %5 %6 -> %7 %8"},
    {kPointAndDifferenceText, u"%1 %2-> %3%4 \u0394%5 %6 -> \u0394%7 %8"},
    {kComputedHeading, u"Computed data:"},
    {kRecordedHeading, u"Recorded data:"},
    {kHiddenRecordedHeading, u"Recorded data (not shown):"},
    {kOffText, u"Off"},
    {kRateText, u"%1 samples per second"},
    {kRangeText, u"Range: %1 %2"},
    {kLiveComputedHeading, u"Computing:"},
    {kLiveRecordedHeading, u"Recording:"},
    {kLiveHiddenRecordedHeading, u"Recording (not shown):"},
};
const resource::StringTableRegistration kChannelTextRegistration(resource::ProgramModule(),
                                                                 MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                                                 kChannelTexts);

// Channels from this index on have no default name.
constexpr int32_t kNamedChannelLimit = 1000;
// Options of GetChannelTitle, which can be combined: 0xC0000000 asks for both the number and the
// calculation's name.
constexpr uint32_t kNumberedTitle = 0x80000000;
constexpr uint32_t kTitleWithCalculation = 0x40000000;
constexpr uint32_t kLowByte = 0xFF;
// Has the same value as kTitleWithCalculation but belongs to another flag word, the one a
// calculation reports for its source.
constexpr uint32_t kOwnChoice = 0x40000000;
// DependsOn's question: does the calculation read its own channel's recorded data?
constexpr uint32_t kOwnRecordedDataAsked = 0x20000001;
constexpr double kFullScaleRaw = 32000;
constexpr ULONG kBaseUnitsPrefixed = UnitsFlags::kPrefixed | UnitsFlags::kBaseUnitsOnly;
constexpr uint32_t kRecordStartTime = 0x0A00000;
constexpr uint32_t kRecordStartTimeTwelveHour = 0x4A00000;
constexpr int32_t kTwelveHourStyle = 0x40000000;
constexpr unsigned long kPopupData = 0x80000000ul;

Kel::String Text(UINT id) { return Kel::String(resource::ProgramModule(), id); }

// Two spaces per level, so depth 3 gives six. A negative depth is raised to 0 first, as the cast
// to unsigned would turn it into a huge length.
Kel::String Indent(int32_t depth) { return Kel::String(static_cast<unsigned>(std::max(depth, 0)) * 2, u' '); }

// Takes over the caller's reference, so the caller must not release the text afterwards. Null
// gives an empty string.
Kel::String Adopted(IAutoKelString* text)
{
    Kel::String result;
    if (text)
        result.AdoptInterface(text);
    return result;
}

// Empty when there is no calculation, or when its class cannot be had.
Kel::String CalculationName(ICalculation* calculation)
{
    Kel::COMPtr<ICalculationClass> calculationClass;
    if (!calculation || FAILED(calculation->GetCalculationClass(calculationClass.ClearForOutput())) ||
        !calculationClass)
        return {};
    IAutoKelString* name = nullptr;
    calculationClass->GetName(&name);
    return Adopted(name);
}

} // namespace

// Channels count from 0 but are shown from 1: channel 0 is "Channel 1" and channel 999 is "Channel
// 1000", the last with a default name.
Kel::String recording_detail::DefaultChannelName(int32_t channel)
{
    if (channel < 0 || channel >= kNamedChannelLimit)
        return {};
    Kel::OFormatStringStream text(Text(kDefaultChannelNameText));
    text << channel + 1;
    return text.str();
}

HRESULT KymarMemData::GetChannelName(int32_t channel, IAutoKelString** name)
{
    if (!name)
        return E_POINTER;
    *name = nullptr;
    // The outer object is asked first and its answer is final, errors included; only S_FALSE
    // passes the question on to the recording's own list.
    if (m_outer) {
        const HRESULT outer = m_outer->ChannelName(channel, name);
        if (outer != S_FALSE)
            return outer;
    }
    return Kel::GuardedCall([&] {
        const bool listed = channel >= 0 && static_cast<size_t>(channel) < m_names.size();
        // A channel outside the list still hands out its default name, together with E_FAIL, so a
        // caller may hold a text to release even though the call failed.
        Kel::HandOutText(listed ? m_names[static_cast<size_t>(channel)] : recording_detail::DefaultChannelName(channel), name);
        return listed ? S_OK : E_FAIL;
    });
}

// Null both for a channel without a calculation and for one whose calculation does not offer
// ICalculation.
Kel::COMPtr<ICalculation> KymarMemData::CalculationOf(int32_t channel) const
{
    Kel::COMPtr<ICalculation> calculation;
    if (HasChannelCalculation(channel))
        m_calculations[static_cast<size_t>(channel)]->QueryInterface(ICalculation::iid,
                                                                     calculation.ClearForOutputVoid());
    return calculation;
}

// With both flags, channel 2 named "Force" and computed by "Integral" gives "Ch3: Force
// (Integral)". A channel outside the list gets its default name and E_FAIL, whatever the flags.
HRESULT KymarMemData::GetChannelTitle(int32_t channel, uint32_t flags, IAutoKelString** title)
{
    if (!title)
        return E_POINTER;
    *title = nullptr;
    return Kel::GuardedCall([&] {
        const Kel::String fallback = recording_detail::DefaultChannelName(channel);
        if (channel < 0 || static_cast<size_t>(channel) >= m_names.size()) {
            Kel::HandOutText(fallback, title);
            return E_FAIL;
        }
        const Kel::String& name = m_names[static_cast<size_t>(channel)];
        Kel::OStringStream text;
        // A channel still under its default name carries its number already.
        if ((flags & kNumberedTitle) && name != fallback)
            text << u"Ch" << channel + 1 << u": ";
        text << name;
        if (flags & kTitleWithCalculation) {
            if (Kel::COMPtr<ICalculation> calculation = CalculationOf(channel))
                text << u" (" << CalculationName(calculation.get()) << u")";
        }
        Kel::HandOutText(text.str(), title);
        return S_OK;
    });
}

// Adds one line per calculation, following the source as long as there is exactly one and it is
// computed itself. Returns the recorded channel at the end of the chain, or -1 if there is none.
// If channel 4 is computed from 2, and 2 from recorded channel 0, a start at depth 1 writes lines
// at depths 1 and 2, leaves depth at 2 and returns 0.
int32_t KymarMemData::CalcChainText(int32_t channel, int32_t& depth, Kel::String& text) const
{
    // A chain read from a file may loop: it never runs longer than there are channels.
    for (uint32_t step = 0; step < kMaxChannels; ++step) {
        Kel::COMPtr<ICalculation> calculation = CalculationOf(channel);
        if (!calculation)
            return -1;
        Kel::String description;
        Kel::COMPtr<IChannelCalc2> own;
        // The calculation's own description is preferred. A text that comes with any code other
        // than S_OK is not used, but its reference still has to be released.
        if (SUCCEEDED(calculation->QueryInterface(IChannelCalc2::iid, own.ClearForOutputVoid())) && own) {
            IAutoKelString* given = nullptr;
            if (own->GetCalcText(0, &given) == S_OK)
                description = Adopted(given);
            else if (given)
                given->Release();
        }
        const Kel::String name = CalculationName(calculation.get());
        CalcEnumSourceInfo first;
        // Stays 0 if the calculation cannot list its sources; the line then shows the bare name
        // and the chain ends below with -1.
        int32_t count = 0;
        Kel::COMPtr<ICalcEnumHost> host;
        if (SUCCEEDED(calculation->QueryInterface(ICalcEnumHost::iid, host.ClearForOutputVoid())) && host)
            host->GetSource(0, &first, &count);
        Kel::String line = description;
        if (line.IsEmpty()) {
            line = name;
            if (count >= 1) {
                Kel::String source;
                if (first.channel >= 0 && static_cast<size_t>(first.channel) < m_names.size())
                    source = m_names[static_cast<size_t>(first.channel)];
                else
                    source = recording_detail::DefaultChannelName(first.channel);
                // Only the first source is named, even when there are several.
                Kel::OFormatStringStream formatted(Text(count > 1 ? kSeveralSourcesText : kOneSourceText));
                formatted << name << source;
                const Kel::String made = formatted.str();
                if (!made.IsEmpty())
                    line = made;
            }
        }
        text += u"\n";
        text += Indent(depth);
        text += line;
        // With no source or several there is no single channel to go on to, so no recorded channel
        // can be named.
        if (count != 1)
            return -1;
        const auto flags = static_cast<uint32_t>(first.flags);
        // Having a calculation is needed in both cases. Without kOwnChoice the source's low byte
        // must also ask for the computed block, otherwise the recorded data is what is read and
        // the chain ends here.
        const bool readsComputed = (flags & kOwnChoice) ? HasChannelCalculation(first.channel)
                                                        : (flags & kLowByte) == kFlagComputedBlock &&
                                                              HasChannelCalculation(first.channel);
        // The chain ends at a recorded channel.
        if (!readsComputed)
            return first.channel;
        ++depth;
        channel = first.channel;
    }
    return -1;
}

// Depth is optional and works both ways: it gives the indent of the first line and receives that
// of the last. Index receives the recorded channel at the end of the chain, or -1.
HRESULT KymarMemData::GetCalcChainText(int32_t channel, int32_t* depth, IAutoKelString** text, int32_t* index)
{
    if (!text)
        return E_POINTER;
    *text = nullptr;
    return Kel::GuardedCall([&] {
        int32_t level = depth ? *depth : 0;
        Kel::String chain;
        const int32_t ends = CalcChainText(channel, level, chain);
        if (depth)
            *depth = level;
        if (index)
            *index = ends;
        Kel::HandOutText(chain, text);
        return S_OK;
    });
}

// Describes how the channel was recorded, from the stored settings of its data source or, failing
// that, from sampling rate, range and calibration. Returns 1 if the segment has no recorded block
// for the channel. The line break comes first in both cases, because it ends the heading or chain
// line already in the text.
int32_t KymarMemData::DescribeChannelSettings(uint32_t segment, int32_t channel, int32_t depth, Kel::String& text)
{
    text += u"\n";
    BlockRep* rep = GetBlockRep(segment, channel);
    if (!rep || !rep->m_rawBlock)
        return 1;
    const Kel::String indent = Indent(depth);
    Kel::String element;
    if (GetChannelSettingsElement(segment, channel, "ChannelDataSource", element) == S_OK) {
        text += GetXMLSettingsNodeTextString(element, 0, kPopupData, indent, Kel::String(u"  "));
        return 0;
    }
    const AllChan* chosen = SegmentAt(segment);
    const double secsPerTick = chosen ? chosen->m_info.secsPerTick : 0;
    {
        Kel::OFormatStringStream rate(Text(kRateText));
        // An interval of 0.001 seconds gives 1000; an unknown one shows 0 instead of dividing by
        // zero.
        rate << (secsPerTick > 0 ? 1.0 / secsPerTick : 0.0);
        text += indent;
        text += rate.str();
        text += u"\n";
    }
    // The units of the recorded block, not the computed ones, as this text describes the input.
    auto& conversion = const_cast<UnitConvert::Conversion&>(UnitConvert::Of(rep->Units(kFlagRawBlock)));
    double fullScale = 0;
    conversion.Convert(kBaseUnitsPrefixed, kFullScaleRaw, &fullScale);
    IAutoKelString* units = nullptr;
    conversion.GetUnitsName(kBaseUnitsPrefixed, &units);
    const Kel::String baseUnits = Adopted(units);
    {
        Kel::OFormatStringStream range(Text(kRangeText));
        range << fullScale << baseUnits;
        text += indent;
        text += range.str();
        text += u"\n";
    }
    double points[4] = {};
    VARIANT_BOOL onePoint = VARIANT_FALSE;
    if (conversion.IsActive(nullptr) == S_OK && conversion.GetCalibrationValues(0, points, &onePoint) == S_OK) {
        conversion.GetUnitsName(UnitsFlags::kBaseUnitsOnly, &units);
        const Kel::String pointUnits = Adopted(units);
        conversion.GetUnitsName(0, &units);
        const Kel::String userUnits = Adopted(units);
        Kel::OFormatStringStream line(Text(onePoint ? kPointAndDifferenceText : kTwoPointText));
        // The values pair up as 0 with 2 and 1 with 3, not in array order. Points {0, 1, 0, 50} in
        // V and N read "0 V-> 0N 1 V -> 50 N".
        line << points[0] << pointUnits << points[2] << userUnits << points[1] << pointUnits << points[3] << userUnits;
        text += indent;
        text += line.str();
        text += u"\n";
    }
    return 0;
}

// Builds up to three parts in a fixed order: the chain of calculations, the recording settings
// and, except for the live segment, a line about the whole record.
HRESULT KymarMemData::GetChannelInfoText(uint32_t flags, int32_t segment, int32_t channel, int32_t style,
                                         IAutoKelString** text)
{
    if (!text)
        return E_POINTER;
    *text = nullptr;
    const auto at = static_cast<uint32_t>(segment);
    const AllChan* chosen = SegmentAt(at);
    if (!chosen || channel < 0)
        return E_INVALIDARG;
    return Kel::GuardedCall([&] {
        // The template segment stands for the live channel: headings say "Computing" or
        // "Recording", and the record line is left out.
        const bool live = at == kTemplateSegment;
        const uint32_t resolved = ResolveFlags(flags, channel);
        BlockRep* rep = GetBlockRep(at, channel);
        // True without a calculation, since recorded data is then what the channel shows. If a
        // calculation does not read its own channel's recorded data, that data is headed as not
        // shown.
        bool readsOwnRecorded = true;
        if (HasChannelCalculation(channel)) {
            uint32_t answer = 0;
            m_calculations[static_cast<size_t>(channel)]->DependsOn(channel, VARIANT_TRUE, kOwnRecordedDataAsked,
                                                                     &answer);
            readsOwnRecorded = answer != 0;
        }
        Kel::String out;
        if ((resolved & kLowByte) == kFlagComputedBlock && rep && rep->m_computedBlock) {
            out += Text(live ? kLiveComputedHeading : kComputedHeading);
            int32_t depth = 1;
            const int32_t recorded = CalcChainText(channel, depth, out);
            // Settings of the chain's recorded channel are given here only if the calculation does
            // not read this channel's own recorded data; that data gets its own section below. The
            // else branch ends the chain's last line, which has no line break yet.
            if (recorded >= 0 && !readsOwnRecorded)
                DescribeChannelSettings(at, recorded, depth + 1, out);
            else
                out += u"\n";
        }
        if (rep && rep->m_rawBlock) {
            const bool hidden = !readsOwnRecorded;
            out += Text(live ? (hidden ? kLiveHiddenRecordedHeading : kLiveRecordedHeading)
                             : (hidden ? kHiddenRecordedHeading : kRecordedHeading));
            DescribeChannelSettings(at, channel, 1, out);
        }
        if (!live) {
            const int32_t record = chosen->m_info.recordNumber;
            uint32_t first = 0;
            uint32_t next = 0;
            // Start time, duration and sample count cover the whole record that holds the segment,
            // so its range of segments is looked up first.
            RecordSegments(record, first, next);
            IAutoKelString* start = nullptr;
            FormatPositionTimeText(PackPosition(first, 0),
                                   (style & kTwelveHourStyle) ? kRecordStartTimeTwelveHour : kRecordStartTime, style,
                                   &start);
            const double seconds = RecordLength(record) * chosen->m_info.secsPerTick;
            ClockTime span;
            span.SetSeconds(seconds);
            Kel::OStringStream duration;
            // Durations under a minute get a seconds suffix.
            span.Format(duration, ClockTime::kSpan | (seconds < 60 ? ClockTime::kSecondsSuffix : 0));
            uint64_t samples = 0;
            for (uint32_t s = first; s < next && s < m_segments.size(); ++s) {
                BlockRep* part = m_segments[s]->At(static_cast<size_t>(channel));
                // Falls back to the recorded block where the resolved kind has none; a segment
                // without either adds nothing. Segments with 1000 and 500 samples give 1500.
                IBlockData* block = part ? (part->Block(resolved) ? part->Block(resolved) : part->m_rawBlock.get())
                                         : nullptr;
                BlockHeader header;
                if (block && block->GetHeader(&header) == S_OK)
                    samples += header.sampleCount;
            }
            Kel::OFormatStringStream line(Text(kBlockLineText));
            line << record + 1 << Adopted(start) << duration.str() << samples;
            out += line.str();
            out += u"\n";
        }
        std::u16string result(out.c_str());
        // Each part ends in a line break, and the last one would show as an empty line.
        if (!result.empty() && result.back() == u'\n')
            result.pop_back();
        // An empty result, as for a live channel with neither a computed nor a recorded block,
        // reads "Off".
        Kel::HandOutText(result.empty() ? Text(kOffText) : Kel::String(std::u16string_view(result)), text);
        return S_OK;
    });
}

} // namespace Kymar
