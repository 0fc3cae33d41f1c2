// Stand-ins for the program's tests that need the documents' headers (kept apart from the
// test's system headers): data on the clipboard, the documents' selection and editing
// actions, the machine's fixed drives, and where the disk buffer is.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/data/recording/KymarMemData.h"
#include "app/documents/automation/AutomationFaces.h"
#include "app/documents/automation/testing/FakeSelection.h"
#include "app/documents/clipboard/DataObjects.h"
#include "app/documents/clipboard/testing/FormatlessData.h"
#include "app/documents/manager/KymarDocMan.h"
#include "app/documents/recording/DocumentServices.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/shell/DiskBufferDlgs.h"
#include "framework/client/messages/Selection.h"
#include "platform/com/CodePage.h"
#include "platform/com/ComObject.h"

namespace {

// The add-comment action: the comment goes into the document's recording; the undo history
// then marks the document modified.
class AddCommentToRecording final : public SingleThreadComObject<Kymar::IAction> {
public:
    AddCommentToRecording(Kymar::DKymarDocument& document, const Kymar::ActionRequest& request,
                          const std::function<void(const std::string&)>& report)
        : m_document(document), m_request(request), m_report(report)
    {
    }
    HRESULT Do() override
    {
        Kymar::KymarMemData* recording = m_document.GetMemData();
        if (!recording)
            return E_FAIL;
        const Kel::COMPtr<IKymarComment> comment =
            recording->AddComment(m_request.text, m_request.channel, m_request.position, m_request.templateId,
                                  static_cast<uint32_t>(m_request.extra));
        if (!comment)
            return E_FAIL;
        m_report("comment " + std::to_string(recording->LastCommentNumber()) + " added: " +
                 Utf16ToUtf8(m_request.text.View()) + " on channel " + std::to_string(m_request.channel));
        return S_OK;
    }
    HRESULT Undo() override { return E_NOTIMPL; }
    HRESULT Redo() override { return E_NOTIMPL; }
    Kel::String ShortName() override { return Kel::String(u"Add Comment"); }
    bool ChangesData() override { return true; }

private:
    Kymar::DKymarDocument& m_document;
    Kymar::ActionRequest m_request;
    std::function<void(const std::string&)> m_report;
};

// The editing layer's part of the documents' services; the rest answer as without it.
class FakeEditingServices final : public Kymar::DocumentServices {
public:
    explicit FakeEditingServices(std::function<void(const std::string&)> report) : m_report(std::move(report)) {}

    Kel::COMPtr<IAutoKymarSelection> NewDocumentSelection(IUnknown*) override
    {
        auto* kept = new automation_test::FakeSelection;
        kept->rangeStart = kept->rangeEnd = RecordTick{};
        Kel::COMPtr<IAutoKymarSelection> selection;
        selection.Attach(kept);
        return selection;
    }
    Kel::COMPtr<Kymar::IAction> MakeAction(Kymar::DKymarDocument& document, const Kymar::ActionRequest& request) override
    {
        Kel::COMPtr<Kymar::IAction> action;
        if (request.kind == Kymar::ActionKind::AddComment)
            action.Attach(new AddCommentToRecording(document, request, m_report));
        return action;
    }

private:
    std::function<void(const std::string&)> m_report;
};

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

void UseFakeEditing(std::function<void(const std::string&)> report)
{
    static std::unique_ptr<FakeEditingServices> services;
    services = std::make_unique<FakeEditingServices>(std::move(report));
    Kymar::SetDocumentServices(services.get());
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
