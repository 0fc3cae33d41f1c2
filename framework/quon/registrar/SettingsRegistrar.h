#pragma once
// The settings registrar: a persistent dictionary from typed keys to persistent objects,
// with an index by category and fallback registrars that answer what it lacks.
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/string/KelString.h"
#include "framework/interfaces/SettingsRegistrar.h"

namespace Quon {

// What identifies a key: its kind and state (the category does not count).
struct KeyState {
    ULONG kind = 0;
    TQuonId id1 = 0;
    TQuonId id2 = 0;
    ULONG value = 0;
    Kel::String text;
    ISettingsRegistrarKey_Custom* custom = nullptr; // kind 0 only, not counted

    bool operator==(const KeyState& other) const;
    bool operator<(const KeyState& other) const;
    size_t Hash() const;
};

// The state of any key object; false when it is not a key of a kind from 0 to 5.
bool ReadKeyState(ISettingsRegistrarKey* key, KeyState& state);

// Creates a registrar; with an outer object it is aggregated and `object` receives the
// inner (non-delegating) unknown, for which riid must be IUnknown.
HRESULT CreateSettingsRegistrar(IUnknown* outer, REFIID riid, void** object);

// The key factory, global class object of id 0x8000000A.
ISRKeyClass* SRKeyFactory();

} // namespace Quon
