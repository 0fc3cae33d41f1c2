#pragma once
// The application's automation object, which is also the class factory of document
// automation objects: what other programs reach the running program by.
#include "app/documents/automation/AutomationFaces.h"
#include "platform/ole/DispatchBinding.h"

namespace Kel {

class KymarDocClassFactory final : public DispatchImpl<IKelKymarApplication, &KelKymarApplicationTypeInfo>,
                                   public IClassFactory {
public:
    // application null: there is none. With one reference.
    KymarDocClassFactory(AutomationApplication* application, AutomationDocManager* manager);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
    ULONG Release() override;

    // IKelKymarApplication
    HRESULT Name(BSTR* name) override;
    HRESULT FullName(BSTR* name) override;
    HRESULT Parent(IDispatch** parent) override;
    HRESULT ActiveDocument(IDispatch** document) override;
    HRESULT Application(IDispatch** application) override;
    HRESULT Visible(VARIANT_BOOL* visible) override;
    HRESULT Quit(VARIANT_BOOL discardUnsavedDocs) override;
    HRESULT Busy(VARIANT_BOOL* busy) override;

    // IClassFactory: new document automation objects.
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT LockServer(BOOL lock) override;

    // Registers the class factory for both document classes, and the application as the
    // running Application object with an external lock; Revoke undoes it all.
    HRESULT Register();
    void Revoke();

private:
    ~KymarDocClassFactory();

    int32_t m_refs = 1;
    AutomationApplication* m_application;
    AutomationDocManager* m_manager;
    DWORD m_classCookies[2] = {};
    DWORD m_activeCookie = 0;
    bool m_locked = false;
};

} // namespace Kel
