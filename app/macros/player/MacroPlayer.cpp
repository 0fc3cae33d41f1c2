/*
 * Sends the messages of a macro to a target handler in short slices, so that the program stays
 * responsive. Play opens the macro on the block stack and runs a first slice at once; the timer
 * window then continues through Tick. A step may call back into the player while it is being sent,
 * to open a block, wait, break or stop, so the play loop looks at the members again after a step.
 * When the stack is empty the next queued macro is opened, and with an empty queue the player
 * stops. Stop also clears the target, so a new one must be set before the next Play.
 */
#include "app/macros/player/MacroPlayer.h"

#include <utility>

#include "app/macros/dialogs/MacroProgressDlg.h"
#include "framework/client/QuonAccess.h"
#include "platform/com/Bstr.h"
#include "platform/kernel/TickCount.h"
#include "platform/ui/Accelerator.h"
#include "platform/ui/MessageBox.h"

namespace Kymar {
namespace {

// The preset 0 means that a message which doesn't supply its flags is treated as an ordinary step.
ULONG FlagsOf(IMessage* message)
{
    ULONG flags = 0;
    message->GetFlags(&flags);
    return flags;
}

TQuonId IdOf(IMessage* message)
{
    TQuonId id = 0;
    message->GetId(&id);
    return id;
}

// Puts one of two questions to the condition: whether to start another pass, or whether to go on
// within this one. A failed call counts as no, so a broken condition ends its block instead of
// repeating it.
bool Asks(IMacroBlockTerminationCondition* condition, bool repeat, int32_t pass)
{
    VARIANT_BOOL more = VARIANT_FALSE;
    const HRESULT hr = repeat ? condition->ShouldRepeat(pass, &more) : condition->ShouldContinue(pass, &more);
    return SUCCEEDED(hr) && more != VARIANT_FALSE;
}

// A missing container, or one that leaves the count unset, reads as empty.
ULONG CountOf(IMessageContainer* container)
{
    ULONG count = 0;
    if (container)
        container->GetCount(&count);
    return count;
}

} // namespace

// ---- the block stack and the timer window -----------------------------------------------------

MacroPlayerStackEntry::MacroPlayerStackEntry(IMessageContainer* block, IMacroBlockTerminationCondition* blockCondition)
    : container(block), condition(blockCondition)
{
    // The condition is asked before the first pass too. If it refuses, no enumerator is made,
    // HasPass stays false, and the block closes without a step when the player next looks for one.
    if (!condition || Asks(condition.get(), true, kOpeningPass))
        OpenPass();
}

// Starts again from the container's beginning. The lent pointers are cleared before the enumerator
// is released, because they point at steps which that enumerator lent.
void MacroPlayerStackEntry::OpenPass()
{
    m_lent = nullptr;
    m_lentLeft = 0;
    m_fetched.Reset();
    enumerator.Reset();
    if (container)
        container->EnumMessages(enumerator.ClearForOutput());
    Kel::COMPtr<ILendMessages> lender;
    // An enumerator that can lend gives its remaining steps as one array, which Fetch walks
    // without a call per step. The enumerator member stays set meanwhile, as it is the lender.
    m_lends = enumerator &&
              SUCCEEDED(enumerator->QueryInterface(ILendMessages::iid, lender.ClearForOutputVoid())) && lender &&
              SUCCEEDED(lender->LendRest(&m_lent, &m_lentLeft));
    // A failed LendRest may have written to its outputs; a leftover count would make Fetch read
    // through them.
    if (!m_lends) {
        m_lent = nullptr;
        m_lentLeft = 0;
    }
}

// Used when there are no lent steps left. For a lending enumerator that is the end of the pass,
// since the array held the whole rest. Otherwise one step is fetched, and m_fetched holds its
// reference until the next call.
IMessage* MacroPlayerStackEntry::FetchFromEnumerator()
{
    if (m_lends || !enumerator)
        return nullptr;
    ULONG fetched = 0;
    if (enumerator->Next(1, m_fetched.ClearForOutput(), &fetched) != S_OK || fetched != 1)
        m_fetched.Reset();
    return m_fetched.get();
}

DEFINE_RESPONSE_TABLE1(MacroPlayerSchedular, TWindow)
EV_WM_TIMER,
END_RESPONSE_TABLE;

MacroPlayerSchedular::MacroPlayerSchedular(MacroPlayer& player) : TWindow(nullptr, u""), m_player(player)
{
    Attr.Style = WS_POPUP;
    Create();
}

// With kNoTimer the old timer is still killed, and nothing replaces it. An interval of 0 does set
// a timer, which Windows raises to its shortest period.
void MacroPlayerSchedular::RestartTimer()
{
    if (!GetHandle())
        return;
    TWindow::KillTimer(kTimerId);
    if (m_interval != kNoTimer)
        TWindow::SetTimer(kTimerId, UINT(m_interval));
}

// Leaves m_interval as it is, so a later RestartTimer carries on with the same interval.
void MacroPlayerSchedular::Kill()
{
    if (GetHandle())
        TWindow::KillTimer(kTimerId);
}

void MacroPlayerSchedular::EvTimer(UINT timerId)
{
    if (timerId != kTimerId)
        return;
    // The player may go while it plays (the program ends from a step).
    Kel::COMPtr<IMacroPlayer> keep(&m_player);
    m_player.Tick();
}

// ---- the player ----------------------------------------------------------------------------------

MacroPlayer::MacroPlayer(TWindow* owner, IMessageHandler* target) : m_owner(owner), m_target(target)
{
    SetHandler(target, false);
}

// The timer window is made when the player first needs it, not with the player: a hidden
// top-level window made at start-up took the activation of the dialogs opened later.
MacroPlayerSchedular* MacroPlayer::EnsureScheduler()
{
    // Once ReleaseScheduler has run, no new window is made and this returns null, which makes Play
    // fail from then on.
    if (!m_scheduler && !m_schedulerReleased) {
        m_scheduler = std::make_unique<MacroPlayerSchedular>(*this);
        m_scheduler->SetInterval(kSliceGapMs);
        // SetInterval also starts the timer. Killing it right away keeps the interval stored
        // without ticks before there is something to play.
        m_scheduler->Kill();
    }
    return m_scheduler.get();
}

MacroPlayer::~MacroPlayer()
{
    // The timer window goes first, because it holds a plain reference to the player and must not
    // tick while the other members are released.
    m_scheduler.reset();
    m_pause.Reset();
    m_progress.Reset();
    m_current.Reset();
    m_stack.Clear();
    m_queue.Clear();
}

HRESULT MacroPlayer::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // The casts matter: the interfaces are separate bases with addresses of their own, and
    // IUnknown is answered through IMacroPlayer so that it has one fixed identity.
    if (riid == IUnknown::iid || riid == IMacroPlayer::iid)
        *object = static_cast<IMacroPlayer*>(this);
    else if (riid == IQuonClassObject::iid)
        *object = static_cast<IQuonClassObject*>(this);
    else if (riid == ISubject::iid)
        *object = static_cast<ISubject*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG MacroPlayer::Release()
{
    // The count is copied because m_refs no longer exists after the delete.
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

uint32_t MacroPlayer::Now() const { return m_now ? m_now() : uint32_t(GetTickCount()); }

void MacroPlayer::SetTimer(int milliseconds)
{
    if (m_scheduler)
        m_scheduler->SetInterval(milliseconds);
}

void MacroPlayer::KillTimer()
{
    if (!m_scheduler)
        return;
    m_scheduler->Kill();
}

// The local reference keeps the target alive while observers run, even if one of them changes the
// player's target.
void MacroPlayer::Notify(uint16_t event)
{
    Kel::COMPtr<IMessageHandler> target = m_target;
    MacroPlayEventData data;
    data.target = target.get();
    NotifyObservers(QuonIdOf(kMacroPlayEventFamily, event), &data);
}

// While a macro plays, the flags are tried in order: kFailWhilePlaying refuses, kRestart stops the
// current run, and otherwise the macro is queued. S_OK therefore may mean that the macro is still
// to come.
HRESULT MacroPlayer::Play(const IMessageContainer* constMacro, uint32_t flags)
{
    // The container is only read; its interface has no const operations.
    auto* macro = const_cast<IMessageContainer*>(constMacro);
    if (!m_target || !macro || !EnsureScheduler())
        return E_FAIL;
    Kel::COMPtr<IMacroPlayer> keep(this);
    if (Playing()) {
        if (flags & kFailWhilePlaying)
            return E_FAIL;
        if (flags & kRestart) {
            // Stop clears the target, so it is saved here and put back afterwards; otherwise the
            // new macro would have no receiver.
            Kel::COMPtr<IMessageHandler> target = m_target;
            Stop();
            AddMessageHandler(target.get());
        } else {
            m_scheduler->RestartTimer();
            // A queued macro is announced now, not when its turn comes: PlaySteps opens it later
            // without an event.
            Notify(kMacroStartedEvent);
            m_queue.Push(macro);
            return S_OK;
        }
    }
    Notify(kMacroStartedEvent);
    m_scheduler->RestartTimer();
    m_waiting = false;
    m_stateFlags = 0;
    PushEntry(macro, nullptr);
    // A budget of 0 means no time limit. Passing false holds back steps that must come from the
    // timer, such as dialogs, so they do not run inside the caller's Play.
    PlaySteps((flags & kNoBudget) ? 0 : kPlayBudgetMs, false);
    // A macro that finishes in its first slice opens no progress window here.
    if (Playing())
        OpenProgress();
    return S_OK;
}

void MacroPlayer::PushEntry(IMessageContainer* container, IMacroBlockTerminationCondition* condition)
{
    m_stack.Push(std::make_unique<MacroPlayerStackEntry>(container, condition));
}

// Opens a nested block for the step being played. A container that is already open anywhere on the
// stack would repeat without end, so it is refused, as is a 33rd level when 32 are open. After a
// refusal the macro itself goes on with its next step.
HRESULT MacroPlayer::PushBlock(IMessageContainer* block, IMacroBlockTerminationCondition* condition)
{
    if (!block)
        return E_INVALIDARG;
    bool open = false;
    for (size_t i = 0; i < m_stack.Count(); ++i)
        open = open || m_stack.At(i)->container.get() == block;
    if (open || m_stack.Count() >= kMaxDepth) {
        const Kel::String text(open ? u"The macro calls itself, so it would never end: the call is left out."
                                    : u"The macro's blocks are nested too deeply: the block is left out.");
        if (m_reportRefusal)
            m_reportRefusal(text);
        else
            MessageBox(m_owner ? m_owner->GetHandle() : nullptr, text.c_str(), u"Macro", MB_OK | MB_ICONEXCLAMATION);
        return E_FAIL;
    }
    PushEntry(block, condition);
    return S_OK;
}

HRESULT MacroPlayer::IsInBlock(VARIANT_BOOL* inBlock)
{
    if (!inBlock)
        return E_POINTER;
    *inBlock = Playing() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// The play loop. It ends when the time is used up, when a step asks for a pause or wait, when a
// step must be left to the timer, or when nothing is left to play.
void MacroPlayer::PlaySteps(uint32_t budget, bool fromTimer)
{
    // A step that shows a dialog runs a message loop, in which the timer can tick. This return
    // keeps the next step from being sent before the current one is done.
    if (m_dispatching)
        return;
    Kel::COMPtr<IMacroPlayer> keep(this);
    // A step held from the previous slice goes first, before new steps are fetched, which keeps
    // the order.
    if (m_current && Dispatch(m_current.get(), FlagsOf(m_current.get())))
        return;
    // Taken after the held step, so the time a dialog stayed open is not charged to this slice.
    const uint32_t deadline = Now() + budget;
    for (;;) {
        if (m_stack.Empty()) {
            if (m_queue.Empty()) {
                Stop();
                return;
            }
            Kel::COMPtr<IMessageContainer> next = m_queue.Take();
            PushEntry(next.get(), nullptr);
        }
        // The signed difference survives the tick counter's wrap: 0xFFFFFFEC + 100 gives deadline
        // 0x50; at 0xFFFFFFF0 the difference is -96 and play goes on, at 0x51 it is 1 and the
        // slice ends. The check lies between steps, so one long step can overrun the budget.
        if (budget != 0 && int32_t(Now() - deadline) > 0) {
            SetTimer(kSliceGapMs);
            return;
        }
        if (!m_stack.Empty()) {
            if (m_progress)
                m_progress->Step();
            if (IMessage* step = NextMessage()) {
                step->SetSender(nullptr);
                // Read before the send, since the step may be gone once it has been dispatched.
                const ULONG flags = FlagsOf(step);
                if (!fromTimer && ((flags & (kMsgDialog | kMsgDeferred)) || IdOf(step) == kMacroMessageBoxStep)) {
                    // Held: the step waits for the timer, past the end of its block.
                    m_current = step;
                    break;
                }
                if (Dispatch(step, flags))
                    return;
            }
        }
        // The step called Wait or SetPauseCondition, which have set up the timer themselves;
        // falling through to SetTimer would overwrite that.
        if (m_waiting)
            return;
    }
    // Reached only with a held step. The shortest interval brings the tick that sends it as soon
    // as possible.
    SetTimer(0);
}

inline bool MacroPlayer::Dispatch(IMessage* step, ULONG flags)
{
    // Runs on each way out of Dispatch. The held step is released first and the flag cleared last,
    // so PlaySteps stays blocked until then.
    struct Done {
        MacroPlayer& player;
        ~Done()
        {
            if (player.m_current)
                player.m_current.Reset();
            player.m_dispatching = false;
        }
    };
    m_dispatching = true;
    Done done{*this};
    // While it is dispatched a held step stays current: nothing replaces or drops it. A
    // step the block stack lends may lose its entry to the step itself (a break or a stop):
    // the send holds it while it is dispatched, and it is not touched after.
    SendMessage(m_target.get(), step);
    // If the stack was emptied during the send, as Stop does, there is nothing to pause, and the
    // timer must not be set again here.
    if ((flags & kMsgPauseAfter) && !m_stack.Empty()) {
        SetTimer(kSliceGapMs);
        return true;
    }
    return false;
}

inline IMessage* MacroPlayer::NextMessage()
{
    // Most steps come from a block without a condition that has more to give.
    MacroPlayerStackEntry* top = m_stack.Top();
    if (top && !top->condition) {
        if (IMessage* message = top->Fetch()) {
            // IsBlockBroken is thus true only from the break until the next step is fetched.
            m_stateFlags &= ~kBlockBrokenFlag;
            return message;
        }
    }
    return NextMessageOfStack();
}

// Finds the next step when the top block has a condition or its pass has run out, closing finished
// blocks on the way outwards.
IMessage* MacroPlayer::NextMessageOfStack()
{
    // The conditions get the state flags as they were before the broken flag is cleared, so an
    // enclosing block can tell that an inner one was broken. Despite its name, pass is not a
    // count.
    const int32_t s = int32_t(m_stateFlags);
    m_stateFlags &= ~kBlockBrokenFlag;
    int32_t pass = s;
    while (MacroPlayerStackEntry* entry = m_stack.Top()) {
        // The step is fetched before the condition is asked. If the condition says no, that step
        // is dropped and the pass ends early.
        if (IMessage* message = entry->Fetch()) {
            if (!entry->condition)
                return message;
            if ((!entry->container || CountOf(entry->container.get()) > 0) &&
                Asks(entry->condition.get(), false, pass))
                return message;
        }
        // The pass is over.
        const bool closes = !entry->condition || (entry->container && CountOf(entry->container.get()) == 0) ||
                            !entry->HasPass() || !Asks(entry->condition.get(), true, pass);
        // A block without a condition plays once. With one, two steps and a yes at opening and
        // once more give 4 steps. An empty container closes whatever its condition says, as
        // repeating it would keep this loop running without a step.
        if (closes) {
            m_stack.Pop();
            continue;
        }
        entry->OpenPass();
        pass = s;
    }
    // The whole stack is used up; PlaySteps then turns to the queue.
    return nullptr;
}

HRESULT MacroPlayer::Stop()
{
    // The progress window's Close stops the player too: one stop, one event.
    if (m_stopping)
        return S_OK;
    m_stopping = true;
    struct Done {
        bool& stopping;
        ~Done() { stopping = false; }
    } done{m_stopping};
    Kel::COMPtr<IMacroPlayer> keep(this);
    // Cleared first, so that Playing() is already false for the calls made below.
    m_stack.Clear();
    // A deferred step of the stopped macro must not play into the next one.
    if (!m_dispatching)
        m_current.Reset();
    // Moved out of the member before Close, so a call back into the player finds no progress
    // window.
    Kel::COMPtr<IMacroPlayerProgress> progress = std::move(m_progress);
    if (progress)
        progress->Close();
    if (Kel::COMPtr<IMacroPlayerPauseCondition> pause = std::move(m_pause))
        pause->Detach();
    progress.Reset();
    m_waiting = false;
    m_queue.Clear();
    // Sent before the target is cleared, because the event carries the target.
    Notify(kMacroStoppedEvent);
    AddMessageHandler(nullptr);
    KillTimer();
    return S_OK;
}

HRESULT MacroPlayer::ReleaseScheduler()
{
    m_schedulerReleased = true;
    m_scheduler.reset();
    return S_OK;
}

HRESULT MacroPlayer::SetPauseCondition(IMacroPlayerPauseCondition* condition)
{
    if (!condition)
        return E_INVALIDARG;
    m_pause = condition;
    Kel::String text;
    condition->GetDescription(&text);
    OpenProgress();
    if (m_progress)
        m_progress->ShowWait(VARIANT_FALSE, text);
    int32_t flags = 0;
    condition->GetFlags(&flags);
    // A polled condition is asked by Tick, so the timer must run. Otherwise the timer is stopped,
    // and the pause lasts until Resume or Stop is called.
    if (flags & IMacroPlayerPauseCondition::kPoll) {
        if (m_scheduler)
            m_scheduler->RestartTimer();
    } else {
        KillTimer();
    }
    m_waiting = true;
    return S_OK;
}

// The wait is the timer interval itself: after 3000 ms the first tick finds m_waiting set without
// a pause condition and resumes. The times stored below serve the progress display, not the end of
// the wait.
HRESULT MacroPlayer::Wait(int32_t milliseconds, const Kel::String& text)
{
    m_waiting = true;
    KillTimer();
    if (m_scheduler) {
        // With -1 the stored interval sets no timer: only Resume or Stop ends the wait.
        m_scheduler->SetInterval(milliseconds < 0 ? MacroPlayerSchedular::kNoTimer : milliseconds);
    }
    OpenProgress();
    if (m_progress)
        m_progress->ShowWait(VARIANT_TRUE, text);
    m_waitLength = uint32_t(milliseconds);
    m_waitStart = Now();
    m_waitEnd = m_waitStart + m_waitLength;
    return S_OK;
}

HRESULT MacroPlayer::GetWaitProgress(double* percent)
{
    if (!percent)
        return E_POINTER;
    const uint32_t now = Now();
    // The zero check prevents a division by zero. With start 1000 and length 3000, a call at 2500
    // gives 1500 / 3000, or 50 percent.
    if (int32_t(now - m_waitEnd) > 0 || m_waitLength == 0)
        *percent = 100.0;
    else
        *percent = double(now - m_waitStart) / double(m_waitLength) * 100.0;
    return S_OK;
}

// Ends a wait or pause without sending a step itself; the next slice comes from the timer, or from
// Tick when that is the caller.
HRESULT MacroPlayer::Resume()
{
    if (Kel::COMPtr<IMacroPlayerPauseCondition> pause = std::move(m_pause))
        pause->Detach();
    SetTimer(kSliceGapMs);
    m_waiting = false;
    if (m_progress)
        m_progress->EndWait();
    return S_OK;
}

// Closes the innermost block at once, even from a step of that block. The flag is set for the
// enclosing block's condition, which sees it when the next step is looked for.
HRESULT MacroPlayer::BreakBlock()
{
    m_stateFlags = kBlockBrokenFlag;
    m_stack.Pop();
    return S_OK;
}

HRESULT MacroPlayer::AddMessageHandler(IMessageHandler* target)
{
    m_target = target;
    SetHandler(target, false);
    return S_OK;
}

HRESULT MacroPlayer::IsWaiting(VARIANT_BOOL* waiting)
{
    if (!waiting)
        return E_POINTER;
    *waiting = m_waiting ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT MacroPlayer::IsBlockBroken(VARIANT_BOOL* broken)
{
    if (!broken)
        return E_POINTER;
    *broken = (m_stateFlags & kBlockBrokenFlag) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

void MacroPlayer::Tick()
{
    Kel::COMPtr<IMacroPlayer> keep(this);
    // The high bit says that Escape is down now, the low bit that it was pressed since the last
    // query, so a short press between two ticks can count too.
    if (GetAsyncKeyState(int(VK_ESCAPE)) & 0x8001)
        Stop();
    if (m_waiting) {
        // Still paused: the timer is left running, so the next tick asks again.
        if (m_pause && m_pause->IsPaused() != 0)
            return;
        Resume();
    }
    // With nothing playing but a progress window open, as after a wait outside a macro, Stop
    // closes the window.
    if (Playing())
        PlaySteps(kTickBudgetMs, true);
    else if (m_progress)
        Stop();
}

void MacroPlayer::OpenProgress()
{
    // One window serves the whole run; a later wait or pause shows its text in the same one.
    if (m_progress)
        return;
    if (m_makeProgress) {
        m_progress.Attach(m_makeProgress(m_owner, this));
        return;
    }
    MacroProgressDlg* dialog = CreateMacroProgressDlg(m_owner, nullptr, this);
    dialog->Create();
    m_progress = dialog;
}

HRESULT MacroPlayer::GetClassId(TQuonId* id)
{
    if (!id)
        return E_POINTER;
    *id = Quon::kClassMacroPlayer;
    return S_OK;
}

HRESULT MacroPlayer::GetCategory(const GUID** category)
{
    if (!category)
        return E_POINTER;
    *category = nullptr;
    return S_OK;
}

// The string is newly allocated, and the caller frees it with SysFreeString.
HRESULT MacroPlayer::GetClassName(BSTR* name)
{
    if (!name)
        return E_POINTER;
    *name = SysAllocString(u"MacroPlayer");
    return S_OK;
}

MacroPlayer* CreateMacroPlayer(TWindow* owner, IMessageHandler* target, TModule*)
{
    auto* player = new MacroPlayer(owner, target);
    // Without a factory the player is still returned and can be used directly, but GetMacroPlayer
    // will not find it.
    if (IObjectFactory* factory = GetObjectFactory())
        factory->RegisterClassObject(static_cast<IQuonClassObject*>(player));
    return player;
}

Kel::COMPtr<IMacroPlayer> GetMacroPlayer()
{
    Kel::COMPtr<IMacroPlayer> player;
    if (IObjectFactory* factory = GetObjectFactory())
        factory->GetClassObject(Quon::kClassMacroPlayer, IMacroPlayer::iid, player.ClearForOutputVoid());
    return player;
}

} // namespace Kymar
