/*
 * Checks entries against a character set or a number range, and searches text with a small
 * regular-expression matcher. Valid drives a check: it calls the virtual IsValid and, on a
 * refusal, Error, which shows the text of the virtual ErrorText, so a derived validator changes
 * the rule and the wording separately. TRangeValidator adds parsing and bounds to the character
 * filter it inherits. TRegexp stands apart from the validators: its constructor turns the pattern
 * into a list of elements, and find runs MatchFrom over that list from one start position after
 * another.
 */
#include "platform/ui/controls/Validators.h"

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "platform/ui/MessageBox.h"
#include "platform/ui/Window.h"

namespace {

// A null pointer counts as an empty text, since a string must not be built from null.
std::u16string Text(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A whole number in decimal with an optional sign, the whole text and nothing else.
bool ParseLong(const std::u16string& text, long& value)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    if (i >= text.size())
        return false;
    unsigned long long magnitude = 0;
    constexpr unsigned long long kLimit = static_cast<unsigned long long>(LONG_MAX) + 1;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
        magnitude = magnitude * 10 + unsigned(text[i] - u'0');
        if (magnitude > kLimit)
            return false;  // too long a number for any range
    }
    // The magnitude LONG_MAX + 1 belongs to LONG_MIN alone, so it needs a minus sign: with a
    // 32-bit long, "-2147483648" passes and "2147483648" does not. The negation below is done
    // unsigned because a long cannot hold that magnitude.
    if (!negative && magnitude == kLimit)
        return false;
    value = negative ? long(0ULL - magnitude) : long(magnitude);
    return true;
}

}  // namespace

// ---- character sets -------------------------------------------------------------------

TCharSet::TCharSet(const std::u16string& mask)
{
    for (size_t i = 0; i < mask.size(); ++i) {
        // A '-' makes a range only with a character on both sides. In "0-9+-" the first three
        // characters set '0' to '9' and i moves on to '+'; the last '-' has nothing after it and
        // stands for itself.
        if (i + 2 < mask.size() && mask[i + 1] == u'-') {
            // The counter is wider than char16_t, so a range that ends at U+FFFF can step past its
            // end and stop.
            for (char32_t c = mask[i]; c <= mask[i + 2]; ++c)
                m_chars.set(c);
            i += 2;
            continue;
        }
        m_chars.set(mask[i]);
    }
}

bool TCharSet::Has(char16_t c) const { return m_chars.test(c); }
void TCharSet::Add(char16_t c) { m_chars.set(c); }
void TCharSet::Add(const TCharSet& other) { m_chars |= other.m_chars; }

// ---- validators -----------------------------------------------------------------------

bool TValidator::IsValid(const char16_t*) { return true; }
bool TValidator::IsValidInput(char16_t*, bool) { return true; }
std::u16string TValidator::ErrorText() const { return u"The entry is not valid."; }
UINT TValidator::Transfer(char16_t*, void*, int) { return 0; }

void TValidator::Error(TWindow* owner)
{
    std::u16string text = ErrorText();
    ::MessageBox(owner ? owner->GetHandle() : nullptr, text.c_str(), u"Invalid entry", MB_ICONEXCLAMATION | MB_OK);
}

bool TValidator::Valid(const char16_t* text, TWindow* owner)
{
    if (IsValid(text))
        return true;
    Error(owner);
    return false;
}

TFilterValidator::TFilterValidator(const TCharSet& validChars) : m_validChars(validChars) {}

bool TFilterValidator::IsValid(const char16_t* text)
{
    for (char16_t c : Text(text))
        if (!m_validChars.Has(c))
            return false;
    return true;
}

// The qualified call bypasses the override in TRangeValidator. While the user types, only the
// characters are checked, so an unfinished entry such as "-", or "1" on the way to 15 in a range
// from 10 to 20, may stand.
bool TFilterValidator::IsValidInput(char16_t* text, bool) { return TFilterValidator::IsValid(text); }

std::u16string TFilterValidator::ErrorText() const { return u"The entry holds a character that is not allowed here."; }

TRangeValidator::TRangeValidator(long minValue, long maxValue)
    : TFilterValidator(minValue < 0 ? u"0-9+-" : u"0-9+"), m_min(minValue), m_max(maxValue)
{
}

bool TRangeValidator::IsValid(const char16_t* text)
{
    long value = 0;
    // An empty text passes the character filter but fails in ParseLong, so a range validator
    // refuses an empty entry.
    return TFilterValidator::IsValid(text) && ParseLong(Text(text), value) && value >= m_min && value <= m_max;
}

std::u16string TRangeValidator::ErrorText() const
{
    return u"The value must be a whole number from " + Ascii(std::to_string(m_min)) + u" to " +
           Ascii(std::to_string(m_max)) + u".";
}

UINT TRangeValidator::Transfer(char16_t* text, void* buffer, int direction)
{
    if (!HasOption(voTransfer) || !buffer || !text)
        return 0;
    constexpr int kGetData = 0;
    constexpr int kSetData = 1;
    if (direction == kGetData) {
        long value = 0;
        ParseLong(Text(text), value);
        *static_cast<long*>(buffer) = value;
    } else if (direction == kSetData) {
        std::u16string s = Ascii(std::to_string(*static_cast<long*>(buffer)));
        // No length is passed in, so text must have room for the sign, the digits and the closing
        // zero: "-2147483648" takes 12 units.
        std::copy(s.begin(), s.end(), text);
        text[s.size()] = 0;
    }
    return sizeof(long);
}

// ---- regular expressions --------------------------------------------------------------

struct TRegexp::Impl {
    enum Kind { Char, Any, Class };
    enum Repeat { One, Star, Plus, Optional };
    struct Element {
        Kind kind = Char;
        char16_t c = 0;
        TCharSet set;
        bool negated = false;
        Repeat repeat = One;
        bool Matches(char16_t x) const
        {
            switch (kind) {
            case Any:
                return true;
            case Class:
                return set.Has(x) != negated;
            default:
                return x == c;
            }
        }
    };
    bool anchoredStart = false;
    bool anchoredEnd = false;
    std::vector<Element> elements;

    // The end of a match of elements[e..] starting at text[i], longest first; npos for none.
    size_t MatchFrom(const std::u16string& text, size_t e, size_t i) const
    {
        // The end anchor is tested only once all elements are used up; a failure here sends the
        // callers back to try shorter repeats.
        if (e == elements.size())
            return (!anchoredEnd || i == text.size()) ? i : npos;
        const Element& el = elements[e];
        switch (el.repeat) {
        case One:
            return (i < text.size() && el.Matches(text[i])) ? MatchFrom(text, e + 1, i + 1) : npos;
        case Optional:
            if (i < text.size() && el.Matches(text[i]))
                if (size_t end = MatchFrom(text, e + 1, i + 1); end != npos)
                    return end;
            return MatchFrom(text, e + 1, i);
        default: {
            size_t n = 0;
            while (i + n < text.size() && el.Matches(text[i + n]))
                ++n;
            size_t least = el.repeat == Plus ? 1 : 0;
            // Takes as many characters as possible, then gives them back one at a time. For "a*ab"
            // on "aab", n is 2; k = 2 leaves no 'a' for the next element, k = 1 does, and the
            // match ends at 3. A Plus with n = 0 never enters the loop.
            for (size_t k = n + 1; k-- > least;)
                if (size_t end = MatchFrom(text, e + 1, i + k); end != npos)
                    return end;
            return npos;
        }
        }
    }
};

TRegexp::TRegexp(const char16_t* pattern) : m_impl(std::make_unique<Impl>())
{
    std::u16string p = Text(pattern);
    size_t i = 0;
    if (i < p.size() && p[i] == u'^') {
        m_impl->anchoredStart = true;
        ++i;
    }
    while (i < p.size()) {
        char16_t c = p[i];
        // A '$' is an anchor only as the last character of the pattern; elsewhere it falls through
        // and matches itself.
        if (c == u'$' && i + 1 == p.size()) {
            m_impl->anchoredEnd = true;
            ++i;
            break;
        }
        Impl::Element el;
        // A repeat sign that belongs to an element is consumed along with it further down, so one
        // met here has no element of its own, as in "*a", "^*" or the second star of "a**".
        if (c == u'*' || c == u'+' || c == u'?') {
            // A repeat with nothing before it.
            m_status = ILLEGAL;
            return;
        }
        if (c == u'.') {
            el.kind = Impl::Any;
            ++i;
        } else if (c == u'[') {
            // For "[^0-9]+" close skips the '^' and stops at index 5, from becomes 2, and the set
            // is built from "0-9" with negated on; i then stands at the '+', which is read as the
            // repeat. A class without its closing bracket makes the pattern ILLEGAL.
            size_t close = i + 1;
            if (close < p.size() && p[close] == u'^')
                ++close;
            if (close < p.size() && p[close] == u']')
                ++close;  // a ']' first in the class stands for itself
            while (close < p.size() && p[close] != u']')
                ++close;
            if (close >= p.size()) {
                m_status = ILLEGAL;
                return;
            }
            size_t from = i + 1;
            el.kind = Impl::Class;
            if (p[from] == u'^') {
                el.negated = true;
                ++from;
            }
            el.set = TCharSet(p.substr(from, close - from));
            i = close + 1;
        } else if (c == u'\\') {
            if (i + 1 >= p.size()) {
                m_status = ILLEGAL;
                return;
            }
            el.c = p[i + 1];
            i += 2;
        } else {
            el.c = c;
            ++i;
        }
        if (i < p.size()) {
            if (p[i] == u'*')
                el.repeat = Impl::Star, ++i;
            else if (p[i] == u'+')
                el.repeat = Impl::Plus, ++i;
            else if (p[i] == u'?')
                el.repeat = Impl::Optional, ++i;
        }
        m_impl->elements.push_back(std::move(el));
    }
}

TRegexp::~TRegexp() = default;

size_t TRegexp::find(const std::u16string& text, size_t* length, size_t start) const
{
    if (m_status != OK || start > text.size())
        return npos;
    // With '^' only start itself is tried. Otherwise the position after the last character is
    // tried too, because a pattern can match nothing: "a*" is found in an empty text at 0 with
    // length 0.
    size_t last = m_impl->anchoredStart ? start : text.size();
    for (size_t at = start; at <= last; ++at) {
        size_t end = m_impl->MatchFrom(text, 0, at);
        if (end != npos) {
            if (length)
                *length = end - at;
            return at;
        }
    }
    return npos;
}
