// The recording document as copying and pasting see it, and the automation face's copy,
// cut and paste.
#include "app/documents/clipboard/ClipboardCommands.h"
#include "app/documents/datainfo/DocDataInfo.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/documents/settings/SettingsRep.h"

namespace Kymar {

void DocDataInfo::ClipboardFace::FillChannelArrays(IUnknown*, IAutoKymarSelection*, ChannelArrays& arrays,
                                                   uint32_t& start, uint32_t& end)
{
    // No view answers a drawing interface yet: every channel counts as shown, unscaled,
    // over the whole recording.
    KymarMemData& recording = Recording();
    const auto channels = static_cast<size_t>(recording.ChannelCount());
    arrays.tops.assign(channels, 1.0f);
    arrays.ranges.assign(channels, ChannelRange());
    arrays.flags.assign(channels, true);
    start = 0;
    end = recording.EndPosition();
}

IUnknown* DocDataInfo::ClipboardFace::RecordingWindowView()
{
    DKymarDocument* document = m_owner.m_document;
    if (!document)
        return nullptr;
    DocumentServices& services = DocServices();
    TView* view = services.FindRecordingView(*document, services.RecordingWindowViewClassId(), kAnyViewInstance);
    return view ? services.ViewFace(view) : nullptr;
}

KymarDisplayInfo DocDataInfo::ClipboardFace::DisplayInfo()
{
    KymarSettingsRep* rep = m_owner.m_document ? m_owner.m_document->GetSettingsRep() : nullptr;
    return rep ? rep->DisplayInfo() : KymarDisplayInfo();
}

std::vector<Kel::String> DocDataInfo::ClipboardFace::HardwareChannelNames()
{
    DocumentUnit* unit = m_owner.Unit();
    return unit ? unit->GetChannelNames() : std::vector<Kel::String>();
}

int32_t DocDataInfo::ClipboardFace::ChannelsInUse()
{
    return m_owner.m_document ? m_owner.m_document->GetNumChannels() : 0;
}

HRESULT DocDataInfo::ClipboardFace::GetMoniker(IMoniker** moniker)
{
    if (!moniker)
        return E_POINTER;
    *moniker = nullptr;
    return m_owner.m_document ? m_owner.m_document->GetFileMoniker(moniker) : E_FAIL;
}

void DocDataInfo::ClipboardFace::RenewMonikerRegistration()
{
    if (m_owner.m_document)
        m_owner.m_document->RefreshRunningObjectTable();
}

HWND DocDataInfo::ClipboardFace::MainWindow() { return DocServices().MainWindow(); }

HRESULT DocDataInfo::ClipboardFace::RunPasteData(IStorage* storage, bool insert)
{
    ActionRequest request;
    request.kind = ActionKind::PasteData;
    request.object = Kel::COMPtr<IUnknown>(storage);
    request.count = insert ? 1 : 0;
    return m_owner.RunAction(request);
}

// ---- IAutoKymarDoc ---------------------------------------------------------------------------

HRESULT DocDataInfo::Copy(IUnknown* view) { return CopySelection(m_clipboard, view); }

HRESULT DocDataInfo::Cut(IUnknown* view)
{
    if (IsSampling() || !HasSelectedRange())
        return E_FAIL;
    Copy(view);
    ActionRequest request;
    request.kind = ActionKind::CutData;
    return RunAction(request);
}

HRESULT DocDataInfo::Paste(VARIANT_BOOL insert) { return PasteRecordingData(m_clipboard, insert != VARIANT_FALSE); }

} // namespace Kymar
