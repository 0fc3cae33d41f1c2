// Texts of the modules' string tables.
#include <cstring>

#include "base/string/KelString.h"
#include "base/string/internal/StringBlock.h"
#include "platform/resource/Resource.h"

namespace Kel {
namespace {

OemTokenReplacer g_oemTokenReplacer = nullptr;

uint16_t WordAt(const unsigned char* bytes, size_t index)
{
    // Copied bytewise, so the resource data needs no particular alignment.
    uint16_t word;
    std::memcpy(&word, bytes + 2 * index, sizeof word);
    return word;
}

HRSRC FindStringBlock(HINSTANCE instance, UINT id)
{
    LPCWSTR block = MAKEINTRESOURCEW(StringBlockId(id));
    LANGID language = 0;
    HRSRC found = nullptr;
    // The application's language is tried first; the plain lookup below is the fallback. Note that
    // the two calls take type and name in opposite order.
    if (resource::GetApplicationLanguage(&language))
        found = FindResourceExW(instance, RT_STRING, block, language);
    if (!found)
        found = FindResourceW(instance, block, RT_STRING);
    return found;
}

} // namespace

void SetOemTokenReplacer(OemTokenReplacer replacer) { g_oemTokenReplacer = replacer; }

String internal::TextOfStringBlock(const unsigned char* bytes, size_t size, UINT index)
{
    const size_t words = size / 2;
    if (!bytes)
        return String();
    // Counted entries: skip the earlier ones of the block.
    size_t position = 0;
    // Each entry is a length word followed by that many characters. For "ab", "", "c" the words
    // are 2 a b 0 1 c; index 2 moves position 0 to 3 to 4, where the count is 1.
    for (UINT skip = index % kStringsPerBlock; skip > 0; --skip) {
        if (position >= words)
            return String();
        position += 1 + static_cast<size_t>(WordAt(bytes, position));
    }
    if (position >= words)
        return String();
    const uint16_t count = WordAt(bytes, position++);
    // A zero count is a missing text, and an entry reaching past the end of the resource is
    // refused before anything is copied.
    if (count == 0 || position + count > words)
        return String();
    String text;
    char16_t* buffer = text.GetBuffer(count);
    std::memcpy(buffer, bytes + 2 * position, count * sizeof(char16_t));
    // Table entries are copied without a terminator, so it is written before FixLength.
    buffer[count] = 0;
    text.FixLength();
    return text;
}

String LoadStringResource(HINSTANCE instance, UINT id, bool replaceTokens)
{
    if (id == 0)
        return String();
    HRSRC found = FindStringBlock(instance, id);
    if (!found)
        return String();
    // Resource memory stays with the module and is not freed here; a null result gives an empty
    // text below.
    const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(instance, found)));
    String text = internal::TextOfStringBlock(bytes, SizeofResource(instance, found), id % kStringsPerBlock);
    if (!replaceTokens || text.IsEmpty())
        return text;
    if (g_oemTokenReplacer)
        g_oemTokenReplacer(text, instance);
    return text;
}

} // namespace Kel
