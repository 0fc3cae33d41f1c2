/*
 * Converts text between UTF-16 and narrow code pages by way of single code points. The two
 * Windows-style calls check their arguments, convert the whole text into a temporary string, and
 * then either report its size or copy it out, so a buffer that is too small receives nothing.
 * Decoding and encoding split on US-ASCII; the other accepted code pages are all handled as UTF-8.
 * Malformed input does not stop a conversion but is replaced.
 */
#include "platform/com/CodePage.h"

#include <cstring>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsUtf8Family(UINT codePage)
{
    return codePage == CP_ACP || codePage == CP_THREAD_ACP || codePage == CP_OEMCP || codePage == CP_UTF8 ||
           codePage == CP_MACCP;
}

// Decodes one code point starting at text[i]; advances i past what it consumed.
char32_t DecodeUtf8(std::string_view text, size_t& i)
{
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int extra = 0;
    char32_t cp = 0;
    // The smallest code point that needs this sequence length; anything below it is an overlong
    // form and is rejected after decoding. C0 80 decodes to 0, below 0x80, and gives one
    // replacement.
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    size_t k = i + 1;
    for (int n = 0; n < extra; ++n, ++k) {
        if (k >= text.size() || (byte(k) & 0xC0) != 0x80) {
            // Stops at the byte that broke the sequence without consuming it, so it is decoded
            // next as a lead byte. E2 82 41 gives U+FFFD and then 'A'.
            i = k;
            return kReplacement;
        }
        cp = (cp << 6) | (byte(k) & 0x3F);
    }
    i = k;
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kReplacement;
    return cp;
}

void AppendUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
        return;
    }
    // The 20 bits left are split in two halves of ten. U+1F600 leaves 0xF600, which gives D83D and
    // DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC takes this branch and becomes E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Walks UTF-16, pairing surrogates; a lone surrogate yields the replacement.
template <typename Sink>
void ForEachCodePoint(std::u16string_view text, Sink sink)
{
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // The bound on i + 1 makes a high surrogate at the end of the text count as a lone one.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        sink(c);
    }
}

std::u16string DecodeNarrow(UINT codePage, std::string_view text)
{
    std::u16string out;
    // Enough for any result: no sequence yields more UTF-16 units than it has bytes, four bytes
    // giving at most two.
    out.reserve(text.size());
    if (codePage == CP_US_ASCII) {
        for (char c : text)
            out.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<char16_t>(c) : u'?');
        return out;
    }
    for (size_t i = 0; i < text.size();)
        AppendUtf16(out, DecodeUtf8(text, i));
    return out;
}

// Sets usedDefault only for US-ASCII and never clears it, so the caller initialises it. The UTF-8
// path ignores defaultChar, and a lone surrogate there comes out as an encoded U+FFFD.
std::string EncodeNarrow(UINT codePage, std::u16string_view text, const char* defaultChar, bool& usedDefault)
{
    std::string out;
    out.reserve(text.size());
    char fallback = defaultChar ? *defaultChar : '?';
    if (codePage == CP_US_ASCII) {
        // Working by code point gives a surrogate pair one fallback character, not two.
        ForEachCodePoint(text, [&](char32_t c) {
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
            } else {
                out.push_back(fallback);
                usedDefault = true;
            }
        });
        return out;
    }
    ForEachCodePoint(text, [&](char32_t c) { AppendUtf8(out, c); });
    return out;
}

bool KnownCodePage(UINT codePage) { return IsUtf8Family(codePage) || codePage == CP_US_ASCII; }

} // namespace

UINT GetACP() { return CP_UTF8; }

std::u16string Utf8ToUtf16(std::string_view text) { return DecodeNarrow(CP_UTF8, text); }

std::string Utf16ToUtf8(std::u16string_view text)
{
    bool unused = false;
    return EncodeNarrow(CP_UTF8, text, nullptr, unused);
}

int MultiByteToWideChar(UINT codePage, DWORD, const char* text, int length, WCHAR* out, int outSize)
{
    if (!text || length == 0 || length < -1 || outSize < 0 || !KnownCodePage(codePage))
        return 0;
    // With -1 the terminator is converted and counted too: a two-byte "é" is 3 bytes in and 2
    // units out. With an explicit length no terminator is added.
    size_t n = length == -1 ? std::strlen(text) + 1 : static_cast<size_t>(length);
    std::u16string wide = DecodeNarrow(codePage, std::string_view(text, n));
    if (outSize == 0)
        return static_cast<int>(wide.size());
    if (!out || wide.size() > static_cast<size_t>(outSize))
        return 0;
    std::memcpy(out, wide.data(), wide.size() * sizeof(WCHAR));
    return static_cast<int>(wide.size());
}

int WideCharToMultiByte(UINT codePage, DWORD, const WCHAR* text, int length, char* out, int outSize,
                        const char* defaultChar, BOOL* usedDefault)
{
    if (!text || length == 0 || length < -1 || outSize < 0 || !KnownCodePage(codePage))
        return 0;
    size_t n = 0;
    if (length == -1) {
        while (text[n])
            ++n;
        ++n;
    } else {
        n = static_cast<size_t>(length);
    }
    bool defaulted = false;
    std::string narrow = EncodeNarrow(codePage, std::u16string_view(text, n), defaultChar, defaulted);
    // Written before the size checks, so a size query or a buffer that is too small still reports
    // it. Rejected arguments return earlier and leave it untouched.
    if (usedDefault)
        *usedDefault = defaulted ? TRUE : FALSE;
    if (outSize == 0)
        return static_cast<int>(narrow.size());
    if (!out || narrow.size() > static_cast<size_t>(outSize))
        return 0;
    std::memcpy(out, narrow.data(), narrow.size());
    return static_cast<int>(narrow.size());
}
