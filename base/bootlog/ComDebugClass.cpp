/*
 * Tells the framework's subject about each COMDebugClass object from its constructor and
 * destructor. Both go through Announce, which gets the subject from DebugSubject, cached or looked
 * up through COM; with neither, the event is dropped.
 */
#include "base/bootlog/ComDebugClass.h"

#include <atomic>

#include "platform/com/Bstr.h"
#include "platform/comrt/ClassObjects.h"

namespace {

// Kept without a reference: the framework object lives until the process ends.
std::atomic<ISubject*> gSubject{nullptr};

void Announce(TQuonId event, COMDebugClass* object)
{
    if (ISubject* subject = COMDebugClass::DebugSubject())
        subject->NotifyObservers(event, object);
}

} // namespace

ISubject* COMDebugClass::DebugSubject()
{
    if (ISubject* subject = gSubject.load())
        return subject;
    ISubject* subject = nullptr;
    // A failed lookup stores nothing, so the next construction or destruction asks COM again and
    // finds a framework registered in between.
    if (FAILED(CoGetClassObject(Quon::CLSID_QuonFrameWork, CLSCTX_ALL, nullptr, ISubject::iid,
                                reinterpret_cast<void**>(&subject))) ||
        !subject)
        return nullptr;
    subject->Release();
    gSubject.store(subject);
    return subject;
}

void COMDebugClass::SetDebugSubject(ISubject* subject) { gSubject.store(subject); }

COMDebugClass::COMDebugClass() { Announce(Quon::kEventObjectConstructed, this); }

COMDebugClass::~COMDebugClass() { Announce(Quon::kEventObjectDestroyed, this); }

HRESULT COMDebugClass::GetObjectClassName(BSTR* name)
{
    if (!name)
        return E_POINTER;
    *name = SysAllocString(DebugClassName());
    return S_OK;
}
