/*
 * Keeps counted texts in one table of this process, guarded by a mutex that each call holds while
 * it uses the table. Adding a known text raises its count and gives the same number again; deletes
 * lower it.
 */
#include "platform/kernel/Atom.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

namespace {

constexpr ATOM kFirstAtom = 0xC000;

struct AtomTable {
    std::mutex mutex;
    std::map<ATOM, std::pair<std::u16string, int>> atoms;
    ATOM next = kFirstAtom;
};

AtomTable& Table()
{
    // Never freed, so atoms can still be used by destructors that run at exit.
    static AtomTable* table = new AtomTable;
    return *table;
}

} // namespace

ATOM GlobalAddAtomW(const char16_t* text)
{
    if (!text || !*text)
        return 0;
    AtomTable& table = Table();
    std::lock_guard lock(table.mutex);
    for (auto& [atom, entry] : table.atoms)
        if (entry.first == text) {
            ++entry.second;
            return atom;
        }
    // 0x4000 tries cover each number from 0xC000 to 0xFFFF once. Numbers in use are skipped, as
    // emplace does not replace; 0 means the table is full.
    for (int tries = 0; tries < 0x4000; ++tries) {
        ATOM atom = table.next;
        table.next = table.next == 0xFFFF ? kFirstAtom : ATOM(table.next + 1);
        if (table.atoms.emplace(atom, std::make_pair(std::u16string(text), 1)).second)
            return atom;
    }
    return 0;
}

unsigned GlobalGetAtomNameW(ATOM atom, char16_t* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    AtomTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto found = table.atoms.find(atom);
    if (found == table.atoms.end())
        return 0;
    const std::u16string& text = found->second.first;
    size_t n = std::min(text.size(), size_t(size - 1));
    std::copy_n(text.begin(), n, buffer);
    buffer[n] = 0;
    return unsigned(n);
}

ATOM GlobalDeleteAtom(ATOM atom)
{
    AtomTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto found = table.atoms.find(atom);
    if (found == table.atoms.end())
        return atom;
    if (--found->second.second == 0)
        table.atoms.erase(found);
    return 0;
}
