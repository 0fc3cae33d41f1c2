#pragma once
// The faces of a comment and of the enumerators that give comments out. A comment is a
// text pinned to one tick of one segment, on one channel or across all channels (-1).
// Positions are packed: segment index << 16 | tick.
#include <cstdint>

#include "framework/interfaces/QuonLib.h"
#include "platform/ui/Win.h"

struct IAllChan;
class TDC;

// What the caller of the drawing operations passes: where the comment stands on screen.
struct CommentDrawContext {
    uint32_t size = 24;
    int32_t x = 0;
    int32_t top = 0;
    int32_t bottom = 0;
    int32_t altBottom = 0;
    uint32_t flags = 0;
};

// Context flags read by the drawing code.
inline constexpr uint32_t kDrawLabel = 0x80000;
inline constexpr uint32_t kDrawLine = 0x100000;
inline constexpr uint32_t kDrawLineToo = 0x800000;
inline constexpr uint32_t kDrawSelected = 0x1000000;
inline constexpr uint32_t kDrawToAltBottom = 0x2000000;
// Read by text comments: the number box, the comment's text, the dotted line.
inline constexpr uint32_t kDrawNumberBox = 0x8000000;
inline constexpr uint32_t kDrawText = 0x10000000;
inline constexpr uint32_t kDrawDottedLine = 0x20000000;
// The smallest drawing context a text comment accepts.
inline constexpr uint32_t kMinDrawContextSize = 24;

// What a text comment reports back after drawing: the y at which its line ended (the top of
// its number box) and the right edge of its box.
struct CommentDrawResult {
    uint32_t size = 12;
    int32_t values[2] = {0, 0};
};

// Comment flags.
inline constexpr uint32_t kCommentPersistent = 0x80000000;
inline constexpr uint32_t kCommentNumbered = 0x01000000;
inline constexpr uint32_t kCommentShownInText = 0x10000000;
// The comment's mark may show its text.
inline constexpr uint32_t kCommentMayShowText = 0x800000;
inline constexpr uint32_t kCommentOwnFlags = 0xF7800000;

// A lifetime handle of a comment pop-up: the last Release closes it.
struct ICommentPopupWindow : IUnknown {
    static constexpr IID iid = MakeGuid("06EE9460-57A7-4354-8171-8C533E8C12DE");

protected:
    ~ICommentPopupWindow() = default;
};

struct IKymarComment : IUnknown {
    static constexpr IID iid = MakeGuid("2CA4E021-3F50-11D1-9980-00C0DF492697");

    // The text (optional) comes with a reference.
    virtual HRESULT GetInfo(uint32_t* position, int32_t* channel, int32_t* number, IAutoKelString** text) = 0;
    // {tick, segment index}.
    virtual HRESULT GetSegmentAndTick(int32_t out[2]) = 0;
    virtual HRESULT GetTick(int32_t* tick) = 0;
    virtual HRESULT GetTypeId(TQuonId* type) = 0;
    virtual HRESULT GetChannel(int32_t* channel) = 0;
    virtual HRESULT Draw(TDC* dc, TDC* attributeDc, const CommentDrawContext* context, CommentDrawResult* result,
                         int32_t flags) = 0;
    // S_OK when the point lies on the comment's label or mark.
    virtual HRESULT HitTest(TDC* dc, const CommentDrawContext* context, const POINT* point, int32_t flags) = 0;
    virtual HRESULT ShowPopup(HWND window, const CommentDrawContext* context, IAutoKelString* timeText,
                              ICommentPopupWindow** popup, int32_t flags) = 0;
    virtual HRESULT Flash(HWND window, const CommentDrawContext* context, int32_t milliseconds, int32_t flags) = 0;
    virtual HRESULT GetNumber(int32_t* number) = 0;
    virtual HRESULT SetNumber(int32_t number) = 0;
    virtual HRESULT GetPosition(uint32_t* position) = 0;
    // Null detaches, keeping the segment's index.
    virtual HRESULT SetSegment(IAllChan* segment) = 0;
    virtual HRESULT GetSegment(IAllChan** segment) = 0;
    virtual HRESULT GetAbsoluteTick(int32_t* tick) = 0;
    virtual HRESULT SetText(IAutoKelString* text) = 0;
    virtual HRESULT GetFlags(uint32_t* flags) = 0;
    virtual HRESULT Read(IBinInStream* stream) = 0;
    virtual HRESULT Write(IBinOutStream* stream) = 0;
    // A copy attached to segment, at tick when tick >= 0.
    virtual HRESULT CloneInto(IAllChan* segment, int32_t tick, IKymarComment** copy) = 0;
    virtual HRESULT IsBefore(IKymarComment* other) = 0;
    virtual HRESULT IsSameAs(IKymarComment* other) = 0;
    virtual HRESULT GetTickInRecord(int32_t* tick) = 0;
    virtual HRESULT GetClassId(TQuonId* id) = 0;
    virtual HRESULT GetEventInfo(TQuonId* type, COLORREF* colour, int32_t* reserved) = 0;

protected:
    // The deleting destructor's slot.
    virtual ~IKymarComment() = default;
};

struct IKymarCommentEx : IKymarComment {
    static constexpr IID iid = MakeGuid("710456DC-001C-4750-9311-DAFBDCBE4A80");

    virtual HRESULT ShowPopupAt(HWND window, const CommentDrawContext* context, IAutoKelString* timeText,
                                ICommentPopupWindow** popup, int32_t flags, const RECT* mark) = 0;
    virtual HRESULT FlashRect(HWND window, const RECT* from, const RECT* to, int32_t milliseconds) = 0;
    virtual HRESULT FlashEllipse(HWND window, const RECT* from, const RECT* to, int32_t milliseconds) = 0;
    // Shape 0 rectangles, 1 ellipses.
    virtual HRESULT AnimateFrames(HWND window, int32_t shape, const RECT* from, const RECT* to,
                                  int32_t milliseconds) = 0;

protected:
    ~IKymarCommentEx() override = default;
};

// The comments of one segment's list.
struct IEnumKymarComment : IUnknown {
    static constexpr IID iid = MakeGuid("2CA4E022-3F50-11D1-9980-00C0DF492697");
    virtual HRESULT Next(ULONG count, IKymarComment** out, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumKymarComment** copy) = 0;

protected:
    ~IEnumKymarComment() = default;
};

// The comments of one record between two ticks, filtered by kind and channel.
struct IEnumKymarCommentEx : IUnknown {
    static constexpr IID iid = MakeGuid("4487EDB9-1044-4B40-817D-78EA13D936E0");
    virtual HRESULT Next(int32_t count, int32_t limit, IKymarComment** out, int32_t* fetched) = 0;
    virtual HRESULT Clone(IEnumKymarCommentEx** copy) = 0;
    virtual HRESULT Seek(int32_t reverse, int32_t start, int32_t lower, int32_t end) = 0;
    // {tick of the comment last looked at, comments at that tick before the position}.
    virtual HRESULT GetPosition(int32_t out[2]) = 0;

protected:
    ~IEnumKymarCommentEx() = default;
};

// The event comments of one source type on one channel.
struct IEnumEventComment : IUnknown {
    static constexpr IID iid = MakeGuid("D9C953DC-B2EE-4B01-A3DD-CCCFD160EF2B");
    virtual HRESULT Next(int32_t count, IKymarComment** out, int32_t* fetched) = 0;
    virtual HRESULT Skip(int32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumEventComment** copy) = 0;

protected:
    ~IEnumEventComment() = default;
};
