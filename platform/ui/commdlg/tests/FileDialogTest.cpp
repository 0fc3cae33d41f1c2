// The open and save dialogs driven as a user would, through the answerer.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/TempFolder.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Window.h"
#include "platform/ui/commdlg/FileDialogs.h"

namespace {

// Two pairs, so filter 1 is kelkym and filter 2 is kelset.
constexpr char16_t kTypes[] = u"Data (*.kelkym)|*.kelkym|Settings (*.kelset)|*.kelset|";

// A save dialog that keeps the default extension in step with the chosen type and
// remembers what its hooks saw.
class TypedSaveDialog : public TFileSaveDialog {
public:
    using TFileSaveDialog::TFileSaveDialog;
    std::vector<int> typesSeen;
    std::vector<std::u16string> namesConfirmed;
    // Refuses one OK and then clears itself, so a test can press again and succeed.
    bool refuseFirstOk = false;

protected:
    void TypeChanged() override
    {
        typesSeen.push_back(GetData().FilterIndex);
        // The new default extension is what Confirm appends to a name typed without one.
        SetDefExt(GetData().FilterIndex == 2 ? u"kelset" : u"kelkym");
    }
    bool FileOk() override
    {
        namesConfirmed.push_back(GetData().FileName);
        if (!refuseFirstOk)
            return true;
        refuseFirstOk = false;
        return false;
    }
};

// Records the text of each message box and answers it with messageAnswer, so no test waits for a
// user. The answer is read at the time of the box, so a test can change it between two presses.
class FileDialogTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        SetMessageBoxAnswerer([this](const MessageBoxRequest& r) {
            messages.push_back(r.text);
            return messageAnswer;
        });
    }
    void TearDown() override
    {
        // The answerers capture the fixture or a test's locals by reference and are held outside
        // it, so they are removed before those references could be used again.
        SetMessageBoxAnswerer({});
        SetCommonDialogAnswerer({});
    }
    std::vector<std::u16string> messages;
    int messageAnswer = IDNO;
};

TEST_F(FileDialogTest, TypeChangeAndFileOkHooksSeeTheUsersChoices)
{
    TOpenSaveDialog::TData data(OFN_HIDEREADONLY | OFN_EXPLORER, kTypes, nullptr, nullptr, u"kelkym");
    // No initial folder is given, so the dialog takes the folder from this name.
    data.FileName = PathOf("rec.kelkym");
    TypedSaveDialog dialog(nullptr, data, u"Save Recording");
    SetCommonDialogAnswerer([&](TCommonDialog& d) {
        EXPECT_EQ(&d, &dialog);
        EXPECT_EQ(d.GetKind(), TCommonDialogKind::Save);
        EXPECT_EQ(dialog.GetSpec(), u"rec.kelkym");
        EXPECT_EQ(dialog.GetFolderPath(), Folder().u16string());
        WindowImage shown;
        // Grabbing works through the handle, which exists only while the dialog runs.
        EXPECT_TRUE(GrabWindow(d.GetRunningHandle(), shown));
        EXPECT_GT(shown.width, 0);

        dialog.SelectFilter(2);
        // This sends activated again, but the index equals the last one, so TypeChanged is not
        // called and typesSeen keeps a single 2.
        dialog.SelectFilter(2);  // the same type again is no change
        EXPECT_EQ(dialog.GetSpec(), u"rec.kelkym");  // the name is the hook's business
        dialog.SetSpec(u"out");
        dialog.refuseFirstOk = true;
        // The hook refuses after the path was stored; the data gets its former name back and the
        // second press starts afresh.
        EXPECT_FALSE(dialog.ClickOk());
        EXPECT_TRUE(dialog.IsRunning());
        EXPECT_TRUE(dialog.ClickOk());
    });
    EXPECT_EQ(dialog.Execute(), IDOK);
    EXPECT_EQ(dialog.typesSeen, std::vector<int>{2});
    EXPECT_EQ(data.FilterIndex, 2);
    // "out" has no extension, and the type change had made "kelset" the default, so Confirm
    // completed it to "out.kelset".
    EXPECT_EQ(data.FileName, PathOf("out.kelset"));
    EXPECT_EQ(data.Flags & OFN_EXTENSIONDIFFERENT, 0u);
    // Both presses reached the hook, the refused one and the accepted one.
    ASSERT_EQ(dialog.namesConfirmed.size(), 2u);
    EXPECT_TRUE(messages.empty());
}

TEST_F(FileDialogTest, OverwriteIsAskedAndNoKeepsTheDialogOpen)
{
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // dialog looks for it.
    std::ofstream(Folder() / "there.kelkym") << "x";
    TOpenSaveDialog::TData data(OFN_OVERWRITEPROMPT, kTypes, nullptr, Folder().u16string().c_str(), u"kelkym");
    TFileSaveDialog dialog(nullptr, data);
    SetCommonDialogAnswerer([&](TCommonDialog&) {
        dialog.SetSpec(u"there.kelkym");
        messageAnswer = IDNO;
        EXPECT_FALSE(dialog.ClickOk());
        EXPECT_EQ(dialog.GetSpec(), u"there.kelkym");
        messageAnswer = IDYES;
        EXPECT_TRUE(dialog.ClickOk());
    });
    EXPECT_EQ(dialog.Execute(), IDOK);
    // The question is asked at each press: once answered No, once Yes.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find(u"already exists"), std::u16string::npos);
    EXPECT_EQ(data.FileName, PathOf("there.kelkym"));
}

TEST_F(FileDialogTest, ANameSetAfterARefusedOkReplacesTheOneShownInTheList)
{
    std::ofstream(Folder() / "first.kelkym") << "x";
    std::ofstream(Folder() / "second.kelkym") << "x";
    // Without the overwrite flag the existing files raise no question, so the only refusal comes
    // from the hook.
    TOpenSaveDialog::TData data(0, kTypes, nullptr, Folder().u16string().c_str(), u"kelkym");
    TypedSaveDialog dialog(nullptr, data);
    SetCommonDialogAnswerer([&](TCommonDialog&) {
        dialog.SetSpec(u"first.kelkym");
        dialog.refuseFirstOk = true;
        EXPECT_FALSE(dialog.ClickOk());
        // SetSpec clears the list selection first; otherwise the box could show both names
        // together.
        dialog.SetSpec(u"second.kelkym");
        EXPECT_EQ(dialog.GetSpec(), u"second.kelkym");
        EXPECT_TRUE(dialog.ClickOk());
    });
    EXPECT_EQ(dialog.Execute(), IDOK);
    EXPECT_EQ(data.FileName, PathOf("second.kelkym"));
}

TEST_F(FileDialogTest, OpenWantsAnExistingFileAndCancelLeavesTheDataAlone)
{
    TOpenSaveDialog::TData data(OFN_FILEMUSTEXIST, kTypes, nullptr, Folder().u16string().c_str(), u"kelkym");
    data.FileName = u"start";
    TFileOpenDialog dialog(nullptr, data);
    SetCommonDialogAnswerer([&](TCommonDialog&) {
        dialog.SetSpec(u"missing.kelkym");
        EXPECT_FALSE(dialog.ClickOk());
        dialog.ClickCancel();
    });
    EXPECT_EQ(dialog.Execute(), IDCANCEL);
    // Only the refused OK raises a message; Cancel closes without one.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(u"File not found"), std::u16string::npos);
    // The existence check fails before Confirm stores the path, so the name given at the start
    // survives.
    EXPECT_EQ(data.FileName, u"start");
}

TEST_F(FileDialogTest, ADialogTheAnswererLeavesOpenIsCancelled)
{
    TOpenSaveDialog::TData data(0, kTypes);
    TFileOpenDialog dialog(nullptr, data);
    // The answerer returns without pressing anything, so RunCommonDialog rejects the dialog itself
    // and Execute does not hang.
    SetCommonDialogAnswerer([](TCommonDialog&) {});
    EXPECT_EQ(dialog.Execute(), IDCANCEL);
}

TEST_F(FileDialogTest, TheFolderChooserGivesTheFolderPicked)
{
    std::filesystem::create_directory(Folder() / "sub");
    std::u16string folder = Folder().u16string();
    TFolderDialog dialog(nullptr, folder);
    SetCommonDialogAnswerer([&](TCommonDialog&) {
        dialog.SetFolderPath(PathOf("sub").c_str());
        EXPECT_TRUE(dialog.ClickOk());
    });
    EXPECT_EQ(dialog.Execute(), IDOK);
    // The string passed in by reference receives the result, replacing the starting folder.
    EXPECT_EQ(folder, PathOf("sub"));
}

}  // namespace
