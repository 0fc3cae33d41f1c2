/*
 * Checks the undo history through an owner that records its callbacks, with actions whose do and
 * undo steps are lambdas set by each test. TestHistory logs what the history reports, Boxes
 * catches the message boxes, and a flag hung on an action's destroyed member tells when the action
 * is gone. The expectations cover undo and redo order, the capacity, failing and throwing steps,
 * calls back into the history from a running step, and the menu captions. Captions are compared
 * with the program's string resources, not with literals.
 */
#include "app/editing/Executor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/editing/testing/StepAction.h"
#include "base/errors/Errors.h"
#include "platform/resource/Module.h"

namespace {

using namespace Kymar;
using editing_test::NewStepAction;
using editing_test::StepAction;

// The history with an owner that writes down what it hears.
class TestHistory final : public Executor {
public:
    explicit TestHistory(size_t capacity = kUndoLevels) : Executor(capacity) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // Fixed counts, because each test keeps the history on its stack and no Release may delete it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    void OnActionPerformed(bool changed, IAction*, int step, HRESULT result, const Kel::String&) override
    {
        // Step 1 with a change and S_OK becomes "1+ok"; step 0 without a change and with a failing
        // code becomes "0-fail". S_FALSE counts as ok too, since SUCCEEDED looks only at the sign.
        log.push_back(std::to_string(step) + (changed ? "+" : "-") + (SUCCEEDED(result) ? "ok" : "fail"));
    }
    void OnModified(bool) override { ++modified; }
    void OnHistoryCleared() override { log.push_back("cleared"); }

    std::vector<std::string> log;
    int modified = 0;
};

// The boxes the history shows, by caption string and text.
class Boxes {
public:
    Boxes()
    {
        // The hook captures this, so the destructor has to put the former function back; otherwise
        // a later box would call into a dead object.
        m_previous = Kel::SetAppMessageBox([this](const Kel::MessageBoxCall& call) {
            shown.push_back(call);
            return 1;
        });
    }
    ~Boxes() { Kel::SetAppMessageBox(m_previous); }
    std::vector<Kel::MessageBoxCall> shown;

private:
    Kel::AppMessageBoxFunction m_previous;
};

Kel::String Text(UINT id) { return Kel::String(resource::ProgramModule(), id); }

Kel::String Format(UINT id, const char16_t* name)
{
    Kel::OFormatStringStream text(Text(id));
    text << Kel::String(name);
    return text.str();
}

// Takes over the caller's reference: the copy is made before the Release, which may free the text.
// A null pointer skips the Release.
Kel::String Take(IAutoKelString* text)
{
    Kel::String taken(text);
    if (text)
        text->Release();
    return taken;
}

Kel::String UndoText(Executor& history)
{
    IAutoKelString* text = nullptr;
    history.GetUndoText(&text);
    return Take(text);
}

TEST(Executor, UndoRedoAndANewActionReleasesWhatCouldBeRedone)
{
    TestHistory history;
    int value = 0;
    // Each action has its own copy of amount but shares value by reference. The comma expression
    // changes value first and then yields true, which reports the step as done.
    auto add = [&value](int amount) {
        Kel::COMPtr<StepAction> action = NewStepAction();
        action->doStep = [&value, amount] { return value += amount, true; };
        action->undoStep = [&value, amount] { return value -= amount, true; };
        return action;
    };
    Kel::COMPtr<StepAction> one = add(1);
    ASSERT_EQ(history.Execute(one.get()), S_OK);
    ASSERT_EQ(history.Execute(add(10).get()), S_OK);
    // The temporary pointer dies with the statement, so afterwards only the history holds this
    // action. The redoGone check below depends on that.
    ASSERT_EQ(history.Execute(add(100).get()), S_OK);
    EXPECT_EQ(value, 111);
    EXPECT_EQ(history.Undo(), S_OK);
    EXPECT_EQ(history.Undo(), S_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(history.RedoCount(), 2);
    EXPECT_EQ(history.Redo(), S_OK);
    EXPECT_EQ(value, 11);
    // A failing Execute leaves the redo entry; a good one releases it.
    Kel::COMPtr<StepAction> declined = NewStepAction();
    declined->doStep = [] { return false; };
    bool redoGone = false;
    {
        // Hangs the flag on the action that added 100, the one still waiting for redo.
        // GetRedoAction hands out a reference; without the Release the action would outlive the
        // history's own and redoGone would stay false.
        IAction* redo = nullptr;
        ASSERT_EQ(history.GetRedoAction(&redo), S_OK);
        static_cast<StepAction*>(redo)->destroyed = &redoGone;
        redo->Release();
    }
    EXPECT_EQ(history.Execute(declined.get()), kActionDeclined);
    EXPECT_EQ(history.RedoCount(), 1);
    EXPECT_EQ(history.Execute(add(1000).get()), S_OK);
    EXPECT_TRUE(redoGone);
    EXPECT_EQ(history.RedoCount(), 0);
    EXPECT_EQ(history.UndoCount(), 3);
    // The actions left to undo add 1, 10 and 1000, hence 1011; the 100 was undone and then
    // dropped.
    EXPECT_EQ(value, 1011);
    // The first Execute told the owner first; Undo never marks the document modified.
    EXPECT_EQ(history.log.front(), "cleared");
    EXPECT_EQ(std::count(history.log.begin(), history.log.end(), "cleared"), 1);
    // Three Executes, the Redo and the last Execute make five; the two Undos and the declined
    // action add nothing.
    EXPECT_EQ(history.modified, 5);
    // Entry 0 is "cleared", 1 to 3 are the first Executes, 4 and 5 the Undos and 6 the Redo, so
    // these two lines check the step number of an Undo (1) and of a Redo (2).
    EXPECT_EQ(history.log[4], "1+ok");
    EXPECT_EQ(history.log[6], "2+ok");
}

TEST(Executor, KeepsItsCapacityAndReleasesTheOldest)
{
    TestHistory history;
    bool firstGone = false;
    for (int i = 0; i < 51; ++i) {
        Kel::COMPtr<StepAction> action = NewStepAction();
        if (i == 0)
            action->destroyed = &firstGone;
        ASSERT_EQ(history.Execute(action.get()), S_OK);
        // With the default capacity of 50, the first action must survive the Executes for i = 0 to
        // 49 and go exactly at the 51st, i = 50.
        EXPECT_EQ(firstGone, i == 50);
    }
    EXPECT_EQ(history.UndoCount(), 50);
    EXPECT_TRUE(history.IsTruncated());
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(history.Undo(), S_OK);
    // The 50 kept actions are all undone, so one more Undo finds nothing and answers S_FALSE,
    // which is no failure code.
    EXPECT_EQ(history.Undo(), S_FALSE);
    EXPECT_EQ(history.RedoCount(), 50);
    history.Clear(VARIANT_FALSE);
    EXPECT_FALSE(history.IsTruncated());
    EXPECT_EQ(history.Redo(), S_FALSE);
}

TEST(Executor, AFailingUndoLeavesTheSameActionToUndo)
{
    TestHistory history;
    Boxes boxes;
    Kel::COMPtr<StepAction> action = NewStepAction();
    int attempts = 0;
    // The first attempt throws and the second declines, so one action covers both ways an undo can
    // fail.
    action->undoStep = [&attempts]() -> bool {
        if (++attempts == 1)
            throw XKel(Kel::String(u"The data are gone."), E_ACCESSDENIED);
        return false;
    };
    ASSERT_EQ(history.Execute(action.get()), S_OK);
    EXPECT_EQ(history.Undo(), E_ACCESSDENIED);
    EXPECT_EQ(history.Undo(), kActionDeclined);
    // Neither failure moves the position: the action stays on the undo side and never becomes a
    // redo entry.
    EXPECT_EQ(history.Index(), 1);
    EXPECT_EQ(history.UndoCount(), 1);
    EXPECT_EQ(history.RedoCount(), 0);
    IAction* offered = nullptr;
    ASSERT_EQ(history.GetUndoAction(&offered), S_OK);
    EXPECT_EQ(offered, action.get());
    offered->Release();
    // The thrown failure was shown, the declined one not.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, Text(kIdsActionAborted));
    EXPECT_EQ(boxes.shown[0].style, 0x2030u);
    EXPECT_EQ(boxes.shown[0].boxId, kActionFailedBoxId);
}

TEST(Executor, AnActionThatThrowsIsNotKeptAndItsTextIsShown)
{
    // The steps that only throw need the explicit bool return type: their lambdas would otherwise
    // return void and not fit std::function<bool()>. A box is expected where the exception carries
    // a text, but not for a bare code or a declined step; an exception from the standard library
    // comes back as E_FAIL.
    struct Case {
        std::function<bool()> step;
        HRESULT result;
        bool shown;
    } const cases[] = {
        {[]() -> bool { throw XKel(Kel::String(u"No room for the comment."), E_OUTOFMEMORY); }, E_OUTOFMEMORY, true},
        {[]() -> bool { throw std::runtime_error("the disk is full"); }, E_FAIL, true},
        {[]() -> bool { throw XKel(E_ABORT); }, E_ABORT, false},
        {[]() -> bool { throw XKel(static_cast<HRESULT>(0x80048211)); }, static_cast<HRESULT>(0x80048211), false},
        {[] { return false; }, kActionDeclined, false},
    };
    for (const Case& c : cases) {
        TestHistory history;
        Boxes boxes;
        // The inner block drops the test's own reference first. Only then does gone prove that the
        // history kept none.
        bool gone = false;
        {
            Kel::COMPtr<StepAction> action = NewStepAction();
            action->doStep = c.step;
            action->destroyed = &gone;
            EXPECT_EQ(history.Execute(action.get()), c.result);
        }
        EXPECT_TRUE(gone) << "not kept";
        EXPECT_FALSE(history.CanUndoNow());
        EXPECT_EQ(history.modified, 0);
        ASSERT_EQ(boxes.shown.size(), c.shown ? 1u : 0u);
        if (c.shown) {
            EXPECT_EQ(boxes.shown[0].caption, Text(kIdsActionAborted));
            EXPECT_FALSE(boxes.shown[0].text.IsEmpty());
        }
    }
}

TEST(Executor, WhileAnActionRunsTheHistoryRefusesAndKeepsItsEntries)
{
    TestHistory history;
    ASSERT_EQ(history.Execute(NewStepAction().get()), S_OK);
    Kel::COMPtr<StepAction> inner = NewStepAction();
    Kel::COMPtr<StepAction> outer = NewStepAction();
    bool keptGone = false;
    {
        IAction* kept = nullptr;
        history.GetUndoAction(&kept);
        static_cast<StepAction*>(kept)->destroyed = &keptGone;
        kept->Release();
    }
    // Runs inside Execute, so every call here meets a history that is busy. One action is already
    // there to undo, yet the answers are those of an empty history.
    outer->doStep = [&] {
        VARIANT_BOOL can = VARIANT_TRUE;
        EXPECT_EQ(history.CanUndo(&can), S_FALSE);
        EXPECT_EQ(can, VARIANT_FALSE);
        EXPECT_EQ(history.CanUndo(nullptr), S_FALSE);
        EXPECT_EQ(history.Undo(), S_FALSE);
        // Starts as a non-null value so that the null check proves the call wrote to it.
        IAction* none = reinterpret_cast<IAction*>(1);
        EXPECT_EQ(history.GetUndoAction(&none), S_FALSE);
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(UndoText(history), Text(kIdsUndo));
        EXPECT_EQ(history.Execute(inner.get()), E_UNEXPECTED);
        history.Clear(VARIANT_FALSE);
        EXPECT_FALSE(keptGone) << "Clear while an action runs releases nothing";
        return true;
    };
    EXPECT_EQ(history.Execute(outer.get()), S_OK);
    EXPECT_EQ(inner->dos, 0);
    // One, not two: after the Clear inside the step the earlier action is no longer offered, and
    // the Undo below reaches the outer action.
    EXPECT_EQ(history.UndoCount(), 1);
    EXPECT_EQ(history.Undo(), S_OK);
    EXPECT_EQ(outer->undos, 1);
}

TEST(Executor, MenuTextsNameTheActionToUndoOrRedo)
{
    TestHistory history;
    EXPECT_EQ(UndoText(history), Text(kIdsUndo));
    IAction* none = nullptr;
    EXPECT_EQ(history.GetUndoAction(&none), S_FALSE);
    EXPECT_EQ(none, nullptr);
    Kel::COMPtr<StepAction> first = NewStepAction();
    first->name = u"First";
    Kel::COMPtr<StepAction> second = NewStepAction();
    second->name = u"Second";
    history.Execute(first.get());
    history.Execute(second.get());
    EXPECT_EQ(UndoText(history), Format(kIdsUndoFormat, u"Second"));
    EXPECT_EQ(history.RedoText(), Text(kIdsRedo));
    history.Undo();
    // The history's own streams make each text again.
    EXPECT_EQ(UndoText(history), Format(kIdsUndoFormat, u"First"));
    EXPECT_EQ(history.RedoText(), Format(kIdsRedoFormat, u"Second"));
    // If the two resources were equal, the comparisons above could not tell a caption with a name
    // from one without.
    EXPECT_NE(Text(kIdsUndoFormat), Text(kIdsUndo));
}

} // namespace
