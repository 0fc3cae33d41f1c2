/*
 * Writes the name of a time origin from its code and builds numbered channel names from a
 * string-table format.
 */
#include "app/shell/ChannelNames.h"

#include <algorithm>

#include "base/text/FormatStream.h"
#include "platform/resource/Resource.h"

namespace {

constexpr resource::StringResource kChannelNameTexts[] = {
    {ChannelNames::kIdsDefaultChannelName, u"Channel %1"},
};
const resource::StringTableRegistration kChannelNameTextRegistration(resource::ProgramModule(),
                                                                     MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                                                     kChannelNameTexts);

constexpr const char16_t* kOriginNames[] = {u"UnknownOrigin", u"StartOfFile", u"StartOfBlock", u"TimeOfDay"};

} // namespace

void WriteTimeOriginName(Kel::WOStream& out, uint32_t originCode)
{
    // 0x40000003 has the low byte 3 and gives "TimeOfDay(UT)"; a low byte past the table, such as
    // 7, falls back to entry 0.
    const uint32_t kind = originCode & 0xFF;
    out << kOriginNames[kind < std::size(kOriginNames) ? kind : 0];
    if (originCode & ChannelNames::kOriginUniversalTime)
        out << u"(UT)";
}

Kel::String FormatDefaultChannelName(int32_t index)
{
    // Loaded once, with the product's names put in.
    static const Kel::String format(resource::ProgramModule(), ChannelNames::kIdsDefaultChannelName);
    Kel::OFormatStringStream text(format);
    // Widened before the addition, so the largest index cannot overflow; index 0 gives "Channel
    // 1".
    text << static_cast<int64_t>(index) + 1;
    return text.str();
}

ChannelNamesArray::ChannelNamesArray(int32_t count) : AssignableArray<Kel::String>(std::max(count, 0))
{
    SetDefaultNames(count);
}

void ChannelNamesArray::SetDefaultNames(int32_t count)
{
    // A negative count acts as 0 and empties the array. Going from 2 names to 4 rewrites entries 0
    // and 1 here, and GrowTo makes 2 and 3.
    count = std::max(count, 0);
    Truncate(count);
    Unshare();
    for (int32_t i = 0; i < Count(); ++i)
        At(i) = FormatDefaultChannelName(i);
    GrowTo(count, [](int32_t i) { return FormatDefaultChannelName(i); });
}
