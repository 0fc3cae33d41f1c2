/*
 * Holds the data side of comments: building, copying, ordering, comparing and storing them, and
 * tying them to a segment. A comment keeps its tick plus either an uncounted segment pointer or,
 * when detached, the last known segment index, and positions are worked out from these on demand.
 * Comparing and copying read the other comment through its interface, so it may come from a
 * different implementation. Objects start with a reference count of zero, and the clone methods
 * add the caller's reference. Plain comments go to and from a versioned binary record, while event
 * comments refuse both directions and carry a colour instead.
 */
#include "app/data/comments/KymarComment.h"

#include <algorithm>

#include "app/data/interfaces/IKymarData.h"
#include "base/errors/Errors.h"
#include "framework/client/messages/MessageClassIds.h"

namespace Kymar {

namespace {

constexpr GUID kLegacyEventFamily = MakeGuid("EA881A0C-B5E6-42DD-9B2E-4714888D1B5B");
constexpr uint16_t kLegacyEventNumber = 26;
constexpr uint16_t kEventCommentStdNumber = 18;
// Heads each record Write produces; Read refuses a higher value, so raise it together with a
// matching branch in Read.
constexpr ULONG kRecordVersion = 2;
constexpr ULONG kFirstNumber32Version = 2;
// Streams below this format hold neither a record version nor a kind, so Read leaves both at 0 and
// takes the 16-bit number.
constexpr ULONG kFirstFormatWithVersion = 10;
constexpr COLORREF kWhite = 0xFFFFFF;

const char16_t kCannotCopy[] = u"Internal error.  Failed to construct comment from IKymarComment pointer";

int32_t IndexOf(IAllChan* segment)
{
    int32_t index = 0;
    segment->GetSegmentIndex(&index);
    return index;
}

// -1, 0 or 1 as a compares with b.
template <typename T>
int Compare(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The fields of a comment read through its face, for IsBefore and IsSameAs.
struct Fields {
    uint32_t position = 0;
    int32_t number = 0;
    TQuonId type = 0;
    int32_t channel = 0;
    Kel::String text;
};

// False means some field may be unset, so callers must not compare. GetInfo hands the text out
// with a reference, which is released here once fields.text has been built from it.
bool ReadFields(IKymarComment* comment, Fields& fields)
{
    IAutoKelString* text = nullptr;
    if (FAILED(comment->GetInfo(&fields.position, &fields.channel, &fields.number, &text)))
        return false;
    fields.text = Kel::String(text);
    if (text)
        text->Release();
    return SUCCEEDED(comment->GetTypeId(&fields.type));
}

} // namespace

// Worked out on the first call and kept; 0 marks "not yet worked out".
TQuonId LegacyEventKindId()
{
    static TQuonId id = 0;
    if (id == 0)
        id = KymarIds::FamilyClassId(kLegacyEventFamily, kLegacyEventNumber);
    return id;
}

KymarCommentBase* AsCommentBase(IKymarComment* comment)
{
    return dynamic_cast<KymarCommentBase*>(comment);
}

// Splits the packed position: 0x00020005 gives segment index 2 and tick 5. The segment pointer
// stays null and the number 0.
KymarCommentBase::KymarCommentBase(const Kel::String& text, int32_t channel, uint32_t position, TQuonId type,
                                   uint32_t flags)
    : m_typeId(type), m_tick(static_cast<int32_t>(TickOf(position))), m_channel(channel), m_text(text),
      m_flags(flags), m_segmentIndex(static_cast<int32_t>(SegmentOf(position)))
{
}

// The tick is cut to 16 bits because a packed position has no room for more: 70000 would become
// 4464. The segment index comes from Attach.
KymarCommentBase::KymarCommentBase(const Kel::String& text, int32_t channel, IAllChan* segment, int32_t tick,
                                   int32_t number, TQuonId type, uint32_t flags)
    : m_typeId(type), m_number(number), m_tick(tick & 0xFFFF), m_channel(channel), m_text(text), m_flags(flags)
{
    Attach(segment);
}

// Suits a comment about to be filled by Read, which sets the text, kind, number, channel and tick
// but leaves the segment alone.
KymarCommentBase::KymarCommentBase(IAllChan* segment, uint32_t flags) : m_tick(-1), m_flags(flags)
{
    Attach(segment);
}

// The order matters: the source's position is taken first, then a tick of 0 or more replaces its
// tick, then Attach replaces its segment index. With tick -1 and a null segment the copy is
// therefore detached at the source's own position.
KymarCommentBase::KymarCommentBase(IKymarComment* other, IAllChan* segment, int32_t tick)
{
    uint32_t position = 0;
    IAutoKelString* text = nullptr;
    if (!other || FAILED(other->GetInfo(&position, &m_channel, &m_number, &text)))
        throw XKel(Kel::String(kCannotCopy), Kel::KEL_E_BADARITHMETIC);
    m_text = Kel::String(text);
    if (text)
        text->Release();
    if (FAILED(other->GetTypeId(&m_typeId)) || FAILED(other->GetFlags(&m_flags)))
        throw XKel(Kel::String(kCannotCopy), Kel::KEL_E_BADARITHMETIC);
    m_tick = static_cast<int32_t>(TickOf(position));
    m_segmentIndex = static_cast<int32_t>(SegmentOf(position));
    if (tick >= 0)
        m_tick = tick & 0xFFFF;
    Attach(segment);
}

// No reference is taken, so the segment must outlive the attachment or be detached first through
// SetSegment(nullptr). A null segment leaves the stored index as it was.
void KymarCommentBase::Attach(IAllChan* segment)
{
    m_segment = segment;
    if (segment)
        m_segmentIndex = IndexOf(segment);
}

// The three interfaces form one inheritance chain, so the same pointer answers for each of them.
HRESULT KymarCommentBase::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid != IUnknown::iid && riid != IKymarComment::iid && riid != IKymarCommentEx::iid) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IKymarCommentEx*>(this);
    AddRef();
    return S_OK;
}

// The new count is kept in a local because the member is gone after the delete.
ULONG KymarCommentBase::Release()
{
    const int32_t left = --m_refs;
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

// An attached comment asks its segment each time, so a changed index shows up at once; the stored
// index serves only detached comments.
int32_t KymarCommentBase::SegmentIndex() const
{
    return m_segment ? IndexOf(m_segment) : m_segmentIndex;
}

uint32_t KymarCommentBase::Position() const
{
    return PackPosition(static_cast<uint32_t>(SegmentIndex()), static_cast<uint32_t>(m_tick));
}

// Each output is optional. The text is handed out with its own reference, which the caller must
// release.
HRESULT KymarCommentBase::GetInfo(uint32_t* position, int32_t* channel, int32_t* number, IAutoKelString** text)
{
    if (position)
        *position = Position();
    if (channel)
        *channel = m_channel;
    if (number)
        *number = m_number;
    if (text) {
        *text = m_text.Interface();
        (*text)->AddRef();
    }
    return S_OK;
}

HRESULT KymarCommentBase::GetSegmentAndTick(int32_t out[2])
{
    if (!out)
        return E_POINTER;
    out[0] = m_tick;
    out[1] = SegmentIndex();
    return S_OK;
}

HRESULT KymarCommentBase::GetTick(int32_t* tick)
{
    if (!tick)
        return E_POINTER;
    *tick = m_tick;
    return S_OK;
}

HRESULT KymarCommentBase::GetTypeId(TQuonId* type)
{
    if (!type)
        return E_POINTER;
    *type = m_typeId;
    return S_OK;
}

HRESULT KymarCommentBase::GetChannel(int32_t* channel)
{
    if (!channel)
        return E_POINTER;
    *channel = m_channel;
    return S_OK;
}

HRESULT KymarCommentBase::GetNumber(int32_t* number)
{
    if (!number)
        return E_POINTER;
    *number = m_number;
    return S_OK;
}

HRESULT KymarCommentBase::SetNumber(int32_t number)
{
    m_number = number;
    return S_OK;
}

HRESULT KymarCommentBase::GetPosition(uint32_t* position)
{
    if (!position)
        return E_POINTER;
    *position = Position();
    return S_OK;
}

// On failure the present attachment stays as it was.
HRESULT KymarCommentBase::SetSegment(IAllChan* segment)
{
    if (!segment) {
        // The index must be fetched before the pointer is cleared, or Position would fall back on
        // the one stored at attachment, which may be out of date.
        if (m_segment)
            m_segmentIndex = IndexOf(m_segment);
        m_segment = nullptr;
        return S_OK;
    }
    // Only a segment object will do: a foreign object that merely claims the face could
    // not answer the index and tick queries the comment relies on.
    IAllChan* asSegment = nullptr;
    if (FAILED(segment->QueryInterface(IAllChan::iid, reinterpret_cast<void**>(&asSegment))) || !asSegment)
        return E_FAIL;
    // The query's reference is dropped at once since the comment holds its segment uncounted.
    asSegment->Release();
    Attach(asSegment);
    return S_OK;
}

// A detached comment gives null and S_FALSE, which SUCCEEDED accepts, so callers should test the
// pointer. Otherwise the caller owns a reference.
HRESULT KymarCommentBase::GetSegment(IAllChan** segment)
{
    if (!segment)
        return E_POINTER;
    *segment = m_segment;
    if (!m_segment)
        return S_FALSE;
    m_segment->AddRef();
    return S_OK;
}

// Adds the tick within the segment to the segment's first tick: 1000 and 20 give 1020. Without a
// segment there is no base to add to, hence -1 and E_FAIL.
HRESULT KymarCommentBase::GetAbsoluteTick(int32_t* tick)
{
    if (!tick)
        return E_POINTER;
    if (!m_segment) {
        *tick = -1;
        return E_FAIL;
    }
    int32_t first = 0;
    m_segment->GetFirstTick(&first);
    *tick = first + m_tick;
    return S_OK;
}

// Like GetAbsoluteTick, but counted from the ticks that precede the segment in its record.
HRESULT KymarCommentBase::GetTickInRecord(int32_t* tick)
{
    if (!tick)
        return E_POINTER;
    if (!m_segment) {
        *tick = -1;
        return E_FAIL;
    }
    int32_t before = 0;
    m_segment->GetTicksBeforeInRecord(&before);
    *tick = before + m_tick;
    return S_OK;
}

HRESULT KymarCommentBase::SetText(IAutoKelString* text)
{
    m_text = Kel::String(text);
    return S_OK;
}

// A strict order: equal comments give S_FALSE both ways, as does a null or unreadable one. The
// packed position puts the segment ahead of the tick, so segment 1 tick 65000 (130536) comes
// before segment 2 tick 0 (131072). Number, kind, channel and text then break ties in that order.
HRESULT KymarCommentBase::IsBefore(IKymarComment* other)
{
    Fields theirs;
    if (!other || !ReadFields(other, theirs))
        return S_FALSE;
    int order = Compare(Position(), theirs.position);
    if (order == 0)
        order = Compare(m_number, theirs.number);
    if (order == 0)
        order = Compare(m_typeId, theirs.type);
    if (order == 0)
        order = Compare(m_channel, theirs.channel);
    if (order == 0)
        order = m_text.View().compare(theirs.text.View()) < 0 ? -1 : 0;
    return order < 0 ? S_OK : S_FALSE;
}

// Compares values, not identity, after a shortcut for the same object. Flags and colour do not
// count, so comments differing only in those are the same.
HRESULT KymarCommentBase::IsSameAs(IKymarComment* other)
{
    if (!other)
        return S_FALSE;
    if (AsCommentBase(other) == this)
        return S_OK;
    Fields theirs;
    if (!ReadFields(other, theirs))
        return S_FALSE;
    const bool same = theirs.number == m_number && theirs.channel == m_channel && theirs.type == m_typeId &&
                      theirs.position == Position() && theirs.text.View() == m_text.View();
    return same ? S_OK : S_FALSE;
}

// ---- Comment ----

HRESULT Comment::GetFlags(uint32_t* flags)
{
    if (!flags)
        return E_POINTER;
    *flags = m_flags;
    return S_OK;
}

// Values are gathered in locals and stored only after the last read succeeds, so a failure leaves
// the comment unchanged, though the stream has moved on.
HRESULT Comment::Read(IBinInStream* stream)
{
    if (!stream)
        return E_POINTER;
    ULONG format = 0;
    stream->GetVersion(&format);
    ULONG version = 0;
    TQuonId kind = 0;
    if (format >= kFirstFormatWithVersion) {
        if (const HRESULT hr = stream->ReadWord32(&version); FAILED(hr))
            return hr;
        if (version > kRecordVersion)
            return Kel::KEL_E_NEWERVERSION;
        if (const HRESULT hr = stream->ReadQuonId(&kind); FAILED(hr))
            return hr;
    }
    int32_t number = 0;
    if (version >= kFirstNumber32Version) {
        ULONG word = 0;
        if (const HRESULT hr = stream->ReadWord32(&word); FAILED(hr))
            return hr;
        number = static_cast<int32_t>(word);
    } else {
        // The older number is unsigned, so it widens to 0..65535 and cannot turn negative.
        unsigned short word = 0;
        if (const HRESULT hr = stream->ReadWord16(&word); FAILED(hr))
            return hr;
        number = word;
    }
    // Read as signed so that a stored 0xFFFF comes back as -1, all channels; the tick is unsigned
    // and keeps its full 16-bit range.
    short channel = 0;
    unsigned short tick = 0;
    if (const HRESULT hr = stream->ReadInt16(&channel); FAILED(hr))
        return hr;
    if (const HRESULT hr = stream->ReadWord16(&tick); FAILED(hr))
        return hr;
    IAutoKelString* text = nullptr;
    if (const HRESULT hr = stream->ReadKelString(&text); FAILED(hr))
        return hr;
    m_text = Kel::String(text);
    if (text)
        text->Release();
    m_typeId = kind;
    m_number = number;
    m_channel = channel;
    m_tick = tick;
    m_flags |= kCommentPersistent;
    // Kind 0 means no kind was recorded. For the legacy event kind the numbered flag is cleared
    // even if the constructor was given it; for other kinds it stays as constructed.
    if (kind != 0 && kind == LegacyEventKindId())
        m_flags &= ~kCommentNumbered;
    return S_OK;
}

// Field order and widths must match Read's version 2 path, which expects the version and kind only
// in streams of format 10 or later. Results of the single writes are not looked at; the stream's
// state at the end decides the outcome.
HRESULT Comment::Write(IBinOutStream* stream)
{
    if (!stream)
        return E_POINTER;
    stream->WriteWord32(kRecordVersion);
    stream->WriteQuonId(m_typeId);
    stream->WriteWord32(static_cast<ULONG>(m_number));
    stream->WriteWord16(static_cast<unsigned short>(m_channel));
    stream->WriteWord16(static_cast<unsigned short>(m_tick));
    stream->WriteKelString(m_text.Interface());
    return stream->StreamState() == S_OK ? S_OK : Kel::KEL_E_BADOUTPUTSTREAM;
}

// The copying constructor can throw XKel, hence the guarded call. *copy is set only once the
// object is complete and holds the caller's reference.
HRESULT Comment::CloneInto(IAllChan* segment, int32_t tick, IKymarComment** copy)
{
    if (!copy)
        return E_POINTER;
    return Kel::GuardedCall([&] {
        auto* made = new Comment(this, segment, tick);
        made->AddRef();
        *copy = made;
        return S_OK;
    });
}

HRESULT Comment::GetClassId(TQuonId* id)
{
    if (!id)
        return E_POINTER;
    *id = 0;
    return S_OK;
}

HRESULT Comment::GetEventInfo(TQuonId* type, COLORREF* colour, int32_t* reserved)
{
    if (type)
        *type = 0;
    if (colour)
        *colour = 0;
    if (reserved)
        *reserved = 0;
    return S_OK;
}

// ---- event comments ----

EventCommentBase::EventCommentBase(EventCommentBase* other, IAllChan* segment, int32_t tick)
    : KymarCommentBase(other, segment, tick), m_colour(other->m_colour)
{
}

HRESULT EventCommentBase::GetFlags(uint32_t* flags)
{
    if (!flags)
        return E_POINTER;
    *flags = m_flags;
    return S_OK;
}

HRESULT EventCommentBase::Read(IBinInStream*)
{
    return E_FAIL;
}

HRESULT EventCommentBase::Write(IBinOutStream*)
{
    return E_FAIL;
}

// A selected mark is drawn in 0, which is black as a COLORREF, whatever its own colour.
COLORREF EventCommentBase::GetColour(bool selected) const
{
    return selected ? 0 : m_colour;
}

// The base receives the source's packed position, so a detached source still passes on its segment
// index; Attach then adds the pointer when there is one.
LegacyEventComment::LegacyEventComment(const KymarCommentBase& source)
    : EventCommentBase(source.Text(), source.ChannelValue(), source.Position(), source.TypeValue(), 0, kWhite)
{
    Attach(source.Segment());
}

HRESULT LegacyEventComment::CloneInto(IAllChan* segment, int32_t tick, IKymarComment** copy)
{
    if (!copy)
        return E_POINTER;
    return Kel::GuardedCall([&] {
        auto* made = new LegacyEventComment(this, segment, tick);
        made->AddRef();
        *copy = made;
        return S_OK;
    });
}

HRESULT LegacyEventComment::GetClassId(TQuonId* id)
{
    if (!id)
        return E_POINTER;
    *id = 0;
    return S_OK;
}

HRESULT LegacyEventComment::GetEventInfo(TQuonId* type, COLORREF* colour, int32_t* reserved)
{
    if (type)
        *type = 0;
    if (colour)
        *colour = 0;
    if (reserved)
        *reserved = 0;
    return S_OK;
}

// Copies through the event constructor, which carries the colour over; the general interface copy
// knows nothing of it.
HRESULT EventCommentStd::CloneInto(IAllChan* segment, int32_t tick, IKymarComment** copy)
{
    if (!copy)
        return E_POINTER;
    return Kel::GuardedCall([&] {
        auto* made = new EventCommentStd(this, segment, tick);
        made->AddRef();
        *copy = made;
        return S_OK;
    });
}

HRESULT EventCommentStd::GetClassId(TQuonId* id)
{
    if (!id)
        return E_POINTER;
    *id = KymarClassId<kEventCommentStdNumber>::ClassId();
    return S_OK;
}

// The type given is the class id, not the comment's own kind, which GetTypeId returns.
HRESULT EventCommentStd::GetEventInfo(TQuonId* type, COLORREF* colour, int32_t* reserved)
{
    if (type)
        *type = KymarClassId<kEventCommentStdNumber>::ClassId();
    if (colour)
        *colour = m_colour;
    if (reserved)
        *reserved = 0;
    return S_OK;
}

} // namespace Kymar
