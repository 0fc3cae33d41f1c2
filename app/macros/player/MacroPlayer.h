#pragma once
// The process's one macro player: it sends the steps of recorded macros to a target
// handler, a slice at a time from a hidden timer window, with nested blocks decided by
// condition objects, waits, pauses, a queue of macros still to play and a progress window.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "app/macros/interfaces/MacroInterfaces.h"
#include "base/containers/SmartPtr.h"
#include "framework/client/QuonSubject.h"
#include "framework/client/handlers/MessageHandler.h"
#include "framework/interfaces/ObjectFactory.h"
#include "platform/ui/Window.h"

class TModule;

namespace Kymar {

class MacroPlayer;

// A first-in-first-out queue of counted interface references.
template <typename Interface>
class COMQueue {
public:
    void Push(Interface* entry) { m_entries.emplace_back(entry); }
    bool Empty() const { return m_entries.empty(); }
    size_t Count() const { return m_entries.size(); }
    Kel::COMPtr<Interface> Take()
    {
        Kel::COMPtr<Interface> head = std::move(m_entries.front());
        m_entries.pop_front();
        return head;
    }
    void Clear() { m_entries.clear(); }

private:
    std::deque<Kel::COMPtr<Interface>> m_entries;
};

// A stack of owned entries, innermost on top.
template <typename Entry>
class CIStack {
public:
    explicit CIStack(size_t capacity) { m_entries.reserve(capacity); }
    void Push(std::unique_ptr<Entry> entry) { m_entries.push_back(std::move(entry)); }
    void Pop()
    {
        if (!m_entries.empty())
            m_entries.pop_back();
    }
    Entry* Top() const { return m_entries.empty() ? nullptr : m_entries.back().get(); }
    bool Empty() const { return m_entries.empty(); }
    size_t Count() const { return m_entries.size(); }
    Entry* At(size_t i) const { return m_entries[i].get(); }
    void Clear()
    {
        // Entries go innermost first, as they were opened.
        while (!m_entries.empty())
            m_entries.pop_back();
    }

private:
    std::vector<std::unique_ptr<Entry>> m_entries;
};

// One open block: its pass over the container and the condition of further passes.
class MacroPlayerStackEntry {
public:
    MacroPlayerStackEntry(IMessageContainer* container, IMacroBlockTerminationCondition* condition);
    virtual ~MacroPlayerStackEntry() = default;

    // Starts a pass over the container (none when it has no messages to give).
    void OpenPass();
    bool HasPass() const { return enumerator != nullptr; }
    // The pass's next step, or null at its end; the entry keeps it alive until the next
    // call or its own end.
    IMessage* Fetch()
    {
        if (m_lentLeft > 0) {
            --m_lentLeft;
            return *m_lent++;
        }
        return FetchFromEnumerator();
    }

    Kel::COMPtr<IEnumMessages> enumerator;
    Kel::COMPtr<IMessageContainer> container;
    Kel::COMPtr<IMacroBlockTerminationCondition> condition;

private:
    IMessage* FetchFromEnumerator();

    // Steps an enumerator lent in place, so that each step costs no count of its own.
    IMessage* const* m_lent = nullptr;
    ULONG m_lentLeft = 0;
    bool m_lends = false;
    Kel::COMPtr<IMessage> m_fetched;
};

// The hidden window whose timer drives the player.
class MacroPlayerSchedular final : public TWindow {
public:
    static constexpr UINT_PTR kTimerId = 1;
    static constexpr int kNoTimer = -1;

    explicit MacroPlayerSchedular(MacroPlayer& player);

    // Kills the timer and sets it again with the interval, unless that is kNoTimer.
    void RestartTimer();
    void SetInterval(int milliseconds)
    {
        m_interval = milliseconds;
        RestartTimer();
    }
    void Kill();
    int Interval() const { return m_interval; }

protected:
    void EvTimer(UINT timerId) override;

private:
    MacroPlayer& m_player;
    int m_interval = kNoTimer;
    DECLARE_RESPONSE_TABLE(MacroPlayerSchedular);
};

// Makes the progress window of a playing macro, shown; one reference for the caller.
using ProgressMaker = std::function<IMacroPlayerProgress*(TWindow* owner, IMacroPlayer* player)>;

class MacroPlayer final : public IMacroPlayer, public IQuonClassObject, public QuonMessageSender, public QuonSubject {
public:
    static constexpr size_t kStackCapacity = 16;
    // A macro that calls itself would open blocks for ever.
    static constexpr size_t kMaxDepth = 32;
    static constexpr uint32_t kPlayBudgetMs = 200;
    static constexpr uint32_t kTickBudgetMs = 100;
    static constexpr int kSliceGapMs = 200;

    MacroPlayer(TWindow* owner, IMessageHandler* target);

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    // IMacroPlayer
    HRESULT Play(const IMessageContainer* macro, uint32_t flags) override;
    HRESULT PushBlock(IMessageContainer* block, IMacroBlockTerminationCondition* condition) override;
    HRESULT IsInBlock(VARIANT_BOOL* inBlock) override;
    HRESULT Stop() override;
    HRESULT ReleaseScheduler() override;
    HRESULT SetPauseCondition(IMacroPlayerPauseCondition* condition) override;
    HRESULT Wait(int32_t milliseconds, const Kel::String& text) override;
    HRESULT GetWaitProgress(double* percent) override;
    HRESULT Resume() override;
    HRESULT BreakBlock() override;
    HRESULT AddMessageHandler(IMessageHandler* target) override;
    HRESULT IsWaiting(VARIANT_BOOL* waiting) override;
    HRESULT IsBlockBroken(VARIANT_BOOL* broken) override;

    // IQuonClassObject
    HRESULT GetClassId(TQuonId* id) override;
    HRESULT GetCategory(const GUID** category) override;
    HRESULT GetClassName(BSTR* name) override;

    // The timer's work.
    void Tick();

    // What the player counts time with (GetTickCount unless a test sets another) and how
    // it makes its progress window (CreateMacroProgressDlg unless set).
    void SetTickSource(std::function<uint32_t()> now) { m_now = std::move(now); }
    void SetProgressMaker(ProgressMaker maker) { m_makeProgress = std::move(maker); }
    // How the player tells the user that a block cannot open (a message box unless set).
    void SetRefusalReporter(std::function<void(const Kel::String&)> report) { m_reportRefusal = std::move(report); }

    MacroPlayerSchedular* Scheduler() { return EnsureScheduler(); }
    MacroPlayerSchedular* EnsureScheduler();
    bool Dispatching() const { return m_dispatching; }
    bool Playing() const { return !m_stack.Empty(); }
    size_t Depth() const { return m_stack.Count(); }
    IMacroPlayerProgress* Progress() const { return m_progress.get(); }

private:
    ~MacroPlayer() override;

    void PushEntry(IMessageContainer* container, IMacroBlockTerminationCondition* condition);
    // Plays steps until the budget (ms, 0 none) is used or play must wait; fromTimer: the
    // deferred kinds of step may be dispatched.
    void PlaySteps(uint32_t budget, bool fromTimer);
    // Sends the step (m_current or one the block stack keeps alive); true when play
    // pauses until the next tick.
    bool Dispatch(IMessage* step, ULONG flags);
    // The next step to play, kept alive by the block stack until the following call.
    IMessage* NextMessage();
    IMessage* NextMessageOfStack();
    void OpenProgress();
    void SetTimer(int milliseconds);
    void KillTimer();
    void Notify(uint16_t event);
    uint32_t Now() const;

    ULONG m_refs = 1;
    TWindow* m_owner;
    COMQueue<IMessageContainer> m_queue;
    CIStack<MacroPlayerStackEntry> m_stack{kStackCapacity};
    Kel::COMPtr<IMacroPlayerProgress> m_progress;
    Kel::COMPtr<IMacroPlayerPauseCondition> m_pause;
    Kel::COMPtr<IMessage> m_current;
    std::unique_ptr<MacroPlayerSchedular> m_scheduler;
    bool m_schedulerReleased = false;
    uint32_t m_waitLength = 0;
    uint32_t m_waitStart = 0;
    uint32_t m_waitEnd = 0;
    bool m_waiting = false;
    bool m_dispatching = false;
    bool m_stopping = false;
    uint32_t m_stateFlags = 0;
    Kel::COMPtr<IMessageHandler> m_target;
    std::function<uint32_t()> m_now;
    ProgressMaker m_makeProgress;
    std::function<void(const Kel::String&)> m_reportRefusal;
};

// The player, its timer window and its class object with the framework. The program calls
// it once at start-up; one reference for the caller.
MacroPlayer* CreateMacroPlayer(TWindow* owner, IMessageHandler* target, TModule* module);
// The process's player, found through the framework's object factory; null when none.
Kel::COMPtr<IMacroPlayer> GetMacroPlayer();

} // namespace Kymar
