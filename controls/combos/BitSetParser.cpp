#include "controls/combos/BitSetParser.h"

#include <boost/spirit/include/classic_core.hpp>

namespace Kel {
namespace {

namespace spirit = boost::spirit::classic;

using Scanner = spirit::scanner<const char16_t*>;
using Rule = spirit::rule<Scanner>;
// Decimal digits read as an unsigned 32-bit value; one that does not fit fails.
using NumberParser = spirit::uint_parser<uint32_t, 10, 1, -1>;

constexpr uint32_t kSetWidth = 32;

uint32_t BitPositionOf(uint32_t number)
{
    int64_t position = int64_t(number) - 1;
    return uint32_t(position < 0 ? -position : position);
}

}  // namespace

template <class BitSet>
void bitsetparser<BitSet>::set_bitpos::operator()(uint32_t number) const
{
    uint32_t position = BitPositionOf(number);
    if (store)
        *store = position;
    if (position < kSetWidth)
        *target |= BitSet(1) << position;
}

template <class BitSet>
void bitsetparser<BitSet>::set_range::operator()(const char16_t* first, const char16_t* last) const
{
    uint32_t low = 0, high = 0;
    NumberParser number;
    spirit::parse(first, last,
                  number[set_bitpos{target, &low}] >> spirit::ch_p(u'-') >> number[set_bitpos{target, &high}]);
    for (uint32_t i = low + 1; i < high && i < kSetWidth; ++i)
        *target |= BitSet(1) << i;
}

template <class BitSet>
void bitsetparser<BitSet>::Parse(const char16_t* text) const
{
    if (!text)
        return;
    const char16_t* end = text + std::char_traits<char16_t>::length(text);
    NumberParser number;
    // The range goes first: when it fails, the alternative starts again at the same place.
    Rule range = number >> spirit::str_p(m_rangeSeparator.c_str()) >> number;
    Rule item = range[set_range{m_target}] | number[set_bitpos{m_target, nullptr}];
    // A separator that no item follows is left unread.
    Rule list = item >> *(spirit::str_p(m_listSeparator.c_str()) >> item);
    spirit::parse(text, end, list);
}

template class bitsetparser<BitSet32>;

}  // namespace Kel
