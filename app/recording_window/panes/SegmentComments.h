#pragma once
// The walk over one segment's comments that the panes drawing and hit-testing them share.
#include <cstdint>

#include "app/data/comments/IKymarComment.h"
#include "app/data/interfaces/IKymarData.h"
#include "base/containers/SmartPtr.h"

namespace Kymar {

// One comment with the facts the panes choose it by.
struct SegmentComment {
    IKymarComment* comment = nullptr;
    uint32_t position = 0;
    int32_t channel = 0;
    int32_t number = 0;
    uint32_t flags = 0;
};

// Calls `visit` with each comment of the segment, in order, while it returns true; a comment
// whose facts cannot be read is passed over. False when `visit` ended the walk.
template <typename Visit>
bool VisitSegmentComments(IKymarData& recording, int32_t segment, Visit&& visit)
{
    Kel::COMPtr<IEnumKymarComment> comments;
    if (FAILED(recording.EnumSegmentComments(segment, comments.ClearForOutput())) || !comments)
        return true;
    IKymarComment* item = nullptr;
    ULONG fetched = 0;
    while (comments->Next(1, &item, &fetched) == S_OK && fetched == 1) {
        Kel::COMPtr<IKymarComment> comment;
        comment.Attach(item);
        SegmentComment facts;
        facts.comment = comment.get();
        if (FAILED(comment->GetInfo(&facts.position, &facts.channel, &facts.number, nullptr)) ||
            FAILED(comment->GetFlags(&facts.flags)))
            continue;
        if (!visit(facts))
            return false;
    }
    return true;
}

} // namespace Kymar
