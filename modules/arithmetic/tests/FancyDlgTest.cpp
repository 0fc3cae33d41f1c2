// The Arithmetic settings dialog over a recording of the calculation tests, under the
// offscreen platform: its keys and menus, the user's number notation, the decimal places and
// automatic scale, the checks before it closes, the mixed-units warning and its layout.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/tests/SegmentFixture.h"
#include "app/data/units/UnitConversion.h"
#include "base/number/NumberText.h"
#include "calc/composite/CompositeCalcEnum.h"
#include "calc/enums/ArithEnums.h"
#include "calc/parser/CalcParser.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"
#include "framework/appinterfaces/Application.h"
#include "framework/appinterfaces/testing/FakeApplication.h"
#include "modules/arithmetic/FancyDlg.h"
#include "platform/comrt/ClassObjects.h"
#include "platform/locale/UserLocale.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/controls/ControlMessages.h"
#include "platform/ui/gdi/Pictures.h"

namespace {

using namespace CompositeCalc;
using namespace CompositeCalc::FancyIds;

// The process's one application object, as the program has it.
TApplication& Application()
{
    // Allocated and never deleted, so it outlives the other statics, such as the fixture's module.
    static TApplication& application = *new TApplication(u"arithmetic dialog tests");
    return application;
}

void Pump()
{
    // Several rounds, since handling one message can post another, as focus changes and edits do.
    for (int i = 0; i < 3; ++i)
        Application().PumpWaitingMessages();
}

// Pins the user's separators for a test.
class PinnedLocale {
public:
    PinnedLocale(const char16_t* decimal, const char16_t* list)
    {
        // Starts from the classic locale, so that nothing but the two separators differs and the
        // machine's own settings play no part.
        locale::UserLocale settings = locale::ClassicLocale();
        settings.decimalSeparator = decimal;
        settings.listSeparator = list;
        locale::SetUserLocaleOverride(settings);
        // LocaleInfo has to be rebuilt after each change of the override, or it would go on with
        // the separators it read before.
        LocaleInfo::Rebuild();
    }
    ~PinnedLocale()
    {
        // Goes back to the classic locale, which the fixture also sets before each test, and not
        // to whatever was in force before.
        locale::SetUserLocaleOverride(locale::ClassicLocale());
        LocaleInfo::Rebuild();
    }
};

// Answers message boxes with OK and keeps them.
class MessageBoxes {
public:
    MessageBoxes()
    {
        // The answerer keeps a pointer to this object, so the object must stay where it is until
        // its destructor puts the previous answerer back.
        m_previous = SetMessageBoxAnswerer([this](const MessageBoxRequest& request) {
            shown.push_back(request);
            return IDOK;
        });
    }
    ~MessageBoxes() { SetMessageBoxAnswerer(m_previous); }
    std::vector<MessageBoxRequest> shown;

private:
    MessageBoxAnswerer m_previous;
};

// Runs steps one after another from timers, inside whatever modal loop is running then; a step
// may wait in a nested loop while the next one runs. The last step runs once no other step is
// running.
class Steps final : public TWindow {
public:
    // The window is there to own the timer: a modal loop dispatches its ticks like other messages,
    // which is how steps get to run inside a dialog the test is waiting for.
    Steps() : TWindow(static_cast<TWindow*>(nullptr)) { EXPECT_TRUE(Create()); }
    void Then(std::function<void()> step)
    {
        m_steps.push_back(std::move(step));
        // Setting timer 1 again restarts the same timer and does not add a second one, so each
        // tick still takes one step.
        SetTimer(1, 5);
    }
    // Before the steps still waiting.
    void Next(std::function<void()> step)
    {
        m_steps.insert(m_steps.begin(), std::move(step));
        SetTimer(1, 5);
    }
    void Finally(std::function<void()> step)
    {
        m_last = std::move(step);
        SetTimer(1, 5);
    }

protected:
    void EvTimer(UINT id) override
    {
        if (m_steps.empty()) {
            // No steps left does not mean that all are done. One may still be waiting in a nested
            // loop, and running the last step then would close the dialog underneath it.
            if (m_running == 0 && m_last) {
                KillTimer(id);
                auto last = std::move(m_last);
                // A moved-from function may still hold something, so it is emptied explicitly.
                // With the timer stopped as well, the last step runs once.
                m_last = nullptr;
                last();
            }
            return;
        }
        // The step leaves the queue before it runs. If it opens a nested loop, the timer ticks
        // there too and must find the next step in front. For example, a step that presses OK
        // raises the count to 1, the one answering the warning raises it to 2, and it falls back
        // to 0 as both return.
        auto step = std::move(m_steps.front());
        m_steps.erase(m_steps.begin());
        ++m_running;
        step();
        --m_running;
    }

private:
    std::vector<std::function<void()>> m_steps;
    std::function<void()> m_last;
    // How many steps are on the call stack at this moment, nested ones included.
    int m_running = 0;
};

class FancyDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first, because the windows the tests create need an application object.
        Application();
        ArithEnums::ArithEnumClasses();
        CalcEnums::CompositeCalcEnumClass();
        calc_test::CalcTestFramework::Get();
        RegisterArithmeticDialogs(&Module());
        locale::SetUserLocaleOverride(locale::ClassicLocale());
        LocaleInfo::Rebuild();
        // The flag is returned by reference and shared by the process. It is set before and after
        // each test, so a test that turns the warning off does not affect another.
        ShowUnitsWarning() = true;
        recording = calc_test::MakeRecording(4);
        recording->AddRecord({100});
        settings.Attach(new Settings());
    }
    void TearDown() override { ShowUnitsWarning() = true; }

    // One module for the whole run: each test's SetUp registers the dialogs with it and each
    // dialog is made from it.
    static TModule& Module()
    {
        static TModule module(u"ArithmeticDialogTest");
        return module;
    }

    // The channel is zero-based, so the default 1 edits Channel 2. The dialog works on *settings
    // directly, which is why tests read the outcome of OK from there. It takes whichever recording
    // the fixture holds at the time of the call.
    std::unique_ptr<FancyDlg> Make(int32_t channel = 1)
    {
        return std::make_unique<FancyDlg>(nullptr, channel, nullptr, *settings, recording.get(), &Module());
    }

    // Shown modeless, in front, so that the focus moves between its controls.
    static void Open(FancyDlg& dialog)
    {
        // A failed ASSERT leaves only Open, and the calling test goes on.
        ASSERT_TRUE(dialog.Create());
        dialog.Show(SW_SHOW);
        SetForegroundWindow(dialog.GetHandle());
        Pump();
    }

    static HWND Item(const TWindow& dialog, int id) { return GetDlgItem(dialog.GetHandle(), id); }
    static std::u16string Text(const TWindow& dialog, int id) { return GetWindowText(Item(dialog, id)); }
    // Sends what a click on the button would send. SendMessage returns when the command has been
    // handled, so if OK opens a warning, Press does not return until that warning has closed.
    static void Press(TWindow& dialog, int id)
    {
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(dialog, id)));
        Pump();
    }
    static void Choose(TWindow& dialog, UINT id)
    {
        // A zero notification code and no window handle mark the command as coming from a menu and
        // not from a control.
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0);
        Pump();
    }
    static std::pair<int, int> Caret(FancyDlg& dialog)
    {
        // An empty selection gives two equal numbers, which is the caret's position.
        int start = -1, end = -1;
        dialog.Expression().GetSelection(start, end);
        return {start, end};
    }

    // Runs the dialog modally with the steps; one still open at the end is cancelled.
    int Run(FancyDlg& dialog, const std::function<void(Steps&)>& act)
    {
        Steps steps;
        act(steps);
        // A step may have closed the dialog already, hence the check of the handle. When OK was
        // refused, this is what ends Execute, with IDCANCEL as the result; without it the modal
        // loop would never finish.
        steps.Finally([&dialog] {
            if (dialog.GetHandle())
                dialog.Destroy(IDCANCEL);
        });
        return dialog.Execute();
    }

    Kel::COMPtr<calc_test::FakeRecording> recording;
    Kel::COMPtr<Settings> settings;
};

TEST_F(FancyDlgTest, KeysAndMenusInsertAtTheCaret)
{
    settings->expression = u"";
    auto dialog = Make();
    Open(*dialog);
    // Digit keys count from 1, so 3 past the first is the key 4. Zero has an id of its own.
    Press(*dialog, kFirstDigit + 3);
    Press(*dialog, kTimes);
    Choose(*dialog, kFirstFunction + 30); // Abs()
    EXPECT_EQ(dialog->Expression().GetText(), u"4*Abs()");
    // The text is seven characters long and the caret is at 6, between the brackets, so that an
    // argument can follow at once. Pi then goes in there and moves the caret by two to 8, still
    // before the closing bracket.
    EXPECT_EQ(Caret(*dialog), std::make_pair(6, 6));
    EXPECT_EQ(GetFocus(), dialog->Expression().GetHandle());
    // Abs() is 30 and Pi is 33, with Sqrt() and a separator between them in the menu: separators
    // take a number as well.
    Choose(*dialog, kFirstFunction + 33); // Pi
    EXPECT_EQ(dialog->Expression().GetText(), u"4*Abs(Pi)");
    EXPECT_EQ(Caret(*dialog), std::make_pair(8, 8));
    Press(*dialog, kClear);
    EXPECT_EQ(dialog->Expression().GetText(), u"");
    Choose(*dialog, kFirstChannel + 2);
    Press(*dialog, kPlus);
    Choose(*dialog, kFirstRecordedChannel + 2);
    // Keys insert their text as it is, with no regard to what stands before it: the 0 after RCh3
    // makes RCh30, and the brackets stay empty.
    Press(*dialog, kZero);
    Press(*dialog, kOpenBracket);
    Press(*dialog, kCloseBracket);
    EXPECT_EQ(dialog->Expression().GetText(), u"Ch3+RCh30()");
    // No key stays the default button: Enter goes on into the expression box.
    EXPECT_EQ(GetWindowLong(Item(*dialog, kPlus), GWL_STYLE) & 0x0F, static_cast<LONG>(BS_PUSHBUTTON));

    // The channel menu: the channels' titles by number, then the recorded data of each.
    HMENU channels = dialog->ChannelMenu().GetPopupMenu();
    // One entry for each channel plus the Recorded Data submenu. Positions count from 0, so with
    // 16 channels the submenu is at position 16.
    ASSERT_EQ(GetMenuItemCount(channels), dialog->ChannelCount() + 1);
    EXPECT_EQ(dialog->ChannelCount(), 16);
    EXPECT_EQ(GetMenuString(channels, kFirstChannel + 2, MF_BYCOMMAND), u"Channel 3");
    EXPECT_EQ(GetMenuString(channels, dialog->ChannelCount(), MF_BYPOSITION), u"Recorded Data");
    HMENU recorded = GetSubMenu(channels, dialog->ChannelCount());
    EXPECT_EQ(GetMenuString(recorded, 2, MF_BYPOSITION), u"RCh3");
    EXPECT_EQ(GetMenuItemID(recorded, 2), kFirstRecordedChannel + 2);
    dialog->Destroy(IDCANCEL);
}

TEST_F(FancyDlgTest, TheFunctionMenuFollowsItsTable)
{
    auto dialog = Make();
    HMENU menu = dialog->FunctionMenu().GetPopupMenu();
    std::vector<std::u16string> top;
    // Submenus must be recognised first. Trig has 10 items, so the high byte of its state is 0x0A,
    // and 0x0A00 contains MF_SEPARATOR, which is 0x0800. Asked in the other order, it would be
    // listed as a separator.
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        // A submenu's state holds its item count in the high byte.
        if (GetSubMenu(menu, i))
            top.push_back(GetMenuString(menu, static_cast<UINT>(i), MF_BYPOSITION) + u">");
        else if (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR)
            top.push_back(u"-");
        else
            top.push_back(GetMenuString(menu, static_cast<UINT>(i), MF_BYPOSITION));
    }
    const std::vector<std::u16string> expected = {
        u"Math>", u"Trig>", u"Logs>", u"Noise>", u"-", u"Sign()", u"Abs()", u"Sqrt()", u"-", u"Pi", u"SampleTime",
        u"-", u"Round()", u"Int()", u"Mod()", u"Threshold()", u"Window()", u"-", u"Differentiate()", u"Integrals>",
        u"Shift()", u"Smooth()", u"MedianFilter()", u"Filters>"};
    EXPECT_EQ(top, expected);
    HMENU trig = GetSubMenu(menu, 1);
    ASSERT_NE(trig, nullptr);
    EXPECT_EQ(GetMenuItemCount(trig), 10);
    // Function numbers run on through the submenus, so the eight before this one belong ahead of
    // Trig.
    EXPECT_EQ(GetMenuItemID(trig, 0), kFirstFunction + 8);
    EXPECT_TRUE(GetMenuState(trig, 3, MF_BYPOSITION) & MF_SEPARATOR);
}

TEST_F(FancyDlgTest, ExpressionsShowAndAreStoredInTheUsersNotation)
{
    {
        // Lasts until the end of this block. The dialog is created after it and thus destroyed
        // before it, and the second dialog below is made once the classic locale is back.
        PinnedLocale pin(u",", u";");
        settings->expression = u"Shift(Ch2,0.25)";
        auto dialog = Make();
        const int result = Run(*dialog, [&](Steps& steps) {
            steps.Then([&] {
                EXPECT_EQ(dialog->Expression().GetText(), u"Shift(Ch2;0,25)");
                EXPECT_EQ(Text(*dialog, kDecimalKey), u",");
                // Twelve characters, with the caret set behind the last. The decimal key adds a
                // comma and Insert the rest, giving Window(Ch1;0,5;1,5). OK turns semicolons into
                // commas and decimal commas into points, so the stored expression does not depend
                // on the user's locale.
                dialog->Expression().SetText(u"Window(Ch1;0");
                dialog->Expression().SetSelection(12, 12);
                Press(*dialog, kDecimalKey);
                dialog->Expression().Insert(u"5;1,5)", false);
                Press(*dialog, IDOK);
            });
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(settings->expression, Kel::String(u"Window(Ch1,0.5,1.5)"));
    }
    settings->expression = u"Shift(Ch2,0.25)";
    auto classic = Make();
    Open(*classic);
    EXPECT_EQ(classic->Expression().GetText(), u"Shift(Ch2,0.25)");
    EXPECT_EQ(Text(*classic, kDecimalKey), u".");
    classic->Destroy(IDCANCEL);
}

TEST_F(FancyDlgTest, DecimalPlacesStayWithinSixAndScaleFocusUnticksAutoScale)
{
    settings->autoScale = true;
    auto dialog = Make();
    Open(*dialog);
    EXPECT_EQ(Text(*dialog, kPlaces), u"2");
    // Typing past the range is corrected in the box itself: 8 becomes 6 and -3 becomes 0. The spin
    // control has to carry the same limits.
    SetWindowText(Item(*dialog, kPlaces), u"8");
    Pump();
    EXPECT_EQ(Text(*dialog, kPlaces), u"6");
    SetWindowText(Item(*dialog, kPlaces), u"-3");
    Pump();
    EXPECT_EQ(Text(*dialog, kPlaces), u"0");
    int lower = -1, upper = -1;
    auto* spin = dynamic_cast<TUpDown*>(TWindow::FromHandle(Item(*dialog, kPlacesSpin)));
    ASSERT_NE(spin, nullptr);
    spin->GetRange(lower, upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 6);
    EXPECT_EQ(SendMessage(Item(*dialog, kAutoScale), BM_GETCHECK, 0, 0), BST_CHECKED);
    // Going into a limit is taken as wanting one's own limits, so the focus alone clears the box,
    // without any typing.
    SetFocus(Item(*dialog, kScaleBottom));
    Pump();
    EXPECT_EQ(SendMessage(Item(*dialog, kAutoScale), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    dialog->Destroy(IDCANCEL);
}

TEST_F(FancyDlgTest, TheCloseChecksKeepTheDialogOpenWithTheFocusPlaced)
{
    MessageBoxes boxes;
    Kel::String parseError;
    int32_t parseAt = -1;
    {
        CalcParser::SymbolList list;
        // The expected message and position come from the parser itself, so the test checks that
        // the dialog passes them on and does not repeat their wording.
        ASSERT_TRUE(FAILED(CalcParser::ParseText(Kel::String(u"Sqrt("), list, parseError, &parseAt)));
    }
    // One refused OK: what is entered, the message that must appear, and the id of the control
    // that gets the focus.
    struct Case {
        const char16_t* expression;
        bool autoScale;
        const char16_t* top;
        const char16_t* bottom;
        std::u16string text;
        std::u16string caption;
        int focus;
    };
    // The first two cases use automatic scale and limits in the right order, so just the
    // expression can be at fault. Blanks and tabs alone count as an empty formula. The third has a
    // valid expression and a top of 2 below a bottom of 5.
    const std::vector<Case> cases = {
        {u"Sqrt(", true, u"1", u"0", std::u16string(parseError.View()), u"Error in Expression", kExpression},
        {u"\t  \t ", true, u"1", u"0",
         u"An empty formula is not allowed.  To turn the Arithmetic calculation off, select 'No Calculation' from "
         u"the Channel Function pop-up menu.",
         u"Error in Expression", kExpression},
        {u"Ch1", false, u"2", u"5", u"Scale top must be greater than scale bottom", u"Error in scale limits",
         kScaleTop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(Kel::String(c.expression).NarrowText()));
        boxes.shown.clear();
        auto dialog = Make();
        Open(*dialog);
        dialog->Expression().SetText(c.expression);
        SendMessage(Item(*dialog, kAutoScale), BM_SETCHECK, c.autoScale ? BST_CHECKED : BST_UNCHECKED, 0);
        SetWindowText(Item(*dialog, kScaleTop), c.top);
        SetWindowText(Item(*dialog, kScaleBottom), c.bottom);
        // Set again after the limits are filled in, so that the box has the state the case asks
        // for when OK is pressed, whatever the edits did to it.
        SendMessage(Item(*dialog, kAutoScale), BM_SETCHECK, c.autoScale ? BST_CHECKED : BST_UNCHECKED, 0);
        Press(*dialog, IDOK);
        // A refused OK leaves the window in place. The checks after this use its controls, so the
        // test stops here if it is gone.
        ASSERT_NE(dialog->GetHandle(), nullptr) << "the dialog closed";
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, c.text);
        EXPECT_EQ(boxes.shown[0].caption, c.caption);
        EXPECT_EQ(GetFocus(), Item(*dialog, c.focus));
        // Comparing with a std::u16string compares the characters; two plain pointers would
        // compare addresses. A parse error puts the caret where the parser stopped, with nothing
        // selected.
        if (c.expression == std::u16string(u"Sqrt(")) {
            EXPECT_EQ(Caret(*dialog), std::make_pair(static_cast<int>(parseAt), static_cast<int>(parseAt)));
        }
        dialog->Destroy(IDCANCEL);
    }

    // With Auto scale the limits are not compared; OK writes a fixed scale and the unit.
    boxes.shown.clear();
    // Turned off beforehand, so that finding it on afterwards shows that OK did it. The unit is
    // not touched in the dialog and has to survive.
    settings->fixedScale = false;
    settings->unit = UnitInfo{0, kPlainUnitPrefix, Kel::String(u"mmHg")};
    auto dialog = Make();
    // Run modally, because the result of Execute is checked as well. A top of 2 under a bottom of
    // 5 was refused above and passes here because the box is ticked.
    const int result = Run(*dialog, [&](Steps& steps) {
        steps.Then([&] {
            dialog->Expression().SetText(u"Ch1*2");
            SetWindowText(Item(*dialog, kScaleTop), u"2");
            SetWindowText(Item(*dialog, kScaleBottom), u"5");
            SetWindowText(Item(*dialog, kPlaces), u"4");
            SendMessage(Item(*dialog, kAutoScale), BM_SETCHECK, BST_CHECKED, 0);
            Press(*dialog, IDOK);
        });
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(settings->expression, Kel::String(u"Ch1*2"));
    EXPECT_TRUE(settings->fixedScale);
    EXPECT_TRUE(settings->autoScale);
    EXPECT_EQ(settings->decimalPlaces, 4);
    EXPECT_EQ(settings->scaleTop, 2.0f);
    EXPECT_EQ(settings->unit.name, Kel::String(u"mmHg"));
}

TEST_F(FancyDlgTest, TheCaptionNamesTheChannelAndTheLabelItsNumber)
{
    recording->channelNames[1] = u"Pressure";
    auto dialog = Make(1);
    Open(*dialog);
    // The caption uses the recording's name for the channel, while the label counts from 1, so
    // index 1 reads Channel 2. The ampersand marks the label's access key.
    EXPECT_EQ(dialog->GetCaption(), u"Arithmetic - Pressure");
    EXPECT_EQ(Text(*dialog, kExpressionLabel), u"&Channel 2 = ");
    dialog->Destroy(IDCANCEL);
    // Past the channels no name follows the dash, and the recording is not asked.
    auto beyond = Make(40);
    Open(*beyond);
    EXPECT_EQ(beyond->GetCaption(), u"Arithmetic - ");
    beyond->Destroy(IDCANCEL);
}

// The class object's EditSettings as the calculation menu calls it, once the module started.
TEST_F(FancyDlgTest, EditingRunsTheDialogOverAWorkingCopy)
{
    // Has to come before the flags are read: they are 0 only when the calculation has a dialog to
    // offer.
    StartArithmeticModule(nullptr);
    static CalcClass<ChannelCalc> calcClass(ArithmeticDescriptor());
    int32_t flags = -1;
    calcClass.GetFlags(&flags);
    EXPECT_EQ(flags, 0) << "the class is offered with its dialog";
    settings->expression = u"Ch2";
    // Cancelling goes first. The second round still expects to see Ch2, which also shows that the
    // cancelled edit left no trace in the settings.
    for (const bool accept : {false, true}) {
        Steps steps;
        std::u16string shownExpression;
        steps.Then([&] {
            // EditSettings creates the dialog itself, so the test has no object for it and finds
            // the window by the standard dialog class and its caption. If it is not found,
            // shownExpression stays empty and the check after the call fails.
            HWND dialog = FindWindow(u"#32770", u"Arithmetic - Channel 2");
            if (!dialog)
                return;
            shownExpression = GetWindowText(GetDlgItem(dialog, kExpression));
            SetWindowText(GetDlgItem(dialog, kExpression), u"Ch1*2");
            // With the box unticked the limits are compared, and the untouched defaults of 10 and
            // -10 pass.
            SendMessage(GetDlgItem(dialog, kAutoScale), BM_SETCHECK, BST_UNCHECKED, 0);
            const int button = accept ? IDOK : IDCANCEL;
            SendMessage(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
        });
        Kel::COMPtr<IPersistObject> edited;
        const HRESULT hr = ChannelCalc::EditSettings(calcClass, nullptr, static_cast<IKymarData2*>(recording.get()),
                                                     nullptr, 1, settings.get(), edited.ClearForOutput());
        EXPECT_EQ(shownExpression, u"Ch2");
        if (!accept) {
            EXPECT_EQ(hr, S_FALSE);
            EXPECT_FALSE(edited);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        ASSERT_NE(AsSettings(edited.get()), nullptr);
        EXPECT_EQ(AsSettings(edited.get())->expression, Kel::String(u"Ch1*2"));
        EXPECT_TRUE(AsSettings(edited.get())->fixedScale);
        // The channel's own settings are only a starting point.
        EXPECT_EQ(settings->expression, Kel::String(u"Ch2"));
    }
}

// Keeps the help topics it is asked to show.
class HelpApplication final : public app_test::FakeQuonApplication {
public:
    HRESULT ShowHelp(IAutoKelString* topic) override
    {
        // Copied, so that the text can still be checked after the call has returned.
        topics.push_back(std::u16string(Kel::String(topic).View()));
        return S_OK;
    }
    std::vector<std::u16string> topics;
};

TEST_F(FancyDlgTest, HelpShowsTheDialogsTopicThroughTheApplication)
{
    auto alone = Make();
    Open(*alone);
    // Without an application object nothing happens.
    Press(*alone, kHelp);
    EXPECT_NE(alone->GetHandle(), nullptr);
    alone->Destroy(IDCANCEL);

    HelpApplication application;
    DWORD cookie = 0;
    // The dialog finds the application through its registered class object, so registering this
    // one is enough for the Help key to reach it. The object lives on the stack and must be
    // revoked before the test ends.
    ASSERT_EQ(CoRegisterClassObject(Quon::CLSID_QuonApplication, static_cast<IQuonApplication*>(&application),
                                    CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    auto dialog = Make();
    Open(*dialog);
    Press(*dialog, kHelp);
    Press(*dialog, kHelp);
    dialog->Destroy(IDCANCEL);
    // The dialog goes before the registration does, so that it holds nothing of the application
    // when that is withdrawn. Two presses must give two topics: the request is not limited to
    // once.
    dialog.reset();
    CoRevokeClassObject(cookie);
    EXPECT_EQ(application.topics, (std::vector<std::u16string>{u"def-arithmdlg1.htm", u"def-arithmdlg1.htm"}));
}

class MixedUnitsTest : public FancyDlgTest {
protected:
    void SetUp() override
    {
        FancyDlgTest::SetUp();
        recording = calc_test::MakeRecording(4);
        // Two records of two segments each.
        recording->AddRecord({10, 10}).AddRecord({10, 10});
        // Segments are numbered through the whole recording, so the first record has 0 and 1 and
        // the second has 2 and 3. Blocks exist for channel indexes 0 to 2; index 3, which Warning
        // edits by default, has none.
        for (int32_t segment = 0; segment < 4; ++segment)
            for (int32_t channel = 0; channel < 3; ++channel)
                recording->AddBlock(segment, channel);
        // Channels 1 and 3 change unit between the records; channel 2 only within them.
        recording->SetUnitName(0, 0, u"V").SetUnitName(2, 0, u"mV");
        recording->SetUnitName(0, 2, u"V").SetUnitName(2, 2, u"mV");
        // Index 1 reads V, mV, V, mV over the four segments. The records start at segments 0 and
        // 2, both V, so it does not count as mixed, while indexes 0 and 2 go from V to mV between
        // those two.
        recording->SetUnitName(0, 1, u"V").SetUnitName(1, 1, u"mV").SetUnitName(2, 1, u"V").SetUnitName(3, 1, u"mV");
    }

    // The warning's message for the expression on channel, "" when none was shown; the
    // warning is answered with `answer`, after unticking its box when `untick`.
    std::u16string Warning(const char16_t* expression, int32_t channel = 3, int answer = IDOK, bool untick = false,
                           int* result = nullptr)
    {
        std::u16string message;
        auto dialog = Make(channel);
        const int ended = Run(*dialog, [&](Steps& steps) {
            steps.Then([&, expression] {
                dialog->Expression().SetText(expression);
                // Queued before OK is pressed, because Press then blocks in the warning's own
                // modal loop and this step has to run inside it. When no warning comes up the
                // message stays empty.
                steps.Next([&] {
                    HWND warning = FindWindow(u"#32770", u"Warning");
                    if (!warning)
                        return;
                    message = GetWindowText(GetDlgItem(warning, UnitsWarnIds::kMessage));
                    EXPECT_EQ(SendMessage(GetDlgItem(warning, UnitsWarnIds::kShowAgain), BM_GETCHECK, 0, 0),
                              BST_CHECKED);
                    // The system's warning icon stands beside the message.
                    EXPECT_EQ(SendMessage(GetDlgItem(warning, UnitsWarnIds::kIcon), STM_GETICON, 0, 0),
                              reinterpret_cast<LRESULT>(LoadIcon(nullptr, IDI_WARNING)));
                    if (untick)
                        SendMessage(GetDlgItem(warning, UnitsWarnIds::kShowAgain), BM_SETCHECK, BST_UNCHECKED, 0);
                    SendMessage(warning, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED),
                                reinterpret_cast<LPARAM>(GetDlgItem(warning, answer)));
                });
                Press(*dialog, IDOK);
                // Reached with the window still there when the warning was cancelled. The closing
                // step of Run then ends the dialog.
                if (dialog->GetHandle()) {
                    // Still open: the focus went back to the expression.
                    EXPECT_EQ(GetFocus(), dialog->Expression().GetHandle());
                }
            });
        });
        if (result)
            *result = ended;
        return message;
    }
};

const std::u16string kOneChannel = u"Your calculation uses data from channel 3, which contains more than one unit "
                                   u"type.\r\nSome blocks may produce invalid results.\r\n\r\nDo you wish to proceed?";

TEST_F(MixedUnitsTest, ChannelsWhoseRecordsDifferInUnitAreListed)
{
    // The channels are listed in the order the expression names them, 3 before 1, and numbered
    // from 1. More than one channel also changes the wording to the plural.
    EXPECT_EQ(Warning(u"Ch3-Ch1"), u"Your calculation uses data from channels (3,1), which contain more than one unit "
                                   u"type.\r\nSome blocks may produce invalid results.\r\n\r\nDo you wish to proceed?");
    EXPECT_EQ(Warning(u"Ch3*2", 1), kOneChannel);
    // Editing channel 3 itself reads its recorded data.
    EXPECT_EQ(Warning(u"Ch3*2", 2), kOneChannel);
    // Only the first segment of each record counts.
    EXPECT_EQ(Warning(u"Ch2*2"), u"");
    int result = 0;
    // A recording without any records has no units to compare, so the same expression passes with
    // no warning.
    recording = calc_test::MakeRecording(4);
    EXPECT_EQ(Warning(u"Ch3-Ch1", 3, IDOK, false, &result), u"");
    EXPECT_EQ(result, IDOK);
}

TEST_F(MixedUnitsTest, TheWarningCanBeTurnedOffOrCancelled)
{
    int result = 0;
    // The IDCANCEL here comes from the closing step of Run and not from the warning, which just
    // returns to the dialog.
    EXPECT_EQ(Warning(u"Ch3*2", 1, IDCANCEL, false, &result), kOneChannel);
    EXPECT_EQ(result, IDCANCEL) << "Cancel in the warning keeps the dialog open";
    EXPECT_TRUE(ShowUnitsWarning());
    EXPECT_EQ(Warning(u"Ch3*2", 1, IDOK, true, &result), kOneChannel);
    EXPECT_EQ(result, IDOK);
    EXPECT_FALSE(ShowUnitsWarning());
    // Both channels are mixed, yet OK now closes the dialog at once, because the previous answer
    // unticked the box and the flag holds for later dialogs too.
    EXPECT_EQ(Warning(u"Ch3-Ch1", 1, IDOK, false, &result), u"");
    EXPECT_EQ(result, IDOK);
}

// The recording in memory, where unit names come from the blocks' units conversions.
TEST_F(MixedUnitsTest, TheRecordingInMemoryGivesTheUnitsOfItsBlocks)
{
    using namespace Kymar;
    auto* data = new KymarMemData(3, 128, 0);
    // This reference is held by hand and given back once the loop is done, after each dialog that
    // used the recording has been destroyed.
    data->AddRef();
    UnitConvertInfo pressure;
    pressure.SetUserLine(100, 0);
    pressure.SetUserUnits(BaseUnitsScaleInfo::kNoPrefixIndex, Kel::String(u"mmHg"), false);
    pressure.user.active = 1;
    // Two records of one segment each: channel 1 is in mmHg in the first, in volts in the second.
    AllChanRef first = recording_test::SegmentOf(10, 3, 0, kRecordStart);
    // Just the first block of the first segment gets the mmHg conversion. The other channels have
    // the same unit in both records, so Ch2+Ch3 must pass without a warning.
    UnitConvert::AssignInfo(first->At(0)->m_rawUnits, pressure);
    data->AppendSegment(first);
    data->AppendSegment(recording_test::SegmentOf(10, 3, 0, kRecordStart));
    // Done after the segments are appended and before they are counted or shown to a dialog. Both
    // segments carry kRecordStart, which makes each the start of a record.
    data->RebuildSegmentInfo();
    int32_t segments = 0;
    data->GetNumSegments(&segments);
    ASSERT_EQ(segments, 2);

    std::vector<std::u16string> shown;
    for (const char16_t* expression : {u"Ch1*2", u"Ch2+Ch3"}) {
        Kel::COMPtr<Settings> working;
        working.Attach(new Settings());
        FancyDlg dialog(nullptr, 2, nullptr, *working, data, &Module());
        std::u16string message;
        const int result = Run(dialog, [&](Steps& steps) {
            steps.Then([&] {
                dialog.Expression().SetText(expression);
                // Queued ahead of the press for the same reason as in Warning, which cannot be
                // used here because it makes its dialog over the fixture's recording.
                steps.Next([&] {
                    HWND warning = FindWindow(u"#32770", u"Warning");
                    if (!warning)
                        return;
                    message = GetWindowText(GetDlgItem(warning, UnitsWarnIds::kMessage));
                    SendMessage(warning, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                                reinterpret_cast<LPARAM>(GetDlgItem(warning, IDOK)));
                });
                Press(dialog, IDOK);
            });
        });
        EXPECT_EQ(result, IDOK);
        shown.push_back(message);
    }
    data->Release();
    EXPECT_EQ(shown, (std::vector<std::u16string>{
                         u"Your calculation uses data from channel 1, which contains more than one unit type.\r\n"
                         u"Some blocks may produce invalid results.\r\n\r\nDo you wish to proceed?",
                         u""}));
}

TEST_F(FancyDlgTest, TheKeypadIsAGridOfFourColumnsAndTheMenuButtonsSitOnTheirFrames)
{
    auto dialog = Make();
    Open(*dialog);
    auto rect = [&](int id) {
        RECT r{};
        GetWindowRect(Item(*dialog, id), &r);
        return r;
    };
    const RECT one = rect(kFirstDigit), two = rect(kFirstDigit + 1), four = rect(kFirstDigit + 3);
    const int columnStep = two.left - one.left;
    // The key 4 stands one row above 1, and screen coordinates grow downwards, so this order gives
    // a positive step.
    const int rowStep = one.top - four.top;
    ASSERT_GT(columnStep, 0);
    ASSERT_GT(rowStep, 0);
    // Rows from the top: Clear / * -, then 7 8 9 +, 4 5 6, 1 2 3 (, 0 . ).
    const std::vector<std::vector<int>> rows = {{kClear, kDivide, kTimes, kMinus},
                                                {kFirstDigit + 6, kFirstDigit + 7, kFirstDigit + 8, kPlus},
                                                {kFirstDigit + 3, kFirstDigit + 4, kFirstDigit + 5, 0},
                                                {kFirstDigit, kFirstDigit + 1, kFirstDigit + 2, kOpenBracket},
                                                {kZero, 0, kDecimalKey, kCloseBracket}};
    const RECT origin = rect(kClear);
    for (size_t row = 0; row < rows.size(); ++row)
        for (size_t column = 0; column < 4; ++column) {
            if (!rows[row][column])
                continue;
            const RECT r = rect(rows[row][column]);
            // Dialog units round to whole pixels.
            EXPECT_NEAR(r.left, origin.left + static_cast<int>(column) * columnStep, 2) << row << "," << column;
            EXPECT_NEAR(r.top, origin.top + static_cast<int>(row) * rowStep, 2) << row << "," << column;
        }
    const RECT plus = rect(kPlus), zero = rect(kZero);
    // A key that spans two places is one step plus one ordinary key long, because it also covers
    // the gap between them.
    EXPECT_NEAR(plus.bottom - plus.top, rowStep + (one.bottom - one.top), 2);
    EXPECT_NEAR(zero.right - zero.left, columnStep + (one.right - one.left), 2);
    // The frames are dialog controls that mark where the menu buttons go. Both rectangles are in
    // screen coordinates, so the corners are compared directly and have to match to the pixel, and
    // each button measures 16 by 16.
    for (auto [button, frame] : {std::pair{&dialog->ChannelMenu(), kChannelMenuPlace},
                                 std::pair{&dialog->FunctionMenu(), kFunctionMenuPlace}}) {
        RECT shown{};
        GetWindowRect(button->GetHandle(), &shown);
        const RECT place = rect(frame);
        EXPECT_EQ(shown.left, place.left);
        EXPECT_EQ(shown.top, place.top);
        EXPECT_EQ(shown.right - shown.left, 16);
        EXPECT_EQ(shown.bottom - shown.top, 16);
    }
    dialog->Destroy(IDCANCEL);
}

} // namespace
