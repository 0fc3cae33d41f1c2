/*
 * Covers the wait cursor, the message box route, the platform query and the interface guard. The
 * message box tests replace process-wide handlers with lambdas that record the call and answer at
 * once, so nobody has to press a button.
 */
#include "base/winops/WindowOps.h"

#include <gtest/gtest.h>

#include "base/errors/Errors.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/MessageBox.h"

#include <vector>

namespace {

TEST(WaitCursor, RestoreEndsTheWaitCursorAndKeepsThePointerWhereItIs)
{
    SetCursorPos(40, 30);
    WaitCursor wait;
    wait.Restore(); // nothing shown: only the pointer refresh
    EXPECT_FALSE(IsWaitCursorShown());

    wait.Show();
    // A second Show adds nothing, so the single Restore below is enough to end the wait cursor.
    wait.Show();
    EXPECT_TRUE(IsWaitCursorShown());
    wait.Restore();
    EXPECT_FALSE(IsWaitCursorShown());
    POINT where;
    ASSERT_TRUE(GetCursorPos(&where));
    EXPECT_EQ(where.x, 40);
    EXPECT_EQ(where.y, 30);

    {
        // Here no Restore is called; the destructor ends the wait cursor when the block is left.
        WaitCursor scoped;
        scoped.Show();
        EXPECT_TRUE(IsWaitCursorShown());
    }
    EXPECT_FALSE(IsWaitCursorShown());
}

TEST(KelMessageBox, ShowsTheTextsWithTheStyle)
{
    MessageBoxRequest seen;
    // Keeps a copy of the request for the checks and returns a fixed answer, which must come back
    // from KelMessageBox.
    MessageBoxAnswerer previous = SetMessageBoxAnswerer([&](const MessageBoxRequest& request) {
        seen = request;
        return IDNO;
    });
    EXPECT_EQ(KelMessageBox(nullptr, u"Replace the file?", u"Save As", MB_YESNO), IDNO);
    EXPECT_EQ(seen.text, u"Replace the file?");
    EXPECT_EQ(seen.caption, u"Save As");
    EXPECT_EQ(seen.style, MB_YESNO);
    // The lambda refers to a local variable, so the former answerer has to be back before the test
    // returns.
    SetMessageBoxAnswerer(previous);
}

TEST(KelMessageBox, GoesThroughTheApplicationMessageBox)
{
    bool platformAsked = false;
    // The two handlers give different answers, IDNO here and IDYES from the application function,
    // so the result shows which one was asked.
    MessageBoxAnswerer previousAnswerer = SetMessageBoxAnswerer([&](const MessageBoxRequest&) {
        platformAsked = true;
        return IDNO;
    });
    std::vector<Kel::MessageBoxCall> calls;
    Kel::AppMessageBoxFunction previous = Kel::SetAppMessageBox([&](const Kel::MessageBoxCall& call) {
        calls.push_back(call);
        return IDYES;
    });
    EXPECT_EQ(KelMessageBox(nullptr, u"Replace the file?", u"Save As", MB_YESNO), IDYES);
    // Both handlers are put back before the checks, so a failed ASSERT cannot leave a lambda
    // behind that refers to dead locals.
    Kel::SetAppMessageBox(previous);
    SetMessageBoxAnswerer(previousAnswerer);
    EXPECT_FALSE(platformAsked);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].owner, nullptr);
    EXPECT_EQ(calls[0].text, Kel::String(u"Replace the file?"));
    EXPECT_EQ(calls[0].caption, Kel::String(u"Save As"));
    EXPECT_EQ(calls[0].style, MB_YESNO);
}

TEST(IsWindowsNT, ThisPlatformAnswersAsNT)
{
    EXPECT_TRUE(IsWindowsNT());
}

} // namespace

#include "base/winops/InterfaceCallGuard.h"

namespace {

// Records the values it is called with, in order, so that the test can see each ending call.
struct DataSource {
    virtual ~DataSource() = default;
    virtual HRESULT EndAccess(int32_t value)
    {
        ended.push_back(value);
        return S_OK;
    }
    std::vector<int32_t> ended;
};

int32_t LeaveEarly(DataSource& source, bool early)
{
    // The value tells the exits apart: 1 for the return and 2 for the exception.
    InterfaceCallGuard<DataSource, &DataSource::EndAccess> guard(&source, early ? 1 : 2);
    if (early)
        return 1;
    throw 2;
}

TEST(InterfaceCallGuard, EndsTheOperationOnEveryPath)
{
    DataSource source;
    LeaveEarly(source, true);
    EXPECT_THROW(LeaveEarly(source, false), int);
    // One entry for each call shows that the guard ran once on the return and once while the
    // exception unwound.
    EXPECT_EQ(source.ended, (std::vector<int32_t>{1, 2}));
    // With a null target the destructor makes no call; the test passes by leaving the block
    // without a crash.
    InterfaceCallGuard<DataSource, &DataSource::EndAccess> none(nullptr, 3);
}

} // namespace
