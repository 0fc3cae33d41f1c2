/*
 * Hands out clipboard format numbers by name from one table for the process and turns them back
 * into names. A map keyed by the folded name finds repeats, while a vector keeps the first
 * spelling in order of registration, so a number is its index plus 0xC000. Both grow together
 * under the table's mutex and nothing is removed, so a number stays good until the process ends.
 */
#include "platform/ole/ClipboardFormats.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct FormatTable {
    std::mutex mutex;
    std::map<std::u16string, UINT> byFoldedName;
    std::vector<std::u16string> names;  // index = format - kFirstRegisteredFormat
};

FormatTable& Table()
{
    static auto* table = new FormatTable;  // used by static objects' destructors too
    return *table;
}

std::u16string Folded(std::u16string_view name)
{
    std::u16string out(name);
    // Only A to Z are folded: names that differ in the case of an accented letter get separate
    // numbers.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; });
    return out;
}

}  // namespace

UINT RegisterClipboardFormatW(LPCWSTR name)
{
    if (!name || !*name)
        return 0;
    FormatTable& table = Table();
    std::lock_guard lock(table.mutex);
    const std::u16string key = Folded(name);
    if (auto found = table.byFoldedName.find(key); found != table.byFoldedName.end())
        return found->second;
    // The first name gets 0xC000, the third 0xC002.
    const UINT format = kFirstRegisteredFormat + UINT(table.names.size());
    if (format > kLastRegisteredFormat)
        return 0;
    table.names.emplace_back(name);
    table.byFoldedName.emplace(key, format);
    return format;
}

std::u16string ClipboardFormatName(UINT format)
{
    if (format < kFirstRegisteredFormat || format > kLastRegisteredFormat)
        return {};
    FormatTable& table = Table();
    std::lock_guard lock(table.mutex);
    const size_t index = format - kFirstRegisteredFormat;
    return index < table.names.size() ? table.names[index] : std::u16string();
}

int GetClipboardFormatNameW(UINT format, LPWSTR buffer, int maxCount)
{
    if (!buffer || maxCount <= 0)
        return 0;
    const std::u16string name = ClipboardFormatName(format);
    // One place is kept for the null: with maxCount 5, a longer name gives 4 characters.
    const int n = std::min<int>(int(name.size()), maxCount - 1);
    std::copy_n(name.begin(), n, buffer);
    buffer[n] = 0;
    return n;
}
