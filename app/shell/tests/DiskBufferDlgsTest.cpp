/*
 * Drives the disk buffering dialog and the recovery question with simulated keys and clicks,
 * against an invented set of drives. The dialog takes its drives, free space and folders from
 * FakeEnvironment and writes the user's choice into the settings when OK is accepted. Message
 * boxes are answered and recorded by the fixture, so a test can check both what was said and that
 * nothing more was said. Entry 0 of the drive list is the automatic choice, which puts drive i of
 * the environment at entry i + 1.
 */
#include "app/shell/DiskBufferDlgs.h"

#include "app/shell/DialogResources.h"
#include "app/shell/tests/DialogTestSupport.h"
#include "base/errors/Errors.h"

namespace {

using dialog_test::Click;
using dialog_test::IsChecked;
using dialog_test::Item;
using dialog_test::MessageBoxes;

class FakeEnvironment final : public DiskBufferEnvironment {
public:
    // `roots` and `freeKB` belong together by index and must have the same length. Both are to be
    // set before the dialog is created.
    std::vector<Kel::String> roots;
    std::vector<uint32_t> freeKB;
    bool heapHoldsData = false;

    void GetFixedDrives(std::vector<Kel::String>& outRoots, std::vector<uint32_t>& outFree) override
    {
        outRoots = roots;
        outFree = freeKB;
    }
    bool PersistentHeapHoldsData() override { return heapHoldsData; }
    Kel::String DriveOf(const Kel::String& folder) override
    {
        // The longest root that begins the folder's path wins. With "/" and "/data/", the folder
        // "/data/x/" matches both and belongs to "/data/", while "/home/user/.cache/" matches only
        // "/". A folder under no root gives an empty string.
        Kel::String found;
        for (const Kel::String& root : roots)
            if (folder.View().substr(0, root.View().size()) == root.View() && root.Length() > found.Length())
                found = root;
        return found;
    }
    Kel::String UserFolderOn(const Kel::String& root) override
    {
        // An empty result means that the user has no folder to write to on that drive. Otherwise
        // "/" gives a cache folder below the home, and other drives give their own root.
        for (const Kel::String& closed : closedRoots)
            if (closed == root)
                return Kel::String();
        return root == Kel::String(u"/") ? Kel::String(u"/home/user/.cache/") : root;
    }
    std::vector<Kel::String> closedRoots;
};

class DiskBufferDlgsTest : public testing::Test {
protected:
    // The name replacement has to be in place before a test creates a dialog and reads its texts.
    DiskBufferDlgsTest() { dialog_test::UseOemNames(); }

    std::u16string ComboText(const TWindow& dialog)
    {
        return GetWindowText(Item(dialog, DiskBufferingDialog::kDrive));
    }
    int ComboSelection(const TWindow& dialog)
    {
        return int(SendMessage(Item(dialog, DiskBufferingDialog::kDrive), CB_GETCURSEL, 0, 0));
    }

    TWindow owner{static_cast<TWindow*>(nullptr), u"owner"};
    FakeEnvironment machine;
    MessageBoxes boxes;
    // The dialog gets this object in its constructor and the tests read the choice from it after
    // OK, so it must outlive the dialog.
    DiskBufferSettings settings;
};

// The same failure is seen in two ways. Create lets the exception out to the caller; Execute
// catches it, shows its message and returns -1. One box in total also proves that Create showed
// none.
TEST_F(DiskBufferDlgsTest, WithoutAFixedDriveTheDialogFailsAndSaysWhy)
{
    {
        DiskBufferingDialog dialog(&owner, Kel::String(u"/"), 0, settings, TResId(u"DISKBUFFERINGDIALOG"), nullptr,
                                   &machine);
        try {
            dialog.Create();
            FAIL() << "the set-up goes on without a drive";
        } catch (const XKel& error) {
            EXPECT_EQ(error.Code(), DiskBufferingDialog::kNoFixedDriveCode);
            // The first 34 characters are exactly the sentence compared here; whatever the message
            // says after it is left open.
            EXPECT_EQ(error.Message().View().substr(0, 34), u"Error: no fixed disk drives found!");
        }
    }
    DiskBufferingDialog dialog(&owner, Kel::String(u"/"), 0, settings, TResId(Shell::kDiskBufferingTemplate), nullptr,
                               &machine);
    EXPECT_EQ(dialog.Execute(), -1);
    EXPECT_EQ(dialog.GetHandle(), nullptr);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text.substr(0, 34), u"Error: no fixed disk drives found!");
    EXPECT_EQ(boxes.shown[0].caption, u"Disk Buffering");
}

TEST_F(DiskBufferDlgsTest, TheAutomaticChoiceIsTheDriveWithTheMostFreeSpaceTheLaterOnATie)
{
    machine.roots = {Kel::String(u"/"), Kel::String(u"/data/"), Kel::String(u"/scratch/")};
    // The last two drives tie at 500 MB, and the later one, index 2, must win. The buffer already
    // takes 100 MB on "/", which raises that drive only to 400 MB, not enough to change the
    // choice.
    machine.freeKB = {1024 * 300, 1024 * 500, 1024 * 500};
    settings.update = false;
    DiskBufferingDialog dialog(&owner, Kel::String(u"/"), 1024 * 100, settings, TResId(Shell::kDiskBufferingTemplate),
                               nullptr, &machine);
    ASSERT_TRUE(dialog_test::Open(dialog));
    dialog_test::Grab(dialog.GetHandle(), "disk-buffering");
    EXPECT_EQ(GetWindowText(Item(dialog, DiskBufferingDialog::kCurrentDrive)), u"/");
    EXPECT_EQ(ComboText(dialog), u"The drive with the most free space");
    EXPECT_EQ(dialog.BestDrive(), 2);
    EXPECT_EQ(GetWindowText(Item(dialog, DiskBufferingDialog::kFreeSpace)), u"/scratch/ has 500 MB free");
    EXPECT_FALSE(IsChecked(Item(dialog, DiskBufferingDialog::kUpdate)));

    // The buffer's own space counts as free on the drive that holds it.
    SimulateKey(Item(dialog, DiskBufferingDialog::kDrive), VK_DOWN);
    dialog_test::Pump();
    EXPECT_EQ(ComboText(dialog), u"/");
    EXPECT_EQ(GetWindowText(Item(dialog, DiskBufferingDialog::kFreeSpace)), u"/ has 400 MB free");

    Click(Item(dialog, DiskBufferingDialog::kUpdate));
    Click(Item(dialog, IDOK));
    EXPECT_EQ(dialog.GetHandle(), nullptr);
    EXPECT_EQ(settings.drive, Kel::String(u"/"));
    // This field receives the drive that is really used, also when the choice is automatic and
    // `drive` stays empty.
    EXPECT_EQ(settings.unused, Kel::String(u"/")) << "the drive in use";
    EXPECT_TRUE(settings.update);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(DiskBufferDlgsTest, TheDriveCannotChangeWhileTheDiskBufferHoldsData)
{
    machine.roots = {Kel::String(u"/"), Kel::String(u"/data/")};
    machine.freeKB = {1024 * 900, 1024 * 200};
    settings.drive = u"/data/";
    machine.heapHoldsData = true;
    DiskBufferingDialog dialog(&owner, Kel::String(u"/data/"), 0, settings, TResId(Shell::kDiskBufferingTemplate),
                               nullptr, &machine);
    ASSERT_TRUE(dialog_test::Open(dialog));
    EXPECT_EQ(ComboSelection(dialog), 2);
    // From entry 2 the key would move to "/" at entry 1. Since the buffer holds data, the dialog
    // must undo the move, explain it once, and keep the free space line on "/data/".
    SimulateKey(Item(dialog, DiskBufferingDialog::kDrive), VK_UP);
    dialog_test::Pump();
    EXPECT_EQ(ComboSelection(dialog), 2) << "snapped back";
    EXPECT_EQ(GetWindowText(Item(dialog, DiskBufferingDialog::kFreeSpace)), u"/data/ has 200 MB free");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, u"Save or close the open files before you change the disk buffer drive.");
    EXPECT_EQ(boxes.shown[0].caption, u"Disk Buffering");
    // Only the icon bits are compared, so the buttons and other style bits may change without
    // breaking the test.
    EXPECT_EQ(boxes.shown[0].style & MB_ICONINFORMATION, UINT(MB_ICONINFORMATION));

    // With the data gone the choice is taken; the automatic entry leaves the chosen drive empty.
    machine.heapHoldsData = false;
    // Two steps up lead from entry 2 past "/" to the automatic entry 0, which now resolves to "/"
    // with its 900 MB.
    SimulateKey(Item(dialog, DiskBufferingDialog::kDrive), VK_UP);
    SimulateKey(Item(dialog, DiskBufferingDialog::kDrive), VK_UP);
    dialog_test::Pump();
    EXPECT_EQ(ComboSelection(dialog), 0);
    EXPECT_EQ(GetWindowText(Item(dialog, DiskBufferingDialog::kFreeSpace)), u"/ has 900 MB free");
    Click(Item(dialog, IDOK));
    EXPECT_TRUE(settings.drive.IsEmpty());
    EXPECT_EQ(settings.unused, Kel::String(u"/"));
    EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST_F(DiskBufferDlgsTest, TheRecoveryQuestionCannotBeClosedFromTheTitleBar)
{
    for (int button : {QueryRecoverDlg::kYes, QueryRecoverDlg::kNo}) {
        QueryRecoverDlg dialog(&owner, TResId(Shell::kQueryRecoverTemplate));
        const int result = dialog_test::RunModal(dialog, [&] {
            dialog_test::Grab(dialog.GetHandle(), "query-recover");
            EXPECT_NE(GetWindowText(Item(dialog, QueryRecoverDlg::kQuestion)).find(u"recover"), std::u16string::npos);
            // Closing the window is no answer to the question, so the dialog must still be there
            // after the message. Only the Yes and No buttons end it, with IDOK and IDCANCEL.
            SendMessage(dialog.GetHandle(), WM_CLOSE, 0, 0);
            dialog_test::Pump();
            EXPECT_TRUE(dialog.GetHandle()) << "still asking";
            Click(Item(dialog, button));
        });
        EXPECT_EQ(result, button == QueryRecoverDlg::kYes ? IDOK : IDCANCEL);
    }
}

// The buffer lives in a folder of a drive: its own space counts on that drive, and a drive
// without a folder this user may write is refused, the old place kept.
TEST_F(DiskBufferDlgsTest, ADriveWithoutAFolderOfTheUsersIsRefusedAndTheBuffersOwnSpaceCountsOnItsDrive)
{
    machine.roots = {Kel::String(u"/"), Kel::String(u"/data/")};
    machine.freeKB = {1024 * 300, 1024 * 500};
    machine.closedRoots = {Kel::String(u"/data/")};
    settings.drive = u"/";
    settings.unused = u"/";
    // The buffer's place is given as a folder and not as a root, so the dialog has to find its
    // drive first. "/" then counts 300 + 250 = 550 MB, which beats the 500 MB of "/data/" and
    // makes index 0 the best drive.
    DiskBufferingDialog dialog(&owner, Kel::String(u"/home/user/.cache/"), 1024 * 250, settings,
                               TResId(Shell::kDiskBufferingTemplate), nullptr, &machine);
    ASSERT_TRUE(dialog_test::Open(dialog));
    EXPECT_EQ(GetWindowText(Item(dialog, DiskBufferingDialog::kFreeSpace)), u"/ has 550 MB free")
        << "the buffer in the home's cache folder is on /";
    EXPECT_EQ(dialog.BestDrive(), 0);

    SimulateKey(Item(dialog, DiskBufferingDialog::kDrive), VK_DOWN);
    dialog_test::Pump();
    EXPECT_EQ(ComboText(dialog), u"/data/");
    // "/data/" is listed as closed, so it offers no folder and OK must be refused: the dialog
    // stays open, the list returns to "/" and the settings are untouched.
    Click(Item(dialog, IDOK));
    EXPECT_TRUE(dialog.GetHandle()) << "the dialog stays";
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              u"There is no folder on /data/ in which you may create files, so the disk buffer stays where it is.");
    EXPECT_EQ(ComboText(dialog), u"/") << "back to the drive in use";
    EXPECT_EQ(settings.drive, Kel::String(u"/"));

    // With the list back on "/", the same button now succeeds and adds no second message.
    Click(Item(dialog, IDOK));
    EXPECT_EQ(dialog.GetHandle(), nullptr);
    EXPECT_EQ(settings.drive, Kel::String(u"/"));
    EXPECT_EQ(boxes.shown.size(), 1u);
}

}  // namespace
