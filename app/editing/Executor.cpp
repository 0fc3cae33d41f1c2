#include "app/editing/Executor.h"

#include <span>

#include "base/errors/Errors.h"
#include "base/text/FormatStream.h"
#include "platform/resource/Module.h"
#include "platform/resource/Resource.h"

namespace Kymar {

namespace {

constexpr resource::StringResource kTexts[] = {
    {kIdsUndo, u"&Undo %1"},
    {kIdsRedo, u"&Redo %1"},
};

Kel::String MenuText(UINT id, IAction* action)
{
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kTexts));
    Kel::OFormatStringStream text(Kel::String(resource::LoadText(resource::ProgramModule(), id)));
    text << action->ShortName();
    return text.str();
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

Executor::Executor(ExecutorOwner* owner, size_t capacity) : m_owner(owner), m_capacity(capacity ? capacity : 1) {}

HRESULT Executor::Run(IAction* action, ActionStep step)
{
    HRESULT hr = E_FAIL;
    {
        BusyScope busy(m_busy);
        try {
            hr = step == ActionStep::Do ? action->Do() : step == ActionStep::Undo ? action->Undo() : action->Redo();
        } catch (const XKel& error) {
            hr = FAILED(error.Code()) ? error.Code() : E_FAIL;
        } catch (const std::exception&) {
            hr = E_FAIL;
        }
    }
    Kel::String error;
    if (FAILED(hr)) {
        error = action->ErrorText();
        if (error.IsEmpty())
            error = Kel::ErrorText(nullptr, hr);
        if (Kel::ShouldReportError(hr) && !error.IsEmpty()) {
            Kel::MessageBoxCall call;
            call.text = error;
            call.style = 0x30;
            Kel::AppMessageBox(call);
        }
    }
    const bool changed = SUCCEEDED(hr) && action->ChangesData();
    if (m_owner) {
        m_owner->OnActionRun(changed, action, step, hr, error);
        if (SUCCEEDED(hr))
            m_owner->SetModified();
    }
    return hr;
}

HRESULT Executor::Execute(IAction* action)
{
    if (!action)
        return E_POINTER;
    if (m_busy)
        return E_UNEXPECTED;
    if (m_clearPending) {
        m_clearPending = false;
        if (m_owner)
            m_owner->OnHistoryCleared();
    }
    Kel::COMPtr<IAction> held(action);
    const HRESULT hr = Run(action, ActionStep::Do);
    if (FAILED(hr))
        return hr;
    m_actions.resize(m_next);
    m_actions.push_back(held);
    if (m_actions.size() > m_capacity)
        m_actions.erase(m_actions.begin());
    m_next = m_actions.size();
    return hr;
}

HRESULT Executor::Undo()
{
    if (!CanUndo())
        return S_FALSE;
    Kel::COMPtr<IAction> action = m_actions[m_next - 1];
    const HRESULT hr = Run(action.get(), ActionStep::Undo);
    if (SUCCEEDED(hr))
        --m_next;
    return hr;
}

HRESULT Executor::Redo()
{
    if (!CanRedo())
        return S_FALSE;
    Kel::COMPtr<IAction> action = m_actions[m_next];
    const HRESULT hr = Run(action.get(), ActionStep::Redo);
    if (SUCCEEDED(hr))
        ++m_next;
    return hr;
}

Kel::String Executor::UndoText() const
{
    return m_next > 0 ? MenuText(kIdsUndo, m_actions[m_next - 1].get()) : Kel::String();
}

Kel::String Executor::RedoText() const
{
    return m_next < m_actions.size() ? MenuText(kIdsRedo, m_actions[m_next].get()) : Kel::String();
}

void Executor::Clear(int flag)
{
    // The actions go after the history is empty: one may look at the history as it goes.
    std::vector<Kel::COMPtr<IAction>> dropped;
    dropped.swap(m_actions);
    m_next = 0;
    m_clearFlag = flag;
}

} // namespace Kymar
