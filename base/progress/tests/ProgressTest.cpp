/*
 * Checks the timing, look and cancelling of the progress dialog against real windows and a clock
 * that moves only when a test changes it. Each test sets the clock, makes a progress call, and
 * then looks at the dialog through its handle, its gauge position or a grabbed picture. Most begin
 * by reporting 10 % after 300 ms, which leaves an estimate of 2700 ms and so brings the dialog up
 * at once.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/progress/ProgressDlg.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dc.h"
#include "platform/ui/MessageBox.h"

namespace {

using Kel::ShowProgress;
using Kel::String;

class UiEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        // The last argument 0 keeps a platform already chosen in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        m_app = std::make_unique<TApplication>(u"progress tests");
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<TApplication> m_app;
};
// GoogleTest takes ownership of the environment and deletes it, so nothing here frees it.
[[maybe_unused]] testing::Environment* const g_env = testing::AddGlobalTestEnvironment(new UiEnvironment);

// A main window and a clock that the test moves.
struct ProgressTest : testing::Test {
    void SetUp() override
    {
        // The source reads a member of this fixture, so TearDown has to replace it before the
        // fixture is gone.
        ShowProgress::SetTickSource([this] { return now; });
        ASSERT_TRUE(main.Create());
        main.Show(SW_SHOW);
        GetApplicationObject()->SetMainWindow(&main);
    }
    void TearDown() override
    {
        // Cleared while the window still exists, so the application is not left pointing at a
        // destroyed one.
        GetApplicationObject()->SetMainWindow(nullptr);
        // A null source brings back the steady clock.
        ShowProgress::SetTickSource(nullptr);
        SetMessageBoxAnswerer(nullptr);
    }
    // Both tests are needed: before the dialog appears there is no object, and after a cancel
    // there is an object without a window.
    bool Shown(const ShowProgress& p) const { return p.Dialog() && p.Dialog()->GetHandle(); }
    int Gauge(const ShowProgress& p) const
    {
        return int(SendMessage(p.Dialog()->GetDlgItem(Kel::kProgressGaugeId), PBM_GETPOS, 0, 0));
    }

    DWORD now = 1000000;
    TWindow main{static_cast<TWindow*>(nullptr), u"Main"};
};

// The first due update comes at 251 ms with 31.4 % done, leaving about 548 ms, which is under the
// 1200 ms limit. The run ends at 800 ms, before the 840 ms from which a shorter wait would count.
TEST_F(ProgressTest, FastOperationNeverShowsTheDialog)
{
    const DWORD start = now;
    ShowProgress progress(1000, u"Title", u"Working");
    for (int i = 1; i <= 1000; ++i) {
        now = start + DWORD(i * 8 / 10);  // 1000 steps in 0.8 s
        EXPECT_EQ(progress.Step(), S_OK);
        ASSERT_FALSE(Shown(progress)) << "step " << i;
    }
    EXPECT_NEAR(progress.Progress(), 100.0, 1e-6);
}

TEST_F(ProgressTest, SlowStartShowsTheDialogAtTheFirstDueUpdate)
{
    const DWORD start = now;
    ShowProgress progress(100, u"Title", u"Working");
    now = start + 200;
    EXPECT_EQ(progress.SetProgress(10), S_OK);
    EXPECT_FALSE(Shown(progress));  // the first update is due 250 ms after the start
    now = start + 251;
    EXPECT_EQ(progress.SetProgress(10), S_OK);  // estimate 2259 ms left
    ASSERT_TRUE(Shown(progress));
    EXPECT_EQ(Gauge(progress), 10);
}

// The percent goes straight into the estimate, so the step count of 10 plays no part. At 840 ms
// the lateness test still fails because it asks for more than 840, and at 100 % no dialog is
// created however long the operation took.
TEST_F(ProgressTest, ShowingRuleByElapsedTimeAndEstimate)
{
    struct Case {
        DWORD elapsed;
        LONG percent;
        bool shows;
    } cases[] = {
        {300, 20, false},  // 1200 ms left: not over the limit
        {300, 19, true},   // 1279 ms left
        {900, 60, true},   // late, 600 ms left
        {900, 72, false},  // late, 350 ms left
        {840, 60, false},  // not yet late, 560 ms left
        {5000, 100, false},
    };
    for (const Case& c : cases) {
        // Each case starts from the same tick with a new object, so no earlier dialog or update
        // time carries over.
        now = 1000000;
        ShowProgress progress(10, u"", u"");
        now += c.elapsed;
        progress.SetProgress(c.percent);
        EXPECT_EQ(Shown(progress), c.shows) << c.elapsed << " ms, " << c.percent << " %";
    }
}

TEST_F(ProgressTest, CallsWithinTheUpdatePeriodDoNothing)
{
    const DWORD start = now;
    ShowProgress progress(100, u"", u"");
    now = start + 300;
    // 5 % after 300 ms leaves about 5700 ms, so the dialog shows and the next update time becomes
    // start + 550.
    progress.SetProgress(5);
    ASSERT_TRUE(Shown(progress));
    now = start + 550;  // 250 ms after the last update: not yet
    progress.SetProgress(50);
    EXPECT_EQ(Gauge(progress), 5);
    now = start + 551;
    progress.SetProgress(50);
    EXPECT_EQ(Gauge(progress), 50);
    progress.SetProgress(130);  // not due, and would be clamped
    now += 251;
    progress.SetProgress(130);
    EXPECT_EQ(Gauge(progress), 100);
    now += 251;
    // Negative values reach the gauge as 0.
    progress.SetProgress(-5);
    EXPECT_EQ(Gauge(progress), 0);
}

// The clock moves a second per step, so each call is due; it is the total of 100, to which each
// step adds 0, that keeps the dialog away.
TEST_F(ProgressTest, ZeroStepsStartAtOneHundredAndNeverShow)
{
    ShowProgress progress(0, u"", u"");
    EXPECT_EQ(progress.Progress(), 100.0);
    for (int i = 0; i < 20; ++i) {
        now += 1000;
        EXPECT_EQ(progress.Step(), S_OK);
    }
    EXPECT_FALSE(Shown(progress));
}

// What a user sees: the caption, the message, a gauge filled in proportion, the Cancel button.
struct Picture {
    WindowImage image;
    TRect gauge, text, cancel;
};

Picture Grab(const Kel::ProgressDlg& dialog)
{
    Picture p;
    EXPECT_TRUE(GrabWindow(dialog, p.image));
    // The rectangles are mapped to the dialog, so they can index the grabbed image directly.
    p.gauge = MapWindowRect(dialog.GetDlgItem(Kel::kProgressGaugeId), dialog);
    p.text = MapWindowRect(dialog.GetDlgItem(Kel::kProgressTextId), dialog);
    p.cancel = MapWindowRect(dialog.GetDlgItem(IDCANCEL), dialog);
    return p;
}

// Counts highlight-coloured pixels along the middle row of the gauge; for a 202-pixel gauge, 80 of
// them give 80 / 200 = 0.40.
double FilledFraction(const Picture& p)
{
    int y = (p.gauge.top + p.gauge.bottom) / 2;
    int filled = 0;
    for (int x = p.gauge.left; x < p.gauge.right; ++x)
        filled += p.image.At(x, y) == GetSysColor(COLOR_HIGHLIGHT);
    return double(filled) / (p.gauge.Width() - 2);  // inside the one-pixel frame
}

// A result of 1 means a plain area with nothing drawn on it, more than 1 means something is
// visible there, and an empty rectangle gives 0.
int DistinctColours(const Picture& p, const TRect& r)
{
    std::vector<COLORREF> seen;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (std::find(seen.begin(), seen.end(), p.image.At(x, y)) == seen.end())
                seen.push_back(p.image.At(x, y));
    return int(seen.size());
}

TEST_F(ProgressTest, DialogShowsCaptionMessageAndProportionalGauge)
{
    ShowProgress progress(100, u"Saving file", u"Writing blocks");
    now += 300;
    progress.SetProgress(10);
    ASSERT_TRUE(Shown(progress));
    Kel::ProgressDlg& dialog = *progress.Dialog();
    // The dialog came up at 300 ms, so the next update is due from 551 ms; at 600 ms the gauge
    // does move to 40.
    now += 300;
    progress.SetProgress(40);

    EXPECT_TRUE(dialog.IsWindowVisible());
    EXPECT_EQ(dialog.GetCaption(), u"Saving file");
    EXPECT_EQ(dialog.GetDlgItemText(Kel::kProgressTextId), u"Writing blocks");
    Picture p = Grab(dialog);
    EXPECT_NEAR(FilledFraction(p), 0.40, 0.02);
    EXPECT_GT(DistinctColours(p, p.text), 1);  // the message is drawn
    EXPECT_TRUE(IsWindowVisible(dialog.GetDlgItem(IDCANCEL)));
    EXPECT_GT(DistinctColours(p, p.cancel), 1);

    String changed(u"Checking");
    // A new message reaches the open dialog at once, without waiting for the update period.
    progress.SetMessage(changed.Interface());
    EXPECT_EQ(dialog.GetDlgItemText(Kel::kProgressTextId), u"Checking");

    // The dialog lies inside the work area.
    TRect r = dialog.GetWindowRect();
    TRect work = GetWorkArea();
    EXPECT_GE(r.left, work.left);
    EXPECT_LE(r.right, work.right);
}

TEST_F(ProgressTest, NoCancelFlagHidesTheCancelButton)
{
    ShowProgress progress(100, u"", u"", true);
    now += 300;
    progress.SetProgress(10);
    ASSERT_TRUE(Shown(progress));
    Picture p = Grab(*progress.Dialog());
    EXPECT_FALSE(IsWindowVisible(progress.Dialog()->GetDlgItem(IDCANCEL)));
    // The hidden button keeps its rectangle, so the picture can be checked at the place where it
    // would be.
    EXPECT_EQ(DistinctColours(p, p.cancel), 1);  // only the dialog's background
    // Closing the dialog does not cancel either.
    SendMessage(*progress.Dialog(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(progress.IsCancelled());
    EXPECT_TRUE(Shown(progress));
}

TEST_F(ProgressTest, DialogHoldsTheMainWindowDisabledWhileUp)
{
    TRect work = GetWorkArea();
    main.SetWindowPos(nullptr, work.left + 20, work.top + 10, 500, 400, SWP_NOZORDER);
    {
        // The inner block ends the life of the progress object; its destructor takes the dialog
        // down, and only then can the main window be checked as enabled.
        ShowProgress progress(100, u"", u"");
        now += 300;
        progress.SetProgress(10);
        ASSERT_TRUE(Shown(progress));
        EXPECT_FALSE(main.IsWindowEnabled());
        EXPECT_TRUE(progress.Dialog()->IsWindowEnabled());
        // Placed by mode 0: centred on the main window (the desktop's frame margins aside).
        TRect m = main.GetWindowRect();
        TRect d = progress.Dialog()->GetWindowRect();
        EXPECT_NEAR((d.left + d.right) / 2, (m.left + m.right) / 2, 4);
        EXPECT_NEAR((d.top + d.bottom) / 2, (m.top + m.bottom) / 2, 4);
    }
    EXPECT_TRUE(main.IsWindowEnabled());
}

// The click runs CmCancel inside SendMessage, so the window is gone and the flag is set before the
// next line. Step and SetProgress look at the flag before the clock, which is why both answer
// S_FALSE with the time unchanged.
TEST_F(ProgressTest, CancelIsReportedByTheNextCall)
{
    ShowProgress progress(100, u"", u"");
    now += 300;
    progress.SetProgress(10);
    ASSERT_TRUE(Shown(progress));
    SendMessage(progress.Dialog()->GetDlgItem(IDCANCEL), BM_CLICK, 0, 0);
    EXPECT_FALSE(Shown(progress));
    EXPECT_TRUE(main.IsWindowEnabled());
    EXPECT_EQ(progress.Step(), S_FALSE);  // at once, though no update is due
    EXPECT_EQ(progress.SetProgress(50), S_FALSE);
}

TEST_F(ProgressTest, ConfirmationDecidesTheCancel)
{
    for (int answer : {IDNO, IDYES}) {
        ShowProgress progress(100, u"", u"");
        progress.SetCancelConfirmation(u"Stop saving?", u"Kymar");
        now += 300;
        progress.SetProgress(10);
        ASSERT_TRUE(Shown(progress));
        MessageBoxRequest asked;
        // Answers the question in place of a user and keeps the request, so that its text, caption
        // and buttons can be checked afterwards.
        SetMessageBoxAnswerer([&](const MessageBoxRequest& r) {
            asked = r;
            return answer;
        });
        SendMessage(progress.Dialog()->GetDlgItem(IDCANCEL), BM_CLICK, 0, 0);
        EXPECT_EQ(asked.text, u"Stop saving?");
        EXPECT_EQ(asked.caption, u"Kymar");
        EXPECT_EQ(asked.style & MB_TYPEMASK, MB_YESNO);
        EXPECT_EQ(progress.IsCancelled(), answer == IDYES);
        EXPECT_EQ(Shown(progress), answer == IDNO);
        // Makes the next update due, so after a No the call goes through the whole of Update with
        // the dialog still open and returns S_OK.
        now += 300;
        EXPECT_EQ(progress.Step(), answer == IDYES ? S_FALSE : S_OK);
    }
}

}  // namespace
