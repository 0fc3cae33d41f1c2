#include "framework/quon/registrar/RegistrarKeys.h"

#include <cstdio>
#include <string_view>
#include <type_traits>

#include "framework/client/QuonAccess.h"
#include "framework/quon/registrar/SettingsRegistrar.h"
#include "platform/crt/WideChar.h"

namespace Quon {

namespace registrar {

namespace {

std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

} // namespace

std::u16string HexText(ULONG value)
{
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
        if (custom == other.custom)
            return true;
        VARIANT_BOOL equal = VARIANT_FALSE;
        return custom && other.custom && SUCCEEDED(custom->IsEqual(other.custom, &equal)) && equal != VARIANT_FALSE;
    }
    return id1 == other.id1 && id2 == other.id2 && value == other.value &&
           crt::wcscmp(text.c_str(), other.text.c_str()) == 0;
}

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
        return id1 ^ (size_t{id2} << 7) ^ value;
    default:
        return id1 ^ textHash;
    }
}

bool ReadKeyState(ISettingsRegistrarKey* key, KeyState& state)
{
    state = KeyState();
    ULONG kind = kNoKind;
    if (FAILED(key->GetKeyKind(&kind)) || kind >= kNoKind)
        return false;
    state.kind = kind;
    auto query = [&](auto** face) {
        using Face = std::remove_pointer_t<std::remove_pointer_t<decltype(face)>>;
        return SUCCEEDED(key->QueryInterface(Face::iid, reinterpret_cast<void**>(face))) && *face;
    };
    IAutoKelString* text = nullptr;
    bool ok = false;
    switch (kind) {
    case 0: {
        ISettingsRegistrarKey_Custom* face = nullptr;
        if ((ok = query(&face))) {
            state.custom = face;
            face->Release(); // the caller holds the key
        }
        break;
    }
    case 1: {
        ISettingsRegistrarKey_PersistID* face = nullptr;
        if ((ok = query(&face))) {
            ok = SUCCEEDED(face->GetPersistID(&state.id1));
            face->Release();
        }
        break;
    }
    case 2: {
        ISettingsRegistrarKey_String* face = nullptr;
        if ((ok = query(&face))) {
            ok = SUCCEEDED(face->GetString(&text));
            face->Release();
        }
        break;
    }
    case 3: {
        ISettingsRegistrarKey_PersistIDAndUint32* face = nullptr;
        if ((ok = query(&face))) {
            ok = SUCCEEDED(face->GetPersistID(&state.id1)) && SUCCEEDED(face->GetUint32(&state.value));
            face->Release();
        }
        break;
    }
    case 4: {
        ISettingsRegistrarKey_PersistIDPersistIDAndUint32* face = nullptr;
        if ((ok = query(&face))) {
            ok = SUCCEEDED(face->GetValues(&state.id1, &state.id2, &state.value));
            face->Release();
        }
        break;
    }
    default: {
        ISettingsRegistrarKey_PersistIDAndString* face = nullptr;
        if ((ok = query(&face))) {
            ok = SUCCEEDED(face->GetValues(&state.id1, &text));
            face->Release();
        }
        break;
    }
    }
    if (text)
        state.text.AdoptInterface(text);
    return ok;
}

} // namespace Quon
