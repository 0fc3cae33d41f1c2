// A stand-in of the recording window for the program's tests: each recording gets a view, and
// it becomes the active document, as when its window is activated.
#include "app/documents/recording/DocTemplates.h"
#include "app/documents/recording/KymarDocument.h"

namespace {

class FakeRecordingWindow final : public TView {
public:
    explicit FakeRecordingWindow(Kymar::DKymarDocument& document) : TView(document)
    {
        if (IDocument* face = document.GetIDocument())
            face->UpdateDocument();
    }
    const char16_t* GetViewName() override { return Kymar::KymarDataDocTemplate::kViewName; }
};

} // namespace

void InstallFakeRecordingWindow()
{
    Kymar::SetRecordingViewMaker([](Kymar::DKymarDocument& document) { return new FakeRecordingWindow(document); });
}
