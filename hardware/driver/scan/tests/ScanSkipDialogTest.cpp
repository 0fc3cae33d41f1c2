// The scan options dialog: its set-up from the settings and the units, the analysis choice
// disabling the links, what a confirmed dialog stores, and the USB choice every unit gets
// whether the dialog was confirmed or cancelled.
#include "hardware/driver/scan/ScanSkipDialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "hardware/driver/scan/UnitScan.h"
#include "hardware/driver/scan/tests/ScanTestSupport.h"
#include "platform/ui/Application.h"
#include "platform/ui/controls/ControlMessages.h"

namespace {

using scan_test::ConnectedUnit;

// Several rounds, so that messages posted while one round is handled are dispatched as well.
void Pump()
{
    for (int i = 0; i < 3; ++i)
        GetApplicationObject()->PumpWaitingMessages();
}

// GetDlgItem gives null when the dialog has no such control; Press relies on that.
HWND Item(const TWindow& dialog, int id) { return GetDlgItem(dialog.GetHandle(), id); }
bool Checked(const TWindow& dialog, int id) { return SendMessage(Item(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
bool Enabled(const TWindow& dialog, int id) { return IsWindowEnabled(Item(dialog, id)) != FALSE; }

// A click as the dialog sees it: the button's notification.
void Press(const TWindow& dialog, int id)
{
    // Where no control has the id, as may be so for IDOK or IDCANCEL, the command is sent straight
    // to the dialog.
    if (HWND button = Item(dialog, id))
        SendMessage(button, BM_CLICK, 0, 0);
    else
        SendMessage(dialog.GetHandle(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    Pump();
}

// Shows the dialog modally as the program does; act runs once it is up.
void RunDialog(ScanSkipDialog& dialog, const std::function<void()>& act)
{
    // The modal call does not return until the dialog closes, so the test's steps have to run from
    // inside its message loop. This helper window's timer brings them there.
    class Trigger final : public TWindow {
    public:
        Trigger(TDialog& dialog, const std::function<void()>& act)
            : TWindow(static_cast<TWindow*>(nullptr)), m_dialog(dialog), m_act(act)
        {
        }

    protected:
        void EvTimer(UINT id) override
        {
            // The timer is stopped first, because act pumps messages through Press and another
            // tick would start act a second time.
            KillTimer(id);
            if (m_dialog.GetHandle())
                m_act();
        }

    private:
        TDialog& m_dialog;
        // Held by reference, which is enough because RunDialog does not return before the dialog
        // has closed.
        const std::function<void()>& m_act;
    } trigger(dialog, act);
    ASSERT_TRUE(trigger.Create());
    // Started before the modal call, which blocks; the tick is then delivered by the dialog's own
    // loop.
    trigger.SetTimer(1, 1);
    ShowScanOptionsDialog(dialog);
}

class ScanDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Empties the list of whatever an earlier test left, so the dialog sees just the two units
        // added below.
        ReleaseUnits();
        ConnectedUnit::Identity identity;
        identity.usb2Capable = true;
        identity.mostCompatible = true;
        for (int i = 0; i < 2; ++i) {
            auto* unit = new ConnectedUnit(nullptr, identity);
            // A plain pointer for the checks. The list owns the unit, and TearDown deletes it
            // through ReleaseUnits.
            units[i] = unit;
            mDXGlobals().Add(unit);
            identity.mostCompatible = false; // one unit in its most compatible mode is enough
        }
    }
    void TearDown() override { ReleaseUnits(); }

    scan_test::ScanSettingsScope m_settings;
    ConnectedUnit* units[2] = {};
};

// Starts with both links checked and the compatible USB mode shown, then unchecks USB, picks the
// fastest mode and confirms.
TEST_F(ScanDialog, ConfirmedItStoresTheSkippedLinksAndTheAnalysisChoice)
{
    m_settings.Settings().ints[kSkipScanPath] = 0;
    ScanSkipDialog dialog(nullptr);
    RunDialog(dialog, [&] {
        EXPECT_TRUE(Checked(dialog, ScanSkipDialog::kSearch));
        EXPECT_FALSE(Checked(dialog, ScanSkipDialog::kAnalysisMode));
        EXPECT_TRUE(Checked(dialog, ScanSkipDialog::kScsi));
        EXPECT_TRUE(Checked(dialog, ScanSkipDialog::kUsb));
        EXPECT_TRUE(Enabled(dialog, ScanSkipDialog::kUsbGroup));
        EXPECT_TRUE(Checked(dialog, ScanSkipDialog::kCompatibleUsb));
        Press(dialog, ScanSkipDialog::kUsb); // unchecked
        Press(dialog, ScanSkipDialog::kFastestUsb);
        Press(dialog, IDOK);
    });
    EXPECT_FALSE(dialog.Cancelled());
    // Each skipped link is stored with a trailing comma, so USB alone gives "USB,".
    EXPECT_EQ(m_settings.Settings().strings[kSkipListPath], u"USB,");
    EXPECT_EQ(m_settings.Settings().ints[kSkipScanPath], 0);
    EXPECT_EQ(m_settings.Settings().flushes, 1);
    // The fastest mode reaches both units as false, which ConnectedUnit records as 0; -1 would
    // mean that no choice was given.
    EXPECT_EQ(units[0]->unitFlag, 0);
    EXPECT_EQ(units[1]->unitFlag, 0);
    // The running program's scan stays as it was.
    EXPECT_FALSE(GetScanOptions().Skips(ScanOptions::kSkipUsb));
}

// Starts in analysis mode with SCSI skipped, switches to search and back, then confirms. The link
// boxes follow the mode at each step.
TEST_F(ScanDialog, AnalysisModeDisablesTheLinksAndIsStored)
{
    m_settings.Settings().ints[kSkipScanPath] = 1;
    m_settings.Settings().strings[kSkipListPath] = u"SCSI,";
    ScanSkipDialog dialog(nullptr);
    RunDialog(dialog, [&] {
        EXPECT_TRUE(Checked(dialog, ScanSkipDialog::kAnalysisMode));
        EXPECT_FALSE(Enabled(dialog, ScanSkipDialog::kScsi));
        EXPECT_FALSE(Checked(dialog, ScanSkipDialog::kScsi));
        EXPECT_TRUE(Checked(dialog, ScanSkipDialog::kUsb));
        Press(dialog, ScanSkipDialog::kSearch);
        EXPECT_TRUE(Enabled(dialog, ScanSkipDialog::kScsi));
        Press(dialog, ScanSkipDialog::kAnalysisMode);
        EXPECT_FALSE(Enabled(dialog, ScanSkipDialog::kUsb));
        Press(dialog, IDOK);
    });
    // Disabled boxes still count when storing: SCSI stays in the list although its box was
    // disabled when the dialog closed.
    EXPECT_EQ(m_settings.Settings().strings[kSkipListPath], u"SCSI,");
    EXPECT_EQ(m_settings.Settings().ints[kSkipScanPath], 1);
}

// The presses before the cancel must leave no trace in the settings or in the units.
TEST_F(ScanDialog, CancelledItStoresNothingButTheUnitsStillGetTheChoiceShown)
{
    m_settings.Settings().ints[kSkipScanPath] = 0;
    ScanSkipDialog dialog(nullptr);
    RunDialog(dialog, [&] {
        Press(dialog, ScanSkipDialog::kScsi);
        Press(dialog, ScanSkipDialog::kFastestUsb);
        Press(dialog, IDCANCEL);
    });
    EXPECT_TRUE(dialog.Cancelled());
    // Looks for the key itself, so even an empty string stored there would fail the test.
    EXPECT_EQ(m_settings.Settings().strings.count(kSkipListPath), 0u);
    EXPECT_EQ(m_settings.Settings().flushes, 0);
    EXPECT_EQ(units[0]->unitFlag, 1); // most compatible, as shown at set-up
    // The second unit reported false for its own mode, so the 1 shows that it was given the
    // dialog's initial choice. The fastest mode pressed before the cancel is dropped.
    EXPECT_EQ(units[1]->unitFlag, 1);
}

TEST_F(ScanDialog, WithoutAUsb2UnitTheUsbSettingsAreDisabled)
{
    // With the list emptied, no unit can report USB 2 capability.
    ReleaseUnits();
    ScanSkipDialog dialog(nullptr);
    RunDialog(dialog, [&] {
        // The id is streamed into the failure message, to tell which of the four controls was
        // still enabled.
        for (const int id : {ScanSkipDialog::kCompatibleUsb, ScanSkipDialog::kFastestUsb, ScanSkipDialog::kUsbNote,
                             ScanSkipDialog::kUsbGroup})
            EXPECT_FALSE(Enabled(dialog, id)) << id;
        Press(dialog, IDCANCEL);
    });
}

} // namespace
