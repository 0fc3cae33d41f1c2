/*
 * Registers the recording window's view class with the program and finds, reaches and raises the
 * open views of a document. FindDocumentView does the search, RecordingWindowOf narrows it to the
 * recording window, and a find uses that window to show its range. InstallRecordingWindowParts
 * connects the find placer, the view class and the main views, so it has to run before these are
 * needed.
 */
#include "app/documents/recording/KymarDocument.h"
#include "app/editing/find/FindRequest.h"
#include "app/recording_window/view/KymarViews.h"
#include "app/recording_window/view/KymarWindowView.h"
#include "app/shell/ProgramParts.h"
#include "app/shell/program/DocumentParts.h"
#include "app/shell/program/RecordingWindowParts.h"
#include "platform/ui/frames/Mdi.h"

namespace Kymar {
namespace {

// The view class's standard commands and the number of its one document interface.
constexpr ULONG kRecordingWindowFlags = 9;
constexpr ULONG kRecordingWindowInterface = 0x201;

HRESULT MakeRecordingWindowView(IDocViewClass* viewClass, IDocument* site, IDocView2** view)
{
    // A view needs its document site; without one the call fails and leaves the output pointer
    // untouched. On success the view goes out with a reference added for the caller.
    if (!site)
        return E_INVALIDARG;
    *view = new KymarWindowCOMView(viewClass, site);
    (*view)->AddRef();
    return S_OK;
}

// A find shows what it found in the document's first recording window.
void ShowFoundRange(DKymarDocument& document, uint32_t start, uint32_t end, int placement)
{
    if (KymarWindowView* recording = RecordingWindowOf(document))
        recording->ShowRange(start, end, placement);
}

} // namespace

TView* FindDocumentView(TDocument& document, TQuonId viewClassId, ULONG instance)
{
    // Id 0 stands for no view class, so it matches nothing.
    if (viewClassId == 0)
        return nullptr;
    for (TView* view : document.GetViews()) {
        auto* own = dynamic_cast<KymarView*>(view);
        // A closing view is passed over, so the search can go on to another open view of the same
        // class. The first match in the order of GetViews wins.
        if (!own || own->IsClosing())
            continue;
        const IDL_QuonViewId id = own->GetViewId();
        if (id.mViewTypeId == viewClassId && (instance == kAnyViewInstance || id.mViewInstanceNumber == instance))
            return view;
    }
    return nullptr;
}

IDocView2* DocumentViewFace(TView* view)
{
    // The two kinds of view keep their framework face in different places, hence one cast for
    // each; a null view falls through both to null.
    if (auto* hosting = dynamic_cast<KymarExtensionView*>(view))
        return hosting->HostedView();
    if (auto* pad = dynamic_cast<DataPadKymarView*>(view))
        return pad->ViewFace();
    return nullptr;
}

void BringDocumentViewToTop(TView* view)
{
    TWindow* window = view ? view->GetWindow() : nullptr;
    // Climbs from the view's own window to the MDI child around it; with none above, the loop ends
    // on null and nothing is raised.
    while (window && !dynamic_cast<TMDIChild*>(window))
        window = window->GetParentO();
    auto* child = dynamic_cast<TMDIChild*>(window);
    if (!child || !child->GetHandle())
        return;
    // SW_SHOWNORMAL would also bring a maximized window back to its normal size, so it is kept for
    // iconic ones; SW_SHOW leaves the size alone.
    ShowWindow(child->GetHandle(), child->IsIconic() ? SW_SHOWNORMAL : SW_SHOW);
    if (auto* client = dynamic_cast<TMDIClient*>(child->GetParentO()))
        client->ActivateChild(child);
}

KymarWindowView* RecordingWindowOf(TDocument& document)
{
    auto* hosting = dynamic_cast<KymarExtensionView*>(FindDocumentView(document, KymarWindowViewClassId(), kAnyViewInstance));
    // Null both when no recording window is open and when the hosted window is of another class.
    return hosting ? dynamic_cast<KymarWindowView*>(hosting->HostedWindow()) : nullptr;
}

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
