// The find dialog over a small recording, with the criteria's class objects registered.
#include "app/editing/dialogs/FindDialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/documents/datainfo/tests/DataInfoFixture.h"
#include "app/editing/find/FindCriteria.h"
#include "framework/appinterfaces/testing/FakeApplication.h"
#include "framework/client/QuonAccess.h"
#include "platform/comrt/ClassObjects.h"
#include "platform/ui/Accelerator.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/UiTesting.h"

namespace {

using namespace datainfo_test;
using namespace Kymar;

std::u16string Text(UINT id) { return FindDialogText(id).ToU16String(); }

// The fixture holds one recording and at most one open dialog. Requests the dialog sends are
// copied into sent, which is not cleared between openings, so a test that opens twice counts both.
class FindDialogTest : public DataInfoTest {
protected:
    void SetUp() override
    {
        DataInfoTest::SetUp();
        // The criteria are registered before any dialog is built, since the dialog's category
        // lists are filled from the factory in its constructor.
        RegisterFindClasses(GetObjectFactory());
        document = DocumentWith({SegmentOf(200, 3, 0, 0)});
    }
    void TearDown() override
    {
        // The dialog goes before the document, because it was given a plain pointer to the
        // document's data.
        Close();
        // An answerer set by a test captures that test's locals by reference, so it is taken out
        // before the next test can call it.
        SetMessageBoxAnswerer({});
        document.reset();
        DataInfoTest::TearDown();
    }
    void Open(const FindDialogData* request)
    {
        Close();
        // The lambda's parameter hides the member of the same name, hence this->sent. Copying the
        // message keeps the request readable after the dialog is closed.
        dialog = std::make_unique<KymarFindDialog>(nullptr, request, document->GetMemData(),
                                                   [this](FindDlgMessage* sent) { this->sent.push_back(*sent); });
        ASSERT_TRUE(dialog->Create());
        ::ShowWindow(dialog->GetHandle(), SW_SHOW);
    }
    void Close()
    {
        if (dialog && dialog->GetHandle())
            dialog->Destroy();
        dialog.reset();
    }
    // Selecting a list entry in code raises no LBN_SELCHANGE in Windows, so the notification a
    // user's click would cause is sent by hand.
    void Pick(TListBox& list, int index)
    {
        list.SetSelIndex(index);
        dialog->SendMessage(WM_COMMAND, MAKEWPARAM(list.GetId(), LBN_SELCHANGE), LPARAM(list.GetHandle()));
    }
    // The criterion shown, by category and item.
    void Choose(int category, int item)
    {
        Pick(dialog->CategoryList(), category);
        Pick(dialog->CriterionList(), item);
    }
    // This delivers just the notification; it does not change the check mark of a radio button,
    // which a test sets itself.
    void Click(int id) { dialog->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(dialog->GetDlgItem(id))); }
    std::u16string Item(int id) { return dialog->GetDlgItemText(id); }
    // IsWindowVisible is true only when the parents are visible too, which is why Open shows the
    // dialog.
    bool Visible(int id) { return IsWindowVisible(dialog->GetDlgItem(id)); }

    std::unique_ptr<DKymarDocument> document;
    std::unique_ptr<KymarFindDialog> dialog;
    std::vector<FindDialogData> sent;
};

TEST_F(FindDialogTest, WithoutAStoredRequestItShowsTheDefaults)
{
    Open(nullptr);
    EXPECT_EQ(dialog->ChannelBox().GetSelIndex(), 0);
    EXPECT_EQ(dialog->ChannelBox().GetString(0), Text(19317));
    EXPECT_EQ(dialog->ChannelBox().GetCount(), 4);
    EXPECT_EQ(dialog->Direction(), 1);
    EXPECT_EQ(dialog->ModeButton(0).GetCheck(), UINT(BST_CHECKED));
    EXPECT_EQ(dialog->RegionBox().SelectedValue(), FindDialogData::kAround);
    EXPECT_EQ(dialog->ViewBox().SelectedValue(), FindDialogData::kVisible);
    // The view list: visible, left, centre, right.
    EXPECT_EQ(dialog->ViewBox().ValueAt(1), FindDialogData::kLeft);
    EXPECT_EQ(dialog->ViewBox().ValueAt(2), FindDialogData::kCentre);
    EXPECT_EQ(dialog->CategoryList().GetSelIndex(), 0);
    EXPECT_EQ(dialog->CategoryList().GetString(0), Text(19314));
    EXPECT_EQ(dialog->CategoryList().GetCount(), 4);
    EXPECT_EQ(dialog->CriterionList().GetSelIndex(), 0);
    // Mode 0 looks at a point, so the region list, which goes with a time span, is disabled.
    EXPECT_FALSE(IsWindowEnabled(dialog->GetDlgItem(KymarFindDialog::kRegion)));
    Click(IDOK);
    ASSERT_EQ(sent.size(), 1u);
    // The first entry of the channel box stands for no particular channel and is sent as -1.
    EXPECT_EQ(sent[0].channel, -1);
    EXPECT_DOUBLE_EQ(sent[0].timeSpan, 1.0);
    TQuonId id = 0;
    ASSERT_TRUE(sent[0].criterion);
    sent[0].criterion->GetObjId(&id);
    EXPECT_EQ(id, FindClassId(4)) << "the move category's first criterion, start of file";
}

TEST_F(FindDialogTest, StartOfFileHidesTheDirectionAndEmptiesTheSubDialog)
{
    Open(nullptr);
    Choose(1, 0); // local maximum: direction and a sub-dialog
    EXPECT_TRUE(dialog->DirectionBar().IsWindowVisible());
    EXPECT_TRUE(dialog->GetDlgItem(1001));
    EXPECT_EQ(Item(KymarFindDialog::kPoint), Text(19383));
    // The row of this criterion names no template, so the controls moved in for the previous one
    // are destroyed.
    Choose(0, 0);
    EXPECT_FALSE(dialog->DirectionBar().IsWindowVisible());
    EXPECT_FALSE(Visible(KymarFindDialog::kDirectionLabel));
    EXPECT_EQ(Item(KymarFindDialog::kPoint), Text(19382));
    EXPECT_FALSE(dialog->GetDlgItem(1001)) << "the sub-dialog's controls are gone";
}

TEST_F(FindDialogTest, TheSubDialogsControlsFollowTheCriterionInTheTabOrder)
{
    Open(nullptr);
    GetApplicationObject()->PumpWaitingMessages();
    // Sends Tab to the given control and answers the id of the one that then has the focus; with
    // FSHIFT the walk goes backward.
    const auto after = [&](int id, BYTE modifiers) {
        SimulateKey(dialog->GetDlgItem(id), VK_TAB, modifiers);
        return GetWindowLong(GetFocus(), GWL_ID);
    };
    Choose(2, 0); // a comment: the channel check box, then the text
    EXPECT_EQ(after(KymarFindDialog::kCriterion, 0), 1003);
    EXPECT_EQ(after(1003, 0), 1004);
    EXPECT_EQ(after(1003, FSHIFT), KymarFindDialog::kCriterion);
    Choose(1, 2); // data above: its level, past its label
    EXPECT_EQ(after(KymarFindDialog::kCriterion, 0), 1008);
    EXPECT_EQ(after(1008, FSHIFT), KymarFindDialog::kCriterion);
}

TEST_F(FindDialogTest, ValuesTypedForACriterionStayWhileOpenAndResetWhenItCloses)
{
    Open(nullptr);
    Choose(1, 0);
    EXPECT_EQ(Item(1001), u"5");
    SetWindowText(dialog->GetDlgItem(1001), u"10");
    Choose(1, 2); // data above
    EXPECT_TRUE(dialog->GetDlgItem(1008));
    Choose(1, 0);
    // ReadDialog left 0.1 as the class's last-used fraction, and the new instance of the criterion
    // took it over.
    EXPECT_EQ(Item(1001), u"10");
    // The dialog's messages reach the criterion first: leaving the threshold clamps it.
    SetWindowText(dialog->GetDlgItem(1001), u"95");
    // Losing the focus makes the criterion clamp the percentage to the range 0 to 90, so 95
    // becomes 90.
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(1001, EN_KILLFOCUS), LPARAM(dialog->GetDlgItem(1001)));
    EXPECT_EQ(Item(1001), u"90");
    SetWindowText(dialog->GetDlgItem(1001), u"10");
    Close();
    // A second dialog at once starts from the defaults.
    Open(nullptr);
    Choose(1, 0);
    EXPECT_EQ(Item(1001), u"5");
    SetWindowText(dialog->GetDlgItem(1001), u"10");
    Click(IDOK);
    ASSERT_EQ(sent.size(), 1u);
    // Reopened with that request, the stored criterion shows its own value.
    const FindDialogData stored = sent[0];
    Open(&stored);
    EXPECT_EQ(dialog->CategoryList().GetSelIndex(), 1);
    EXPECT_EQ(dialog->CriterionList().GetSelIndex(), 0);
    EXPECT_EQ(Item(1001), u"10");
}

TEST_F(FindDialogTest, AnInvalidTimeBlocksFindOnlyForATimeSpan)
{
    int boxes = 0;
    SetMessageBoxAnswerer([&](const MessageBoxRequest& request) {
        ++boxes;
        EXPECT_EQ(request.text, Text(19174));
        return IDOK;
    });
    Open(nullptr);
    SetWindowText(dialog->TimeEdit().GetHandle(), u"abc");
    Click(IDOK);
    EXPECT_EQ(boxes, 0);
    EXPECT_EQ(sent.size(), 1u) << "the point mode does not use the time";
    Open(nullptr);
    // The check marks are moved by hand, then the click notification lets the dialog react to the
    // new mode.
    dialog->ModeButton(0).Uncheck();
    dialog->ModeButton(1).Check();
    Click(KymarFindDialog::kSpan);
    EXPECT_TRUE(IsWindowEnabled(dialog->GetDlgItem(KymarFindDialog::kRegion)));
    SetWindowText(dialog->TimeEdit().GetHandle(), u"abc");
    Click(IDOK);
    EXPECT_EQ(boxes, 1);
    // The count stays at the one request from the first opening; the refused Find sent nothing and
    // left the dialog open.
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_TRUE(dialog->GetHandle() && IsWindowVisible(dialog->GetHandle()));
}

TEST_F(FindDialogTest, ChangingTheCriterionReselectsTheStoredChannel)
{
    FindDialogData request;
    request.channel = 2;
    Open(&request);
    // Entry 0 stands before the channels, so channel 2 is at index 3.
    EXPECT_EQ(dialog->ChannelBox().GetSelIndex(), 3);
    dialog->ChannelBox().SetSelIndex(1);
    Choose(2, 0);
    // The new criterion brings the channel of the request back, 2 at index 3, and drops the entry
    // picked by hand.
    EXPECT_EQ(dialog->ChannelBox().GetSelIndex(), 3);
    Click(IDOK);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].channel, 2);
}

TEST_F(FindDialogTest, HelpOpensTheDialogsTopicThroughTheApplication)
{
    struct Application final : app_test::FakeQuonApplication {
        std::vector<std::u16string> topics;
        HRESULT ShowHelp(IAutoKelString* topic) override
        {
            topics.push_back(Kel::String(topic).ToU16String());
            return S_OK;
        }
    } application;
    DWORD cookie = 0;
    // With the fake registered as the running application's class object, the dialog's help
    // request reaches it.
    CoRegisterClassObject(Quon::CLSID_QuonApplication, &application, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    Open(nullptr);
    Click(KymarFindDialog::kHelp);
    // The registration is ended before the object leaves its scope on the stack.
    CoRevokeClassObject(cookie);
    ASSERT_EQ(application.topics.size(), 1u);
    EXPECT_EQ(application.topics[0], u"def-finddlg1.htm");
}

TEST_F(FindDialogTest, AStoredCriterionOfAnUnknownClassOpensOnTheFirstCriterion)
{
    // A criterion whose class no category lists.
    struct Unknown final : FindBase {
        HRESULT GetObjId(TQuonId* id) override { return *id = 0x7FFF1234, S_OK; }
        HRESULT Find(IKymarData2*, int32_t, int32_t, uint32_t, uint32_t*) override { return kNotFound; }
    };
    FindDialogData unknown;
    unknown.criterion = Kel::COMPtr<IPersistObject>(new Unknown());
    Open(&unknown);
    // Locate finds no category for this class, so the dialog falls back to the first entries
    // instead of keeping an empty selection.
    EXPECT_EQ(dialog->CategoryList().GetSelIndex(), 0);
    EXPECT_EQ(dialog->CriterionList().GetSelIndex(), 0);
}

} // namespace
