/*
 * Reaches the framework through COM and, where COM does not know it, loads its library from the
 * program's folder, registers the class object and asks again. The service getters rest on
 * FrameworkService, which prefers an object handed in by UseFrameworkObject; the id helpers and
 * key creators rest on the getters. Each getter keeps its first answer, null included, so
 * UseFrameworkObject has to run before the first getter. Persisted-object streams draw on the same
 * getters through the provider installed here.
 */
#include "framework/client/QuonAccess.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "base/errors/Errors.h"
#include "base/persist/PersistServices.h"
#include "framework/client/QuonClassObject.h"
#include "platform/com/CodePage.h"
#include "platform/comrt/ClassObjects.h"
#include "platform/comrt/InprocServer.h"
#include "platform/crt/WideChar.h"
#include "platform/kernel/ModulePath.h"

namespace {

// Must include the in-process server context, since QuonLoader registers the framework under it
// and the retry would otherwise not find it.
constexpr DWORD kAllContexts = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr int kMaxMessageLength = 255;
constexpr int kLoadFailureExitCode = -1;

// The load failure's box: the OK button only, no owner.
constexpr UINT kOkOnlyStyle = 0;
// The value of IDOK, the one answer an OK-only box can give.
constexpr int kOkAnswer = 1;

Kel::MessageBoxCall LoadFailureCall(const Kel::String& text, const Kel::String& caption)
{
    Kel::MessageBoxCall call;
    call.text = text;
    call.caption = caption;
    call.style = kOkOnlyStyle;
    call.defaultAnswer = kOkAnswer;
    return call;
}

// Nobody can press a button here, so the call's own default serves as the answer.
int WriteLoadFailure(const Kel::MessageBoxCall& call)
{
    std::fprintf(stderr, "%s: %s\n", Utf16ToUtf8(call.caption.View()).c_str(), Utf16ToUtf8(call.text.View()).c_str());
    return call.defaultAnswer;
}

void ShowLoadFailure(const Kel::String& text, const Kel::String& caption)
{
    Kel::AppMessageBox(LoadFailureCall(text, caption), WriteLoadFailure);
}

// A failed start throws from the constructor, so the destructor does not run and OleUninitialize
// is called only for a start that succeeded.
class OleInitializer {
public:
    OleInitializer()
    {
        // S_FALSE only says that COM was started before: this holder still ends it once.
        HRESULT hr = OleInitialize(nullptr);
        if (FAILED(hr))
            throw XKel(hr);
    }
    ~OleInitializer() { OleUninitialize(); }
};

// Holds the framework's registration with COM. COM must be running before one is made and still
// running when it is destroyed, which is why EnsureFrameworkRegistered fills OleHolder first.
class QuonLoader {
public:
    QuonLoader(const Kel::String& fileName, REFCLSID clsid)
    {
        // The two parts are joined as they are, so the folder must bring its own trailing
        // separator.
        Kel::String path(kernel::ProgramFolder());
        path += PlatformLibraryName(fileName);
        m_library = comrt::Library::Load(Utf16ToUtf8(path.View()).c_str());
        auto entry = reinterpret_cast<DllGetClassObjectFunction>(m_library.Export(kDllGetClassObjectName));
        // The whole message is cut to 255 characters. The leading text takes 21 of them, which
        // leaves 234 for the path.
        if (!entry) {
            Kel::String text(u"Kymar failed to load ");
            text += path;
            ShowLoadFailure(text.Mid(0, kMaxMessageLength), Kel::String(u"Kymar load failed"));
            std::exit(kLoadFailureExitCode);
        }
        IUnknown* classObject = nullptr;
        HRESULT hr = entry(clsid, IUnknown::iid, reinterpret_cast<void**>(&classObject));
        if (FAILED(hr))
            throw XHResult{hr};
        hr = CoRegisterClassObject(clsid, classObject, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
        // COM holds its own reference once the registration succeeds. Releasing ours before the
        // result is tested covers success and failure alike.
        classObject->Release();
        if (FAILED(hr)) {
            m_cookie = 0;
            throw XHResult{hr};
        }
    }
    ~QuonLoader()
    {
        // Cookie 0 means there is no registration to revoke.
        if (m_cookie)
            CoRevokeClassObject(m_cookie);
        // The library stays mapped: objects of the framework may outlive this holder.
        m_library.Release();
    }

private:
    comrt::Library m_library;
    DWORD m_cookie = 0;
};

// Made at most once per file, in this order, and torn down in the reverse order with the
// file's static objects.
std::unique_ptr<OleInitializer>& OleHolder()
{
    static std::unique_ptr<OleInitializer> holder;
    return holder;
}

std::unique_ptr<QuonLoader>& LoaderHolder()
{
    static std::unique_ptr<QuonLoader> holder;
    return holder;
}

// Borrowed: no reference is added, so the object must outlive every use made of it here. Null
// means the framework is asked of COM.
IUnknown* gOwnFramework = nullptr;

template <typename Interface>
Interface* FrameworkService()
{
    Interface* service = nullptr;
    // With an own framework object there is no fallback to COM: an interface it refuses gives
    // null.
    if (gOwnFramework) {
        if (FAILED(gOwnFramework->QueryInterface(Interface::iid, reinterpret_cast<void**>(&service))) || !service)
            return nullptr;
        // The reference from the query is given back at once, so the returned pointer is valid
        // only as long as the framework object lives.
        service->Release();
        return service;
    }
    if (FAILED(QuonGetClassObject(Quon::CLSID_QuonFrameWork, Interface::iid, reinterpret_cast<void**>(&service))) ||
        !service)
        return nullptr;
    service->Release();
    return service;
}

// Null stands both for category 0 and for a family that cannot be resolved; the key creators pass
// it on either way.
const GUID* CategoryGuid(TQuonId category)
{
    if (category == 0)
        return nullptr;
    IDynamicIdFactory* ids = GetDynamicIdFactory();
    const GUID* guid = nullptr;
    if (!ids || FAILED(ids->GetGuid(Quon::FamilyOf(category), &guid)))
        return nullptr;
    return guid;
}


// The services of the framework for the persisted-object streams of this file. A stream
// does not load the framework: until the framework is known (its own file, or COM knows
// it) streams get no services and report records they cannot load.
Kel::PersistServices FrameworkPersistServices()
{
    // The probe has to come before the getters below. They go through QuonGetClassObject, which
    // would load the framework, and would then keep whatever answer they got.
    if (!gOwnFramework) {
        IUnknown* probe = nullptr;
        if (FAILED(CoGetClassObject(Quon::CLSID_QuonFrameWork, kAllContexts, nullptr, IUnknown::iid,
                                    reinterpret_cast<void**>(&probe))) ||
            !probe)
            return {};
        probe->Release();
    }
    return {GetObjectFactory(), GetDynamicIdFactory()};
}

// Installed when this file's static objects are made, and again by the framework's own file.
const bool gPersistServicesInstalled = (Kel::SetPersistServicesProvider(&FrameworkPersistServices), true);

} // namespace

void UseFrameworkObject(IUnknown* framework)
{
    gOwnFramework = framework;
    Kel::SetPersistServicesProvider(&FrameworkPersistServices);
}

LoadFailureMessageBox SetLoadFailureMessageBox(LoadFailureMessageBox function)
{
    Kel::AppMessageBoxFunction box;
    // Left empty for a null function, which is what brings the default box back. Otherwise the
    // wrapper supplies the answer the given function cannot return, so every box is answered with
    // its default.
    if (function)
        box = [function = std::move(function)](const Kel::MessageBoxCall& call) {
            function(call.text, call.caption);
            return call.defaultAnswer;
        };
    Kel::AppMessageBoxFunction previous = Kel::SetAppMessageBox(std::move(box));
    if (!previous)
        return nullptr;
    // The previous box expects a full call, so the texts are wrapped again as an OK-only box, and
    // its answer is dropped.
    return [previous = std::move(previous)](const Kel::String& text, const Kel::String& caption) {
        previous(LoadFailureCall(text, caption));
    };
}

// Folder and last extension go, and the rest is lower-cased: "bin/My.Quon.dll" becomes
// "libmy.quon.so". A name without a dot is kept whole, so "Quon" gives "libquon.so".
Kel::String PlatformLibraryName(const Kel::String& systemName)
{
    std::u16string name = systemName.ToU16String();
    if (size_t slash = name.find_last_of(u"\\/"); slash != std::u16string::npos)
        name.erase(0, slash + 1);
    size_t dot = name.rfind(u'.');
    std::u16string base = dot == std::u16string::npos ? name : name.substr(0, dot);
    for (auto& c : base)
        c = crt::towlower(c);
    return Kel::String(u"lib" + base + u".so");
}

// Each holder is filled separately. If the loader throws, COM stays started and a later call tries
// only the loader again.
void EnsureFrameworkRegistered()
{
    IUnknown* probe = nullptr;
    if (SUCCEEDED(CoGetClassObject(Quon::CLSID_QuonFrameWork, kAllContexts, nullptr, IUnknown::iid,
                                   reinterpret_cast<void**>(&probe)))) {
        if (probe)
            probe->Release();
        return;
    }
    if (!OleHolder()) {
        OleHolder() = std::make_unique<OleInitializer>();
        // Exit handlers run in reverse order of registration. The loader's is registered after
        // this one, so the class object is revoked before COM is shut down.
        std::atexit([] { OleHolder().reset(); });
    }
    if (!LoaderHolder()) {
        LoaderHolder() = std::make_unique<QuonLoader>(Kel::String(Quon::kFrameworkFileName), Quon::CLSID_QuonFrameWork);
        std::atexit([] { LoaderHolder().reset(); });
    }
}

// Any failure leads to the second call, even an interface refused by a framework COM already
// knows; EnsureFrameworkRegistered then returns without loading anything. Whatever the class id,
// only the framework file is loaded.
HRESULT QuonGetClassObject(REFCLSID clsid, REFIID riid, void** object)
{
    HRESULT hr = CoGetClassObject(clsid, kAllContexts, nullptr, riid, object);
    if (SUCCEEDED(hr))
        return hr;
    EnsureFrameworkRegistered();
    return CoGetClassObject(clsid, kAllContexts, nullptr, riid, object);
}

IDynamicIdFactory* GetDynamicIdFactory()
{
    static IDynamicIdFactory* service = FrameworkService<IDynamicIdFactory>();
    return service;
}

IObjectFactory* GetObjectFactory()
{
    static IObjectFactory* service = FrameworkService<IObjectFactory>();
    return service;
}

IMessageProcessor* GetMessageProcessor()
{
    static IMessageProcessor* service = FrameworkService<IMessageProcessor>();
    return service;
}

IQuonEventMap* GetEventMap()
{
    static IQuonEventMap* service = FrameworkService<IQuonEventMap>();
    return service;
}

ISettingsRegistrar* GetFrameworkSettingsRegistrar()
{
    static ISettingsRegistrar* service = FrameworkService<ISettingsRegistrar>();
    return service;
}

ISRKeyClass* GetSRKeyFactory()
{
    // Asked of the object factory, not of COM, so it is null whenever GetObjectFactory is.
    static ISRKeyClass* factory = [] {
        ISRKeyClass* keys = nullptr;
        IObjectFactory* objects = GetObjectFactory();
        if (!objects ||
            FAILED(objects->GetClassObject(Quon::kSRKeyFactoryClassId, ISRKeyClass::iid, reinterpret_cast<void**>(&keys))))
            return static_cast<ISRKeyClass*>(nullptr);
        return keys; // a global class object: no reference to keep
    }();
    return factory;
}

// The id stays 0 when there is no id factory.
DynId QueryDynamicId(const GUID& family)
{
    DynId id = 0;
    if (IDynamicIdFactory* ids = GetDynamicIdFactory())
        ids->GetDynamicId(&family, &id);
    return id;
}

// With dynamic id 0x0012 and number 5 the result is 0x00120005.
TQuonId QuonIdOf(const GUID& family, uint16_t number) { return Quon::MakeQuonId(QueryDynamicId(family), number); }

namespace {

// Face fixes the exact pointer type the creation slot writes to; the result is then returned as
// the common key base. Nothing is released here, so a reference given by the creator passes to the
// caller.
template <typename Face, typename Create>
ISettingsRegistrarKey* MakeKey(Create&& create)
{
    ISRKeyClass* keys = GetSRKeyFactory();
    Face* key = nullptr;
    if (!keys || FAILED(create(keys, &key)) || !key)
        return nullptr;
    return key;
}

} // namespace

ISettingsRegistrarKey* CreateStringKey(const Kel::String& text, TQuonId category)
{
    // Capturing by reference is enough because MakeKey runs the lambda before it returns. The
    // category is looked up only when a key factory exists.
    return MakeKey<ISettingsRegistrarKey_String>(
        [&](ISRKeyClass* keys, auto** key) { return keys->CreateStringKey(text.Interface(), CategoryGuid(category), key); });
}

ISettingsRegistrarKey* CreatePersistIdKey(TQuonId id, TQuonId category)
{
    return MakeKey<ISettingsRegistrarKey_PersistID>(
        [&](ISRKeyClass* keys, auto** key) { return keys->CreatePersistIDKey(id, CategoryGuid(category), key); });
}

ISettingsRegistrarKey* CreatePersistIdAndUint32Key(TQuonId id, ULONG value, TQuonId category)
{
    return MakeKey<ISettingsRegistrarKey_PersistIDAndUint32>([&](ISRKeyClass* keys, auto** key) {
        return keys->CreatePersistIDAndUint32Key(id, value, CategoryGuid(category), key);
    });
}

// The order of the two ids is part of the key, and both have the same type, so a swap compiles
// unnoticed.
ISettingsRegistrarKey* CreatePersistIdPersistIdAndUint32Key(TQuonId id1, TQuonId id2, ULONG value, TQuonId category)
{
    return MakeKey<ISettingsRegistrarKey_PersistIDPersistIDAndUint32>([&](ISRKeyClass* keys, auto** key) {
        return keys->CreatePersistIDPersistIDAndUint32Key(id1, id2, value, CategoryGuid(category), key);
    });
}
