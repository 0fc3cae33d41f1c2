/*
 * Runs actions and keeps the successful ones in a fixed ring of slots. m_index is the slot for the
 * next action: undoable actions lie just before it, redoable ones start at it. Execute, Undo and
 * Redo take the same path: Run calls the action under the busy flag, OnActionPerformed tells the
 * owner, and the counts move only after a success. The menu texts and action getters read the
 * slots on either side of m_index, guarded by the same counts and busy flag.
 */
#include "app/editing/Executor.h"

#include <exception>
#include <span>

#include "base/containers/SmartPtr.h"
#include "base/errors/Errors.h"
#include "platform/resource/Module.h"
#include "platform/resource/Resource.h"

namespace Kymar {

namespace {

constexpr resource::StringResource kTexts[] = {
    {kIdsUndoFormat, u"&Undo %1"},
    {kIdsRedoFormat, u"&Redo %1"},
    {kIdsUndo, u"&Undo"},
    {kIdsRedo, u"&Redo"},
    {kIdsActionAborted, u"KYMAR action aborted"},
};

Kel::String HistoryText(UINT id)
{
    // Registered on the first call, before the lookup below needs the table.
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kTexts));
    return Kel::String(resource::ProgramModule(), id);
}

// The texts are loaded once: the history of every document shares them.
const Kel::String& UndoFormat()
{
    static const Kel::String text = HistoryText(kIdsUndoFormat);
    return text;
}

const Kel::String& RedoFormat()
{
    static const Kel::String text = HistoryText(kIdsRedoFormat);
    return text;
}

HRESULT Answer(VARIANT_BOOL* out, bool value)
{
    if (out)
        *out = value ? VARIANT_TRUE : VARIANT_FALSE;
    return value ? S_OK : S_FALSE;
}

Kel::String ActionName(IAction* action)
{
    // Without an action, or when GetName fails, the name is empty and the menu text is still
    // built.
    IAutoKelString* name = nullptr;
    if (!action || FAILED(action->GetName(&name)))
        return Kel::String();
    Kel::String text(name);
    if (name)
        name->Release();
    return text;
}

HRESULT HandOutAction(IAction* action, IAction** out)
{
    if (!out)
        return E_POINTER;
    *out = action;
    if (!action)
        return S_FALSE;
    // The caller gets a reference of its own and has to release it.
    action->AddRef();
    return S_OK;
}

// Marks the history busy while an action runs: an action that asks the history for more
// finds it busy instead of changing it under itself.
class BusyScope {
public:
    explicit BusyScope(bool& busy) : m_busy(busy) { m_busy = true; }
    ~BusyScope() { m_busy = false; }

private:
    bool& m_busy;
};

} // namespace

Executor::Executor(size_t capacity)
    : m_undoStream(UndoFormat()), m_redoStream(RedoFormat()),
      m_actions(static_cast<int32_t>(capacity ? capacity : 1)), m_capacity(static_cast<int32_t>(capacity ? capacity : 1))
{
    // The array is filled to its full size up front, because later code only replaces slots by
    // position.
    for (int32_t i = 0; i < m_capacity; ++i)
        m_actions.Add(nullptr);
}

Executor::~Executor() { Clear(VARIANT_FALSE); }

// Corrects by one turn at most, so index may be off by no more than one capacity: with 50 slots,
// -1 becomes 49 and 50 becomes 0.
int32_t Executor::Wrap(int32_t index) const
{
    if (index < 0)
        return index + m_capacity;
    return index >= m_capacity ? index - m_capacity : index;
}

// A failed HRESULT is thrown as XKel, so returned and thrown failures get their code and text in
// one place. changed is set before that throw and so holds for a returned failure too; if the
// action itself throws, the caller's value stays.
HRESULT Executor::Run(IAction* action, bool undo, bool& changed, Kel::String& errorText)
{
    BusyScope busy(m_busy);
    VARIANT_BOOL didChange = VARIANT_FALSE;
    HRESULT result = E_FAIL;
    try {
        const HRESULT hr = undo ? action->Undo(&didChange) : action->Do(&didChange);
        changed = didChange != VARIANT_FALSE;
        if (FAILED(hr))
            throw XKel(hr);
        return hr;
    } catch (const XKel& error) {
        result = error.Code();
        // The empty text keeps ReportFailure silent for a declined action.
        errorText = result == kActionDeclined ? Kel::String() : error.Message();
    } catch (const std::exception& error) {
        result = E_FAIL;
        errorText = Kel::String(error.what());
    }
    // An exception that carries a success code still failed.
    return SUCCEEDED(result) ? E_FAIL : result;
}

void Executor::ReportFailure(HRESULT result, const Kel::String& errorText)
{
    if (!Kel::ShouldReportError(result) || errorText.IsEmpty())
        return;
    Kel::MessageBoxCall call;
    call.text = errorText;
    call.caption = HistoryText(kIdsActionAborted);
    call.style = Kel::MB_TASKMODAL | 0x30;
    call.boxId = kActionFailedBoxId;
    Kel::AppMessageBox(call);
}

HRESULT Executor::Execute(IAction* action)
{
    if (!action)
        return E_POINTER;
    // An action that executes another from inside its own Do would shift the ring under
    // the outer call.
    if (m_busy)
        return E_UNEXPECTED;
    // An action's count may start at 0, so this reference keeps it alive through the run and the
    // hook, and frees it on failure if nobody else holds it.
    Kel::COMPtr<IAction> held(action);
    if (m_clearPending) {
        m_clearPending = false;
        OnHistoryCleared();
    }
    bool changed = false;
    Kel::String errorText;
    const HRESULT result = Run(action, false, changed, errorText);
    // The busy flag is already down here, but the action is not in the ring yet.
    OnActionPerformed(changed, action, kExecuted, result, errorText);
    if (FAILED(result)) {
        ReportFailure(result, errorText);
        return result;
    }
    // A new action ends the redo branch. With 50 slots, m_index 49 and two redoable actions, slots
    // 49 and 0 are emptied.
    for (int32_t i = 0, at = m_index; i < m_redoCount; ++i, at = Wrap(at + 1))
        m_actions.SetAt(at, nullptr);
    m_redoCount = 0;
    m_actions.SetAt(m_index, action);
    m_index = Wrap(m_index + 1);
    // In a full ring the new action has just replaced the oldest one: with 50 levels, the 51st
    // raises the count to 51, which is cut back to 50.
    if (++m_undoCount > m_capacity) {
        m_truncated = true;
        m_undoCount = m_capacity;
    }
    OnModified(true);
    return S_OK;
}

HRESULT Executor::Undo()
{
    if (!CanUndoNow())
        return S_FALSE;
    // The index steps back before the run and is restored on failure, so the same action stays
    // next to undo. From index 3 with three undoable actions, success leaves index 2, two undoable
    // and one redoable.
    const int32_t remembered = m_index;
    m_index = Wrap(m_index - 1);
    // Holds the action even if the hook calls Clear and empties its slot.
    Kel::COMPtr<IAction> action(m_actions[m_index]);
    bool changed = false;
    Kel::String errorText;
    const HRESULT result = Run(action.get(), true, changed, errorText);
    OnActionPerformed(changed, action.get(), kUndone, result, errorText);
    if (FAILED(result)) {
        m_index = remembered;
        ReportFailure(result, errorText);
        return result;
    }
    --m_undoCount;
    ++m_redoCount;
    return S_OK;
}

HRESULT Executor::Redo()
{
    if (!CanRedoNow())
        return S_FALSE;
    // m_index already names the most recently undone action, so it advances only after success and
    // a failure leaves the entry redoable.
    Kel::COMPtr<IAction> action(m_actions[m_index]);
    bool changed = false;
    Kel::String errorText;
    const HRESULT result = Run(action.get(), false, changed, errorText);
    OnActionPerformed(changed, action.get(), kRedone, result, errorText);
    if (FAILED(result)) {
        ReportFailure(result, errorText);
        return result;
    }
    ++m_undoCount;
    --m_redoCount;
    m_index = Wrap(m_index + 1);
    OnModified(true);
    return S_OK;
}

HRESULT Executor::CanUndo(VARIANT_BOOL* can) { return Answer(can, CanUndoNow()); }
HRESULT Executor::CanRedo(VARIANT_BOOL* can) { return Answer(can, CanRedoNow()); }

HRESULT Executor::Clear(VARIANT_BOOL flag)
{
    // Joins both runs into one that starts at the oldest action: index 3 with three undoable and
    // two redoable gives five slots from 0.
    m_redoCount += m_undoCount;
    m_index = Wrap(m_index - m_undoCount);
    // While an action runs its entry stays: the slots are released when overwritten.
    while (!m_busy && m_redoCount != 0) {
        m_actions.SetAt(m_index, nullptr);
        m_index = Wrap(m_index + 1);
        --m_redoCount;
    }
    m_undoCount = m_redoCount = m_index = 0;
    m_busy = false;
    m_truncated = flag != VARIANT_FALSE;
    return S_OK;
}

Kel::String Executor::UndoText()
{
    if (!CanUndoNow())
        return HistoryText(kIdsUndo);
    // The stream is reused between calls, so it is reset before the next name goes in.
    m_undoStream.Reset();
    m_undoStream << ActionName(m_actions[Wrap(m_index - 1)]);
    return m_undoStream.str();
}

Kel::String Executor::RedoText()
{
    if (!CanRedoNow())
        return HistoryText(kIdsRedo);
    m_redoStream.Reset();
    m_redoStream << ActionName(m_actions[m_index]);
    return m_redoStream.str();
}

HRESULT Executor::GetUndoText(IAutoKelString** text) { return Kel::HandOutText(UndoText(), text); }
HRESULT Executor::GetRedoText(IAutoKelString** text) { return Kel::HandOutText(RedoText(), text); }

HRESULT Executor::SetClearPending(VARIANT_BOOL pending)
{
    m_clearPending = pending != VARIANT_FALSE;
    return S_OK;
}

HRESULT Executor::GetUndoAction(IAction** action)
{
    // While an action runs, CanUndoNow is false and the caller gets null.
    return HandOutAction(CanUndoNow() ? m_actions[Wrap(m_index - 1)] : nullptr, action);
}

HRESULT Executor::GetRedoAction(IAction** action)
{
    return HandOutAction(CanRedoNow() ? m_actions[m_index] : nullptr, action);
}

} // namespace Kymar
