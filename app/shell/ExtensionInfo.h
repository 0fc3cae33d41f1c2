#pragma once
// ExtensionInfo: what IExtensionInfo tells of one entry, taken when the entries are listed.
#include "app/shell/ExtensionEntry.h"
#include "base/bootlog/ComDebugClass.h"
#include "framework/appinterfaces/Extensions.h"
#include "platform/com/ComObject.h"

class ExtensionInfo final : public SingleThreadComObject<IExtensionInfo, ComUnlisted<COMDebugClass>> {
public:
    explicit ExtensionInfo(const ExtensionEntry& entry);

    HRESULT GetName(IAutoKelString** name) override;
    HRESULT GetFileVersion(ULONG* mostSignificant, ULONG* leastSignificant) override;
    HRESULT GetReservedText1(IAutoKelString** text) override;
    HRESULT GetReservedText2(IAutoKelString** text) override;
    HRESULT GetReservedText3(IAutoKelString** text) override;
    HRESULT GetPath(IAutoKelString** path) override;
    HRESULT GetInterface(IUnknown** object) override;
    HRESULT GetFlags(ULONG* flags) override;
    HRESULT GetExtensionCLSID(const GUID** clsid) override;
    HRESULT GetErrorText(IAutoKelString** text) override;
    const char16_t* DebugClassName() const override { return u"ExtensionInfo"; }

private:
    ~ExtensionInfo() override = default;

    Kel::String m_name;
    Kel::String m_path;
    Kel::String m_errorText;
    ULONG m_fileVersionMS;
    ULONG m_fileVersionLS;
    // A copy, so the pointer handed out stays valid as long as this snapshot does.
    GUID m_extensionClsid;
    ULONG m_flags;
};
