#pragma once
// The undo history of a document: actions are done through it and kept, up to a number of
// levels, so that they can be undone and redone. The owner hears of every step.
#include <cstddef>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/interfaces/AutoKelString.h"
#include "platform/com/Unknown.h"

namespace Kymar {

// One undoable change. Do runs it the first time, Redo again after an Undo.
struct IAction : IUnknown {
    static constexpr IID iid = MakeGuid("6E2B51C4-8E0D-4C57-A0B9-3E51F0A7C227");
    virtual HRESULT Do() = 0;
    virtual HRESULT Undo() = 0;
    virtual HRESULT Redo() = 0;
    // The name in the Undo and Redo menu texts.
    virtual Kel::String ShortName() = 0;
    // False for actions that change no data (only views or settings).
    virtual bool ChangesData() = 0;
    // The text of a failure, empty for the code's own text.
    virtual Kel::String ErrorText() { return Kel::String(); }

protected:
    ~IAction() = default;
};

enum class ActionStep { Do, Undo, Redo };

class ExecutorOwner {
public:
    virtual void OnActionRun(bool dataChanged, IAction* action, ActionStep step, HRESULT result,
                             const Kel::String& errorText) = 0;
    virtual void SetModified() = 0;
    virtual void OnHistoryCleared() = 0;

protected:
    ~ExecutorOwner() = default;
};

inline constexpr size_t kUndoLevels = 50;
inline constexpr UINT kIdsUndo = 9741;
inline constexpr UINT kIdsRedo = 9742;

class Executor {
public:
    explicit Executor(ExecutorOwner* owner = nullptr, size_t capacity = kUndoLevels);
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    void SetOwner(ExecutorOwner* owner) { m_owner = owner; }
    // Does the action and keeps it; what the action answered. Actions that could be redone
    // are dropped; beyond the capacity the oldest goes.
    HRESULT Execute(IAction* action);
    HRESULT Undo();
    HRESULT Redo();
    bool CanUndo() const { return !m_busy && m_next > 0; }
    bool CanRedo() const { return !m_busy && m_next < m_actions.size(); }
    bool IsBusy() const { return m_busy; }
    // "Undo <name>" and "Redo <name>"; empty when there is nothing to undo or redo.
    Kel::String UndoText() const;
    Kel::String RedoText() const;
    // Releases every kept action and keeps the flag.
    void Clear(int flag);
    int ClearFlag() const { return m_clearFlag; }
    // With true, the next action executed first tells the owner that the history was cleared.
    void SetClearPending(bool pending) { m_clearPending = pending; }
    size_t Count() const { return m_actions.size(); }

private:
    HRESULT Run(IAction* action, ActionStep step);

    ExecutorOwner* m_owner = nullptr;
    size_t m_capacity;
    std::vector<Kel::COMPtr<IAction>> m_actions;
    size_t m_next = 0;
    int m_clearFlag = 0;
    bool m_clearPending = false;
    bool m_busy = false;
};

// A document's undo history as the program's other parts reach it.
struct IUndoHistory : IUnknown {
    static constexpr IID iid = MakeGuid("376B4751-F226-11D2-B84E-008048C36FE8");
    virtual HRESULT Execute(IAction* action) = 0;
    virtual HRESULT Undo() = 0;
    virtual HRESULT Redo() = 0;
    // S_OK yes, S_FALSE no.
    virtual HRESULT CanUndo() = 0;
    virtual HRESULT CanRedo() = 0;
    virtual HRESULT GetUndoText(IAutoKelString** text) = 0;
    virtual HRESULT GetRedoText(IAutoKelString** text) = 0;
    virtual HRESULT ClearHistory(LONG flag) = 0;

protected:
    ~IUndoHistory() = default;
};

} // namespace Kymar
