// The exports of the framework file and its registry entries.
#include <mutex>

#include "base/bootlog/ComDebugClass.h"
#include "base/errors/Errors.h"
#include "framework/client/QuonAccess.h"
#include "framework/quon/server/QuonFrameWork.h"
#include "platform/comrt/InprocServer.h"
#include "platform/registry/Registry.h"

namespace {

constexpr char16_t kProgId[] = u"Quon.FrameWork.1";
constexpr char16_t kIndependentProgId[] = u"Quon.FrameWork";
constexpr char16_t kClassName[] = u"Quon FrameWork Class";
constexpr char16_t kClassIdText[] = u"{818DA440-8037-11d3-80BC-005004AD3C53}";
constexpr char16_t kClassKey[] = u"CLSID\\{818DA440-8037-11d3-80BC-005004AD3C53}";
constexpr char16_t kTypeLibText[] = u"{3EAF2262-B19E-11D2-B7FF-008048C36FE8}";

// The server's one-entry class table: the framework object, created on first request.
class Server {
public:
    ~Server()
    {
        // No class request was ever met, so nothing was published that needs withdrawing.
        if (!m_framework)
            return;
        // Objects of this file that outlive the framework must not reach it.
        COMDebugClass::SetDebugSubject(nullptr);
        UseFrameworkObject(nullptr);
        // Gives back the reference taken in Get; the framework dies here only if no client still
        // holds one.
        m_framework->Release();
    }
    HRESULT Get(REFIID riid, void** object)
    {
        {
            // Covers the check and the creation together, so two threads making the first request
            // cannot build two frameworks. A failed creation leaves the pointer null, and the next
            // request tries again.
            std::lock_guard guard(m_lock);
            if (!m_framework) {
                Quon::QuonFrameWork* framework = nullptr;
                if (HRESULT hr = Quon::QuonFrameWork::Create(&framework); FAILED(hr))
                    return hr;
                m_framework = static_cast<IQuonFrameWork*>(framework);
                // Create returns a count of zero. With this reference a first successful request
                // ends at 2 and the client's release brings it to 1; without it that release would
                // delete the object while m_framework still pointed to it.
                m_framework->AddRef();
            }
        }
        return m_framework->QueryInterface(riid, object);
    }

private:
    std::mutex m_lock;
    IUnknown* m_framework = nullptr;
};

Server& TheServer()
{
    // Built on the first request, with initialisation guarded by the language, and destroyed at
    // exit only if it was built.
    static Server server;
    return server;
}

// Win32 codes become failure HRESULTs: ERROR_ACCESS_DENIED, 5, turns into 0x80070005.
HRESULT FromRegistry(LSTATUS status) { return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status); }

// A null valueName writes the key's default value.
HRESULT SetDefault(const std::u16string& key, const char16_t* valueName, std::u16string_view text)
{
    return FromRegistry(registry::SetString(HKEY_CLASSES_ROOT, key.c_str(), valueName, text));
}

// For a key whose mere presence matters. One that exists already is opened instead, which also
// counts as success.
HRESULT CreateKeyOnly(const std::u16string& key)
{
    HKEY created = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_ALL_ACCESS, nullptr, &created, nullptr);
    if (status == ERROR_SUCCESS)
        RegCloseKey(created);
    return FromRegistry(status);
}

// The entries of the type library's registration: version 1.0, locale 0 (neutral), the
// file that carries it. There is no type-library file to describe the interfaces, so
// only the library itself is entered.
constexpr char16_t kTypeLibVersion[] = u"1.0";
constexpr char16_t kTypeLibHelpString[] = u"Quon 1.0 Type Library";

HRESULT RegisterTypeLibrary(const std::u16string& path)
{
    const std::u16string key = std::u16string(u"TypeLib\\") + kTypeLibText + u"\\" + kTypeLibVersion;
    std::u16string folder = path;
    // HELPDIR gets the path up to its last slash: "/opt/app/libquon.so" gives "/opt/app". A path
    // without a slash is used whole.
    if (size_t slash = folder.find_last_of(u'/'); slash != std::u16string::npos)
        folder.erase(slash);
    // The initialisers run in order and all of them run, even after a failure; the loop below then
    // reports the first one that failed.
    HRESULT steps[] = {
        SetDefault(key, nullptr, kTypeLibHelpString),
        SetDefault(key + u"\\0\\win32", nullptr, path),
        SetDefault(key + u"\\FLAGS", nullptr, u"0"),
        SetDefault(key + u"\\HELPDIR", nullptr, folder),
    };
    for (HRESULT hr : steps)
        if (FAILED(hr))
            return hr;
    return S_OK;
}

// A key that is already absent counts as removed, so registering on an empty registry and
// unregistering twice both succeed.
HRESULT RemoveTree(const char16_t* key)
{
    LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
    return status == ERROR_FILE_NOT_FOUND ? S_OK : FromRegistry(status);
}

} // namespace

KYMAR_SERVER_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (clsid != Quon::CLSID_QuonFrameWork)
        return CLASS_E_CLASSNOTAVAILABLE;
    // The requested interface goes straight to the one framework object, with no class factory
    // between, so every caller shares the same instance.
    return Kel::GuardedCall([&] { return TheServer().Get(riid, object); });
}

// Refuses unloading at all times, since the server keeps its framework object, whose code is in
// this library, until exit.
KYMAR_SERVER_EXPORT HRESULT DllCanUnloadNow() { return S_FALSE; }

KYMAR_SERVER_EXPORT HRESULT DllRegisterServer()
{
    return Kel::GuardedCall([&] {
        const std::u16string classKey = kClassKey;
        const std::u16string path = Quon::FrameworkFilePath().ToU16String();
        std::u16string progId = kProgId, independent = kIndependentProgId;
        // Order matters: the class tree is removed before its entries are written, so stale values
        // under it vanish, and removing it later would wipe the new ones. The program id keys are
        // only overwritten. As all steps run before any result is looked at, a failure leaves the
        // other entries in place.
        HRESULT steps[] = {
            SetDefault(progId, nullptr, kClassName),
            SetDefault(progId + u"\\CLSID", nullptr, kClassIdText),
            SetDefault(independent, nullptr, kClassName),
            SetDefault(independent + u"\\CLSID", nullptr, kClassIdText),
            SetDefault(independent + u"\\CurVer", nullptr, kProgId),
            RemoveTree(kClassKey),
            SetDefault(classKey, nullptr, kClassName),
            SetDefault(classKey + u"\\ProgID", nullptr, kProgId),
            SetDefault(classKey + u"\\VersionIndependentProgID", nullptr, kIndependentProgId),
            RemoveTree((classKey + u"\\Programmable").c_str()),
            CreateKeyOnly(classKey + u"\\Programmable"),
            SetDefault(classKey + u"\\InprocServer32", nullptr, path),
            SetDefault(classKey + u"\\InprocServer32", u"ThreadingModel", u"Apartment"),
            SetDefault(classKey + u"\\TypeLib", nullptr, kTypeLibText),
        };
        for (HRESULT hr : steps)
            if (FAILED(hr))
                return hr;
        return RegisterTypeLibrary(path);
    });
}

// The type library stays registered.
KYMAR_SERVER_EXPORT HRESULT DllUnregisterServer()
{
    return Kel::GuardedCall([&] {
        // Stops at the first key that cannot be removed and leaves the later ones. A repeated call
        // passes over those already gone.
        for (const char16_t* key : {kProgId, kIndependentProgId, kClassKey})
            if (HRESULT hr = RemoveTree(key); FAILED(hr))
                return hr;
        return S_OK;
    });
}
