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

} // namespace

void InstallRecordingWindowParts()
{
    ViewClassPart window{.name = KymarWindowView::ViewName(),
                         .flags = kRecordingWindowFlags,
                         .interfaceNumber = kRecordingWindowInterface,
                         .createView = &MakeRecordingWindowView,
                         .classIdOf = &KymarWindowViewClassId};
    GetProgramParts().views.push_back(std::move(window));
    InstallKymarMainViews(&MakeRecordingDocumentFaces);
}

} // namespace Kymar
