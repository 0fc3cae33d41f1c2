#pragma once
// The channel-list grammar: "1-3,5" sets bits 0, 1, 2 and 4 of a 32-bit set. Parsing stops
// quietly at the first character that does not continue the list; what came before it
// applies.
#include <cstdint>
#include <string>

// A set of up to 32 channels: bit k stands for the channel shown as k + 1.
using BitSet32 = uint32_t;

namespace Kel {

template <class BitSet>
class bitsetparser {
public:
    // Sets the bit of a channel number n (bit |n - 1|, when below the set's width) and
    // keeps that position in `store` when one is given.
    struct set_bitpos {
        BitSet* target;
        uint32_t* store;
        void operator()(uint32_t number) const;
    };
    // Sets both ends of a range "a-b" and every bit between them.
    struct set_range {
        BitSet* target;
        void operator()(const char16_t* first, const char16_t* last) const;
    };

    explicit bitsetparser(BitSet* target, std::u16string listSeparator = u",", std::u16string rangeSeparator = u"-")
        : m_target(target), m_listSeparator(std::move(listSeparator)), m_rangeSeparator(std::move(rangeSeparator))
    {
    }

    // Runs the grammar over the text; the bits of the items taken are set in the target.
    void Parse(const char16_t* text) const;

private:
    BitSet* m_target;
    std::u16string m_listSeparator;
    std::u16string m_rangeSeparator;
};

extern template class bitsetparser<BitSet32>;

}  // namespace Kel
