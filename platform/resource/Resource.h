#pragma once
// Resources of a module, looked up by type, name and language as the Windows resource
// calls do. String tables are kept in their Windows layout: block id / 16 + 1 holds the
// texts id & ~15 .. id | 15 as 16 counted UTF-16 entries (a 16-bit count, then the
// characters; a count of 0 for an absent text).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Types.h"
#include "platform/resource/Module.h"

struct HRSRC__;
using HRSRC = HRSRC__*;

// Integer resource names and types travel in the pointer, as MAKEINTRESOURCE does.
inline LPCWSTR MAKEINTRESOURCEW(uintptr_t id) { return reinterpret_cast<LPCWSTR>(id & 0xFFFF); }
inline bool IS_INTRESOURCE(LPCWSTR name) { return (reinterpret_cast<uintptr_t>(name) >> 16) == 0; }

inline constexpr uintptr_t RT_STRING_ID = 6;
inline const LPCWSTR RT_STRING = MAKEINTRESOURCEW(RT_STRING_ID);

inline constexpr UINT kStringsPerBlock = 16;
constexpr UINT StringBlockId(UINT stringId) { return stringId / kStringsPerBlock + 1; }

// The resource in exactly this language, or null.
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, LANGID language);
// The resource in any language: the neutral one when present, else the first registered.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL loaded);
DWORD SizeofResource(HMODULE module, HRSRC resource);

namespace resource {

struct StringResource {
    UINT id = 0;
    const char16_t* text = nullptr;
};

// Adds texts of one language to the module's string tables. A later text of the same id
// and language replaces the earlier one.
void AddStringTable(HMODULE module, LANGID language, std::span<const StringResource> texts);

// Adds one resource of any type, its bytes as the module file would hold them.
void AddResource(HMODULE module, LPCWSTR type, LPCWSTR name, LANGID language, std::vector<uint8_t> bytes);

// A static object of this type registers a deliverable's string table at start-up.
class StringTableRegistration {
public:
    StringTableRegistration(HMODULE module, LANGID language, std::span<const StringResource> texts)
    {
        AddStringTable(module, language, texts);
    }
};

// A text of the module's string table, in the application's language when it has one,
// else in any language; empty when the id has no text.
std::u16string LoadText(HMODULE module, UINT id);

// The language of the running application object. Until one is set (no application
// object yet) resources are found in any language.
void SetApplicationLanguage(LANGID language);
void ClearApplicationLanguage();
bool GetApplicationLanguage(LANGID* language);

} // namespace resource
