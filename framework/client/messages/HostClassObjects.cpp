/*
 * Lets modules create progress windows through a global class object and ties each window's life
 * to a reference count. CreateProgress hands out a window with one reference, and the Release that
 * drops the last one deletes it.
 */
#include "framework/client/messages/HostClassObjects.h"

#include <new>

#include "framework/client/messages/MessageClassObjects.h"

namespace {

class ProgressClass final : public QuonClassObjectBase<IProgressClass> {
public:
    ProgressClass() : QuonClassObjectBase(&KymarIds::ProgressClassId, Kel::String(u"ProgressClass")) {}

    HRESULT CreateProgress(ULONG steps, IAutoKelString* title, IAutoKelString* message, VARIANT_BOOL allowCancel,
                           IProgress** progress) override
    {
        if (!progress)
            return E_POINTER;
        *progress = nullptr;
        auto* made = new (std::nothrow) Progress(steps, Kel::String(title), Kel::String(message), allowCancel != 0);
        if (!made)
            return E_OUTOFMEMORY;
        // A new Progress starts at count 0, so this makes the one reference the caller owns.
        made->AddRef();
        *progress = made;
        return S_OK;
    }

protected:
    bool Answers(REFIID riid) const override { return riid == IProgressClass::iid; }
};

ProgressClass gProgressClass;

} // namespace

void LinkHostClassObjects() {}

HRESULT Progress::QueryInterface(REFIID riid, void** object)
{
    HRESULT hr = ShowProgress::QueryInterface(riid, object);
    // Counted after the base has found the interface, so a failed query leaves the count
    // unchanged.
    if (SUCCEEDED(hr))
        AddRef();
    return hr;
}

ULONG Progress::Release()
{
    // Kept in a local because m_refs cannot be read once the object is deleted.
    ULONG left = --m_refs;
    if (left == 0) {
        // A reference taken and dropped while the dialog goes must not delete it again.
        m_refs = kDestroyed;
        delete this;
    }
    return left;
}
