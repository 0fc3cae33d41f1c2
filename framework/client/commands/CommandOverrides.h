#pragma once
// User customisations of commands (locked, in the menu bar, on the toolbar, another
// shortcut), kept per command id in a document's menu settings and applied by wrapping
// the command.
#include <unordered_map>

#include "base/string/KelString.h"
#include "framework/interfaces/CommandInterfaces.h"
#include "framework/keys/KeyCombination.h"

namespace Quon {

struct CommandOverrideRecord {
    // Only the bits locked, in the menu bar and on the toolbar count.
    ULONG flags = kCommandDefaultFlags;
    // Empty: the command keeps its own shortcut.
    KeyCombination key;
    // Carried with the record; no part of comparisons or behaviour.
    Kel::String text1;
    Kel::String text2;

    bool SameEffect(const CommandOverrideRecord& other) const { return flags == other.flags && key == other.key; }
};

class CommandOverrideTable {
public:
    static constexpr ULONG kTableVersion = 1;
    static constexpr ULONG kRecordVersion = 2;

    CommandOverrideTable() = default;
    CommandOverrideTable(const CommandOverrideTable&) = default;
    CommandOverrideTable& operator=(const CommandOverrideTable&) = default;

    void Clear() { m_records.clear(); }
    // Null when the id has none.
    const CommandOverrideRecord* Find(TQuonId id) const;
    size_t Size() const { return m_records.size(); }

    void SetLocked(TQuonId id, bool locked, const Kel::String& text1, const Kel::String& text2);
    void SetInMenu(TQuonId id, bool inMenu, const Kel::String& text1, const Kel::String& text2);
    void SetOnToolbar(TQuonId id, bool onToolbar, const Kel::String& text1, const Kel::String& text2);
    void SetKey(TQuonId id, const KeyCombination& key, const Kel::String& text1, const Kel::String& text2);
    // A record with the default's effect removes the id's entry.
    void Set(TQuonId id, const CommandOverrideRecord& record);

    // Replaces a command that has an override by its wrapper; the caller's reference moves
    // to the wrapper.
    void Apply(IQuonCommand** command) const;

    // The menu settings stream form; failures and newer versions throw XKel.
    void Write(IBinOutStream* stream) const;
    void Read(IBinInStream* stream);

private:
    void SetFlag(TQuonId id, ULONG bit, bool on, const Kel::String& text1, const Kel::String& text2);

    std::unordered_map<TQuonId, CommandOverrideRecord> m_records;
    CommandOverrideRecord m_default;
};

} // namespace Quon
