/*
 * Builds dialogs from templates held in memory and checks their controls, closing, fonts, focus
 * and tab order, then message boxes and module handles. The fixture registers one sample template
 * with the application, and tests open it by name. Modal tests need an answer while Execute is
 * blocking, so a helper window with a timer posts one from inside the dialog's loop. Other tests
 * send messages directly and look at the result at once.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <initializer_list>
#include <vector>

#include "platform/ui/Accelerator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/internal/Native.h"

namespace {

constexpr int kTextId = 102;
constexpr int kGaugeId = 101;

// Positions and sizes are in dialog units, which become pixels according to the dialog's font. The
// button alone sets a style here; the others rely on the item's default.
DialogTemplate SampleTemplate()
{
    DialogTemplate t;
    t.caption = u"Sample";
    t.cx = 180;
    t.cy = 60;
    t.items = {
        {kStaticClass, kTextId, u"Hello", 7, 7, 166, 10},
        {kGaugeClass, kGaugeId, u"", 7, 20, 166, 10},
        {kButtonClass, IDCANCEL, u"Cancel", 65, 38, 50, 14, WS_VISIBLE | WS_TABSTOP},
    };
    return t;
}

struct DialogTest : testing::Test {
    void SetUp() override { GetApplicationObject()->AddDialog(u"SampleDialog", SampleTemplate()); }
};

// Counts set-ups and cancels and passes both on to the base class, so the dialog still behaves as
// usual, including closing itself on cancel.
class CountingDialog : public TDialog {
public:
    using TDialog::TDialog;
    int cancels = 0;
    int setups = 0;

protected:
    void SetupWindow() override
    {
        TDialog::SetupWindow();
        ++setups;
    }
    void CmCancel() override
    {
        ++cancels;
        TDialog::CmCancel();
    }
};

TEST_F(DialogTest, BuildsControlsFromTheTemplateFoundByName)
{
    CountingDialog dialog(nullptr, u"sampledialog");  // names compare without case
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.setups, 1);
    EXPECT_EQ(dialog.GetCaption(), u"Sample");
    EXPECT_EQ(dialog.GetDlgItemText(kTextId), u"Hello");
    ASSERT_NE(dialog.GetDlgItem(kGaugeId), nullptr);
    EXPECT_EQ(GetWindowLong(dialog.GetDlgItem(kGaugeId), GWL_ID), kGaugeId);
    EXPECT_EQ(dialog.GetDlgItem(999), nullptr);

    // Dialog units scale with the dialog font; the controls lie inside the dialog.
    TRect frame = dialog.GetClientRect();
    TRect button = MapWindowRect(dialog.GetDlgItem(IDCANCEL), dialog);
    // The template's 180 by 60 units describe the client area, without the frame.
    EXPECT_EQ(frame.Size(), DialogUnitsToPixels(0, 0, 180, 60).Size());
    EXPECT_GT(button.left, 0);
    EXPECT_LE(button.right, frame.right);
    EXPECT_LE(button.bottom, frame.bottom);

    dialog.SetDlgItemText(kTextId, u"Changed");
    EXPECT_EQ(dialog.GetDlgItemText(kTextId), u"Changed");
}

TEST_F(DialogTest, ProgramObjectsTakeTheirControlsPlace)
{
    TDialog dialog(nullptr, u"SampleDialog");
    // Made before the dialog's window exists, with the dialog as its parent and the template's id.
    // Create then ties the object to the control built for that id, and the lookup works in both
    // directions.
    TGauge gauge(&dialog, kGaugeId);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(gauge.GetHandle(), dialog.GetDlgItem(kGaugeId));
    EXPECT_EQ(TWindow::FromHandle(dialog.GetDlgItem(kGaugeId)), &gauge);
    gauge.SetValue(42);
    EXPECT_EQ(gauge.GetValue(), 42);
}

TEST_F(DialogTest, CancelButtonClickReachesCmCancelAndClosesTheDialog)
{
    CountingDialog dialog(nullptr, u"SampleDialog");
    ASSERT_TRUE(dialog.Create());
    // The handle is copied first, because the dialog object no longer holds it once the click has
    // closed the window.
    HWND hwnd = dialog;
    SendMessage(dialog.GetDlgItem(IDCANCEL), BM_CLICK, 0, 0);
    EXPECT_EQ(dialog.cancels, 1);
    EXPECT_FALSE(IsWindow(hwnd));
    GetApplicationObject()->PumpWaitingMessages();
}

TEST_F(DialogTest, CloseMessageActsAsCancel)
{
    CountingDialog dialog(nullptr, u"SampleDialog");
    ASSERT_TRUE(dialog.Create());
    SendMessage(dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(dialog.cancels, 1);
    EXPECT_EQ(dialog.GetHandle(), nullptr);
}

TEST_F(DialogTest, ExecuteRunsUntilClosedAndReturnsTheValue)
{
    TDialog dialog(nullptr, u"SampleDialog");
    // The answer arrives as a posted command while the dialog's loop runs.
    class OkOnTimer : public TWindow {
    public:
        OkOnTimer(TDialog& d) : TWindow(static_cast<TWindow*>(nullptr)), dialog_(d) {}

    protected:
        void EvTimer(UINT) override
        {
            // The timer may fire before the dialog has a window, or after it has gone, so the
            // command is posted only while there is one to receive it. A later tick tries again.
            if (dialog_.GetHandle())
                ::PostMessage(dialog_, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }

    private:
        TDialog& dialog_;
    } trigger(dialog);
    ASSERT_TRUE(trigger.Create());
    // Started before Execute, which does not return until the dialog has been answered.
    trigger.SetTimer(1, 1);
    EXPECT_EQ(dialog.Execute(), IDOK);
    EXPECT_FALSE(dialog.IsModal());
}

TEST_F(DialogTest, AnEndedModalDialogGivesTheKeyboardBackToTheWindowThatHadIt)
{
    TWindow frame(static_cast<TWindow*>(nullptr), u"Frame");
    frame.Attr.Style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    TEdit edit(&frame, 300, u"text", 0, 0, 120, 24);
    ASSERT_TRUE(frame.Create());
    SetForegroundWindow(frame.GetHandle());
    edit.SetFocus();
    GetApplicationObject()->PumpWaitingMessages();
    // The rest proves something only if the edit control really had the keyboard before the dialog
    // opened.
    ASSERT_EQ(GetFocus(), edit.GetHandle());

    TDialog dialog(&frame, u"SampleDialog");
    class OkOnTimer : public TWindow {
    public:
        OkOnTimer(TDialog& d) : TWindow(static_cast<TWindow*>(nullptr)), dialog_(d) {}

    protected:
        void EvTimer(UINT) override
        {
            if (dialog_.GetHandle())
                ::PostMessage(dialog_, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }

    private:
        TDialog& dialog_;
    } trigger(dialog);
    ASSERT_TRUE(trigger.Create());
    trigger.SetTimer(1, 1);
    EXPECT_EQ(dialog.Execute(), IDOK);
    // Handles what the closing dialog left in the queue, so that the focus has settled before it
    // is read.
    GetApplicationObject()->PumpWaitingMessages();
    EXPECT_EQ(GetFocus(), edit.GetHandle());
}

TEST_F(DialogTest, MissingTemplateFailsToCreate)
{
    TDialog dialog(nullptr, u"NoSuchDialog");
    EXPECT_FALSE(dialog.Create());
    // -1 tells a dialog that could not be made from one that was answered with a button's id.
    EXPECT_EQ(dialog.Execute(), -1);
}

TEST_F(DialogTest, ANamedFaceSetsTheDialogsFontAndTheSizeOfItsUnits)
{
    DialogTemplate small = SampleTemplate();
    small.faceName = u"MS Shell Dlg 2";
    small.pointSize = 5;
    GetApplicationObject()->AddDialog(u"SmallDialog", small);
    CountingDialog plain(nullptr, u"SampleDialog"), named(nullptr, u"SmallDialog");
    ASSERT_TRUE(plain.Create());
    ASSERT_TRUE(named.Create());
    // Goes below the window classes to the toolkit's widget, since the font actually in use is
    // what matters here.
    const QWidget* widget = ui_detail::Find(named.GetHandle())->widget;
    ASSERT_NE(widget, nullptr);
    // The system's dialog face is the toolkit's own face, at the template's size.
    EXPECT_EQ(widget->font().family(), QApplication::font().family());
    EXPECT_EQ(widget->font().pointSize(), 5);
    const QWidget* label = widget->findChild<QWidget*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->font().pointSize(), 5) << "the controls inherit it";
    // Its units are measured in the smaller font: the same template comes out smaller.
    ASSERT_GT(QApplication::font().pointSize(), 5);
    EXPECT_LT(named.GetClientRect().Width(), plain.GetClientRect().Width());
    EXPECT_EQ(plain.GetClientRect().Size(), DialogUnitsToPixels(0, 0, 180, 60).Size());
}

// Controls moved in from another template come after the dialog's own until they are placed
// after one of them; the Tab key then steps through them in that place.
TEST_F(DialogTest, AControlPlacedAfterASiblingTakesThatPlaceInTheTabOrder)
{
    // Builds a template with a column of edit controls, one for each id in the order given, 15
    // units apart: at 5, 20 and 35 for three ids.
    auto edits = [](std::initializer_list<int> ids) {
        DialogTemplate t;
        t.caption = u"Order";
        t.cx = 120;
        t.cy = 90;
        int y = 5;
        for (int id : ids) {
            t.items.push_back({kEditClass, id, u"", 5, y, 60, 12, WS_VISIBLE | WS_TABSTOP});
            y += 15;
        }
        return t;
    };
    TModule::AddSharedDialog(u"OrderDialog", edits({11, 12, 13}));
    TModule::AddSharedDialog(u"OrderSource", edits({21, 22}));
    TDialog dialog(nullptr, u"OrderDialog");
    TDialog source(nullptr, u"OrderSource");
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(source.Create());
    for (TWindow* child : source.GetChildren())
        child->SetParent(&dialog);
    // Tab can move the focus only among controls that are showing.
    dialog.Show(SW_SHOW);
    GetApplicationObject()->PumpWaitingMessages();
    const HWND d = dialog.GetHandle();
    // Presses Tab five times, each time in the control that then has the focus, and lists the ids
    // reached. With five controls the last press comes back to the start, which also shows that
    // the order wraps round.
    auto tabs = [&](int from, BYTE modifiers) {
        std::vector<int> ids;
        HWND at = GetDlgItem(d, from);
        for (int i = 0; i < 5; ++i) {
            SimulateKey(at, VK_TAB, modifiers);
            at = GetFocus();
            ids.push_back(GetWindowLong(at, GWL_ID));
        }
        return ids;
    };
    // Lists the child windows in their stacking order; returning true keeps the enumeration going.
    auto enumerated = [&] {
        std::vector<int> ids;
        EnumChildWindows(d, [&](HWND h) {
            ids.push_back(GetWindowLong(h, GWL_ID));
            return true;
        });
        return ids;
    };
    EXPECT_EQ(enumerated(), (std::vector<int>{11, 12, 13, 21, 22}));
    // With moving and sizing switched off, the zeros passed as position and size are ignored and
    // the order alone can change.
    constexpr UINT kOnlyOrder = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    const TRect before = MapWindowRect(GetDlgItem(d, 21), d);
    // The second argument is the window to follow. Putting 21 after 11 gives 11, 21, 12, 13, 22,
    // and then 22 after 21 gives 11, 21, 22, 12, 13. The other way round, 22 would follow 21 at
    // the end and be left there.
    SetWindowPos(GetDlgItem(d, 21), GetDlgItem(d, 11), 0, 0, 0, 0, kOnlyOrder);
    SetWindowPos(GetDlgItem(d, 22), GetDlgItem(d, 21), 0, 0, 0, 0, kOnlyOrder);
    EXPECT_EQ(MapWindowRect(GetDlgItem(d, 21), d), before);
    EXPECT_EQ(enumerated(), (std::vector<int>{11, 21, 22, 12, 13}));
    EXPECT_EQ(tabs(11, 0), (std::vector<int>{21, 22, 12, 13, 11}));
    // With Shift the same ring is walked backwards, so from 11 it goes first to the last control.
    EXPECT_EQ(tabs(11, FSHIFT), (std::vector<int>{13, 12, 22, 21, 11}));

    // Without a z-order change, or with the top, the order stays; the bottom puts it last.
    SetWindowPos(GetDlgItem(d, 12), GetDlgItem(d, 13), 0, 0, 0, 0, kOnlyOrder | SWP_NOZORDER);
    SetWindowPos(GetDlgItem(d, 13), HWND_TOP, 0, 0, 0, 0, kOnlyOrder);
    EXPECT_EQ(enumerated(), (std::vector<int>{11, 21, 22, 12, 13}));
    SetWindowPos(GetDlgItem(d, 11), HWND_BOTTOM, 0, 0, 0, 0, kOnlyOrder);
    EXPECT_EQ(enumerated(), (std::vector<int>{21, 22, 12, 13, 11}));
    // A window that is no sibling leaves the order as it is.
    SetWindowPos(GetDlgItem(d, 12), d, 0, 0, 0, 0, kOnlyOrder);
    EXPECT_EQ(enumerated(), (std::vector<int>{21, 22, 12, 13, 11}));
}

TEST_F(DialogTest, SharedTemplatesAreFoundFromAnyModule)
{
    TModule::AddSharedDialog(1234, SampleTemplate());
    TModule other(u"other");
    EXPECT_NE(other.FindDialog(1234), nullptr);
    // The named template was added to the application's own module, so another module does not see
    // it, unlike the shared one above.
    EXPECT_EQ(other.FindDialog(u"SampleDialog"), nullptr);
}

TEST(MessageBoxTest, AnswererGetsTheRequestAndGivesTheAnswer)
{
    MessageBoxRequest seen;
    auto previous = SetMessageBoxAnswerer([&](const MessageBoxRequest& r) {
        // Copies the request, as the checks run after the box has returned.
        seen = r;
        return IDNO;
    });
    EXPECT_EQ(MessageBox(nullptr, u"Stop?", u"Question", MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL), IDNO);
    EXPECT_EQ(seen.text, u"Stop?");
    EXPECT_EQ(seen.caption, u"Question");
    EXPECT_EQ(seen.style, MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL);
    // The lambda refers to a local of this test, so the former answerer must be back before the
    // test ends.
    SetMessageBoxAnswerer(std::move(previous));
}

}  // namespace

namespace {

TEST(ModuleTest, HandleIsTheResourceModuleOfTheName)
{
    TModule program(u"");
    TModule extension(u"Spectrum.kyxmod");
    EXPECT_EQ(program.GetHandle(), resource::ProgramModule());
    // The lookup ignores case, so both spellings lead to the same module, while an empty name
    // stands for the program itself.
    EXPECT_EQ(extension.GetHandle(), resource::ModuleNamed(u"spectrum.KYXMOD"));
    EXPECT_NE(extension.GetHandle(), program.GetHandle());
    // The application carries the product's name for its boxes' captions, and the program's
    // resources whatever that name is.
    TApplication& application = *GetApplicationObject();
    EXPECT_EQ(application.GetName(), u"ui tests");
    EXPECT_EQ(application.GetHandle(), resource::ProgramModule());
}

}  // namespace
