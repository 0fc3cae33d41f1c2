#pragma once
// The undo history of a document: actions are done through it and kept, up to a number of
// levels, in a ring, so that they can be undone and redone. The owner hears of every step.
#include <cstddef>
#include <cstdint>

#include "base/containers/PointerArray.h"
#include "base/string/KelString.h"
#include "base/text/FormatStream.h"
#include "framework/interfaces/AutoKelString.h"
#include "framework/interfaces/QuonTypes.h"
#include "platform/com/Unknown.h"

namespace Kymar {

// The result of an action that declined: whatever had to be said was said.
inline constexpr HRESULT kActionDeclined = static_cast<HRESULT>(0x8004820F);

// One undoable change. Do runs it the first time and again after an Undo.
struct IAction : IUnknown {
    static constexpr IID iid = MakeGuid("376B4750-F226-11D2-B84E-008048C36FE8");
    // changed: the recording's data or layout changed so that positions may be stale.
    virtual HRESULT Do(VARIANT_BOOL* changed) = 0;
    virtual HRESULT Undo(VARIANT_BOOL* changed) = 0;
    // The short name of the Edit menu.
    virtual HRESULT GetName(IAutoKelString** name) = 0;
    virtual HRESULT GetDescription(LONG reserved, IAutoKelString** text) = 0;
    virtual HRESULT GetFlags(LONG* flags) = 0;
    virtual HRESULT GetActionId(TQuonId* id) = 0;

protected:
    ~IAction() = default;
};

// IUnknown for a one-interface object whose count starts at 0: the first to take a
// reference owns it.
template <typename I>
class SimpleUnknownImp1 : public I {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == IUnknown::iid || riid == I::iid) {
            *object = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    SimpleUnknownImp1() = default;
    virtual ~SimpleUnknownImp1() = default;

private:
    ULONG m_refs = 0;
};

// A document's undo history as the program's other parts reach it.
struct IUndoHistory : IUnknown {
    static constexpr IID iid = MakeGuid("376B4751-F226-11D2-B84E-008048C36FE8");
    virtual HRESULT Execute(IAction* action) = 0;
    // S_FALSE when there is nothing to do or an action runs.
    virtual HRESULT Undo() = 0;
    virtual HRESULT Redo() = 0;
    // S_OK yes, S_FALSE no; can may be null.
    virtual HRESULT CanUndo(VARIANT_BOOL* can) = 0;
    virtual HRESULT CanRedo(VARIANT_BOOL* can) = 0;
    virtual HRESULT Clear(VARIANT_BOOL flag) = 0;
    virtual HRESULT GetUndoText(IAutoKelString** text) = 0;
    virtual HRESULT GetRedoText(IAutoKelString** text) = 0;
    virtual HRESULT SetClearPending(VARIANT_BOOL pending) = 0;
    // Null and S_FALSE when there is none.
    virtual HRESULT GetUndoAction(IAction** action) = 0;
    virtual HRESULT GetRedoAction(IAction** action) = 0;

protected:
    ~IUndoHistory() = default;
};

inline constexpr size_t kUndoLevels = 50;
inline constexpr UINT kIdsUndoFormat = 9733;
inline constexpr UINT kIdsRedoFormat = 9734;
inline constexpr UINT kIdsUndo = 9741;
inline constexpr UINT kIdsRedo = 9742;
inline constexpr UINT kIdsActionAborted = 18846;
inline constexpr uint32_t kActionFailedBoxId = 0x800B0008;

// The history; the owner gives it its IUnknown and hears of what happens through the hooks.
class Executor : public IUndoHistory {
public:
    enum Step { kExecuted = 0, kUndone = 1, kRedone = 2 };

    explicit Executor(size_t capacity = kUndoLevels);
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;
    virtual ~Executor();

    HRESULT Execute(IAction* action) override;
    HRESULT Undo() override;
    HRESULT Redo() override;
    HRESULT CanUndo(VARIANT_BOOL* can) override;
    HRESULT CanRedo(VARIANT_BOOL* can) override;
    HRESULT Clear(VARIANT_BOOL flag) override;
    HRESULT GetUndoText(IAutoKelString** text) override;
    HRESULT GetRedoText(IAutoKelString** text) override;
    HRESULT SetClearPending(VARIANT_BOOL pending) override;
    HRESULT GetUndoAction(IAction** action) override;
    HRESULT GetRedoAction(IAction** action) override;

    // After every attempt; step as Step, errorText empty on success.
    virtual void OnActionPerformed(bool changed, IAction* action, int step, HRESULT result,
                                   const Kel::String& errorText) = 0;
    // After a successful Execute or Redo.
    virtual void OnModified(bool modified) = 0;
    // Before the action of the first Execute after the history was cleared.
    virtual void OnHistoryCleared() = 0;

    // For the document's own commands.
    bool CanUndoNow() const { return !m_busy && m_undoCount >= 1; }
    bool CanRedoNow() const { return !m_busy && m_redoCount != 0; }
    Kel::String UndoText();
    Kel::String RedoText();
    bool IsBusy() const { return m_busy; }
    bool IsTruncated() const { return m_truncated; }
    int32_t UndoCount() const { return m_undoCount; }
    int32_t RedoCount() const { return m_redoCount; }
    int32_t Index() const { return m_index; }

private:
    // Runs Do or Undo; the result and the text to show of a failure.
    HRESULT Run(IAction* action, bool undo, bool& changed, Kel::String& errorText);
    void ReportFailure(HRESULT result, const Kel::String& errorText);
    int32_t Wrap(int32_t index) const;

    Kel::OFormatStringStream m_undoStream;
    Kel::OFormatStringStream m_redoStream;
    InterfaceArray<IAction> m_actions;
    int32_t m_capacity;
    int32_t m_undoCount = 0;
    int32_t m_redoCount = 0;
    int32_t m_index = 0;
    bool m_truncated = false;
    bool m_busy = false;
    bool m_clearPending = true;
};

} // namespace Kymar
