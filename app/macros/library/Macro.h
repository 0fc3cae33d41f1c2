#pragma once
// One entry of a document's macro library: the document-side handle of a recorded macro
// (the framework's object), with the number of steps of the library's other macros that
// play it. Copies share the recorded macro.
#include <cstdint>

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "base/time/TimeDate.h"
#include "framework/interfaces/MessageInterfaces.h"
#include "framework/keys/KeyCombination.h"

namespace Kymar {

// The default title of the menu new macros go to.
inline constexpr UINT kIdsDefaultMacroMenu = 9743;

class Macro {
public:
    // No recorded macro (as after a failed read).
    Macro() = default;
    explicit Macro(IMacro* macro) : m_macro(macro) {}

    // A new, empty recorded macro placed in the default macro menu with an empty item: its
    // name is ":". A null macro when the framework cannot make one.
    static Macro New();

    IMacro* Get() const { return m_macro.get(); }
    explicit operator bool() const { return m_macro != nullptr; }
    int32_t CallCount() const { return m_callCount; }
    void AddCalls(int32_t delta) { m_callCount += delta; }

    Kel::String GetName() const;
    // The whole menu path, segments joined by '|'.
    Kel::String GetMenuPath() const;
    Kel::String GetItemText() const;
    // The path up to its first '|'.
    Kel::String GetTopMenu() const;
    KeyCombination GetAccelerator() const;
    void SetAccelerator(const KeyCombination& key);
    uint32_t GetStepCount() const;
    uint32_t GetSize() const;
    TQuonId GetCommandId() const;
    // Path = menu '|' item, item text = item, name = display text ':' item.
    void SetPlacement(const Kel::String& menu, const Kel::String& item, const Kel::String& displayText);
    void SetCommandId(TQuonId id);
    void SetCreationTime(const TimeDate& time);
    // The creation time; false when the macro has none.
    bool GetCreationTime(TimeDate& time) const;
    // The recorded steps.
    Kel::COMPtr<IMessageContainer> Container() const;

    // The macro as one object record.
    HRESULT Write(IBinOutStream* stream) const;
    // Drops the held macro, then reads one object record; null when it cannot be read.
    HRESULT Read(IBinInStream* stream);
    void Release() { m_macro = nullptr; }

private:
    Kel::COMPtr<IModifyMacro> Modify() const;

    int32_t m_callCount = 0;
    Kel::COMPtr<IMacro> m_macro;
};

// A menu text as typed, tidied: no leading blanks, tabs as spaces, runs of spaces as one,
// no spaces around '|', no trailing spaces or '|'. Blanks alone become empty.
Kel::String NormaliseMenuText(const Kel::String& text);

// A text of the macro library's string table.
Kel::String MacroText(UINT id);

} // namespace Kymar
