#include "app/documents/recording/KymarDocument.h"
#include "app/editing/find/FindRequest.h"
#include "app/recording_window/view/KymarViews.h"
#include "app/recording_window/view/KymarWindowView.h"
#include "app/shell/ProgramParts.h"
#include "app/shell/program/DocumentParts.h"

namespace Kymar {
namespace {

// The view class's standard commands and the number of its one document interface.
constexpr ULONG kRecordingWindowFlags = 9;
constexpr ULONG kRecordingWindowInterface = 0x201;

HRESULT MakeRecordingWindowView(IDocViewClass* viewClass, IDocument* site, IDocView2** view)
{
    if (!site)
        return E_INVALIDARG;
    *view = new KymarWindowCOMView(viewClass, site);
    (*view)->AddRef();
    return S_OK;
}

// The recording window in or below the window.
KymarWindowView* RecordingWindowIn(TWindow* window, int depth = 0)
{
    if (!window || depth > 4)
        return nullptr;
    if (auto* recording = dynamic_cast<KymarWindowView*>(window))
        return recording;
    for (TWindow* child : window->GetChildren())
        if (KymarWindowView* found = RecordingWindowIn(child, depth + 1))
            return found;
    return nullptr;
}

// A find shows what it found in the document's first recording window.
void ShowFoundRange(DKymarDocument& document, uint32_t start, uint32_t end, int placement)
{
    for (TView* view : document.GetViews()) {
        if (KymarWindowView* recording = RecordingWindowIn(view ? view->GetWindow() : nullptr)) {
            recording->ShowRange(start, end, placement);
            return;
        }
    }
}

} // namespace

void InstallRecordingWindowParts()
{
    SetFindViewPlacer(&ShowFoundRange);
    ViewClassPart window{.name = KymarWindowView::ViewName(),
                         .flags = kRecordingWindowFlags,
                         .interfaceNumber = kRecordingWindowInterface,
                         .createView = &MakeRecordingWindowView,
                         .classIdOf = &KymarWindowViewClassId};
    GetProgramParts().views.push_back(std::move(window));
    InstallKymarMainViews(&MakeRecordingDocumentFaces);
}

} // namespace Kymar
