/*
 * Supplies a body for every method of the application interface, so a test class derives from it
 * and overrides just what the tested code calls. The default answers are failures that leave the
 * output arguments untouched, so tested code that ignores a result reads whatever it had put there
 * itself. Identity queries do work, which lets the object be passed where code asks for the
 * interface again.
 */
#pragma once
// The application object for tests that need one: every operation answers E_NOTIMPL (the
// two window handles E_FAIL) until a test overrides it. It is not counted; the test owns it.
#include "framework/appinterfaces/Application.h"

namespace app_test {

class FakeQuonApplication : public IQuonApplication {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // Both known ids get the same pointer. Any other id sets the output to null and answers
        // E_NOINTERFACE. No reference is added, since the counts below are fixed.
        if (!object)
            return E_POINTER;
        *object = riid == IUnknown::iid || riid == IQuonApplication::iid ? static_cast<IQuonApplication*>(this) : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    // Fixed numbers: Release never reports 0 and never deletes, so the object can live on the
    // stack or as a member of a test.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT GetProductName(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetFileVersion(ULONG*, ULONG*) override { return E_NOTIMPL; }
    HRESULT GetInternalVersion(ULONG*, ULONG*) override { return E_NOTIMPL; }
    HRESULT GetCompanyName(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetRegistryRoot(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetAppFolder(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetInstance(HINSTANCE*) override { return E_NOTIMPL; }
    HRESULT GetMainWindow(HWND*) override { return E_FAIL; }
    HRESULT GetMDIClient(HWND*) override { return E_FAIL; }
    HRESULT GetObjectFactory(IObjectFactory**) override { return E_NOTIMPL; }
    HRESULT GetDynamicIdFactory(IDynamicIdFactory**) override { return E_NOTIMPL; }
    HRESULT GetDocManager(IDocManager**) override { return E_NOTIMPL; }
    HRESULT Reserved13(IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetExtensionManager(IExtensionManager**) override { return E_NOTIMPL; }
    HRESULT EnumConfigInfos(IQuonConfigDialog*) override { return E_NOTIMPL; }
    HRESULT GetUserSettings(IXMLSettings**) override { return E_NOTIMPL; }
    HRESULT Reserved17(IUnknown*) override { return E_NOTIMPL; }
    HRESULT GetPrinter(IQuonPrinter**) override { return E_NOTIMPL; }
    HRESULT ShowHelp(IAutoKelString*) override { return E_NOTIMPL; }
    HRESULT AddHelpFile(IAutoKelString*, IAutoKelString*) override { return E_NOTIMPL; }
    HRESULT SelectHelpLanguages() override { return E_NOTIMPL; }
    HRESULT WriteConfigurationDescription(IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT GetBusy(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetBusy(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT AddConfigInfo(IQuonConfigInfo*) override { return E_NOTIMPL; }
    HRESULT IsSampling(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetConfigInfoText(IAutoKelString*, IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT GetLanguageId(LANGID*) override { return E_NOTIMPL; }
    HRESULT GetAppSettings(IXMLSettings**) override { return E_NOTIMPL; }
    // Neither result nor handled is written, so a test whose code reads the answer has to override
    // this and set them.
    HRESULT ShowMessageBox(HWND, IAutoKelString*, IAutoKelString*, UINT, TQuonId, LONG*, LONG, LONG*, LONG) override
    {
        return E_NOTIMPL;
    }
    HRESULT BeginModalState(HWND) override { return E_NOTIMPL; }
    HRESULT EndModalState() override { return E_NOTIMPL; }

protected:
    // Protected, so the class serves only as a base and a test has to derive its own type.
    FakeQuonApplication() = default;
    // Not virtual: the object is destroyed as its own derived type, not through a pointer to this
    // class.
    ~FakeQuonApplication() = default;
};

} // namespace app_test
