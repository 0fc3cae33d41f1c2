/*
 * Keeps comments sorted by tick, with equal ticks in the order they were added, and moves them to
 * and from a binary stream. The searches halve the list and so depend on that order, which Add
 * maintains, also for records being read. A stored comment's tick must therefore not change in
 * place; take the comment out and add it again. A separate COM enumerator walks a list of comments
 * from its own position.
 */
#include "app/data/comments/CommentArray.h"

#include "app/data/comments/KymarComment.h"
#include "base/errors/Errors.h"

namespace Kymar {

namespace {

// The least a comment record can take: a 16-bit number, channel and tick.
constexpr uint64_t kMinRecordBytes = 6;

// Mode 2 accepts every comment, mode 1 the given channel and comments on channel -1, and other
// modes the given channel only. For channel 3, a comment on -1 matches in mode 1 but not in mode
// 0.
bool Matches(IKymarComment* comment, int32_t channel, int32_t mode)
{
    if (mode == 2)
        return true;
    int32_t own = 0;
    comment->GetChannel(&own);
    return own == channel || (mode == 1 && own == -1);
}

} // namespace

// A null comment counts as tick -1.
int32_t CommentTick(IKymarComment* comment)
{
    int32_t tick = -1;
    if (comment)
        comment->GetTick(&tick);
    return tick;
}

// Appends when the tick is not below the last one, and otherwise inserts behind its equals. With
// ticks 10, 20, 20, 30, a new 20 goes to index 3, which is returned.
int32_t CommentArray::Add(IKymarComment* comment)
{
    const int32_t tick = CommentTick(comment);
    if (!m_items.empty() && tick < CommentTick(m_items.back().get())) {
        const int32_t index = UpperBound(tick);
        m_items.insert(m_items.begin() + index, Kel::COMPtr<IKymarComment>(comment));
        return index;
    }
    m_items.emplace_back(comment);
    return Count() - 1;
}

// The first index whose tick is not below the given one, or the count if there is none. For ticks
// 10, 20, 20, 30 and tick 20 this gives 1 and UpperBound gives 3, so the equals are at 1 and 2.
int32_t CommentArray::LowerBound(int32_t tick) const
{
    size_t low = 0;
    size_t high = m_items.size();
    while (low < high) {
        const size_t middle = (low + high) / 2;
        if (CommentTick(m_items[middle].get()) < tick)
            low = middle + 1;
        else
            high = middle;
    }
    return static_cast<int32_t>(low);
}

int32_t CommentArray::UpperBound(int32_t tick) const
{
    size_t low = 0;
    size_t high = m_items.size();
    while (low < high) {
        const size_t middle = (low + high) / 2;
        if (CommentTick(m_items[middle].get()) <= tick)
            low = middle + 1;
        else
            high = middle;
    }
    return static_cast<int32_t>(low);
}

// Only entries with the same tick are compared, by pointer or by IsSameAs. The result is -1 for
// null or no match.
int32_t CommentArray::Find(IKymarComment* comment) const
{
    if (!comment)
        return -1;
    const int32_t tick = CommentTick(comment);
    const int32_t end = UpperBound(tick);
    for (int32_t i = LowerBound(tick); i < end; ++i) {
        IKymarComment* stored = At(i);
        if (stored == comment || stored->IsSameAs(comment) == S_OK)
            return i;
    }
    return -1;
}

IKymarComment* CommentArray::FindBefore(int32_t channel, int32_t tick, int32_t mode) const
{
    // A negative tick starts the search at the last comment. Otherwise it starts just before the
    // first entry at that tick, so comments at the tick itself are not returned.
    int32_t i = tick < 0 ? Count() - 1 : LowerBound(tick) - 1;
    for (; i >= 0; --i) {
        if (Matches(At(i), channel, mode))
            return At(i);
    }
    return nullptr;
}

void CommentArray::RemoveAt(int32_t index)
{
    if (index < 0 || index >= Count())
        return;
    m_items.erase(m_items.begin() + index);
}

// Unlike RemoveAt, this does not check the index, so the caller must pass a valid one. The
// reference is moved out before the slot is erased.
Kel::COMPtr<IKymarComment> CommentArray::TakeAt(int32_t index)
{
    Kel::COMPtr<IKymarComment> taken = std::move(m_items[static_cast<size_t>(index)]);
    m_items.erase(m_items.begin() + index);
    return taken;
}

HRESULT CommentArray::Write(IBinOutStream* stream) const
{
    // The count precedes the records in the stream, so the persistent comments are gathered first.
    // A comment whose flags cannot be read is left out.
    std::vector<IKymarComment*> persistent;
    for (const auto& comment : m_items) {
        uint32_t flags = 0;
        if (SUCCEEDED(comment->GetFlags(&flags)) && (flags & kCommentPersistent))
            persistent.push_back(comment.get());
    }
    stream->WriteWord16(static_cast<unsigned short>(persistent.size()));
    for (IKymarComment* comment : persistent) {
        if (const HRESULT hr = comment->Write(stream); FAILED(hr))
            return hr;
    }
    return S_OK;
}

namespace {

constexpr uint64_t kCountBytes = 2;

} // namespace

HRESULT CommentArray::Read(IBinInStream* stream, IAllChan* segment, uint64_t bytesLeft,
                           std::unique_ptr<CommentArray>& out)
{
    return ReadList(stream, segment, bytesLeft, nullptr, out);
}

HRESULT CommentArray::Read(IBinInStream* stream, IAllChan* segment, uint64_t (*bytesLeftOf)(IBinInStream*),
                           std::unique_ptr<CommentArray>& out)
{
    return ReadList(stream, segment, UINT64_MAX, bytesLeftOf, out);
}

// The list is handed over only once every record has been read; a failure leaves out empty. A
// count of 0 also leaves it empty but returns S_OK, so callers must check the pointer too.
HRESULT CommentArray::ReadList(IBinInStream* stream, IAllChan* segment, uint64_t bytesLeft,
                               uint64_t (*bytesLeftOf)(IBinInStream*), std::unique_ptr<CommentArray>& out)
{
    out.reset();
    unsigned short count = 0;
    if (const HRESULT hr = stream->ReadWord16(&count); FAILED(hr))
        return hr;
    if (count == 0)
        return S_OK;
    if (bytesLeftOf) {
        const uint64_t after = bytesLeftOf(stream);
        // The count has already been read here, so its 2 bytes are added back. UINT64_MAX means
        // unknown and must stay as it is: adding 2 would wrap to 1 and reject any count.
        bytesLeft = after == UINT64_MAX ? after : after + kCountBytes;
    }
    // A damaged count must not make room for comments that cannot be there.
    if (bytesLeft != UINT64_MAX && count * kMinRecordBytes > bytesLeft)
        return Kel::KEL_E_MAPSTREAMREAD;
    auto list = std::make_unique<CommentArray>(count);
    for (unsigned i = 0; i < count; ++i) {
        Kel::COMPtr<IKymarComment> comment(new Comment(segment, kCommentOwnFlags));
        if (const HRESULT hr = comment->Read(stream); FAILED(hr))
            return hr;
        list->Add(comment.get());
    }
    out = std::move(list);
    return S_OK;
}

HRESULT EnumKymarCommentCom::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid != IUnknown::iid && riid != IEnumKymarComment::iid) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IEnumKymarComment*>(this);
    AddRef();
    return S_OK;
}

ULONG EnumKymarCommentCom::Release()
{
    // The count is kept in a local because the object may be gone by the return.
    const int32_t left = --m_refs;
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

// Each pointer handed out carries a reference that the caller must release. Asking for 5 with 3
// left copies 3, sets fetched to 3 and returns S_FALSE.
HRESULT EnumKymarCommentCom::Next(ULONG count, IKymarComment** out, ULONG* fetched)
{
    if (!out && count > 0)
        return E_POINTER;
    ULONG copied = 0;
    while (copied < count && m_index < m_items.size()) {
        out[copied] = m_items[m_index++].get();
        out[copied]->AddRef();
        ++copied;
    }
    if (fetched)
        *fetched = copied;
    return copied == count ? S_OK : S_FALSE;
}

HRESULT EnumKymarCommentCom::Skip(ULONG count)
{
    // Comparing with what is left avoids an overflow in m_index + count; skipping too far stops at
    // the end.
    const size_t left = m_items.size() - m_index;
    if (count > left) {
        m_index = m_items.size();
        return S_FALSE;
    }
    m_index += count;
    return S_OK;
}

HRESULT EnumKymarCommentCom::Reset()
{
    m_index = 0;
    return S_OK;
}

HRESULT EnumKymarCommentCom::Clone(IEnumKymarComment** copy)
{
    if (!copy)
        return E_POINTER;
    // The copy continues from the current position, and the reference added to it belongs to the
    // caller.
    auto* made = new EnumKymarCommentCom(m_items, m_index);
    made->AddRef();
    *copy = made;
    return S_OK;
}

} // namespace Kymar
