#pragma once
// What copying and pasting need of a recording document: its recording, selection,
// display settings and hardware channel names, its moniker and subject, its main window,
// the channel scaling its views show, and the undoable paste. The document's data object
// implements it; tests use small fakes.
#include <cstdint>
#include <vector>

#include "app/data/recording/KymarMemData.h"
#include "app/documents/settings/DisplayInfo.h"
#include "base/string/KelString.h"
#include "framework/client/messages/Selection.h"
#include "platform/ole/Moniker.h"
#include "platform/storage/Storage.h"
#include "platform/ui/Win.h"

namespace Kymar {

// A channel's shown data range.
struct ChannelRange {
    double top = 0;
    double bottom = 0;
};

inline constexpr uint32_t kNoRangePosition = 0xFFFF0000;
inline constexpr size_t kChannelArrayCapacity = 16;

// What a view shows per channel, as a copy takes it.
struct ChannelArrays {
    std::vector<float> tops;          // the data scaling shown
    std::vector<ChannelRange> ranges; // the data range shown
    std::vector<bool> flags;          // shown (and later: written)
};

class ClipboardDocument {
public:
    virtual ~ClipboardDocument() = default;

    // The recording; the document keeps it.
    virtual KymarMemData& Recording() = 0;
    // The document's selection (no reference).
    virtual IAutoKymarSelection* Selection() = 0;
    // Fills the arrays from the view's drawing interface (view may be null) and, when given,
    // the selection; gives the range the view shows (start == end: none).
    virtual void FillChannelArrays(IUnknown* view, IAutoKymarSelection* selection, ChannelArrays& arrays,
                                   uint32_t& start, uint32_t& end) = 0;
    // The view of the document's recording window, or null (no reference).
    virtual IUnknown* RecordingWindowView() = 0;
    virtual KymarDisplayInfo DisplayInfo() = 0;
    // The channel names of the unit's hardware settings.
    virtual std::vector<Kel::String> HardwareChannelNames() = 0;
    virtual int32_t ChannelsInUse() = 0;
    // The document's own moniker; fails while the document has no file.
    virtual HRESULT GetMoniker(IMoniker** moniker) = 0;
    // Registers the document's moniker again after a rename.
    virtual void RenewMonikerRegistration() = 0;
    // The framework document's subject, whose events a live link follows (no reference).
    virtual ISubject* Subject() = 0;
    // The window the framework document reports, or null.
    virtual HWND MainWindow() = 0;
    // The document's unit is sampling.
    virtual bool IsSampling() = 0;
    // Runs the undoable paste of the storage's recording; its result.
    virtual HRESULT RunPasteData(IStorage* storage, bool insert) = 0;
};

} // namespace Kymar
