/*
 * Lets other programs reach the running program: one object is both the Application object and the
 * class factory for document wrappers. Register publishes it to COM in both roles and Revoke
 * withdraws it. Calls that come in between are answered from the application and the document
 * manager, which are held as plain pointers and checked for null before use.
 */
#include "app/documents/automation/KymarDocClassFactory.h"

#include <new>

#include "app/documents/automation/DKymarDocumentWrapper.h"
#include "platform/com/ErrorInfo.h"
#include "platform/comrt/ClassObjects.h"
#include "platform/kernel/ModulePath.h"
#include "platform/ole/ActiveObject.h"
#include "platform/ui/Window.h"
#include "platform/ui/clipboard/Clipboard.h"

namespace Kel {
namespace {

// The longest path FullName gives out, in UTF-16 units: 1024 still passes, 1025 fails.
constexpr size_t kMaxProgramPath = 1024;
// Stands in for the count during destruction, so that an AddRef and Release pair made then cannot
// reach zero and delete the object twice.
constexpr ULONG kDestroyingFactory = 0x40000000;

} // namespace

KymarDocClassFactory::KymarDocClassFactory(AutomationApplication* application, AutomationDocManager* manager)
    : m_application(application), m_manager(manager)
{
}

// Private in the class, so the object ends through Release. It withdraws no registration; Revoke
// does that.
KymarDocClassFactory::~KymarDocClassFactory() = default;

HRESULT KymarDocClassFactory::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // Both bases derive from IUnknown, and COM tells objects apart by that pointer, so IUnknown
    // has to give the same face on each request.
    if (riid == IID_IUnknown || riid == IDispatch::iid || riid == IKelKymarApplication::iid)
        *object = static_cast<IKelKymarApplication*>(this);
    else if (riid == IClassFactory::iid)
        *object = static_cast<IClassFactory*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG KymarDocClassFactory::Release()
{
    if (--m_refs != 0)
        return static_cast<ULONG>(m_refs);
    m_refs = kDestroyingFactory;
    delete this;
    return 0;
}

HRESULT KymarDocClassFactory::Name(BSTR* name)
{
    if (!name)
        return E_INVALIDARG;
    *name = SysAllocString(u"Kelvane Kymar Application");
    return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT KymarDocClassFactory::FullName(BSTR* name)
{
    if (!name)
        return E_INVALIDARG;
    *name = nullptr;
    const std::u16string path = kernel::ProgramFilePath();
    if (path.empty() || path.size() > kMaxProgramPath)
        return E_FAIL;
    *name = SysAllocString(path.c_str());
    return *name ? S_OK : E_OUTOFMEMORY;
}

// The application is the top object, so its parent is itself, with a reference added.
HRESULT KymarDocClassFactory::Parent(IDispatch** parent) { return Application(parent); }

HRESULT KymarDocClassFactory::ActiveDocument(IDispatch** document)
{
    if (!document)
        return E_INVALIDARG;
    *document = nullptr;
    if (!m_manager)
        return E_FAIL;
    const HRESULT hr = m_manager->ActiveDocumentAutomation(document);
    // Success without a document becomes E_FAIL, so a caller that sees success has a pointer.
    return SUCCEEDED(hr) && *document ? hr : E_FAIL;
}

HRESULT KymarDocClassFactory::Application(IDispatch** application)
{
    if (!application)
        return E_INVALIDARG;
    *application = static_cast<IKelKymarApplication*>(this);
    AddRef();
    return S_OK;
}

HRESULT KymarDocClassFactory::Visible(VARIANT_BOOL* visible)
{
    if (!visible)
        return E_INVALIDARG;
    *visible = !m_application || m_application->IsVisible() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Without discarding, WM_CLOSE is only posted: S_OK means it was queued, not that the program has
// closed. With discarding, it is sent, and the window's answer decides between S_OK and S_FALSE.
HRESULT KymarDocClassFactory::Quit(VARIANT_BOOL discardUnsavedDocs)
{
    HWND main = m_application ? m_application->MainWindow() : nullptr;
    if (!main)
        return E_FAIL;
    // A dialog of the user's own is open: closing under it would end what the user is doing.
    if (!IsWindowEnabled(main))
        return FailWith(RPC_E_CALL_REJECTED, u"A dialog is open in Kymar: close it before quitting.");
    // Only the low word of the argument counts.
    if ((static_cast<uint16_t>(discardUnsavedDocs)) == 0)
        return PostMessage(main, WM_CLOSE, 0, 0) ? S_OK : S_FALSE;
    OleSetClipboard(nullptr);
    // Has to come before the close message, which is handled before SendMessage returns.
    if (m_manager)
        m_manager->MarkAllDiscarded();
    return SendMessage(main, WM_CLOSE, 0, 0) ? S_OK : S_FALSE;
}

HRESULT KymarDocClassFactory::Busy(VARIANT_BOOL* busy)
{
    if (!busy)
        return E_INVALIDARG;
    HWND main = m_application ? m_application->MainWindow() : nullptr;
    // A modal dialog disables its owner window, which is the sign used here. Without a main window
    // the answer is not busy.
    const bool modal = main && !IsWindowEnabled(main);
    *busy = modal ? VARIANT_TRUE : VARIANT_FALSE;
    return modal ? S_OK : S_FALSE;
}

HRESULT KymarDocClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    // The wrapper starts with a count of 0. The hold makes it 1, a successful QueryInterface 2,
    // and the end of the hold leaves 1 for the caller; after a failed one it drops to 0.
    auto* wrapper = new (std::nothrow) DKymarDocumentWrapper(m_manager);
    if (!wrapper)
        return E_OUTOFMEMORY;
    COMPtr<IKelKymarDocument> hold(wrapper); // an interface the object lacks lets it go
    return wrapper->QueryInterface(riid, object);
}

HRESULT KymarDocClassFactory::LockServer(BOOL) { return S_OK; }

// All or nothing for the registrations: if the second class fails, Revoke withdraws the first and
// skips the cookie that is still 0.
HRESULT KymarDocClassFactory::Register()
{
    IUnknown* factory = static_cast<IClassFactory*>(this);
    const CLSID classes[2] = {kDocumentClassId, kDataFileClassId};
    for (int i = 0; i < 2; ++i)
        if (HRESULT hr = CoRegisterClassObject(classes[i], factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                               &m_classCookies[i]);
            FAILED(hr)) {
            Revoke();
            return hr;
        }
    IUnknown* application = static_cast<IKelKymarApplication*>(this);
    if (HRESULT hr = RegisterActiveObject(application, kApplicationClassId, ACTIVEOBJECT_WEAK, &m_activeCookie);
        FAILED(hr)) {
        Revoke();
        return hr;
    }
    // The weak registration above does not keep the object alive, so this lock does. Its failure
    // does not fail Register; m_locked records whether there is a lock to undo.
    m_locked = SUCCEEDED(CoLockObjectExternal(application, TRUE, TRUE));
    return S_OK;
}

// May be called again or after a partial Register, since each cookie and the lock flag are reset
// once used.
void KymarDocClassFactory::Revoke()
{
    // The object may go with its last lock: it is kept until the end of this call.
    COMPtr<IKelKymarApplication> keep(this);
    for (DWORD& cookie : m_classCookies)
        if (cookie) {
            CoRevokeClassObject(cookie);
            cookie = 0;
        }
    if (m_activeCookie) {
        RevokeActiveObject(m_activeCookie, nullptr);
        m_activeCookie = 0;
    }
    if (m_locked) {
        m_locked = false;
        CoLockObjectExternal(static_cast<IKelKymarApplication*>(this), FALSE, TRUE);
    }
}

} // namespace Kel
