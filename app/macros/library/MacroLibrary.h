#pragma once
// A document's macros: the ordered entries, found by name and by menu command id, added and
// removed with the call counts of the macros that others play kept true, imported from
// another file with overwrite questions, and stored one stream per macro in the storage
// "MacroStorage" of the settings. The streams of macros it cannot read are kept unchanged
// and written back ahead of the others, so that a file saved again loses none of them.
#include <cstdint>
#include <functional>
#include <optional>

#include "app/macros/library/Macro.h"
#include "base/containers/AssignableArray.h"
#include "platform/storage/Storage.h"

struct HWND__;

namespace Kymar {

struct IEnumMacro : IUnknown {
    static constexpr IID iid = MakeGuid("5C0E6A10-3B7F-4C2D-8E21-7A4B9D0F1C35");
    virtual HRESULT Next(ULONG count, IMacro** macros, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMacro** enumerator) = 0;

protected:
    ~IEnumMacro() = default;
};

struct IMacroLibrary : IUnknown {
    static constexpr IID iid = MakeGuid("5C0E6A11-3B7F-4C2D-8E21-7A4B9D0F1C35");
    // A snapshot of the library's macros, each counted.
    virtual HRESULT EnumMacros(IEnumMacro** enumerator) = 0;

protected:
    ~IMacroLibrary() = default;
};

// The id of the step that plays a macro by name: its first value is the name.
inline constexpr TQuonId kPlayMacroMessageId = 0x8001000F;

// Answers of the overwrite question during an import.
namespace ReplaceAnswer {
inline constexpr int kYes = 6;
inline constexpr int kYesToAll = 1002;
inline constexpr int kNo = 7;
inline constexpr int kCancel = 2;
} // namespace ReplaceAnswer

class MacroLibrary final : public IMacroLibrary {
public:
    static constexpr int32_t kInitialCapacity = 32;
    static constexpr int32_t kGrowStep = 16;

    // (parent, existing macro, incoming macro) → one of ReplaceAnswer.
    using ReplaceQuery = std::function<int(HWND__* parent, IMacro* existing, IMacro* incoming)>;

    // With one reference.
    static MacroLibrary* Create();
    // A library that shares this one's entries (copy on write) and retained streams.
    MacroLibrary* Copy() const;

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ULONG(++m_refs); }
    ULONG Release() override;
    // IMacroLibrary
    HRESULT EnumMacros(IEnumMacro** enumerator) override;

    int32_t Count() const { return m_macros.Count(); }
    const Macro& At(int32_t index) const { return m_macros[index]; }
    // Write access to an entry (the entries are made private first).
    Macro& Entry(int32_t index) { return m_macros.At(index); }
    const AssignableArray<Macro>& Entries() const { return m_macros; }

    // The first entry of that exact name.
    const Macro* FindByName(const Kel::String& name) const;
    int32_t IndexOfName(const Kel::String& name) const;
    const Macro* FindByCommandId(TQuonId id) const;
    void Add(const Macro& entry);
    // False (nothing changed) when no entry has the name.
    bool Remove(const Kel::String& name);
    // The entry at the index, as Remove does it by name.
    bool RemoveAt(int32_t index);
    void Clear();
    // Adds delta to the call count of every macro the entry's play steps name.
    void UpdateCallCounts(const Macro& entry, int32_t delta);

    // The number of macros added; the query is asked about each name conflict unless
    // yesToAll.
    int32_t ImportMacros(const MacroLibrary& other, HWND__* parent, bool yesToAll, const ReplaceQuery& query);

    // Writes the library into an empty storage: retained streams first, then "Macro" k.
    bool Save(IStorage* storage);
    bool LoadFromStorage(IStorage* storage);
    // The older layout: a 32-bit count, then that many macro records in one stream. An
    // unreadable entry or a count past the bytes left fails the stream (state 4).
    bool ReadMacros(IBinInStream* stream);

    // The number of streams kept for unreadable macros.
    uint32_t RetainedCount() const;

private:
    MacroLibrary() = default;
    ~MacroLibrary() = default;
    bool RetainStream(IStorage* source, const OLECHAR* name);

    int32_t m_refs = 1;
    AssignableArray<Macro> m_macros{kInitialCapacity, kGrowStep};
    Kel::COMPtr<IStorage> m_retained;
};

// The name of the k-th stored macro stream: "Macro" and k.
Kel::String MacroStreamName(uint32_t k);
// Copies a stream of one storage into another under a name; false on any failure.
bool CopyStorageStream(IStorage* from, const OLECHAR* name, IStorage* to, const OLECHAR* newName);

} // namespace Kymar
