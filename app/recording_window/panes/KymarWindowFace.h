#pragma once
// What the recording window's panes reach of the window and of its document. The window
// (KymarWindowView) implements KymarWindowFace; the document answers KymarWindowDocument
// beside its other faces, and the window uses defaults for a document that does not.
#include <array>
#include <cstdint>

#include "app/recording_window/panes/ChannelParametersPane.h"
#include "base/string/KelString.h"
#include "framework/client/messages/ChannelMessages.h"
#include "framework/client/messages/MessageRecord.h"
#include "framework/interfaces/QuonLib.h"
#include "framework/interfaces/MessageInterfaces.h"
#include "platform/ui/Geometry.h"

class QuonMessageSender;
class TWindow;
struct IXMLSettings;
struct IAutoKymarSelection;
struct IUnitsConversion;

namespace Kymar {

class DragScaleControl;
class KymarDisplayInfo;
class KymarMemData;
class KymarWinTopPane;
class SamplingRateSource;
class Marker;
class TKymarChannelParametersPane;
class TimeScalePane;

// What the add-comment dialog gives on OK: the text, the channel (-1: all channels) and the
// option (1: at the selection, 0: at the end of the data).
struct AddCommentChoice {
    Kel::String text;
    int32_t channel = -1;
    int32_t option = 0;
};

class KymarWindowDocument {
public:
    // The document's display settings (never null: a document without them gives defaults).
    virtual const KymarDisplayInfo& DisplayInfo() = 0;
    virtual Marker* GetMarker() = 0;
    // The unit settings report sampling.
    virtual bool IsSampling() = 0;
    // The document's unit is present and samples.
    virtual bool IsUnitSampling() = 0;
    virtual bool IsRecordMode() = 0;
    // The unit user interface allows sampling now.
    virtual bool CanSampleNow() = 0;
    virtual bool IsMacroRecording() = 0;
    // The modal start-sampling options of a macro being recorded; true on OK.
    virtual bool RunStartSamplingDialog(TWindow* parent, KelDravex::MacroStartSamplingData& options) = 0;
    // The modal add-comment dialog over the document's hardware settings, offering the
    // channels of the mask; true on OK with the choice filled in.
    virtual bool RunAddCommentDialog(TWindow* parent, uint32_t channelMask, int32_t initialChannel,
                                     int32_t initialOption, AddCommentChoice& choice) = 0;
    // Whether there is such a dialog: it comes with the acquisition settings.
    virtual bool OffersAddCommentDialog() { return true; }
    // The unit's range of the channel, raw units, public order; false when the unit gives none.
    virtual bool UnitChannelRange(int32_t channel, double range[2]) = 0;
    virtual bool IsSetSelectionDialogActive() = 0;
    virtual int32_t NumChannels() = 0;
    // Display updates wait until the document lets them go.
    virtual bool DefersDisplayUpdates() = 0;
    // A channel's units conversion from its settings (not counted; null: the default).
    virtual IUnitsConversion* ChannelUnits(int32_t channel) = 0;
    // The channel's saved scale range, raw units, public order; kind 0 for a channel in
    // the document's channel mask, else 2.
    virtual bool ChannelSavedRange(int32_t channel, int32_t kind, double range[2]) = 0;
    virtual uint32_t ChannelMask() = 0;
    // A computed channel, with the object its settings name for it.
    virtual bool IsChannelComputed(int32_t channel, ULONG* target) = 0;
    // What the channel parameters panes read of the channel settings and the unit (may be null).
    virtual ChannelParametersHost* ParametersHost() = 0;
    // The units family's description for the window title: empty without units, else the
    // unit's name, with its hardware name before it when there are several.
    virtual Kel::String UnitTitle() = 0;
    // The sampling rates the speed menu offers (null: the menu is empty).
    virtual SamplingRateSource* RateSource() = 0;

protected:
    ~KymarWindowDocument() = default;
};

class KymarWindowFace {
public:
    virtual TWindow* Window() = 0;
    virtual KymarWindowDocument& WindowDocument() = 0;
    virtual KymarMemData* Recording() = 0;
    // The document's current selection (not counted).
    virtual IAutoKymarSelection* CurrentSelection() = 0;
    // Through the window's message sender to the document.
    virtual HRESULT SendToDocument(IMessage* message) = 0;
    virtual HRESULT SendDataRecord(const MessageRecord& record, ULONG flags) = 0;
    // With the window's identity (view type and instance).
    virtual HRESULT SendViewRecord(const MessageRecord& record, ULONG flags) = 0;
    virtual std::array<ULONG, 2> ViewKey() = 0;
    virtual int32_t ChannelCount() = 0;
    virtual TimeScalePane* Section(int index) = 0;
    virtual KymarWinTopPane* TopPane() = 0;
    virtual TKymarChannelParametersPane* ParametersPane(int32_t channel) = 0;
    virtual DragScaleControl* ChannelScale(int32_t channel) = 0;
    // The window shows sampling (between the start and the stop of a run).
    virtual bool IsSamplingShown() = 0;
    virtual bool CursorReadoutOn() = 0;
    virtual bool IsInDataArea(const TPoint& clientPoint) = 0;
    virtual void UpdateCursorDataShown(bool shown) = 0;
    // Paints the window still expects; a pane's paint counts one off.
    virtual bool PaintPending() = 0;
    virtual void PaintDone() = 0;
    // The channel's automatic range, raw units, public order.
    virtual HRESULT ChannelAutoRange(int32_t channel, double range[2]) = 0;
    // The window's message handler (not counted), to which its read-outs send.
    virtual IMessageHandler* MessageHandler() = 0;
    virtual QuonMessageSender& MessageSender() = 0;
    // Where the channel parameters panes send their messages (the document's handler).
    virtual IMessageHandler* DocumentHandler() = 0;
    // The document's subject, whose observers hear the window's document events (null
    // without one).
    virtual Kel::COMPtr<ISubject> DocumentSubject() = 0;
    virtual IXMLSettings* ApplicationSettings() = 0;
    virtual const ChannelReadoutMaker& ReadoutMaker() = 0;
    virtual ChannelCalcEntries* CalcEntries() = 0;

protected:
    ~KymarWindowFace() = default;
};

} // namespace Kymar
