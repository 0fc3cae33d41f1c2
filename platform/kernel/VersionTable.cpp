/*
 * Keeps version strings per module and reads numbers out of them. Registrations fill a
 * process-wide map behind one mutex, and lookups copy results out while holding it, so callers
 * share no state with the map. A VersionTable itself takes no lock; it matches keys without regard
 * to case.
 */
#include "platform/kernel/VersionTable.h"

#include <map>
#include <mutex>

#include "platform/crt/WideChar.h"

namespace kernel {

namespace {

struct Tables {
    // Guards byModule, including the tables inside it.
    std::mutex mutex;
    std::map<HMODULE, VersionTable> byModule;
};

// Built on first use: registrations run from static initialisers of any order.
Tables& TheTables()
{
    static Tables tables;
    return tables;
}

} // namespace

// Entries without a key are skipped, and a null value is stored as an empty string. Of duplicate
// keys the last value wins.
VersionTable::VersionTable(std::span<const VersionEntry> entries)
{
    for (const VersionEntry& entry : entries)
        if (entry.key)
            Set(entry.key, entry.value ? entry.value : u"");
}

void VersionTable::Set(std::u16string_view key, std::u16string_view value)
{
    // A replaced entry keeps its position and the spelling of its first key.
    for (auto& entry : entries_) {
        if (crt::EqualNoCase(entry.first, key)) {
            entry.second = value;
            return;
        }
    }
    entries_.emplace_back(key, value);
}

// The pointer leads into this table's own storage, so use it before the table is changed or
// destroyed.
const std::u16string* VersionTable::Find(std::u16string_view key) const
{
    for (const auto& entry : entries_)
        if (crt::EqualNoCase(entry.first, key))
            return &entry.second;
    return nullptr;
}

bool VersionTable::Query(std::u16string_view key, std::u16string& value) const
{
    const std::u16string* found = Find(key);
    if (!found)
        return false;
    value = *found;
    return true;
}

bool VersionTable::GetFixedVersion(std::u16string_view key, DWORD& mostSignificant, DWORD& leastSignificant) const
{
    const std::u16string* text = Find(key);
    if (!text)
        return false;
    WORD parts[4] = {};
    size_t part = 0;
    bool digits = false;
    for (char16_t c : *text) {
        if (c >= u'0' && c <= u'9') {
            parts[part] = static_cast<WORD>(parts[part] * 10 + (c - u'0'));
            digits = true;
        } else if ((c == u'.' || c == u',') && part < 3) {
            ++part;
        } else if (c != u' ') {
            break;
        }
    }
    if (!digits)
        return false;
    mostSignificant = (DWORD{parts[0]} << 16) | parts[1];
    leastSignificant = (DWORD{parts[2]} << 16) | parts[3];
    return true;
}

DWORD VersionTable::GetFileFlags() const
{
    const std::u16string* text = Find(kVersionFileFlags);
    if (!text)
        return 0;
    std::u16string_view digits(*text);
    unsigned base = 10;
    // A bare "0x" is too short for the prefix, is read as decimal and gives 0 at the 'x'.
    if (digits.size() > 2 && digits[0] == u'0' && (digits[1] == u'x' || digits[1] == u'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    // "0x3F" gives 3 * 16 + 15 = 63. One character that is no digit of the base makes the whole
    // result 0.
    DWORD flags = 0;
    for (char16_t c : digits) {
        unsigned digit = 0;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return 0;
        flags = flags * base + digit;
    }
    return flags;
}

void AddVersionTable(HMODULE module, std::span<const VersionEntry> entries)
{
    Tables& tables = TheTables();
    std::lock_guard lock(tables.mutex);
    // Creates the table on the first call for a module; later calls merge into it, replacing
    // values of equal keys.
    VersionTable& table = tables.byModule[module];
    for (const VersionEntry& entry : entries)
        if (entry.key)
            table.Set(entry.key, entry.value ? entry.value : u"");
}

bool GetVersionTable(HMODULE module, VersionTable& table)
{
    Tables& tables = TheTables();
    std::lock_guard lock(tables.mutex);
    auto found = tables.byModule.find(module);
    if (found == tables.byModule.end())
        return false;
    // Copied under the lock, so the caller's table is unaffected by later registrations or
    // removal.
    table = found->second;
    return true;
}

bool QueryVersionValue(HMODULE module, std::u16string_view key, std::u16string& value)
{
    Tables& tables = TheTables();
    std::lock_guard lock(tables.mutex);
    auto found = tables.byModule.find(module);
    return found != tables.byModule.end() && found->second.Query(key, value);
}

void RemoveVersionTable(HMODULE module)
{
    Tables& tables = TheTables();
    std::lock_guard lock(tables.mutex);
    // Does nothing for a module that has no table.
    tables.byModule.erase(module);
}

} // namespace kernel
