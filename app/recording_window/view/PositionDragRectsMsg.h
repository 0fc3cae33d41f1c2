#pragma once
// The separator positions of a recording window as a message: the proportions of the
// section split (two values) or of the channel rows (one per row). The window sends it to
// its document and applies it from its own event table; macros record it and the
// document's settings registrar keeps the last one per view.
#include <cstdint>

#include "base/containers/AssignableArray.h"
#include "framework/client/messages/MacroMessages.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/client/messages/QuonIdMessage.h"

class PositionDragRectsMsg : public AssignableArray<float>,
                             public PersistentIdMessage<PositionDragRectsMsg, QuonIdMessage, KymarMsgTypeId<0>> {
public:
    static constexpr TQuonId kSectionSplitId = 0x800C0032;
    static constexpr TQuonId kChannelRowsId = 0x800C0033;
    static constexpr ULONG kFlags = 0x100028;
    static constexpr int32_t kDefaultCount = 16;

    // Shares the sender's proportions; a view type makes the message specific to that view.
    PositionDragRectsMsg(TQuonId id, const AssignableArray<float>& proportions, TQuonId viewTypeId,
                         ULONG viewInstance);
    // 16 proportions of 0, as the class object makes it.
    PositionDragRectsMsg();
    PositionDragRectsMsg(const PositionDragRectsMsg& other);

    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;

    // The proportions: count, its negation, then each as 4 bytes of a single float.
    HRESULT WriteFloats(IBinOutStream* stream) const;
    // Throws XKel 0x80048203 for a corrupt record: a check that is not the negated count, a
    // count beyond the bytes left, or a proportion that is not a finite value >= 0.
    void ReadFloats(IBinInStream* stream);
};
