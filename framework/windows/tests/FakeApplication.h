/*
 * Takes the place of the running application behind COM. A RegisteredApplication puts its
 * FakeApplication under the class id, where the code under test finds it and asks for settings,
 * language or printer; the answers come from public fields that a test may change at any time, and
 * counters record the requests. The fakes are plain members whose lifetime follows the fixture
 * object and not their reference counts. Many other calls just return E_NOTIMPL.
 */
#pragma once
// The application object as the windows library reaches it, registered under the
// application's class id while the fixture lives: application settings that hold
// Booleans, a language and a printer the test chooses.
#include <map>
#include <string>

#include "base/string/KelString.h"
#include "framework/appinterfaces/Application.h"
#include "framework/windows/ApplicationVisible.h"
#include "platform/comrt/ClassObjects.h"

namespace windows_test {

// Keeps Booleans by path. A test may write to the map directly or through SetBoolean; neither way
// touches the read counter.
class FakeSettings final : public IXMLSettings {
public:
    std::map<std::u16string, bool> booleans;
    int booleanReads = 0;

    // Hands out the pointer without AddRef, which the constant counts below allow.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IXMLSettings::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    // The counts are constants and Release deletes nothing, because the object is a member of
    // FakeApplication and not on the heap. A pointer kept by a caller does not prolong its life.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SetString(IAutoKelString*, IAutoKelString*) override { return E_NOTIMPL; }
    HRESULT GetString(IAutoKelString*, IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT SetInt32(IAutoKelString*, LONG) override { return E_NOTIMPL; }
    HRESULT GetInt32(IAutoKelString*, LONG*) override { return E_NOTIMPL; }
    HRESULT SetDouble(IAutoKelString*, double) override { return E_NOTIMPL; }
    HRESULT GetDouble(IAutoKelString*, double*) override { return E_NOTIMPL; }
    HRESULT SetRect(IAutoKelString*, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetRect(IAutoKelString*, LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT EnumContext(IAutoKelString*, IContextEnum**) override { return E_NOTIMPL; }
    HRESULT Flush() override { return S_OK; }
    HRESULT SetInt64(IAutoKelString*, LONGLONG) override { return E_NOTIMPL; }
    HRESULT GetInt64(IAutoKelString*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT SetBoolean(IAutoKelString* path, VARIANT_BOOL value) override
    {
        // Any non-zero value is stored as true, and GetBoolean gives it back as VARIANT_TRUE.
        booleans[Kel::String(path).ToU16String()] = value != VARIANT_FALSE;
        return S_OK;
    }
    HRESULT GetBoolean(IAutoKelString* path, VARIANT_BOOL* value) override
    {
        // Raised before the search, so that a read of a missing path counts as well.
        ++booleanReads;
        auto found = booleans.find(Kel::String(path).ToU16String());
        // A missing path fails and leaves the output untouched, which lets a caller tell an absent
        // value from a stored false.
        if (found == booleans.end())
            return E_FAIL;
        *value = found->second ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
};

class FakeApplication final : public IQuonApplication {
public:
    FakeSettings settings;
    bool hasSettings = true;
    // The low byte, 0x09, differs from kLangSpanish, so print texts stay as they are unless a test
    // sets an id such as 0x040A.
    LANGID language = 0x0409;
    // Not owned; while it is null, GetPrinter fails. It is handed out without AddRef, so a test's
    // printer must bear a Release from the receiver, as constant counts do.
    IQuonPrinter* printer = nullptr;
    int settingsAsked = 0;

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IQuonApplication::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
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
    HRESULT GetPrinter(IQuonPrinter** out) override
    {
        *out = printer;
        return printer ? S_OK : E_FAIL;
    }
    HRESULT ShowHelp(IAutoKelString*) override { return E_NOTIMPL; }
    HRESULT AddHelpFile(IAutoKelString*, IAutoKelString*) override { return E_NOTIMPL; }
    HRESULT SelectHelpLanguages() override { return E_NOTIMPL; }
    HRESULT WriteConfigurationDescription(IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT GetBusy(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetBusy(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT AddConfigInfo(IQuonConfigInfo*) override { return E_NOTIMPL; }
    HRESULT IsSampling(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetConfigInfoText(IAutoKelString*, IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT GetLanguageId(LANGID* out) override
    {
        *out = language;
        return S_OK;
    }
    HRESULT GetAppSettings(IXMLSettings** out) override
    {
        // Counts failed requests too. A library that keeps the settings leaves this at 1 after
        // several reads.
        ++settingsAsked;
        *out = hasSettings ? &settings : nullptr;
        // Without settings the request itself fails; with an empty map it succeeds and the failure
        // comes later, from GetBoolean.
        return hasSettings ? S_OK : E_FAIL;
    }
    HRESULT ShowMessageBox(HWND, IAutoKelString*, IAutoKelString*, UINT, TQuonId, LONG*, LONG, LONG*, LONG) override
    {
        return E_NOTIMPL;
    }
    HRESULT BeginModalState(HWND) override { return E_NOTIMPL; }
    HRESULT EndModalState() override { return E_NOTIMPL; }
};

// Registers the application as the application object does at start-up.
class RegisteredApplication {
public:
    RegisteredApplication()
    {
        // The application itself is the class object, so a look-up of the class id reaches this
        // very object and its fields. REGCLS_MULTIPLEUSE lets more than one look-up succeed.
        CoRegisterClassObject(Quon::CLSID_QuonApplication, &application, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                              &m_cookie);
    }
    // What the library kept of this application goes with it.
    ~RegisteredApplication()
    {
        // The kept settings point into the application member, which is destroyed after this body,
        // so they must be dropped here. Revoking the cookie then keeps later look-ups from finding
        // a dead object.
        Kel::ForgetApplicationVisibleSettings();
        CoRevokeClassObject(m_cookie);
    }
    // A copy would revoke the same cookie a second time, and the registered address is that of the
    // original's member.
    RegisteredApplication(const RegisteredApplication&) = delete;
    RegisteredApplication& operator=(const RegisteredApplication&) = delete;

    FakeApplication application;

private:
    DWORD m_cookie = 0;
};

} // namespace windows_test
