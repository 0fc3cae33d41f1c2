/*
 * Turns registrar keys into KeyState, a plain form that can be compared, ordered and hashed.
 * ReadKeyState asks a key for its kind, fetches the matching interface and copies the values out.
 * The operators and Hash then work on those copies, except for kind 0, where they ask the custom
 * key itself. Equality, order and hash have to agree, so a field added to one belongs in the
 * others.
 */
#include "framework/quon/registrar/RegistrarKeys.h"

#include <cstdio>
#include <string_view>

#include "base/containers/SmartPtr.h"
#include "framework/client/QuonAccess.h"
#include "framework/quon/registrar/SettingsRegistrar.h"
#include "platform/crt/WideChar.h"

namespace Quon {

namespace registrar {

namespace {

// Widens char by char, which is right for ASCII only; both callers pass just digits and the 0x
// form.
std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

} // namespace

std::u16string HexText(ULONG value)
{
    // A 32-bit value needs at most 11 characters: 0x, eight digits and the closing null.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", value);
    return Widen(buffer);
}

std::u16string DecimalText(ULONG value) { return Widen(std::to_string(value)); }

DynId CategoryOf(const GUID* category) { return category ? QueryDynamicId(*category) : 0; }

} // namespace registrar

using registrar::kNoKind;

bool KeyState::operator==(const KeyState& other) const
{
    if (kind != other.kind)
        return false;
    if (kind == 0) {
        // The same object, or null on both sides, is equal without asking the key.
        if (custom == other.custom)
            return true;
        VARIANT_BOOL equal = VARIANT_FALSE;
        return custom && other.custom && SUCCEEDED(custom->IsEqual(other.custom, &equal)) && equal != VARIANT_FALSE;
    }
    return id1 == other.id1 && id2 == other.id2 && value == other.value &&
           crt::wcscmp(text.c_str(), other.text.c_str()) == 0;
}

// Orders by kind first, so a key of kind 3 precedes one of kind 4 whatever their ids. Custom keys
// decide through IsLess, and a null key or failed call counts as not less.
bool KeyState::operator<(const KeyState& other) const
{
    if (kind != other.kind)
        return kind < other.kind;
    if (kind == 0) {
        VARIANT_BOOL less = VARIANT_FALSE;
        return custom && other.custom && SUCCEEDED(custom->IsLess(other.custom, &less)) && less != VARIANT_FALSE;
    }
    if (id1 != other.id1)
        return id1 < other.id1;
    if (kind == 5)
        return crt::wcscmp(text.c_str(), other.text.c_str()) < 0;
    if (id2 != other.id2)
        return id2 < other.id2;
    if (value != other.value)
        return value < other.value;
    return crt::wcscmp(text.c_str(), other.text.c_str()) < 0;
}

// The kind is not mixed in: id 7 of kind 1 and id 7 with value 0 of kind 3 both hash to 7, and
// equality separates them.
size_t KeyState::Hash() const
{
    if (kind == 0) {
        ULONG hash = 0;
        return custom && SUCCEEDED(custom->GetHash(&hash)) ? hash : 0;
    }
    size_t textHash = std::hash<std::u16string_view>{}(text.View());
    switch (kind) {
    case 1:
        return id1;
    case 2:
        return textHash;
    case 3:
        return id1 ^ value;
    case 4:
        // The shift keeps swapped ids apart: with value 0, ids 1 and 2 give 257, while 2 and 1
        // give 130. Widening first saves the upper bits where size_t has 64 bits.
        return id1 ^ (size_t{id2} << 7) ^ value;
    default:
        return id1 ^ textHash;
    }
}

// Resets state first, so nothing from an earlier key remains. On false the state may be partly
// filled and must not be used.
bool ReadKeyState(ISettingsRegistrarKey* key, KeyState& state)
{
    state = KeyState();
    ULONG kind = kNoKind;
    if (FAILED(key->GetKeyKind(&kind)) || kind >= kNoKind)
        return false;
    state.kind = kind;
    // The face of the key's kind, held while it is read.
    auto face = [&]<typename Face>(Kel::COMPtr<Face>& held) {
        return SUCCEEDED(key->QueryInterface(Face::iid, held.ClearForOutputVoid())) && held;
    };
    IAutoKelString* text = nullptr;
    bool ok = false;
    switch (kind) {
    case 0: {
        Kel::COMPtr<ISettingsRegistrarKey_Custom> custom;
        if ((ok = face(custom)))
            state.custom = custom; // not counted: the caller holds the key
        break;
    }
    case 1: {
        Kel::COMPtr<ISettingsRegistrarKey_PersistID> typed;
        ok = face(typed) && SUCCEEDED(typed->GetPersistID(&state.id1));
        break;
    }
    case 2: {
        Kel::COMPtr<ISettingsRegistrarKey_String> typed;
        ok = face(typed) && SUCCEEDED(typed->GetString(&text));
        break;
    }
    case 3: {
        Kel::COMPtr<ISettingsRegistrarKey_PersistIDAndUint32> typed;
        ok = face(typed) && SUCCEEDED(typed->GetPersistID(&state.id1)) && SUCCEEDED(typed->GetUint32(&state.value));
        break;
    }
    case 4: {
        Kel::COMPtr<ISettingsRegistrarKey_PersistIDPersistIDAndUint32> typed;
        ok = face(typed) && SUCCEEDED(typed->GetValues(&state.id1, &state.id2, &state.value));
        break;
    }
    default: {
        Kel::COMPtr<ISettingsRegistrarKey_PersistIDAndString> typed;
        ok = face(typed) && SUCCEEDED(typed->GetValues(&state.id1, &text));
        break;
    }
    }
    // The getters hand out a counted reference, which the string takes over here, even when ok is
    // false.
    if (text)
        state.text.AdoptInterface(text);
    return ok;
}

} // namespace Quon
