/*
 * Checks which sound requests reach the installed player, and that delayed calls run from the
 * message loop, once, unless cancelled. The sound test installs a player that records paths
 * instead of playing them. The delay test pumps the messages itself, since a delayed call does not
 * run before that.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Sound.h"

namespace {

class InstalledPlayer {
public:
    InstalledPlayer()
        : m_previous(SetSoundPlayer([this](const std::u16string& path) { return played.push_back(path), true; }))
    {
    }
    // The installed lambda holds this object's address, so the former player must be back before
    // the object is gone.
    ~InstalledPlayer() { SetSoundPlayer(m_previous); }
    // Must stay declared before m_previous: members are built in that order, and the list has to
    // exist once the player is installed.
    std::vector<std::u16string> played;

private:
    SoundPlayer m_previous;
};

TEST(Sound, OnlyANamedFilePlayedAsynchronouslyReachesThePlayer)
{
    InstalledPlayer player;
    EXPECT_FALSE(PlaySoundW(nullptr, nullptr, SND_ASYNC | SND_FILENAME));
    EXPECT_FALSE(PlaySoundW(u"", nullptr, SND_ASYNC | SND_FILENAME));
    // Waiting for the end would hold up the user-interface thread.
    EXPECT_FALSE(PlaySoundW(u"/sounds/beep.wav", nullptr, SND_FILENAME));
    EXPECT_TRUE(player.played.empty());
    EXPECT_TRUE(PlaySoundW(u"/sounds/beep.wav", nullptr, SND_ASYNC | SND_FILENAME));
    EXPECT_EQ(player.played, std::vector<std::u16string>{u"/sounds/beep.wav"});
}

// Runs the message loop until the condition holds or the time has passed.
template <typename Condition>
bool PumpUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(2))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition() && std::chrono::steady_clock::now() < end) {
        GetApplicationObject()->PumpWaitingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Asked once more, so a condition met by the last pump counts even when the time is up.
    return condition();
}

TEST(Sound, ADelayedCallRunsOnceFromTheLoopUnlessCancelled)
{
    int runs = 0;
    int cancelledRuns = 0;
    const auto started = std::chrono::steady_clock::now();
    const UINT_PTR call = CallAfterDelay(30, [&runs] { ++runs; });
    const UINT_PTR cancelled = CallAfterDelay(10, [&cancelledRuns] { ++cancelledRuns; });
    ASSERT_NE(call, 0u);
    EXPECT_EQ(runs, 0); // not before the caller returns to the loop
    EXPECT_TRUE(CancelDelayedCall(cancelled));
    ASSERT_TRUE(PumpUntil([&runs] { return runs > 0; }));
    // A coarse timer may fire a little early, never much.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(25));
    // A condition that is never true pumps for the full 60 ms, long enough for a repeated or
    // uncancelled call to show.
    PumpUntil([] { return false; }, std::chrono::milliseconds(60));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(cancelledRuns, 0);
    EXPECT_FALSE(CancelDelayedCall(call));
    EXPECT_EQ(GetDelayedCallDelay(call), 0u);
}

} // namespace
