#pragma once
// A find request: the criterion with the search channel, the direction and what the found
// position does to the selection, carried by the framework message FindDlgMessage that the
// document keeps in its settings; and running the kept request on a document.
#include <cstdint>
#include <functional>

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/client/messages/MacroMessages.h"

namespace Kymar {

class DKymarDocument;

inline constexpr TQuonId kFindRequestId = 0x800C0028;
inline constexpr TQuonId kFindAgainId = 0x800C0029;

struct FindDialogData {
    enum SelectRegion : int32_t { kAfter = 0, kAround = 1, kBefore = 2 };
    enum ViewDataPos : int32_t { kVisible = 0, kCentre = 1, kLeft = 2, kRight = 3 };

    int32_t timeUnitIndex = 2;
    int32_t timeTextError = 0;
    Kel::String timeText;
    bool selectAllChannels = false;
    // 0 the point, 1 a time span, 2 from the previous find point, 3 from the selection start.
    int32_t selectionMode = 0;
    SelectRegion selectRegion = kAround;
    ViewDataPos viewDataPos = kVisible;
    // 0-based, -1 the current channel, -2 any channel.
    int32_t channel = -1;
    double timeSpan = 1.0;
    Kel::COMPtr<IPersistObject> criterion;
    // 1 forward, 0 backward.
    int32_t direction = 1;
};

class FindDlgMessage final : public PersistentIdMessage<FindDlgMessage, QuonIdMessage, KymarMsgTypeId<15>>,
                             public FindDialogData {
public:
    static constexpr ULONG kVersion = 3;
    static constexpr ULONG kEndMark = 987654;

    FindDlgMessage() : PersistentIdMessage(kFindRequestId, MsgFlags::kSettingsKey) {}
    explicit FindDlgMessage(const FindDialogData& data)
        : PersistentIdMessage(kFindRequestId, MsgFlags::kSettingsKey), FindDialogData(data)
    {
    }
    // The copy shares the criterion.
    FindDlgMessage(const FindDlgMessage& other) : PersistentIdMessage(other), FindDialogData(other) {}

    // Versions 0 to 3; above 3 0x80048206, a damaged version-3 part E_FAIL. A request that
    // fails keeps what it held.
    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;
};

// Keeps the request's persist class object in the program.
void LinkFindRequestClass();

// The request the document's settings keep, null without one.
Kel::COMPtr<FindDlgMessage> StoredFindRequest(DKymarDocument& document);
// A kept request with a criterion.
bool HasFindRequest(DKymarDocument& document);

enum class FindOutcome {
    NotRun,   // no request, no criterion, or no channel to search
    Found,
    NotFound,
};
// Runs the kept request: the selection moves to what the criterion found, and the
// document's recording window shows it as the request says.
FindOutcome RunStoredFind(DKymarDocument& document);

// Shows [start, end] in the document's recording window: placement 0 in view, 1 centred,
// 2 at the left edge, 3 at the right edge. The program's start-up sets it; none by default.
using FindViewPlacer = std::function<void(DKymarDocument& document, uint32_t start, uint32_t end, int placement)>;
void SetFindViewPlacer(FindViewPlacer placer);

} // namespace Kymar
