#pragma once
// The extension manager, what it tells of each module, and the module contract: the
// optional exports a module may carry and the extension object one of them hands out.
#include "framework/interfaces/QuonLib.h"

struct IQuonApplication;
struct IEnumExtensionInfo;

struct IExtensionManager : IUnknown {
    static constexpr IID iid = MakeGuid("22512F51-C2DC-11D2-B814-008048C36FE8");
    // Every module tried, loaded or refused, in the manager's order.
    virtual HRESULT EnumExtensions(IEnumExtensionInfo** entries) = 0;
    virtual HRESULT Reserved2(IUnknown* reserved) = 0; // E_NOTIMPL
    virtual HRESULT Reserved3(IUnknown* reserved) = 0; // E_FAIL
    virtual HRESULT SetOption(VARIANT_BOOL option) = 0;
    virtual HRESULT Reserved5(IUnknown* first, IUnknown* second) = 0; // S_OK
    // Checks and loads one module; the module's entry is kept whatever the outcome. S_OK.
    virtual HRESULT InstallExtension(LPCWSTR path, ULONG internalVersionHigh, ULONG internalVersionLow,
                                     VARIANT_BOOL standard) = 0;
    // InstallExtension for every entry that matches the pattern (a full path with
    // wildcards in its last part). S_OK.
    virtual HRESULT InstallExtensions(LPCWSTR pattern, ULONG internalVersionHigh, ULONG internalVersionLow,
                                      VARIANT_BOOL standard) = 0;
    virtual HRESULT Reserved8() = 0; // S_OK
    // Runs "DllRegisterClassObjectsPostLoad" of every loaded module that is not standard.
    virtual HRESULT PostLoadExtensions() = 0;

protected:
    ~IExtensionManager() = default;
};

// A snapshot of one module's entry.
struct IExtensionInfo : IUnknown {
    static constexpr IID iid = MakeGuid("3784C7D0-C2DB-11D2-B814-008048C36FE8");
    virtual HRESULT GetName(IAutoKelString** name) = 0;
    // Both 0xFFFFFFFF when the file carries no version table.
    virtual HRESULT GetFileVersion(ULONG* mostSignificant, ULONG* leastSignificant) = 0;
    virtual HRESULT GetReservedText1(IAutoKelString** text) = 0; // empty
    virtual HRESULT GetReservedText2(IAutoKelString** text) = 0; // empty
    virtual HRESULT GetReservedText3(IAutoKelString** text) = 0; // empty
    virtual HRESULT GetPath(IAutoKelString** path) = 0;
    virtual HRESULT GetInterface(IUnknown** object) = 0; // always null
    virtual HRESULT GetFlags(ULONG* flags) = 0;
    // Valid while the snapshot lives.
    virtual HRESULT GetExtensionCLSID(const GUID** clsid) = 0;
    virtual HRESULT GetErrorText(IAutoKelString** text) = 0;

protected:
    ~IExtensionInfo() = default;
};

inline constexpr ULONG kExtensionDisabled = 4;

struct IEnumExtensionInfo : IUnknown {
    static constexpr IID iid = MakeGuid("299771BC-3F56-4E88-836B-E51181313CF9");
    virtual HRESULT Next(ULONG count, IExtensionInfo** items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumExtensionInfo** copy) = 0;

protected:
    ~IEnumExtensionInfo() = default;
};

// The object a module's "GetQuonExtensionClass" hands out, and the extension it makes.
// Each operation the host calls must answer a non-negative result, else the module is
// refused.
struct IQuonExtension;

struct IQuonExtensionClass : IUnknown {
    static constexpr IID iid = MakeGuid("41702F19-218E-421E-8100-A6325F437DC4");
    virtual HRESULT CreateExtension(IQuonApplication* application, IQuonExtension** extension) = 0;

protected:
    ~IQuonExtensionClass() = default;
};

struct IQuonExtension : IUnknown {
    static constexpr IID iid = MakeGuid("15E4A9D5-923A-46A7-8055-0CC9A3AC37B9");
    // Not called by the host.
    virtual HRESULT Reserved() = 0;
    virtual HRESULT Attach(IQuonApplication* application) = 0;
    virtual HRESULT Install() = 0;

protected:
    ~IQuonExtension() = default;
};

// The optional exports of a module, looked up by these names with C linkage. The
// application is not counted and stays valid while the program runs.
inline constexpr char kRegisterClassObjects2Export[] = "DllRegisterClassObjects2";
inline constexpr char kGetQuonExtensionClassExport[] = "GetQuonExtensionClass";
inline constexpr char kRegisterClassesExport[] = "RegisterClasses";
inline constexpr char kRegisterClassObjectsPostLoadExport[] = "DllRegisterClassObjectsPostLoad";

// Right after the library is loaded; the result is ignored.
using RegisterClassObjects2Function = HRESULT (*)(IQuonApplication* application);
// A counted class object, or null.
using GetQuonExtensionClassFunction = void (*)(IQuonExtensionClass** classObject);
// Must answer a non-negative result.
using RegisterClassesFunction = HRESULT (*)();
// After every module is loaded, for modules outside the standard folders; result ignored.
using RegisterClassObjectsPostLoadFunction = HRESULT (*)(IQuonApplication* application);

// Marks a module's export.
#define KYMAR_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
