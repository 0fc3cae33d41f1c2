// Stand-ins for the program's tests that need the documents' headers (kept apart from the
// test's system headers): data on the clipboard, the machine's fixed drives, where the disk
// buffer is, and a look at a document's undo history.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/data/comments/IKymarComment.h"
#include "app/data/recording/KymarMemData.h"
#include "app/documents/clipboard/DataObjects.h"
#include "app/documents/clipboard/testing/FormatlessData.h"
#include "app/documents/manager/KymarDocMan.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/editing/actions/Action.h"
#include "app/editing/actions/ActionTexts.h"
#include "app/editing/selection/DocumentSelection.h"
#include "app/shell/DiskBufferDlgs.h"
#include "base/text/FormatStream.h"
#include "platform/com/CodePage.h"
#include "platform/resource/Module.h"

namespace {

// Fixed drives of the test's own, none holding data of the sample heap.
class FixedDrivesOfTheTest final : public DiskBufferEnvironment {
public:
    explicit FixedDrivesOfTheTest(std::vector<std::pair<std::u16string, uint32_t>> drives) : m_drives(std::move(drives))
    {
    }
    void GetFixedDrives(std::vector<Kel::String>& roots, std::vector<uint32_t>& freeKB) override
    {
        roots.clear();
        freeKB.clear();
        for (const auto& [root, free] : m_drives) {
            roots.emplace_back(root.c_str());
            freeKB.push_back(free);
        }
    }
    bool PersistentHeapHoldsData() override { return false; }
    // The test's drives are folders of the user's own.
    Kel::String DriveOf(const Kel::String& folder) override
    {
        Kel::String found;
        for (const auto& [root, free] : m_drives)
            if (folder.View().substr(0, root.size()) == root && int(root.size()) > found.Length())
                found = Kel::String(root.c_str());
        return found;
    }
    Kel::String UserFolderOn(const Kel::String& root) override { return root; }

private:
    std::vector<std::pair<std::u16string, uint32_t>> m_drives;
};

} // namespace

namespace {

int32_t CommentCount(Kymar::KymarMemData& data)
{
    int32_t count = 0;
    for (int32_t segment = 0; segment < static_cast<int32_t>(data.Segments().size()); ++segment) {
        Kel::COMPtr<IEnumKymarComment> comments;
        data.EnumSegmentComments(segment, comments.ClearForOutput());
        IKymarComment* comment = nullptr;
        ULONG fetched = 0;
        while (comments && comments->Next(1, &comment, &fetched) == S_OK && fetched == 1) {
            ++count;
            comment->Release();
        }
    }
    return count;
}

} // namespace

void ReportTakingTheCommentBack(const std::u16string& title, std::function<void(const std::string&)> report)
{
    auto* manager = dynamic_cast<Kymar::KymarDocMan*>(KymarDocManFace::Instance());
    Kymar::DKymarDocument* document = nullptr;
    for (TDocument* open : manager ? manager->GetDocuments() : std::vector<TDocument*>{})
        if (auto* recording = dynamic_cast<Kymar::DKymarDocument*>(open); recording && std::u16string_view(recording->GetTitle()) == title)
            document = recording;
    if (!document || !document->GetMemData() || !document->GetUndoHistory()) {
        report("no " + Utf16ToUtf8(title));
        return;
    }
    if (dynamic_cast<Kymar::COMKymarDocumentSelection*>(document->GetDocDataInfo()->Selection()))
        report("the selection is the document's own");
    Kel::OFormatStringStream expected(Kel::String(resource::ProgramModule(), Kymar::kIdsUndoFormat));
    expected << Kymar::ActionText(Kymar::kIdsAddComment);
    const Kel::String undoText = document->GetUndoText();
    report(undoText == expected.str() ? "undo offers the comment" : "undo text " + Utf16ToUtf8(undoText.View()));
    Kymar::KymarMemData& data = *document->GetMemData();
    report("comments " + std::to_string(CommentCount(data)));
    document->GetUndoHistory()->Undo();
    report("after undo comments " + std::to_string(CommentCount(data)) + ", can redo " +
           (document->CanRedo() ? "yes" : "no"));
    document->GetUndoHistory()->Redo();
    report("after redo comments " + std::to_string(CommentCount(data)) + ", last number " +
           std::to_string(data.LastCommentNumber()));
}

void UseFakeFixedDrives(std::vector<std::pair<std::u16string, uint32_t>> drives)
{
    static std::unique_ptr<FixedDrivesOfTheTest> machine;
    machine = std::make_unique<FixedDrivesOfTheTest>(std::move(drives));
    SetDiskBufferEnvironment(machine.get());
}

std::u16string ProgramBufferFile()
{
    auto* manager = dynamic_cast<Kymar::KymarDocMan*>(KymarDocManFace::Instance());
    if (!manager || !manager->BufferHeap().IsOpen())
        return {};
    return std::u16string(manager->BufferHeap().FilePath().View());
}

bool PutFakeDataOnClipboard(std::function<void(const std::string&)> report)
{
    Kel::COMPtr<IQuonDataObjectClass> service = Kymar::GetClipboardService();
    if (!service)
        return false;
    auto* data = new clipboard_test::FormatlessData([report] { report("clipboard data asked to stay"); });
    const HRESULT hr = service->SetClipboard(data);
    data->Release();
    return SUCCEEDED(hr);
}
