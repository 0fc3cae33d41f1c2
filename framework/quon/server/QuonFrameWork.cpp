/*
 * Builds the framework object, hands out its services through one QueryInterface and runs its
 * start-up and clean-up. Create makes the object and aggregates the settings registrar, the caller
 * takes the first reference, and Initialize then registers the class objects that Cleanup revokes.
 * An interface that none of the parts answers is asked of the registrar. One count, guarded by a
 * mutex, covers the object and the parts that delegate to it; the destructor does not call
 * Cleanup.
 */
#include "framework/quon/server/QuonFrameWork.h"

#include <fstream>
#include <new>
#include <string>

#include "base/bootlog/BootLog.h"
#include "base/bootlog/ComDebugClass.h"
#include "base/errors/Errors.h"
#include "base/persist/StorageStreams.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/QuonClassObject.h"
#include "framework/interfaces/SettingsRegistrar.h"
#include "framework/quon/fwmessages/FrameworkMessages.h"
#include "framework/quon/registrar/SettingsRegistrar.h"
#include "platform/com/CodePage.h"
#include "platform/kernel/ModulePath.h"

namespace Quon {

namespace {

constexpr int kMaxPathLength = 260;

// A fixed build stamp in the two forms of the start-up line ("17:52:13", "May  7 2008").
constexpr char kBuildTime[] = __TIME__;
constexpr char kBuildDate[] = __DATE__;

// The writers' class object (0x80000009), in this file's list of class objects.
class BinOutStreamClassObject final : public QuonClassObject {
public:
    IQuonClassObject* GetInterface() override { return &m_class; }

private:
    // Held by value, so the pointer from GetInterface is good only as long as this object, here a
    // file-level global.
    Kel::BinOutStreamClass m_class;
};

BinOutStreamClassObject gBinOutStreamClass;

} // namespace

Kel::String FrameworkFilePath()
{
    // The function's own address tells the loader lookup which module to name, so the result is
    // this library and not the host program.
    const std::u16string path = kernel::ModuleFilePath(reinterpret_cast<const void*>(&FrameworkFilePath));
    return path.empty() ? Kel::String() : Kel::String(path).Mid(0, kMaxPathLength);
}

// Each part receives this object as its controlling unknown while it is still being built. The
// count, its lock and the registrar are declared after the parts and so constructed later; a
// part's constructor must not call back into the framework.
QuonFrameWork::QuonFrameWork()
    : m_dynamicIds(this), m_eventMap(this), m_services(this), m_objectFactory(this), m_messages(this)
{
}

QuonFrameWork::~QuonFrameWork() = default;

HRESULT QuonFrameWork::Create(QuonFrameWork** framework)
{
    *framework = nullptr;
    return Kel::GuardedCall([&] {
        auto* made = new (std::nothrow) QuonFrameWork;
        if (!made)
            return E_OUTOFMEMORY;
        // This file's own objects find the framework without asking COM for it.
        UseFrameworkObject(static_cast<IQuonFrameWork*>(made));
        COMDebugClass::SetDebugSubject(&made->m_services.Subject());
        // Aggregation requires IUnknown to be asked for when an outer object is passed. What comes
        // back is the registrar's inner unknown, which does not delegate, so keeping it makes no
        // reference cycle with the framework.
        const HRESULT hr =
            CreateSettingsRegistrar(static_cast<IQuonFrameWork*>(made), IUnknown::iid, made->m_registrar.ClearForOutputVoid());
        if (FAILED(hr)) {
            delete made;
            return hr;
        }
        *framework = made;
        return S_OK;
    });
}

HRESULT QuonFrameWork::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Each branch casts to the exact interface before the pointer becomes void*, since the parts
    // lie at different addresses. IUnknown gets the same pointer as IQuonFrameWork, which keeps
    // COM identity.
    if (riid == IUnknown::iid || riid == IQuonFrameWork::iid)
        *object = static_cast<IQuonFrameWork*>(this);
    else if (riid == IQuonEventMap::iid)
        *object = static_cast<IQuonEventMap*>(&m_eventMap);
    else if (riid == IDynamicIdFactory::iid)
        *object = static_cast<IDynamicIdFactory*>(&m_dynamicIds);
    else if (riid == IMessageProcessor::iid)
        *object = static_cast<IMessageProcessor*>(&m_messages);
    else if (riid == IObjectFactory::iid)
        *object = static_cast<IObjectFactory*>(&m_objectFactory);
    else if (riid == ISubject::iid)
        *object = static_cast<ISubject*>(&m_services.Subject());
    else if (riid == IObjectServices::iid)
        *object = static_cast<IObjectServices*>(&m_services);
    else
        return m_registrar ? m_registrar->QueryInterface(riid, object) : E_NOINTERFACE;
    // Reached only for the framework's own parts. The registrar's QueryInterface takes its own
    // reference, so that branch returns before this.
    AddRef();
    return S_OK;
}

ULONG QuonFrameWork::AddRef()
{
    std::lock_guard guard(m_countLock);
    return ++m_count;
}

ULONG QuonFrameWork::Release()
{
    ULONG left = 0;
    {
        std::lock_guard guard(m_countLock);
        left = --m_count;
    }
    // Decided on the local copy after the guard is gone: deleting inside the block would destroy
    // the mutex while it is still locked.
    if (left == 0)
        delete this;
    return left;
}

HRESULT QuonFrameWork::Initialize()
{
    return Kel::GuardedCall([&] {
        RegisterModuleClassObjects(&m_objectFactory);
        // The framework's message, container and macro classes are kept by their library.
        RegisterFrameworkMessageClasses(&m_objectFactory);

        Kel::String path = FrameworkFilePath();
        std::u16string stamp = Utf8ToUtf16(kBuildTime) + u", " + Utf8ToUtf16(kBuildDate);
        // Stays -1, and is logged so, when the file cannot be opened. Otherwise the stream opens
        // at its end, where tellg gives the size in bytes.
        long long size = -1;
        if (std::ifstream file(Utf16ToUtf8(path.View()), std::ios::binary | std::ios::ate); file)
            size = static_cast<long long>(file.tellg());
        BootLogLine(u"Quon FrameWork Initialized");
        BootLogLine(u"Quon DLL path: " + path.ToU16String());
        BootLogLine(u"Quon DLL compiled on: " + stamp);
        BootLogLine(u"Quon DLL file size : " + Utf8ToUtf16(std::to_string(size)));
        return S_OK;
    });
}

// The caller must hold a reference: the registrar interface taken here counts on this object, and
// giving it back at a count of zero would delete the framework mid-call.
HRESULT QuonFrameWork::Cleanup()
{
    return Kel::GuardedCall([&] {
        m_services.DumpObjectDetails();
        m_eventMap.Empty();
        m_objectFactory.RevokeAllClassObjects();
        Kel::COMPtr<ISettingsRegistrar> registrar;
        if (m_registrar && SUCCEEDED(m_registrar->QueryInterface(ISettingsRegistrar::iid, registrar.ClearForOutputVoid())))
            registrar->Clear();
        BootLogLine(u"QuonFrameWork::Cleanup");
        return S_OK;
    });
}

} // namespace Quon
