/*
 * Runs the macro progress window against a small test player and checks that each of them can end
 * the other without a loop. The fixture creates both and points them at each other: the window
 * gets the player at creation, and the player gets the window once Create() has succeeded. A stop
 * can start at the window's Cancel button or at Close(); either way the player must count one stop
 * and the window must be gone. The rest covers the wait display and the window's lifetime, which
 * does not follow its reference count alone.
 */
#include "app/macros/dialogs/MacroProgressDlg.h"

#include <gtest/gtest.h>

#include <utility>

#include "base/containers/SmartPtr.h"
#include "platform/com/ComObject.h"
#include "platform/ui/Application.h"
#include "platform/ui/UiTesting.h"

namespace {

using Kymar::MacroProgressDlg;

// A player whose Stop closes its progress window, as the real one does.
class StoppingPlayer final : public SingleThreadComObject<Kymar::IMacroPlayer> {
public:
    // Not an owning pointer. Stop() clears it, so the window is closed at most once from here.
    MacroProgressDlg* window = nullptr;
    int stops = 0;
    double progress = 40.0;

    HRESULT Play(const IMessageContainer*, uint32_t) override { return E_NOTIMPL; }
    HRESULT PushBlock(IMessageContainer*, Kymar::IMacroBlockTerminationCondition*) override { return E_NOTIMPL; }
    HRESULT IsInBlock(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT Stop() override
    {
        ++stops;
        // The pointer is emptied before the call because Close() can stop the player in turn; a
        // nested Stop() would otherwise call Close() again.
        if (MacroProgressDlg* open = std::exchange(window, nullptr))
            open->Close();
        return S_OK;
    }
    HRESULT ReleaseScheduler() override { return S_OK; }
    HRESULT SetPauseCondition(Kymar::IMacroPlayerPauseCondition*) override { return E_NOTIMPL; }
    HRESULT Wait(int32_t, const Kel::String&) override { return E_NOTIMPL; }
    HRESULT GetWaitProgress(double* percent) override { return *percent = progress, S_OK; }
    HRESULT Resume() override { return S_OK; }
    HRESULT BreakBlock() override { return S_OK; }
    HRESULT AddMessageHandler(IMessageHandler*) override { return S_OK; }
    HRESULT IsWaiting(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT IsBlockBroken(VARIANT_BOOL*) override { return E_NOTIMPL; }
};

class MacroProgressDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        player.Attach(new StoppingPlayer);
        dialog = Kymar::CreateMacroProgressDlg(nullptr, nullptr, player.get());
        ASSERT_TRUE(dialog->Create());
        player->window = dialog;
        // Kept apart from the dialog, since the tests ask after the window when the object may
        // already be deleted.
        handle = dialog->GetHandle();
    }
    void TearDown() override
    {
        if (::IsWindow(handle))
            dialog->Destroy();
        GetApplicationObject()->DeleteCondemned();
    }

    Kel::COMPtr<StoppingPlayer> player;
    MacroProgressDlg* dialog = nullptr;
    HWND handle = nullptr;
};

TEST_F(MacroProgressDlgTest, APauseChangesOnlyTheTextAndATimedWaitFollowsThePlayer)
{
    EXPECT_EQ(dialog->Text(), u"A macro is running.");
    EXPECT_FALSE(dialog->GaugeShown());

    dialog->ShowWait(VARIANT_FALSE, Kel::String(u"Until sampling stops"));
    EXPECT_EQ(dialog->Text(), u"Until sampling stops");
    EXPECT_FALSE(dialog->TimerRunning());
    EXPECT_FALSE(dialog->GaugeShown());
    dialog->EndWait();

    dialog->ShowWait(VARIANT_TRUE, Kel::String(u"Waiting 2 s"));
    EXPECT_TRUE(dialog->GaugeShown());
    EXPECT_EQ(GetTimerPeriod(handle, MacroProgressDlg::kProgressTimer), 100u);
    // Sent by hand, so the test need not wait 100 ms; the tick asks the player for its progress,
    // and 40.0 becomes gauge value 40.
    SendMessage(handle, WM_TIMER, MacroProgressDlg::kProgressTimer, 0);
    EXPECT_EQ(dialog->GaugeValue(), 40);

    dialog->EndWait();
    EXPECT_EQ(dialog->Text(), u"A macro is running.");
    EXPECT_FALSE(dialog->GaugeShown());
    EXPECT_EQ(GetTimerPeriod(handle, MacroProgressDlg::kProgressTimer), 0u);
}

TEST_F(MacroProgressDlgTest, StopDuringAWaitStopsThePlayerOnceAndClosesOnce)
{
    dialog->ShowWait(VARIANT_TRUE, Kel::String(u"Waiting"));
    SendMessage(handle, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_EQ(player->stops, 1);
    EXPECT_FALSE(::IsWindow(handle));
}

TEST_F(MacroProgressDlgTest, ThePlayersCloseStopsItOnceToo)
{
    EXPECT_EQ(dialog->Close(), S_OK);
    EXPECT_EQ(player->stops, 1);
    EXPECT_FALSE(::IsWindow(handle));
}

TEST_F(MacroProgressDlgTest, TheCountNeverFreesTheWindow)
{
    Kel::COMPtr<Kymar::IMacroPlayerProgress> face;
    ASSERT_EQ(dialog->QueryInterface(Kymar::IMacroPlayerProgress::iid, face.ClearForOutputVoid()), S_OK);
    // Gives back the reference that QueryInterface took. The window must outlive this, as the
    // count does not decide when it closes.
    face.Reset();
    EXPECT_TRUE(::IsWindow(handle));
    Kel::COMPtr<IMessage> other;
    EXPECT_EQ(dialog->QueryInterface(IMessage::iid, other.ClearForOutputVoid()), E_NOINTERFACE);
}

} // namespace

namespace {

TEST_F(MacroProgressDlgTest, AWindowItsParentDestroyedLivesWhileThePlayerHoldsIt)
{
    // Without it the first DeleteCondemned() would be free to delete the object, and Close() below
    // would run on freed memory.
    dialog->AddRef(); // the player's reference
    dialog->Destroy(); // as the main window does with its children when it ends
    GetApplicationObject()->DeleteCondemned();
    // The player's stop still reaches it, and lets it go.
    EXPECT_EQ(dialog->Close(), S_OK);
    EXPECT_EQ(player->stops, 1);
    dialog->Release();
    GetApplicationObject()->DeleteCondemned();
}

} // namespace
