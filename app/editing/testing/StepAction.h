#pragma once
// An action for the tests whose steps are what the test gives: each step answers true
// (done) or false (declined), or throws; it changes the data unless told otherwise.
#include <functional>
#include <utility>

#include "app/editing/Executor.h"
#include "base/containers/SmartPtr.h"

namespace editing_test {

class StepAction final : public Kymar::SimpleUnknownImp1<Kymar::IAction> {
public:
    std::function<bool()> doStep;
    std::function<bool()> undoStep;
    bool changes = true;
    Kel::String name{u"Test"};
    int dos = 0;
    int undos = 0;
    bool* destroyed = nullptr;

    ~StepAction() override
    {
        if (destroyed)
            *destroyed = true;
    }
    HRESULT Do(VARIANT_BOOL* changed) override
    {
        ++dos;
        return Answer(doStep ? doStep() : true, changed);
    }
    HRESULT Undo(VARIANT_BOOL* changed) override
    {
        ++undos;
        return Answer(undoStep ? undoStep() : true, changed);
    }
    HRESULT GetName(IAutoKelString** text) override { return Kel::HandOutText(name, text); }
    HRESULT GetDescription(LONG, IAutoKelString** text) override { return GetName(text); }
    HRESULT GetFlags(LONG* flags) override
    {
        *flags = 0;
        return S_OK;
    }
    HRESULT GetActionId(TQuonId* id) override
    {
        *id = 0;
        return S_OK;
    }

private:
    HRESULT Answer(bool done, VARIANT_BOOL* changed)
    {
        if (changed)
            *changed = done && changes ? VARIANT_TRUE : VARIANT_FALSE;
        return done ? S_OK : Kymar::kActionDeclined;
    }
};

// A new action with one reference.
inline Kel::COMPtr<StepAction> NewStepAction()
{
    Kel::COMPtr<StepAction> action(new StepAction);
    return action;
}

} // namespace editing_test
