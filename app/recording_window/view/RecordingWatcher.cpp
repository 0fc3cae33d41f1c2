/*
 * Passes a recording's channel changes on to the windows that listen for them. One watcher object
 * is attached to the recording as child data and holds the listener list; it is found again
 * through its id and a private interface. The first listener causes the watcher to be created and
 * attached, later ones join it, and removing the last one detaches it. Listeners are held as plain
 * pointers, so each must stop watching before it is destroyed.
 */
#include "app/recording_window/view/RecordingWatcher.h"

#include <algorithm>
#include <vector>

#include "app/data/interfaces/ICalculation.h"
#include "app/data/recording/KymarMemData.h"
#include "base/containers/SmartPtr.h"
#include "framework/client/QuonAccess.h"
#include "platform/com/ComObject.h"

namespace Kymar {

namespace {

constexpr GUID kRecordingWatcherClass = MakeGuid("5E0C2B7A-41D8-4F96-A3B1-7C9E2D54F018");

// The watcher's own face, by which a window finds the listener list behind the child the
// recording hands back.
struct IRecordingWatcherList : IUnknown {
    static constexpr IID iid = MakeGuid("A86F13D2-0B5C-4E7A-9F21-3D6B8C40E5A7");
    virtual void Add(RecordingChangeListener* listener) = 0;
    // The listeners left.
    virtual size_t Remove(RecordingChangeListener* listener) = 0;

protected:
    // Protected and not virtual, so nobody can delete through this interface; lifetime goes
    // through reference counting.
    ~IRecordingWatcherList() = default;
};

class RecordingWatcher final : public SingleThreadComObject<IKymarDataChildData, IRecordingWatcherList> {
public:
    HRESULT GetClassId(int32_t* id) override
    {
        if (!id)
            return E_POINTER;
        *id = RecordingWatcherId();
        return S_OK;
    }
    // A copy of the recording has no windows of its own.
    HRESULT CloneFor(IUnknown*, IKymarDataChildData** copy) override
    {
        if (copy)
            *copy = nullptr;
        return E_NOTIMPL;
    }
    // Edits reach the windows through their document's data-changed event.
    HRESULT DataChanged(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return S_OK; }
    HRESULT RecordCountChanged(int32_t, int32_t, int32_t) override { return S_OK; }
    HRESULT ChannelChanged(int32_t, uint32_t, int32_t channel, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                           int32_t) override
    {
        // A listener may stop listening while it is told.
        const std::vector<RecordingChangeListener*> told = m_listeners;
        // The copy keeps the loop valid while the live list changes, and the search skips those
        // already gone. With A, B and C listening, if A removes B during its call, B is not called
        // and C still is. A listener added meanwhile waits for the next change.
        for (RecordingChangeListener* listener : told)
            if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
                listener->OnRecordingChannelChanged(channel);
        return S_OK;
    }

    void Add(RecordingChangeListener* listener) override
    {
        // A second Add of the same listener changes nothing, so one Remove is enough to end its
        // calls.
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
            m_listeners.push_back(listener);
    }
    size_t Remove(RecordingChangeListener* listener) override
    {
        // Removing a listener that is not in the list is harmless and still returns the current
        // count.
        m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
        return m_listeners.size();
    }

private:
    std::vector<RecordingChangeListener*> m_listeners; // not counted: each removes itself
};

Kel::COMPtr<IRecordingWatcherList> FindWatcher(KymarMemData& recording)
{
    Kel::COMPtr<IUnknown> child;
    Kel::COMPtr<IRecordingWatcherList> watcher;
    // A child that does not answer the private interface leaves the result null, the same as
    // finding no child.
    if (recording.FindChildData(0, RecordingWatcherId(), child.ClearForOutput()) == S_OK && child)
        child->QueryInterface(IRecordingWatcherList::iid, watcher.ClearForOutputVoid());
    return watcher;
}

} // namespace

// Finding, adding and removing the child all depend on this one value, and GetClassId reports it
// too.
int32_t RecordingWatcherId() { return static_cast<int32_t>(QuonIdOf(kRecordingWatcherClass, 0)); }

void WatchRecording(KymarMemData& recording, RecordingChangeListener& listener)
{
    Kel::COMPtr<IRecordingWatcherList> watcher = FindWatcher(recording);
    if (!watcher) {
        auto* made = new RecordingWatcher();
        // The class reaches IUnknown through two interfaces, so the casts name which one is meant.
        // The smart pointer holds the new watcher while it is offered to the recording; if that
        // fails, the listener is not added.
        watcher.Attach(static_cast<IRecordingWatcherList*>(made));
        if (FAILED(recording.AddChildData(0, static_cast<IKymarDataChildData*>(made))))
            return;
    }
    watcher->Add(&listener);
}

void StopWatchingRecording(KymarMemData& recording, RecordingChangeListener& listener)
{
    Kel::COMPtr<IRecordingWatcherList> watcher = FindWatcher(recording);
    // The child is removed once the list is empty, so other windows on the same recording keep
    // their watcher. The local pointer still holds the object while the recording lets go of it.
    if (watcher && watcher->Remove(&listener) == 0)
        recording.RemoveChildData(0, RecordingWatcherId());
}

} // namespace Kymar
