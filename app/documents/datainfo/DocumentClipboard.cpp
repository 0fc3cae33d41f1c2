// The recording document as copying and pasting see it, and the automation face's copy,
// cut and paste.
#include <algorithm>

#include "app/documents/clipboard/ClipboardCommands.h"
#include "app/documents/datainfo/DocDataInfo.h"
#include "app/documents/datainfo/KymarViewFace.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/documents/settings/SettingsRep.h"

namespace Kymar {

// Supplies what copying and pasting need from the document: which channels to draw and over what
// time, the recording window's view, display settings, channel names and the file moniker. The
// picture is settled in three layers, each overriding the one before: defaults for the whole
// recording, then what the view shows, then the selected range. Cut, paste and channel clearing
// end in action requests run through the owner's undo history. Paste first goes out to the
// clipboard code with this face, which offers RunPasteData as the way back into that history.
void DocDataInfo::ClipboardFace::FillChannelArrays(IUnknown* view, IAutoKymarSelection* selection,
                                                   ChannelArrays& arrays, uint32_t& start, uint32_t& end)
{
    // Without a view every channel counts as shown, at one scaling, on its full range.
    KymarMemData& recording = Recording();
    // A negative count becomes 0 here, as the conversion to size_t would otherwise make it
    // enormous.
    const auto channels = static_cast<size_t>(std::max<int32_t>(recording.ChannelCount(), 0));
    arrays.tops.assign(channels, 1.0f);
    arrays.ranges.assign(channels, ChannelRange());
    arrays.flags.assign(channels, true);
    start = 0;
    end = recording.EndPosition();

    Kel::COMPtr<IKymarView> shown;
    // A view that lacks the IKymarView face is treated like no view, and the defaults above stand.
    if (view && SUCCEEDED(view->QueryInterface(IKymarView::iid, shown.ClearForOutputVoid())) && shown) {
        for (size_t channel = 0; channel < channels; ++channel) {
            KymarChannelDisplay display;
            if (shown->GetChannelDisplay(0, static_cast<int32_t>(channel), &display) != S_OK) {
                // The channel is only flagged off. Its entries stay in place, so the three arrays
                // remain indexed by channel number.
                arrays.flags[channel] = false;
                continue;
            }
            // A negative height counts as 0, and a channel of height 0 is flagged as not shown.
            arrays.tops[channel] = static_cast<float>(std::max(display.height, 0));
            arrays.ranges[channel] = ChannelRange{display.top, display.bottom};
            arrays.flags[channel] = display.height > 0;
        }
        int32_t first = 0;
        int32_t last = 0;
        // An empty or reversed visible range is ignored, leaving the whole recording from 0 to its
        // end.
        if (SUCCEEDED(shown->GetVisibleRange(&first, &last)) && first < last) {
            start = static_cast<uint32_t>(first);
            end = static_cast<uint32_t>(last);
        }
    }

    // A selection narrows the picture to its channels and its time.
    VARIANT_BOOL isRange = VARIANT_FALSE;
    ULONG from = 0;
    ULONG to = 0;
    // With no selection, one that is not a range, or one that cannot be read, the view's answer
    // stands.
    if (!selection || FAILED(selection->IsRange(&isRange)) || !isRange || FAILED(selection->GetRange(&from, &to)))
        return;
    ULONG mask = 0;
    // Bit n of the mask stands for channel n, so a mask of 5 keeps channels 0 and 2. Channels from
    // 32 up have no bit and are turned off, which also avoids an undefined shift. A mask of 0
    // narrows nothing. Flags are only cleared, so a channel hidden in the view stays hidden even
    // when selected.
    if (SUCCEEDED(selection->GetChannelMask(&mask)) && mask != 0)
        for (size_t channel = 0; channel < channels; ++channel)
            if (channel >= 32 || !(mask & (1u << channel)))
                arrays.flags[channel] = false;
    // The selected time replaces the visible range outright, even where it reaches beyond it.
    start = from;
    end = to;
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
    // A closed document or one without a settings rep yields a default-constructed display info.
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
    // This is the document's channel number, not the recording's ChannelCount that sizes the
    // arrays in FillChannelArrays.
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
    // The request has no flag of its own for inserting, so count carries it: 1 for a paste at the
    // selection, 0 for one at the end.
    request.count = insert ? 1 : 0;
    return m_owner.RunAction(request);
}

// ---- IAutoKymarDoc ---------------------------------------------------------------------------

HRESULT DocDataInfo::Copy(IUnknown* view) { return Kymar::CopySelection(m_clipboard, view); }

HRESULT DocDataInfo::Cut(IUnknown* view)
{
    // Cutting is refused while sampling and when no range is selected.
    if (IsSampling() || !HasSelectedRange())
        return E_FAIL;
    // Copying comes before the action because it reads the data that the cut takes out.
    Copy(view);
    ActionRequest request;
    request.kind = ActionKind::CutData;
    return RunAction(request);
}

// VARIANT_TRUE is -1, so the flag is compared with VARIANT_FALSE and not with 1.
HRESULT DocDataInfo::Paste(VARIANT_BOOL insert) { return PasteRecordingData(m_clipboard, insert != VARIANT_FALSE); }

} // namespace Kymar

// ---- the recording window's edits ------------------------------------------------------------

namespace Kymar {

bool DocDataInfo::CanPrint() { return m_document && m_document->CanPrint(); }

HRESULT DocDataInfo::ClearDataSelection(IAutoKymarSelection*)
{
    // The window's selection is the document's; the action keeps its own copy of it.
    return Clear();
}

HRESULT DocDataInfo::ClearChannel(int32_t channel)
{
    // Negative channel numbers are refused here, before an action is requested.
    if (IsSampling() || channel < 0)
        return E_FAIL;
    ActionRequest request;
    request.kind = ActionKind::ClearChannel;
    request.channel = channel;
    return RunAction(request);
}

} // namespace Kymar
