#pragma once
// The automation face of a recording document: selection, marker, comments, channel names,
// units, time display, sampling, macros, appending files and the clipboard. Changes to the
// recording go through the document's undo history. Booleans are VARIANT_BOOL.
#include "app/data/interfaces/IKymarData.h"
#include "framework/client/messages/Selection.h"
#include "framework/interfaces/AutoKelString.h"

namespace Kymar {
class MacroStore;
}

struct IAutoKymarDoc : IDispatch {
    static constexpr IID iid = MakeGuid("864B2DE1-3F7F-11D1-9981-00C0DF492697");

    // The document's selection copies the given one and is kept in the settings.
    virtual HRESULT SetSelection(IAutoKymarSelection* selection) = 0;
    virtual HRESULT GetSelection(IAutoKymarSelection** selection) = 0;
    virtual HRESULT GetNumChannels(LONG* count) = 0;
    virtual HRESULT GetNumChannelsInUse(LONG* count) = 0;
    // At most 16; undoable.
    virtual HRESULT SetNumChannelsInUse(LONG count) = 0;
    virtual HRESULT Reserved6() = 0;
    virtual HRESULT GetDravex(IUnknown** unit) = 0;
    virtual HRESULT SetTimeFormat(LONG flags) = 0;
    virtual HRESULT GetTimeFormat(LONG* flags) = 0;
    virtual HRESULT FormatPositionTime(ULONG position, ULONG flags, LONG format, IAutoKelString** text) = 0;
    virtual HRESULT GetMemData(IKymarData2** data) = 0;
    // The unit's channel display settings.
    virtual HRESULT GetChannelName(LONG channel, IAutoKelString** name) = 0;
    virtual HRESULT GetChannelColourValue(LONG channel, LONG* reserved, LONG* value) = 0;
    virtual HRESULT GetChannelColour(LONG channel, ULONG* colour) = 0;
    virtual HRESULT GetChannelDisplayValue(LONG channel, LONG* value) = 0;
    virtual HRESULT GetUnitSettings(IUnknown** settings) = 0;
    // The settings' macro library; not counted, it lives with the document's settings.
    virtual HRESULT GetMacroLibrary(Kymar::MacroStore** library) = 0;
    virtual HRESULT PlayMacro(IAutoKelString* pathAndName, LONG flags) = 0;
    // Position 0xFFFFFFFF: the end of the data. Always S_OK.
    virtual HRESULT AddComment(LONG channel, ULONG position, IAutoKelString* text, TQuonId kind) = 0;
    // S_OK when placed, S_FALSE when not.
    virtual HRESULT PlaceMarker(LONG channel, ULONG position) = 0;
    // -1 and 0 when the marker is not placed.
    virtual HRESULT GetMarker(LONG* channel, ULONG* position) = 0;
    // The record of a sampling run, undoable.
    virtual HRESULT Sample(double seconds) = 0;
    virtual HRESULT StopSampling() = 0;
    virtual HRESULT SetChannelName(LONG channel, IAutoKelString* name) = 0;
    virtual HRESULT DeleteComment(IKymarComment* comment) = 0;
    // -1: every channel up to the highest one selected.
    virtual HRESULT AutoScale(LONG channel) = 0;
    virtual HRESULT AddComments(LONG count, IKymarComment** comments) = 0;
    virtual HRESULT DeleteComments(LONG count, IKymarComment** comments) = 0;
    // The unit's settings as text and XML.
    virtual HRESULT GetSettingsText(IAutoKelString** text) = 0;
    virtual HRESULT GetChannelSettingsText(LONG channel, IAutoKelString** text) = 0;
    virtual HRESULT GetSettingsXML(IAutoKelString** xml) = 0;
    virtual HRESULT GetChannelSettingsXML(LONG channel, IAutoKelString** xml) = 0;
    virtual HRESULT GetPrintStampText(IAutoKelString** text) = 0;
    virtual HRESULT NotifyDataChanged(LONG ignored) = 0;
    // The unit's stimulators.
    virtual HRESULT GetStimulator(IUnknown** stimulator) = 0;
    virtual HRESULT GetPulseStimulator(IUnknown** stimulator) = 0;
    virtual HRESULT GetStepStimulator(IUnknown** stimulator) = 0;
    virtual HRESULT Copy(IUnknown* view) = 0;
    // E_FAIL while sampling or without a data range.
    virtual HRESULT Cut(IUnknown* view) = 0;
    virtual HRESULT Paste(VARIANT_BOOL insert) = 0;
    virtual HRESULT Clear() = 0;
    virtual HRESULT SetSaveOnClose(VARIANT_BOOL save) = 0;
    virtual HRESULT GetSaveOnClose(VARIANT_BOOL* save) = 0;
    virtual HRESULT SetCommentText(LONG ignored, IKymarComment* comment, IAutoKelString* text) = 0;
    // Mode (low 4 bits) 0: settings and every segment, 1: the selected segments, 2: the
    // settings alone.
    virtual HRESULT SetUserUnits(LONG context, LONG mode, LONG channel, IUnknown* conversion) = 0;
    // E_INVALIDARG for a position that is not a valid end position; flag 0x40000000 adds
    // the comment at once, outside the undo history.
    virtual HRESULT AddCommentEx(ULONG flags, LONG channel, ULONG position, IAutoKelString* text, TQuonId kind,
                                 LONG extra) = 0;
    virtual HRESULT AppendFile(IAutoKelString* path) = 0;
    virtual HRESULT UsesTrigger(VARIANT_BOOL* uses) = 0;

protected:
    ~IAutoKymarDoc() = default;
};

namespace Kymar {

// A display range widened by a tenth on both sides; a range of no width around v becomes
// v +- 10 %, around 0 +-10.
struct ScaleRange {
    double top = 0;
    double bottom = 0;
};
ScaleRange ExpandScaleRange(double top, double bottom);

// The note written instead of a time relative to a marker in another block.
inline constexpr UINT kIdsOutsideMarkerBlock = 18741;

} // namespace Kymar
