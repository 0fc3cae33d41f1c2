// Recordings of the manager as scripts see them, through their automation objects.
#include <gtest/gtest.h>

#include "app/documents/automation/DKymarDocumentWrapper.h"
#include "app/documents/datainfo/FileDescriptors.h"
#include "app/documents/manager/tests/ManagerTestBase.h"
#include "app/documents/recording/tests/RecordingDocumentFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace manager_test;

// The built-in file types are needed here because SaveAs from a script finds its format by the
// file extension, among the registered types.
class ScriptingTest : public ManagerTestBase {
protected:
    void SetUp() override
    {
        ManagerTestBase::SetUp();
        ReleaseDocumentGlobals();
        AddBuiltInFileDescriptors();
    }
    void TearDown() override
    {
        ManagerTestBase::TearDown();
        ReleaseDocumentGlobals();
    }
};

// Walks one recording through its script object: reading properties, saving a copy, being the
// active document and closing. The same object must be met at each stage, whether it is reached
// through the document or the manager.
TEST_F(ScriptingTest, EveryRecordingAnswersScriptsThroughItsOwnAutomationObject)
{
    DKymarDocument* document = NewRecording();
    ASSERT_NE(document, nullptr);
    document->GetMemData()->AppendSegment(::recording_test::SegmentOf(50, 2, 0, kRecordStart));
    document->GetMemData()->RebuildSegmentInfo();
    Kel::COMPtr<Kel::IKelKymarDocument> script;
    ASSERT_TRUE(document->GetWrapper());
    ASSERT_EQ(document->GetWrapper()->QueryInterface(Kel::IKelKymarDocument::iid, script.ClearForOutputVoid()), S_OK);
    BSTR name = nullptr;
    ASSERT_EQ(script->Name(&name), S_OK);
    EXPECT_EQ(std::u16string(name), document->GetTitle());
    // The string returned by Name belongs to the caller, who must free it.
    SysFreeString(name);
    LONG count = 0;
    EXPECT_EQ(script->NumberOfChannels(&count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(script->NumberOfRecords(&count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(script->Print(VARIANT_TRUE), E_NOTIMPL); // no printing without the recording window
    // The extension picks the file type, whatever its case.
    const fs::path text = PathOf("out.TXT");
    BSTR target = SysAllocString(PathText(text).c_str());
    EXPECT_EQ(script->SaveAs(target, VARIANT_FALSE, Kel::kKDSUseLastSaveOptions), S_OK);
    SysFreeString(target);
    ASSERT_TRUE(fs::exists(text));
    EXPECT_GT(fs::file_size(text), 0u);
    EXPECT_TRUE(document->GetDocPath().empty()); // a text copy leaves the recording untitled

    manager->AddTopLevelDocument(document->GetIDocument());
    Kel::COMPtr<IDispatch> active;
    ASSERT_EQ(manager->ActiveDocumentAutomation(active.ClearForOutput()), S_OK);
    // Compared as plain IUnknown pointers, since the two have different interface types; equality
    // shows that the manager returned the existing object and made no new one.
    EXPECT_EQ(static_cast<IUnknown*>(active.get()), static_cast<IUnknown*>(script.get()));

    document->SetDirty(true);
    ASSERT_EQ(script->Close(VARIANT_TRUE), S_OK); // discarded: no question
    // The close took the document out of the manager, so the document pointer is not used from
    // here on. The script pointer holds its own reference to the wrapper.
    EXPECT_TRUE(manager->GetDocuments().empty());
    EXPECT_EQ(manager->ActiveDocumentAutomation(active.ClearForOutput()), E_FAIL);
    EXPECT_TRUE(boxes.empty());
}

// The object is built with a manager but no document. Reading a property is what creates the
// recording, so the list is empty before Saved is called and has one entry after it.
TEST_F(ScriptingTest, ADocumentObjectMadeForAClientBindsToANewEmptyRecordingOnFirstUse)
{
    Kel::COMPtr<Kel::IKelKymarDocument> script(new Kel::DKymarDocumentWrapper(manager.get()));
    ASSERT_TRUE(manager->GetDocuments().empty());
    VARIANT_BOOL saved = VARIANT_FALSE;
    ASSERT_EQ(script->Saved(&saved), S_OK);
    // A recording just made has no changes, so it counts as saved.
    EXPECT_EQ(saved, VARIANT_TRUE);
    ASSERT_EQ(manager->GetDocuments().size(), 1u);
    auto* made = dynamic_cast<DKymarDocument*>(manager->GetDocuments()[0]);
    ASSERT_NE(made, nullptr);
    // Its own object, not a second one of the manager's.
    EXPECT_EQ(made->GetWrapper(), static_cast<IUnknown*>(script.get()));
}

} // namespace
