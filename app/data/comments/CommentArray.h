#pragma once
// The comments of one segment, each held with one reference, in tick order: comments of
// one tick keep the order in which they were added. The list form in a map stream is a
// word16 count and that many comment records; only persistent comments are written.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/data/comments/IKymarComment.h"
#include "base/containers/SmartPtr.h"

namespace Kymar {

class CommentArray {
public:
    static constexpr size_t kInitialRoom = 8;
    using Items = std::vector<Kel::COMPtr<IKymarComment>>;

    CommentArray() { m_items.reserve(kInitialRoom); }
    explicit CommentArray(size_t room) { m_items.reserve(room); }

    int32_t Count() const { return static_cast<int32_t>(m_items.size()); }
    bool Empty() const { return m_items.empty(); }
    IKymarComment* At(int32_t index) const { return m_items[static_cast<size_t>(index)].get(); }
    const Items& All() const { return m_items; }

    // After every comment of its tick when it is below the last one's, else at the end.
    int32_t Add(IKymarComment* comment);
    // Among the comments of its tick, the first that is it or equal to it; -1 when none.
    int32_t Find(IKymarComment* comment) const;
    // The first comment at or after (LowerBound), after (UpperBound) the tick; the count
    // when none.
    int32_t LowerBound(int32_t tick) const;
    int32_t UpperBound(int32_t tick) const;
    int32_t FindFirstAtOrAfter(int32_t tick) const { return LowerBound(tick); }
    int32_t FindFirstAfter(int32_t tick) const { return UpperBound(tick); }
    // Backwards from the last comment before the tick (the list's last for a negative
    // tick): mode 0 the channel, 1 the channel or all channels, 2 any comment.
    IKymarComment* FindBefore(int32_t channel, int32_t tick, int32_t mode) const;
    // Releases the comment at the index.
    void RemoveAt(int32_t index);
    // Takes the comment out without releasing it.
    Kel::COMPtr<IKymarComment> TakeAt(int32_t index);

    // The persistent comments, counted and written.
    HRESULT Write(IBinOutStream* stream) const;
    // A list read into out (left null for a count of 0), its comments attached to segment.
    // The count is checked against bytesLeft before anything is made.
    static HRESULT Read(IBinInStream* stream, IAllChan* segment, uint64_t bytesLeft,
                        std::unique_ptr<CommentArray>& out);
    // The same, measuring what is left of the stream (from the count on) only when there
    // are comments: most segments have none, and measuring a stream costs seeks.
    static HRESULT Read(IBinInStream* stream, IAllChan* segment, uint64_t (*bytesLeftOf)(IBinInStream*),
                        std::unique_ptr<CommentArray>& out);

private:
    static HRESULT ReadList(IBinInStream* stream, IAllChan* segment, uint64_t bytesLeft,
                            uint64_t (*bytesLeftOf)(IBinInStream*), std::unique_ptr<CommentArray>& out);

    Items m_items;
};

// The comment's tick, -1 when it cannot tell.
int32_t CommentTick(IKymarComment* comment);

// IEnumKymarComment over a copy of one list.
class EnumKymarCommentCom final : public IEnumKymarComment {
public:
    explicit EnumKymarCommentCom(CommentArray::Items items, size_t index = 0)
        : m_items(std::move(items)), m_index(index) {}

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
    ULONG Release() override;

    HRESULT Next(ULONG count, IKymarComment** out, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumKymarComment** copy) override;

private:
    ~EnumKymarCommentCom() = default;

    int32_t m_refs = 0;
    CommentArray::Items m_items;
    size_t m_index = 0;
};

} // namespace Kymar
