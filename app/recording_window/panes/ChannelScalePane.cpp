/*
 * Ties a channel's vertical scale control to the document and to the data panes of that channel.
 * The saved range is loaded at set-up; later changes made by the user or by automatic scaling go
 * out as messages through SendRange, which drops repeats. Redraw carries the resulting scale to
 * the channel's pane in both sections of the view.
 */
#include "app/recording_window/panes/ChannelScalePane.h"

#include "app/recording_window/panes/ChannelDataPane.h"
#include "app/recording_window/panes/KymarWindowFace.h"
#include "app/recording_window/panes/TimeScalePane.h"
#include "framework/client/messages/ChannelMessages.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/client/messages/TypedMessages.h"

namespace Kymar {

TKymarChannelScalePane::TKymarChannelScalePane(KymarWindowFace& view, TKymarChannel* row, int32_t channel,
                                               bool notFirstChannel)
    : DragScaleControl(view.Window(), channel, notFirstChannel ? 1 : 0, 1, kChannelScaleStyle, kBackgroundButtonFace,
                       kScaleVertical, 1e35, view.Window()->GetModule()),
      m_view(view), m_row(row), m_channel(channel)
{
}

void TKymarChannelScalePane::SetupWindow()
{
    DragScaleControl::SetupWindow();
    KymarWindowDocument& document = m_view.WindowDocument();
    // The index is tested first because shifting a 32-bit value by 32 or more is undefined;
    // channel 40 thus counts as outside the mask.
    const bool inMask = m_channel < 32 && (document.ChannelMask() & (1u << m_channel)) != 0;
    double range[2] = {0, 0};
    // If no range was saved, the control keeps the one it has.
    if (document.ChannelSavedRange(m_channel, inMask ? 0 : 2, range))
        SetDataRange(range);
}

void TKymarChannelScalePane::AutoScale()
{
    DragScale::AutoScale();
    SendRange(kScaleSendAuto);
}

HRESULT TKymarChannelScalePane::GetAutoScaleRange(double range[2], int16_t* displayed)
{
    if (displayed)
        *displayed = 0;
    return m_view.ChannelAutoRange(m_channel, range);
}

// Only posts the request; AutoScale is not called here.
void TKymarChannelScalePane::AutoScaleAndNotify()
{
    // The view scales the channel when the message comes back to it through its document.
    m_view.SendViewRecord(MessageRecord(kCmdChannelAutoScale, 1).Add(static_cast<int32_t>(m_channel)), 0);
}

void TKymarChannelScalePane::Redraw()
{
    const bool collapsed = IsCollapsed();
    for (int index = 0; index < 2; ++index) {
        TimeScalePane* section = m_view.Section(index);
        TKymarChannelDataPane* pane = section ? section->ChannelPane(m_channel) : nullptr;
        if (!pane)
            continue;
        // A collapsed pane still gets the new scaling but is not marked for redraw.
        pane->SetScaling(PixelsPerRawUnit(), RawStart(), PixelLength(), collapsed);
        if (!collapsed)
            pane->MarkForRedraw();
    }
}

void TKymarChannelScalePane::NotifyEvent(int) { SendRange(kScaleSendUser); }

void TKymarChannelScalePane::SendRange(int kind)
{
    double range[2] = {0, 0};
    GetDataRange(range);
    // Both ends must equal the last range sent for the message to be dropped, so a change of one
    // end alone still goes out.
    if (range[0] == m_lastSent[0] && range[1] == m_lastSent[1])
        return;
    ULONG target = static_cast<ULONG>(m_channel);
    // For a computed channel the call supplies the target, and the message id changes with it.
    // Otherwise the target is set back to the channel, whatever the call left there.
    const bool computed = m_view.WindowDocument().IsChannelComputed(m_channel, &target);
    if (!computed)
        target = static_cast<ULONG>(m_channel);
    const TQuonId id = KymarIds::FamilyClassId(KymarIds::KymarMsgTypeId_GUID,
                                               static_cast<uint16_t>(computed ? kMsgSetComputedScale : kMsgSetChannelScale));
    Kel::COMPtr<IMessage> message(static_cast<ISettingsMessage*>(
        new KelDravex::SetDragScaleMsg(id, static_cast<ULONG>(kind), target, range[0], range[1])));
    m_view.SendToDocument(message.get());
    // Remembered only after sending, as the comparison above relies on it.
    m_lastSent[0] = range[0];
    m_lastSent[1] = range[1];
}

} // namespace Kymar
