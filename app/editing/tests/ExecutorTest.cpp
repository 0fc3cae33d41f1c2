#include "app/editing/Executor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors/Errors.h"
#include "platform/com/ComObject.h"

namespace {

using namespace Kymar;

// An action that adds its amount to a value, failing on request.
class AddAction final : public SingleThreadComObject<IAction> {
public:
    AddAction(int& value, int amount, std::string name) : m_value(value), m_amount(amount), m_name(std::move(name)) {}
    HRESULT Do() override { return Apply(m_amount); }
    HRESULT Undo() override { return Apply(-m_amount); }
    HRESULT Redo() override { return Apply(m_amount); }
    Kel::String ShortName() override { return Kel::String(m_name.c_str()); }
    bool ChangesData() override { return true; }
    HRESULT fail = S_OK;

private:
    HRESULT Apply(int amount)
    {
        if (FAILED(fail))
            return fail;
        m_value += amount;
        return S_OK;
    }
    int& m_value;
    int m_amount;
    std::string m_name;
};

struct Owner final : ExecutorOwner {
    void OnActionRun(bool changed, IAction*, ActionStep step, HRESULT result, const Kel::String&) override
    {
        log.push_back(std::to_string(int(step)) + (changed ? "+" : "-") + (SUCCEEDED(result) ? "ok" : "fail"));
    }
    void SetModified() override { ++modified; }
    void OnHistoryCleared() override { log.push_back("cleared"); }
    std::vector<std::string> log;
    int modified = 0;
};

Kel::COMPtr<AddAction> Add(int& value, int amount, const char* name = "Add")
{
    Kel::COMPtr<AddAction> action;
    action.Attach(new AddAction(value, amount, name));
    return action;
}

TEST(Executor, UndoRedoAndANewActionDropsWhatCouldBeRedone)
{
    Owner owner;
    Executor history(&owner);
    int value = 0;
    EXPECT_EQ(history.Undo(), S_FALSE);
    ASSERT_EQ(history.Execute(Add(value, 1, "One").get()), S_OK);
    ASSERT_EQ(history.Execute(Add(value, 10, "Ten").get()), S_OK);
    EXPECT_EQ(std::u16string(history.UndoText().View()), u"&Undo Ten");
    EXPECT_EQ(history.Undo(), S_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(std::u16string(history.RedoText().View()), u"&Redo Ten");
    EXPECT_EQ(history.Redo(), S_OK);
    EXPECT_EQ(value, 11);
    EXPECT_EQ(history.Undo(), S_OK);
    ASSERT_EQ(history.Execute(Add(value, 100).get()), S_OK);
    EXPECT_FALSE(history.CanRedo());
    EXPECT_EQ(history.Count(), 2u);
    EXPECT_EQ(value, 101);
    EXPECT_EQ(owner.log, (std::vector<std::string>{"0+ok", "0+ok", "1+ok", "2+ok", "1+ok", "0+ok"}));
    EXPECT_EQ(owner.modified, 6);
}

TEST(Executor, KeepsFiftyLevelsAndFailedActionsAreNotKept)
{
    Owner owner;
    Executor history(&owner);
    int value = 0;
    for (int i = 0; i < 60; ++i)
        history.Execute(Add(value, 1).get());
    EXPECT_EQ(history.Count(), kUndoLevels);
    while (history.CanUndo())
        history.Undo();
    EXPECT_EQ(value, 10);

    auto failing = Add(value, 5);
    failing->fail = E_ACCESSDENIED;
    std::vector<Kel::MessageBoxCall> boxes;
    auto previous = Kel::SetAppMessageBox([&](const Kel::MessageBoxCall& call) { return boxes.push_back(call), 1; });
    EXPECT_EQ(history.Execute(failing.get()), E_ACCESSDENIED);
    Kel::SetAppMessageBox(previous);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(history.CanUndo());
    EXPECT_EQ(owner.log.back(), "0-fail");
}

TEST(Executor, ClearPendingTellsTheOwnerBeforeTheNextAction)
{
    Owner owner;
    Executor history(&owner);
    int value = 0;
    history.Execute(Add(value, 1).get());
    history.Clear(0);
    EXPECT_FALSE(history.CanUndo());
    history.SetClearPending(true);
    history.Execute(Add(value, 1).get());
    history.Execute(Add(value, 1).get());
    EXPECT_EQ(owner.log, (std::vector<std::string>{"0+ok", "cleared", "0+ok", "0+ok"}));
}

} // namespace
