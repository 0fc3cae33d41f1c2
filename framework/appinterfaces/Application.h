/*
 * Declares the interface through which components ask for the program's identity, windows,
 * settings, managers and printer, and tell it of busy and modal states. Each operation returns an
 * HRESULT and hands its values back through pointer arguments. Callers depend on the order of the
 * virtual methods, so unused places are kept under Reserved names, and a method inserted or moved
 * would make existing binaries call the wrong one.
 */
#pragma once
// The application as every component and module reaches it.
#include "framework/appinterfaces/ConfigInfo.h"
#include "framework/appinterfaces/Extensions.h"
#include "framework/appinterfaces/Settings.h"
#include "framework/interfaces/ObjectFactory.h"

// The struct is only declared, which makes each handle a pointer type of its own: an HWND cannot
// be passed as an HINSTANCE by mistake.
struct HWND__;
using HWND = HWND__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;

// Only pointers to these are used here; code that calls their methods needs their full
// declarations.
struct IDocManager;
struct IQuonPrinter;

namespace Quon {
inline constexpr CLSID CLSID_QuonApplication = MakeGuid("09C5C1C7-6AEE-4EF7-AD48-5301E8BC3775");
} // namespace Quon

struct IQuonApplication : IUnknown {
    static constexpr IID iid = MakeGuid("70380571-34EA-11D3-8099-005004AD3C53");
    virtual HRESULT GetProductName(BSTR* name) = 0;
    virtual HRESULT GetFileVersion(ULONG* mostSignificant, ULONG* leastSignificant) = 0;
    // Major in the high 16 bits, minor in the low 16; build stage-coded.
    virtual HRESULT GetInternalVersion(ULONG* majorMinor, ULONG* build) = 0;
    virtual HRESULT GetCompanyName(BSTR* name) = 0;
    virtual HRESULT GetRegistryRoot(BSTR* root) = 0;
    // With a trailing separator.
    virtual HRESULT GetAppFolder(BSTR* folder) = 0;
    virtual HRESULT GetInstance(HINSTANCE* instance) = 0;
    virtual HRESULT GetMainWindow(HWND* window) = 0;
    virtual HRESULT GetMDIClient(HWND* window) = 0;
    // Both handed out without a reference: the framework lives until the process ends.
    virtual HRESULT GetObjectFactory(IObjectFactory** factory) = 0;
    virtual HRESULT GetDynamicIdFactory(IDynamicIdFactory** factory) = 0;
    virtual HRESULT GetDocManager(IDocManager** manager) = 0;
    // The number is the place after the three IUnknown methods: GetDocManager is 12th, this one
    // 13th.
    virtual HRESULT Reserved13(IUnknown** object) = 0; // E_NOTIMPL
    virtual HRESULT GetExtensionManager(IExtensionManager** manager) = 0;
    virtual HRESULT EnumConfigInfos(IQuonConfigDialog* collector) = 0;
    virtual HRESULT GetUserSettings(IXMLSettings** settings) = 0;
    virtual HRESULT Reserved17(IUnknown* reserved) = 0; // E_NOTIMPL
    virtual HRESULT GetPrinter(IQuonPrinter** printer) = 0;
    virtual HRESULT ShowHelp(IAutoKelString* topic) = 0;
    virtual HRESULT AddHelpFile(IAutoKelString* fileName, IAutoKelString* title) = 0;
    virtual HRESULT SelectHelpLanguages() = 0;
    virtual HRESULT WriteConfigurationDescription(IAutoKelString** description) = 0;
    // VARIANT_TRUE is -1, not 1, so compare with VARIANT_FALSE.
    virtual HRESULT GetBusy(VARIANT_BOOL* busy) = 0;
    virtual HRESULT SetBusy(VARIANT_BOOL busy) = 0;
    virtual HRESULT AddConfigInfo(IQuonConfigInfo* section) = 0;
    virtual HRESULT IsSampling(VARIANT_BOOL* sampling) = 0;
    virtual HRESULT GetConfigInfoText(IAutoKelString* sectionName, IAutoKelString** text) = 0;
    virtual HRESULT GetLanguageId(LANGID* language) = 0;
    virtual HRESULT GetAppSettings(IXMLSettings** settings) = 0;
    // Observers of the application may answer first (handled negative); the reserved
    // values are passed through.
    virtual HRESULT ShowMessageBox(HWND owner, IAutoKelString* text, IAutoKelString* caption, UINT style,
                                   TQuonId boxId, LONG* result, LONG reserved1, LONG* handled, LONG reserved2) = 0;
    virtual HRESULT BeginModalState(HWND owner) = 0;
    virtual HRESULT EndModalState() = 0;

protected:
    // Protected, so nobody can delete the object through this interface; holders call Release. It
    // is not virtual, as that would add entries to the method table.
    ~IQuonApplication() = default;
};
