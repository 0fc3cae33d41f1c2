#pragma once
// A recorded macro: a message container that also carries the macro's name, menu place,
// shortcut, command id and recording time. Live macros are linked in one process-wide
// list, which gives new macros distinct default names.
#include "base/bootlog/ComDebugClass.h"
#include "base/string/KelString.h"
#include "base/time/TimeDate.h"
#include "framework/quon/fwmessages/MessageContainer.h"
#include "framework/keys/KeyCombination.h"

namespace Quon {

class QuonMacroImpl final : public MessageContainer, public IMacro, public IModifyMacro, public COMDebugClass {
public:
    static constexpr USHORT kStreamVersion = 4;

    // With a default name: the first "Macro<n>" that no live macro has.
    explicit QuonMacroImpl(bool defaultName = true);

    HRESULT QueryInterface(REFIID riid, void** object) override { return MessageContainer::QueryInterface(riid, object); }
    ULONG AddRef() override { return MessageContainer::AddRef(); }
    ULONG Release() override { return MessageContainer::Release(); }

    // IMacro
    HRESULT GetName(BSTR* name) override;
    HRESULT GetText2(BSTR* text) override;
    HRESULT GetMenu(BSTR* path, BSTR* itemText) override;
    HRESULT Reserved6(ULONG* value) override;
    HRESULT GetShortcut(ULONG* packed) override;
    HRESULT GetMessageCount(ULONG* count) override;
    HRESULT GetStoredSize(ULONG* size) override;
    HRESULT GetCommandId(TQuonId* id) override;
    HRESULT GetRecordingTime(ULONG ignored, TimeDate* time) override;

    // IModifyMacro
    HRESULT SetName(const OLECHAR* name) override;
    HRESULT SetText2(const OLECHAR* text) override;
    HRESULT SetMenu(const OLECHAR* path, const OLECHAR* itemText) override;
    HRESULT SetShortcut(ULONG packed) override;
    HRESULT Reserved7() override;
    HRESULT SetCommandId(TQuonId id) override;
    HRESULT SetRecordingTime(double seconds, double zoneOffset) override;

    // IPersistObject
    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;
    HRESULT GetObjId(TQuonId* typeId) override;

    // IObjInfo
    HRESULT GetObjectClassName(BSTR* name) override { return COMDebugClass::GetObjectClassName(name); }

    const Kel::String& Name() const { return m_name; }
    const Kel::String& MenuItemText() const { return m_menuItemText; }
    const TimeDate& RecordingTime() const { return m_recordingTime; }
    const KeyCombination& Shortcut() const { return m_shortcut; }
    TQuonId CommandId() const { return m_commandId; }

protected:
    void* InnerInterface(REFIID riid) override;

private:
    ~QuonMacroImpl() override;
    static Kel::String FreeDefaultName();

    Kel::String m_name;
    Kel::String m_text2;
    Kel::String m_menuPath;
    Kel::String m_menuItemText;
    TQuonId m_commandId = 0;
    TimeDate m_recordingTime{0.0, TimeDate::UnknownZone()};
    KeyCombination m_shortcut;
    QuonMacroImpl* m_next = nullptr;
};

// The global class object of recorded macros (0x80000004).
IPersistClassObject* MacroClassObject();

} // namespace Quon
