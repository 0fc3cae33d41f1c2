/*
 * Tests the dialog that sets up a repeated selection: its kind list, which swaps the time, comment
 * and marker pages, its scope choice and its checks on OK. The dialog edits a working copy and
 * writes it to the caller's record only on an accepted OK, so tests look at both. All tests but
 * the last create the dialog through Open() and send it the messages a user's action would cause.
 * The last one runs it modally and answers it from a timer. Message boxes are answered by the
 * fixture, which collects their texts.
 */
#include "app/macros/dialogs/RepeatSelectEveryDlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Accelerator.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/UiTesting.h"

namespace {

using Kymar::CommentPage;
using Kymar::MarkerPage;
using Kymar::RepeatSelectDocument;
using Kymar::RepeatSelectEveryDlgImp;
using Kymar::TimePage;

// Answers the dialog with the caption once it is up, as a user would.
class AnswerWhenUp final : public TWindow {
public:
    // A modal run blocks the test, so the answer must come from inside the dialog's own message
    // loop. This window is there for its timer, which ticks in that loop.
    AnswerWhenUp(std::u16string caption, std::function<void(HWND)> answer)
        : TWindow(static_cast<TWindow*>(nullptr)), m_caption(std::move(caption)), m_answer(std::move(answer))
    {
        if (Create())
            SetTimer(1, 5);
    }
    int answered = 0;

protected:
    void EvTimer(UINT) override
    {
        HWND dialog = FindWindow(nullptr, m_caption.c_str());
        // The window can be found by its caption before it is shown, so visibility is asked too.
        if (!answered && dialog && ::IsWindowVisible(dialog)) {
            // Counted before the answer runs: a tick that arrives while the answer is still at
            // work must not answer again.
            ++answered;
            m_answer(dialog);
        }
    }

private:
    std::u16string m_caption;
    std::function<void(HWND)> m_answer;
};

// Holds the document and the record that the dialog works on, so a test can close it, change
// either and open it again on what is left.
class RepeatSelectEvery : public ::testing::Test {
protected:
    void SetUp() override
    {
        document.channelTitles = {Kel::String(u"Pressure"), Kel::String(u"Flow")};
        SetMessageBoxAnswerer([this](const MessageBoxRequest& request) {
            boxes.push_back(request.text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        Close();
        SetMessageBoxAnswerer({});
    }
    void Open(bool adding = true, bool recording = false)
    {
        Close();
        dialog = std::make_unique<RepeatSelectEveryDlgImp>(nullptr, document, adding, data, recording);
        ASSERT_TRUE(dialog->Create());
    }
    void Close()
    {
        // The window is gone after an accepted OK, but the object is kept until here so that
        // Closed() can ask for its handle.
        if (dialog && dialog->GetHandle())
            dialog->Destroy();
        dialog.reset();
    }
    HWND Item(int id) { return dialog->GetDlgItem(id); }
    void Command(int id, UINT code) { dialog->SendMessage(WM_COMMAND, MAKEWPARAM(id, code), LPARAM(Item(id))); }
    void Kind(int kind)
    {
        dialog->KindBox().SetSelIndex(kind);
        Command(RepeatSelectEveryDlgImp::kKind, CBN_SELCHANGE);
    }
    void Ok() { dialog->SendMessage(WM_COMMAND, IDOK, 0); }
    bool Closed() { return !dialog->GetHandle(); }
    // Typing into a field of the page: it gets the focus, changes, and loses the focus.
    void Type(int id, const std::u16string& text, bool leave = true)
    {
        Command(id, EN_SETFOCUS);
        SetWindowText(Item(id), text.c_str());
        Command(id, EN_CHANGE);
        if (leave)
            Command(id, EN_KILLFOCUS);
    }
    void Tick(int id)
    {
        // BM_SETCHECK changes the button without a click notification, so that one follows by
        // hand.
        SendMessage(Item(id), BM_SETCHECK, BST_CHECKED, 0);
        Command(id, BN_CLICKED);
    }

    RepeatSelectDocument document;
    RepeatSelectData data;
    std::unique_ptr<RepeatSelectEveryDlgImp> dialog;
    std::vector<std::u16string> boxes;
};

TEST_F(RepeatSelectEvery, AddingOffersTheScopesTheSelectionAllows)
{
    // Scope 1 is the block, which needs a selected channel; the scope within the selection needs
    // more than that. As no allowed scope is chosen, Add stays disabled until the whole file is
    // picked.
    data.Scope = 1;
    Open();
    EXPECT_EQ(GetWindowText(Item(IDOK)), u"Add");
    EXPECT_FALSE(IsWindowEnabled(Item(RepeatSelectEveryDlgImp::kBlock)));
    EXPECT_FALSE(IsWindowEnabled(Item(RepeatSelectEveryDlgImp::kWithinSelection)));
    EXPECT_FALSE(IsWindowEnabled(Item(IDOK)));
    SendMessage(Item(RepeatSelectEveryDlgImp::kWholeFile), BM_SETCHECK, BST_CHECKED, 0);
    Command(RepeatSelectEveryDlgImp::kWholeFile, BN_CLICKED);
    EXPECT_TRUE(IsWindowEnabled(Item(IDOK)));
    EXPECT_EQ(dialog->Working().Scope, 0);

    // The whole file went only into the working copy, so the record still asks for scope 1, which
    // the selected channel now allows.
    document.channelSelected = true;
    Open();
    EXPECT_TRUE(IsWindowEnabled(Item(RepeatSelectEveryDlgImp::kBlock)));
    EXPECT_FALSE(IsWindowEnabled(Item(RepeatSelectEveryDlgImp::kWithinSelection)));
    EXPECT_TRUE(IsWindowEnabled(Item(IDOK)));
    // Not adding: OK says so and no scope is refused.
    document.channelSelected = false;
    Open(false, true);
    EXPECT_EQ(GetWindowText(Item(IDOK)), u"OK");
    EXPECT_TRUE(IsWindowEnabled(Item(IDOK)));
}

TEST_F(RepeatSelectEvery, AStepShorterThanTheSelectionIsRefused)
{
    data.Scope = 0;
    data.SelectionLength.lengthSeconds = 10;
    data.StepOn = true;
    data.StepLength.lengthSeconds = 5;
    Open();
    auto* page = dynamic_cast<TimePage*>(dialog->Page());
    ASSERT_TRUE(page);
    // With a 5 s step, selections 10 s long would overlap, so OK marks the step field, shows one
    // box and leaves the dialog open.
    Ok();
    EXPECT_FALSE(page->StepError().ErrorText().IsEmpty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].substr(0, 30), u"Some settings are invalid. The");
    EXPECT_FALSE(Closed());
    EXPECT_DOUBLE_EQ(data.StepLength.lengthSeconds, 5) << "the record waits for OK";
    // A step equal to the length is accepted: 10 is not shorter than 10. The error goes as soon as
    // the text changes, before OK.
    SetWindowText(Item(TimePage::kStepLength), u"10");
    Command(TimePage::kStepLength, EN_CHANGE);
    EXPECT_TRUE(page->StepError().ErrorText().IsEmpty());
    Ok();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_DOUBLE_EQ(data.StepLength.lengthSeconds, 10);
    EXPECT_DOUBLE_EQ(data.Interval.GetSeconds(), 10);
    EXPECT_TRUE(data.StepOn);
}

TEST_F(RepeatSelectEvery, TheCommentTextSurvivesASwitchAndTheHintNeverReachesTheRecord)
{
    data.Scope = 0;
    data.SearchKind = 1;
    Open();
    ASSERT_TRUE(dynamic_cast<CommentPage*>(dialog->Page()));
    // The hint is real text in the field, so the page must tell it from typed text before storing.
    EXPECT_EQ(GetWindowText(Item(CommentPage::kText)), u"(not specified)");
    EXPECT_TRUE(dynamic_cast<CommentPage*>(dialog->Page())->ShowsHint(CommentPage::kText));
    Type(CommentPage::kText, u"Bolus");
    // Changing the kind replaces the page, so the text has to be kept outside it to be there on
    // the way back.
    Kind(0);
    ASSERT_TRUE(dynamic_cast<TimePage*>(dialog->Page()));
    Kind(1);
    ASSERT_TRUE(dynamic_cast<CommentPage*>(dialog->Page()));
    EXPECT_EQ(GetWindowText(Item(CommentPage::kText)), u"Bolus");
    // The end text left empty, and still in the field as OK is pressed.
    Command(CommentPage::kEndText, EN_SETFOCUS);
    Ok();
    EXPECT_EQ(data.CommentText.ToU16String(), u"Bolus");
    EXPECT_TRUE(data.EndCommentText.IsEmpty());
    EXPECT_EQ(data.SearchKind, 1);
}

TEST_F(RepeatSelectEvery, TheChannelsAllAndFirstAndALongTextIsKeptAt255)
{
    data.Scope = 0;
    data.SearchKind = 1;
    data.CommentChannel = 0;
    Open();
    // The list begins with the entry for all channels, so channel 0 is at index 1.
    EXPECT_EQ(SendMessage(Item(CommentPage::kChannel), CB_GETCURSEL, 0, 0), 1);
    Type(CommentPage::kText, std::u16string(300, u'x'));
    Ok();
    EXPECT_EQ(data.CommentChannel, 0);
    EXPECT_EQ(data.CommentText.ToU16String().size(), 255u);
    Open();
    // Sent without a notification, so the list has to be read again on OK. Index 0 stands for all
    // channels and is stored as -2.
    SendMessage(Item(CommentPage::kChannel), CB_SETCURSEL, 0, 0);
    Ok();
    EXPECT_EQ(data.CommentChannel, -2);
}

TEST_F(RepeatSelectEvery, AnInvalidRegionOnlyCountsForTheRegionMode)
{
    data.Scope = 0;
    data.SearchKind = 2;
    Open();
    ASSERT_TRUE(dynamic_cast<MarkerPage*>(dialog->Page()));
    // The region mode is not chosen here, so the unreadable region text is not held against the
    // user and OK passes.
    SetWindowText(Item(MarkerPage::kRegion), u"abc");
    Ok();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(data.MarkerSelectionMode, 0);
    Open();
    Tick(MarkerPage::kRegionMode);
    SetWindowText(Item(MarkerPage::kRegion), u"abc");
    Ok();
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(RepeatSelectEvery, AnUnknownKindAndScopeOpenOnTheTimePageForTheWholeFile)
{
    data.SearchKind = 7;
    data.Scope = 9;
    Open();
    EXPECT_TRUE(dynamic_cast<TimePage*>(dialog->Page()));
    EXPECT_EQ(dialog->Working().Scope, 0);
    EXPECT_EQ(SendMessage(Item(RepeatSelectEveryDlgImp::kWholeFile), BM_GETCHECK, 0, 0), BST_CHECKED);
}

// After each switch the Tab key goes from the kind to the shown page's controls in their
// template's order, and on to the scope and the buttons.
TEST_F(RepeatSelectEvery, TabStepsThroughTheShownPageBetweenTheKindAndTheScope)
{
    // Tab skips disabled controls. A selected channel with a range enables all three scopes, and
    // the region mode and the step switched on enable their fields, so the walks can meet them.
    document.channelSelected = true;
    document.selectionIsRange = true;
    data.Scope = 0;
    data.SearchKind = 1;
    data.CommentSelectionMode = 1;
    data.StepOn = true;
    Open();
    dialog->Show(SW_SHOW);
    GetApplicationObject()->PumpWaitingMessages();
    const auto walk = [&](BYTE modifiers) {
        std::vector<int> ids;
        HWND at = Item(RepeatSelectEveryDlgImp::kKind);
        // The limit ends the walk if the focus never comes back to the kind list.
        for (int i = 0; i < 40; ++i) {
            SimulateKey(at, VK_TAB, modifiers);
            at = GetFocus();
            const int id = GetWindowLong(at, GWL_ID);
            if (id == RepeatSelectEveryDlgImp::kKind)
                break;
            ids.push_back(id);
        }
        return ids;
    };
    using D = RepeatSelectEveryDlgImp;
    const std::vector<int> after{D::kWholeFile, D::kBlock, D::kWithinSelection, IDOK, IDCANCEL, D::kHelp};
    const auto expect = [&](std::vector<int> page) {
        page.insert(page.end(), after.begin(), after.end());
        return page;
    };
    using C = CommentPage;
    const std::vector<int> comment =
        expect({C::kChannel, C::kText, C::kPointMode, C::kRegionMode, C::kRegion, C::kRegionUnits, C::kDirection,
                C::kNextMode});
    EXPECT_EQ(walk(0), comment);
    EXPECT_EQ(dialog->Working().CommentSelectionMode, 1) << "passing over the mode radios picks none";
    Kind(0);
    using T = TimePage;
    EXPECT_EQ(walk(0), expect({T::kLength, T::kLengthUnits, T::kStep, T::kStepLength, T::kStepUnits, T::kPartial}));
    Kind(2);
    using M = MarkerPage;
    // This page is not in region mode, so its region fields are out of Tab's reach and missing
    // from the order.
    const std::vector<int> marker = expect({M::kChannel, M::kPointMode, M::kRegionMode, M::kNextMode});
    EXPECT_EQ(walk(0), marker);
    // Going back from the kind meets the same controls from the other end, so the reversed list
    // must equal the forward one.
    const std::vector<int> backwards = walk(FSHIFT);
    EXPECT_EQ(std::vector<int>(backwards.rbegin(), backwards.rend()), marker);
    Kind(1);
    EXPECT_EQ(walk(0), comment);
}

// The Data Pad's multiple add as it calls the dialog: adding, not recording, with a caption of
// its own; the record changes only on OK.
TEST_F(RepeatSelectEvery, TheDataPadsMultipleAddRunsItAddingUnderItsOwnCaption)
{
    document.channelSelected = true;
    data.Scope = 0;
    const Kel::String caption(u"Add to Data Pad Repeatedly");
    std::vector<std::u16string> seen;
    {
        AnswerWhenUp answer(caption.ToU16String(), [&](HWND up) {
            seen = {GetWindowText(GetDlgItem(up, IDOK)),
                    IsWindowEnabled(GetDlgItem(up, RepeatSelectEveryDlgImp::kBlock)) ? u"block" : u"",
                    IsWindowEnabled(GetDlgItem(up, RepeatSelectEveryDlgImp::kWithinSelection)) ? u"within" : u""};
            HWND kind = GetDlgItem(up, RepeatSelectEveryDlgImp::kKind);
            SendMessage(kind, CB_SETCURSEL, 2, 0);
            SendMessage(up, WM_COMMAND, MAKEWPARAM(RepeatSelectEveryDlgImp::kKind, CBN_SELCHANGE), LPARAM(kind));
            SendMessage(up, WM_COMMAND, IDOK, 0);
        });
        EXPECT_EQ(Kymar::RunRepeatSelectEveryDialog(nullptr, document, true, data, false, nullptr, &caption), IDOK);
        EXPECT_EQ(answer.answered, 1);
    }
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"Add", u"block", u""}));
    EXPECT_EQ(data.SearchKind, 2);
    {
        // Kind 0 is picked before Cancel, so a record written too early would show up as 0 instead
        // of 2.
        AnswerWhenUp answer(caption.ToU16String(), [](HWND up) {
            HWND kind = GetDlgItem(up, RepeatSelectEveryDlgImp::kKind);
            SendMessage(kind, CB_SETCURSEL, 0, 0);
            SendMessage(up, WM_COMMAND, MAKEWPARAM(RepeatSelectEveryDlgImp::kKind, CBN_SELCHANGE), LPARAM(kind));
            SendMessage(up, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_EQ(Kymar::RunRepeatSelectEveryDialog(nullptr, document, true, data, false, nullptr, &caption), IDCANCEL);
        EXPECT_EQ(answer.answered, 1);
    }
    EXPECT_EQ(data.SearchKind, 2) << "cancelled: the record is as it was";
}

} // namespace
