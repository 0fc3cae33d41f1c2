#pragma once
// The comment objects: the common base with the data operations, the recording's own
// `Comment` (the only one with a record form), and the event comments drawn as coloured
// marks. A comment is attached to a segment (not counted: the segment's list owns it) or
// detached, keeping the segment's index.
#include <cstdint>

#include "app/data/comments/IKymarComment.h"
#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "platform/ui/Geometry.h"

namespace Kymar {

// The kind of a comment read from an older file that is an event: {EA881A0C-...} | 26.
TQuonId LegacyEventKindId();

class KymarCommentBase : public IKymarCommentEx {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
    ULONG Release() override;

    HRESULT GetInfo(uint32_t* position, int32_t* channel, int32_t* number, IAutoKelString** text) override;
    HRESULT GetSegmentAndTick(int32_t out[2]) override;
    HRESULT GetTick(int32_t* tick) override;
    HRESULT GetTypeId(TQuonId* type) override;
    HRESULT GetChannel(int32_t* channel) override;
    HRESULT ShowPopup(HWND window, const CommentDrawContext* context, IAutoKelString* timeText,
                      ICommentPopupWindow** popup, int32_t flags) override;
    HRESULT GetNumber(int32_t* number) override;
    HRESULT SetNumber(int32_t number) override;
    HRESULT GetPosition(uint32_t* position) override;
    HRESULT SetSegment(IAllChan* segment) override;
    HRESULT GetSegment(IAllChan** segment) override;
    HRESULT GetAbsoluteTick(int32_t* tick) override;
    HRESULT SetText(IAutoKelString* text) override;
    HRESULT IsBefore(IKymarComment* other) override;
    HRESULT IsSameAs(IKymarComment* other) override;
    HRESULT GetTickInRecord(int32_t* tick) override;
    HRESULT ShowPopupAt(HWND window, const CommentDrawContext* context, IAutoKelString* timeText,
                        ICommentPopupWindow** popup, int32_t flags, const RECT* mark) override;
    HRESULT FlashRect(HWND window, const RECT* from, const RECT* to, int32_t milliseconds) override;
    HRESULT FlashEllipse(HWND window, const RECT* from, const RECT* to, int32_t milliseconds) override;
    HRESULT AnimateFrames(HWND window, int32_t shape, const RECT* from, const RECT* to,
                          int32_t milliseconds) override;

    // The mark of a text comment: a numbered box, a dotted line through the data and
    // optionally the text, on screens and printers alike (CommentMark.cpp).
    // The box's size for the text ("999" when it has fewer than 3 characters), which also
    // sets CommentBoxHeight and CommentBoxHalfWidth.
    static TSize MeasureNumberBox(TDC& dc, TDC& attributeDc, const char16_t* text);
    static TSize MeasureWideNumberBox(TDC& dc);
    // The source channel in the high 16 bits, the number in the low 16.
    uint32_t GetKey() const;
    // The box of the number, its bottom at bottom; the rectangle drawn comes back.
    TRect DrawNumberBox(TDC& dc, TDC& attributeDc, int32_t x, int32_t bottom, bool selected);
    static void DrawDottedLine(TDC& dc, TDC& attributeDc, int32_t x, int32_t y0, int32_t y1);
    // The text upward along the left of x, ending at bottom, clipped below top.
    void DrawText(TDC& dc, TDC& attributeDc, const Kel::String& text, int32_t x, int32_t top, int32_t bottom);
    // Throws XKel (E_INVALIDARG) for a missing request or one smaller than 24 bytes.
    void DrawMark(TDC& dc, TDC& attributeDc, const CommentDrawContext* request);
    int32_t LastMarkEnd() const { return m_lastMarkEnd; }
    int32_t LastBoxRight() const { return m_lastBoxRight; }

    // Plain accessors for the recording's own code.
    uint32_t Position() const;
    int32_t TickValue() const { return m_tick; }
    int32_t ChannelValue() const { return m_channel; }
    uint32_t FlagsValue() const { return m_flags; }
    int32_t NumberValue() const { return m_number; }
    TQuonId TypeValue() const { return m_typeId; }
    const Kel::String& Text() const { return m_text; }
    IAllChan* Segment() const { return m_segment; }
    int32_t SegmentIndex() const;
    void SetTick(int32_t tick) { m_tick = tick; }

protected:
    // Detached at the position.
    KymarCommentBase(const Kel::String& text, int32_t channel, uint32_t position, TQuonId type, uint32_t flags);
    // Attached to segment at tick.
    KymarCommentBase(const Kel::String& text, int32_t channel, IAllChan* segment, int32_t tick, int32_t number,
                     TQuonId type, uint32_t flags);
    // Attached, empty: tick -1, number 0, type 0.
    KymarCommentBase(IAllChan* segment, uint32_t flags);
    // A copy of other through its face, attached to segment, at tick when tick >= 0.
    // Throws XKel 0x80048210 when other does not answer.
    KymarCommentBase(IKymarComment* other, IAllChan* segment, int32_t tick);
    ~KymarCommentBase() override = default;

    void Attach(IAllChan* segment);

    int32_t m_refs = 0;
    TQuonId m_typeId = 0;
    int32_t m_number = 0;
    int32_t m_tick = 0;
    int32_t m_channel = -1;
    Kel::String m_text;
    uint32_t m_flags = 0;
    IAllChan* m_segment = nullptr;
    int32_t m_segmentIndex = 0;
    int32_t m_drawState = 0;
    int32_t m_lastMarkEnd = 0;
    int32_t m_lastBoxRight = 0;
};

// A comment typed by a user, or an event comment read from an older file (no bit 24).
class Comment final : public KymarCommentBase {
public:
    Comment(const Kel::String& text, int32_t channel, uint32_t position, TQuonId kind, uint32_t flags)
        : KymarCommentBase(text, channel, position, kind, flags) {}
    Comment(const Kel::String& text, int32_t channel, IAllChan* segment, int32_t tick, int32_t number,
            TQuonId kind, uint32_t flags)
        : KymarCommentBase(text, channel, segment, tick, number, kind, flags) {}
    Comment(IAllChan* segment, uint32_t flags) : KymarCommentBase(segment, flags) {}
    Comment(IKymarComment* other, IAllChan* segment, int32_t tick) : KymarCommentBase(other, segment, tick) {}

    HRESULT Draw(TDC* dc, TDC* attributeDc, const CommentDrawContext* context, CommentDrawResult* result,
                 int32_t flags) override;
    HRESULT HitTest(TDC* dc, const CommentDrawContext* context, const POINT* point, int32_t flags) override;
    HRESULT ShowPopup(HWND window, const CommentDrawContext* context, IAutoKelString* timeText,
                      ICommentPopupWindow** popup, int32_t flags) override;
    HRESULT Flash(HWND window, const CommentDrawContext* context, int32_t milliseconds, int32_t flags) override;
    HRESULT GetFlags(uint32_t* flags) override;
    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;
    HRESULT CloneInto(IAllChan* segment, int32_t tick, IKymarComment** copy) override;
    HRESULT GetClassId(TQuonId* id) override;
    HRESULT GetEventInfo(TQuonId* type, COLORREF* colour, int32_t* reserved) override;

    // The number box's rectangle (centred on x, bottom one pixel above y), as the mark
    // draws it at the context's bottom.
    RECT LabelRect(TDC& dc, int32_t x, int32_t y) const;

private:
    bool IsNumbered() const { return (m_flags & kCommentNumbered) != 0; }
};

class EventCommentBase : public KymarCommentBase {
public:
    HRESULT Draw(TDC* dc, TDC* attributeDc, const CommentDrawContext* context, CommentDrawResult* result,
                 int32_t flags) override;
    HRESULT HitTest(TDC* dc, const CommentDrawContext* context, const POINT* point, int32_t flags) override;
    HRESULT ShowPopup(HWND window, const CommentDrawContext* context, IAutoKelString* timeText,
                      ICommentPopupWindow** popup, int32_t flags) override;
    HRESULT Flash(HWND window, const CommentDrawContext* context, int32_t milliseconds, int32_t flags) override;
    HRESULT GetFlags(uint32_t* flags) override;
    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;

    virtual COLORREF GetColour(bool selected) const;
    virtual RECT GetMarkRect(TDC& dc, TDC& attributeDc, const CommentDrawContext& context) const;
    virtual RECT MarkRect(TDC& dc, TDC& attributeDc, const CommentDrawContext& context) const;

    COLORREF Colour() const { return m_colour; }

protected:
    EventCommentBase(const Kel::String& text, int32_t channel, uint32_t position, TQuonId type, uint32_t flags,
                     COLORREF colour)
        : KymarCommentBase(text, channel, position, type, flags), m_colour(colour) {}
    EventCommentBase(EventCommentBase* other, IAllChan* segment, int32_t tick);

    COLORREF m_colour = 0;
};

// The event-look stand-in of a legacy event comment, made only to draw it.
class LegacyEventComment final : public EventCommentBase {
public:
    // White, number 0, flags 0, the source's text, channel, position, kind and segment.
    explicit LegacyEventComment(const KymarCommentBase& source);

    HRESULT CloneInto(IAllChan* segment, int32_t tick, IKymarComment** copy) override;
    HRESULT GetClassId(TQuonId* id) override;
    HRESULT GetEventInfo(TQuonId* type, COLORREF* colour, int32_t* reserved) override;

private:
    LegacyEventComment(LegacyEventComment* other, IAllChan* segment, int32_t tick)
        : EventCommentBase(other, segment, tick) {}
};

// The event comment that IEventCommentContainer::AddEventComment makes.
class EventCommentStd final : public EventCommentBase {
public:
    EventCommentStd(const Kel::String& text, int32_t channel, uint32_t position, TQuonId type, uint32_t flags,
                    COLORREF colour)
        : EventCommentBase(text, channel, position, type, flags, colour) {}

    HRESULT CloneInto(IAllChan* segment, int32_t tick, IKymarComment** copy) override;
    HRESULT GetClassId(TQuonId* id) override;
    HRESULT GetEventInfo(TQuonId* type, COLORREF* colour, int32_t* reserved) override;

private:
    EventCommentStd(EventCommentStd* other, IAllChan* segment, int32_t tick) : EventCommentBase(other, segment, tick) {}
};

// The implementation behind a face, or null for a comment that is not one of ours.
KymarCommentBase* AsCommentBase(IKymarComment* comment);

} // namespace Kymar
