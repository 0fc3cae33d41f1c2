// Pop-ups and flashing of comments.
#include "app/data/comments/CommentPopup.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/data/comments/CommentDraw.h"
#include "app/data/comments/KymarComment.h"
#include "framework/windows/ApplicationVisible.h"
#include "platform/ui/Monitor.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/gdi/GdiObjects.h"
#include "platform/ui/gdi/WindowDc.h"

namespace Kymar {

namespace {

// Shows a comment in a small window beside its mark and draws attention to a mark by a shrinking
// outline. For a pop-up, the look in use supplies the mark's rectangle, its corner is converted to
// screen coordinates, and the window is built around a clone of the comment, laid out, shown and
// then moved to where it fits. Its lifetime is governed by reference counting, starting with the
// caller's reference. Flashing instead runs synchronously: the calling thread sleeps between
// frames, drawn on the nearest resizable ancestor, and each frame is removed before the next.
constexpr int kPopupMarkSize = 10;
constexpr int kCharactersPerLine = 40;
constexpr int kMaxLines = 7;
constexpr int kMarkBoxCharacters = 8;
constexpr int kPadding = 7;
constexpr int kScreenMargin = 10;
constexpr int kTimeTextLimit = 31;
constexpr int kFlashGrowth = 50;
constexpr int kFrames = 10;
constexpr int kSettleMilliseconds = 50;
constexpr uint32_t kPopupMarkFlags = 0x8200000;
constexpr int kBoldWeight = 700;

struct CellSize {
    int width = 0;
    int height = 0;
};

// Uses the average character width, so sizes built from it are estimates and not the measured
// width of a particular text.
CellSize CellOf(const TFont& font)
{
    TScreenDC dc;
    dc.SelectObject(font);
    TEXTMETRICW metrics{};
    dc.GetTextMetrics(metrics);
    dc.RestoreFont();
    return {metrics.tmAveCharWidth, metrics.tmHeight};
}

TFont BoldOf(const TFont& font)
{
    LOGFONTW bold = font.GetObject();
    bold.lfWeight = kBoldWeight;
    return TFont(bold);
}

bool ShownNormalOrMaximised(HWND window)
{
    WINDOWPLACEMENT placement;
    if (!GetWindowPlacement(window, &placement))
        return false;
    return placement.showCmd == SW_SHOWNORMAL || placement.showCmd == SW_SHOWMAXIMIZED;
}

// A fraction of 0 gives the first rectangle and 1 the second. Fractions are cut towards zero: from
// 10 to 5 at 0.3 gives 8.
RECT Lerp(const RECT& from, const RECT& to, double f)
{
    auto at = [f](LONG a, LONG b) { return static_cast<LONG>(a + f * (b - a)); };
    return RECT{at(from.left, to.left), at(from.top, to.top), at(from.right, to.right), at(from.bottom, to.bottom)};
}

void Pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace

// Estimated from the length alone: 0 to 39 characters give 1 line, 40 give 2, and 240 or more give
// the limit of 7.
int PopupTextLines(int characters)
{
    return std::min(characters / kCharactersPerLine + 1, kMaxLines);
}

// The layout is computed first without margins, then both boxes are shifted inwards. With a 6 x 13
// cell and one line of text the boxes start as 48 x 13 and 240 x 13, the client area becomes 254 x
// 47, and the text box ends up at (7, 27) - (247, 40), leaving the padding of 7 on each side.
CommentPopup::CommentPopup(TWindow* parent, POINT anchor, IKymarComment* comment, const Kel::String& timeText,
                           int markHeight, const TFont* font)
    : TWindow(parent), m_timeText(timeText), m_comment(comment), m_anchor(anchor),
      m_font(font ? *font : DefaultGuiFont()), m_boldFont(BoldOf(m_font)), m_markHeight(markHeight)
{
    const CellSize cell = CellOf(m_font);
    const CellSize bold = CellOf(m_boldFont);
    Kel::String text;
    if (comment) {
        IAutoKelString* held = nullptr;
        comment->GetInfo(nullptr, nullptr, nullptr, &held);
        // GetInfo hands over a reference, which is released here once the text has been built from
        // it.
        text = Kel::String(held);
        if (held)
            held->Release();
    }
    m_markBox = TRect(0, 0, kMarkBoxCharacters * cell.width, cell.height);
    const int lines = PopupTextLines(text.Length());
    const int textTop = m_markBox.bottom + kPadding;
    m_textBox = TRect(0, textTop, kCharactersPerLine * cell.width, textTop + lines * cell.height);
    const int width = std::max(m_markBox.right, m_textBox.right) + 2 * kPadding;
    const int height = m_textBox.bottom + 2 * kPadding;
    m_markBox = TRect(m_markBox.left + 9, m_markBox.top + kPadding, m_markBox.right + 9, m_markBox.bottom + kPadding);
    m_textBox = TRect(m_textBox.left + kPadding, m_textBox.top + kPadding, m_textBox.right + kPadding,
                      m_textBox.bottom + kPadding);
    m_timePosition = TPoint(m_markBox.right + 2 * bold.width, m_markBox.top);
    // The disabled style keeps mouse and keyboard input away from the window, and showing it
    // without activation leaves the focus where it was.
    Attr.Style = WS_POPUP | WS_DISABLED | WS_BORDER;
    Attr.X = anchor.x;
    Attr.Y = anchor.y - height;
    Attr.W = width;
    Attr.H = height;
    Create();
    // While the application is hidden the window is created and placed but not shown.
    if (Kel::IsApplicationVisible())
        Show(SW_SHOWNOACTIVATE);
    // Placed once shown: the border adds to the window's size only then.
    Place();
}

CommentPopup::~CommentPopup()
{
    if (IsWindow())
        Destroy();
}

void CommentPopup::SetupWindow()
{
    TWindow::SetupWindow();
}

void CommentPopup::Place()
{
    MONITORINFO monitor;
    GetMonitorInfo(MonitorFromPoint(m_anchor, MONITOR_DEFAULTTONEAREST), &monitor);
    // The frame's border counts in the window's height.
    const TRect outer = GetWindowRect();
    // Keeps the right edge 10 pixels inside the work area: anchor 1900, work area ending at 1920
    // and a width of 256 give x 1654.
    const int x = std::min<int>(m_anchor.x, monitor.rcWork.right - outer.Width() - kScreenMargin);
    int y = m_anchor.y - outer.Height();
    // The window normally stands on top of the anchor. If that puts its top above 10 it goes below
    // the mark: anchor 40, height 49 and mark height 10 give -9, hence 50.
    if (y < kScreenMargin)
        y = m_anchor.y + m_markHeight;
    // The zero width and height are ignored because of SWP_NOSIZE.
    SetWindowPos(nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
}

void CommentPopup::Paint(TDC& dc, bool, TRect&)
{
    dc.FillRect(GetClientRect(), TColor(GetSysColor(COLOR_INFOBK)));
    dc.SelectObject(m_font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(TColor(GetSysColor(COLOR_INFOTEXT)));
    if (m_comment) {
        const UINT oldAlign = dc.SetTextAlign(TA_CENTER | TA_TOP);
        CommentDrawContext context;
        context.x = (m_markBox.left + m_markBox.right) / 2;
        context.top = 3;
        context.bottom = m_markBox.bottom + 3;
        context.flags = kPopupMarkFlags;
        // The comment paints its own mark with the same method as in the data window. The outcome
        // is not checked, so the time and text are painted even if the mark fails.
        m_comment->Draw(&dc, &dc, &context, nullptr, 0);
        dc.SetTextAlign(oldAlign);
    }
    std::u16string time = u"t = ";
    time += m_timeText.View();
    // The limit includes the four characters of the prefix, which leaves 27 for the time itself.
    time.resize(std::min<size_t>(time.size(), kTimeTextLimit));
    dc.SelectObject(m_boldFont);
    dc.SetTextAlign(TA_LEFT | TA_TOP);
    dc.TextOut(m_timePosition.x, m_timePosition.y, time.c_str(), static_cast<int>(time.size()));
    dc.SelectObject(m_font);
    if (m_comment) {
        IAutoKelString* held = nullptr;
        m_comment->GetInfo(nullptr, nullptr, nullptr, &held);
        const Kel::String text(held);
        if (held)
            held->Release();
        // Wraps at words inside the box sized by the constructor; without DT_NOCLIP, lines that do
        // not fit are cut off.
        dc.DrawText(text.c_str(), text.Length(), m_textBox, DT_WORDBREAK);
    }
    dc.RestoreFont();
}

HRESULT CommentPopup::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid != IUnknown::iid && riid != ICommentPopupWindow::iid) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<ICommentPopupWindow*>(this);
    AddRef();
    return S_OK;
}

ULONG CommentPopup::Release()
{
    // The count is kept in a local because the member is gone after the delete. Deleting also
    // destroys the window, through the destructor.
    const int32_t left = --m_refs;
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

// ---- the comment side ----

HRESULT KymarCommentBase::ShowPopup(HWND window, const CommentDrawContext* context, IAutoKelString* timeText,
                                    ICommentPopupWindow** popup, int32_t flags)
{
    if (!context)
        return E_POINTER;
    // This base version does not know the real mark and assumes a 10 x 10 one starting at x, 10
    // below the top of the client area: x 100 gives (100, 10) - (110, 20).
    const RECT mark{context->x, kPopupMarkSize, context->x + kPopupMarkSize, 2 * kPopupMarkSize};
    return ShowPopupAt(window, context, timeText, popup, flags, &mark);
}

HRESULT KymarCommentBase::ShowPopupAt(HWND window, const CommentDrawContext*, IAutoKelString* timeText,
                                      ICommentPopupWindow** popup, int32_t, const RECT* mark)
{
    if (!popup || !mark)
        return E_POINTER;
    *popup = nullptr;
    POINT anchor{mark->left, mark->top};
    ClientToScreen(window, &anchor);
    Kel::COMPtr<IKymarComment> copy;
    // The pop-up gets a clone with the same segment and tick, so later edits to this comment do
    // not alter what it shows. A success code without an object counts as failure too.
    if (FAILED(CloneInto(m_segment, m_tick, copy.ClearForOutput())) || !copy)
        return E_FAIL;
    auto* made = new CommentPopup(TWindow::FromHandle(window), anchor, copy.get(), Kel::String(timeText),
                                  mark->bottom - mark->top, nullptr);
    // This reference is the caller's; releasing it closes the pop-up.
    made->AddRef();
    *popup = made;
    return S_OK;
}

HRESULT KymarCommentBase::FlashRect(HWND window, const RECT* from, const RECT* to, int32_t milliseconds)
{
    return AnimateFrames(window, 0, from, to, milliseconds);
}

HRESULT KymarCommentBase::FlashEllipse(HWND window, const RECT* from, const RECT* to, int32_t milliseconds)
{
    return AnimateFrames(window, 1, from, to, milliseconds);
}

// Draws ten outlines moving from the first rectangle to the second, as a rectangle for shape 0 and
// an ellipse for shape 1. A hidden or minimised window is not an error: the call returns S_OK
// without drawing. The caller is blocked for the given time plus the initial 50 ms.
HRESULT KymarCommentBase::AnimateFrames(HWND window, int32_t shape, const RECT* from, const RECT* to,
                                        int32_t milliseconds)
{
    if (!from || !to)
        return E_POINTER;
    if (!IsWindowVisible(window) || IsIconic(window))
        return S_OK;
    // Integer division: 500 ms gives 50 per frame, and anything under 10 ms gives no pause at all.
    const int pause = milliseconds / kFrames;
    Pause(kSettleMilliseconds);
    // Climbs to the nearest window with a sizing frame, since the outline may be larger than the
    // window asked for and would be cut at the edges of its own client area.
    HWND framed = window;
    while (framed && !(GetWindowLong(framed, GWL_STYLE) & static_cast<LONG>(WS_THICKFRAME)))
        framed = GetParent(framed);
    if (!framed || !IsWindowVisible(framed) || IsIconic(framed))
        return S_OK;
    TWindowDC dc(framed);
    // From the window's client coordinates to the framed ancestor's whole-window ones.
    POINT origin{0, 0};
    MapWindowPoints(window, framed, &origin, 1);
    RECT frameRect{};
    GetWindowRect(framed, &frameRect);
    POINT client{0, 0};
    ClientToScreen(framed, &client);
    // A window context counts from the outer corner, title bar and border included. If the window
    // lies at (20, 30) in the ancestor's client area, that area starts at (108, 131) on screen and
    // the frame at (100, 100), the shift is (28, 61).
    const LONG dx = origin.x + client.x - frameRect.left;
    const LONG dy = origin.y + client.y - frameRect.top;
    auto shifted = [dx, dy](RECT r) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; };
    dc.SelectObject(TPen(TColor::Black, 2));
    dc.SelectStockObject(NULL_BRUSH);
    // Inverting makes the outline visible on light and dark alike, and drawing the same polyline a
    // second time restores the pixels.
    const int oldRop = dc.SetROP2(R2_NOT);
    const RECT first = shifted(Lerp(*from, *to, 0));
    const int savedWidth = std::max<int>(1, std::max(from->right - from->left, to->right - to->left) + 4);
    const int savedHeight = std::max<int>(1, std::max(from->bottom - from->top, to->bottom - to->top) + 4);
    TMemoryDC saved(dc);
    TBitmap under(dc, savedWidth, savedHeight);
    saved.SelectObject(under);
    // One copy of the background, taken from the first frame's corner, serves to erase every
    // ellipse. The later frames must therefore lie within the first, as they do when a grown
    // rectangle shrinks to its mark.
    saved.BitBlt(0, 0, savedWidth, savedHeight, dc, first.left, first.top, SRCCOPY);
    for (int i = 0; i < kFrames; ++i) {
        // The fraction runs from 0 to 0.9, so the final rectangle itself is not drawn.
        const RECT frame = shifted(Lerp(*from, *to, static_cast<double>(i) / kFrames));
        const POINT corners[5] = {{frame.left, frame.top},
                                  {frame.right, frame.top},
                                  {frame.right, frame.bottom},
                                  {frame.left, frame.bottom},
                                  {frame.left, frame.top}};
        if (shape == 1)
            dc.Ellipse(frame.left + 1, frame.top, frame.right, frame.bottom);
        else
            dc.Polyline(corners, 5);
        Pause(pause);
        if (shape == 1)
            dc.BitBlt(frame.left, frame.top, frame.right - frame.left + 1, frame.bottom - frame.top + 1, saved,
                      frame.left - first.left, frame.top - first.top, SRCCOPY);
        else
            dc.Polyline(corners, 5);
    }
    dc.SetROP2(oldRop);
    dc.RestoreBrush();
    dc.RestorePen();
    return S_OK;
}

HRESULT EventCommentBase::ShowPopup(HWND window, const CommentDrawContext* context, IAutoKelString* timeText,
                                    ICommentPopupWindow** popup, int32_t flags)
{
    if (!context)
        return E_POINTER;
    TClientDC dc(window);
    // Uses the real mark, so that a pop-up that must go below clears exactly the mark's height, 7
    // pixels at 96 dpi.
    const RECT mark = MarkRect(dc, dc, *context);
    return ShowPopupAt(window, context, timeText, popup, flags, &mark);
}

HRESULT EventCommentBase::Flash(HWND window, const CommentDrawContext* context, int32_t milliseconds, int32_t)
{
    if (!context)
        return E_POINTER;
    if (!ShownNormalOrMaximised(window))
        return S_OK;
    TClientDC dc(window);
    const RECT mark = MarkRect(dc, dc, *context);
    // The outline starts 50 pixels outside the mark and closes in on it: (97, 10) - (104, 17)
    // starts as (47, -40) - (154, 67).
    const RECT grown{mark.left - kFlashGrowth, mark.top - kFlashGrowth, mark.right + kFlashGrowth,
                     mark.bottom + kFlashGrowth};
    return FlashEllipse(window, &grown, &mark, milliseconds);
}

HRESULT Comment::ShowPopup(HWND window, const CommentDrawContext* context, IAutoKelString* timeText,
                           ICommentPopupWindow** popup, int32_t flags)
{
    if (!IsNumbered()) {
        // The event look is used so that the pop-up is anchored at the round mark instead of the
        // base version's assumed one.
        Kel::COMPtr<IKymarComment> look(new LegacyEventComment(*this));
        return look->ShowPopup(window, context, timeText, popup, flags);
    }
    return KymarCommentBase::ShowPopup(window, context, timeText, popup, flags);
}

HRESULT Comment::Flash(HWND window, const CommentDrawContext* context, int32_t milliseconds, int32_t flags)
{
    // Checked before the choice of look, so both get a context that is not null.
    if (!context)
        return E_POINTER;
    if (!IsNumbered()) {
        Kel::COMPtr<IKymarComment> look(new LegacyEventComment(*this));
        return look->Flash(window, context, milliseconds, flags);
    }
    // A label is highlighted by its rectangle grown by 50 on every side.
    if (!ShownNormalOrMaximised(window))
        return S_OK;
    TClientDC dc(window);
    // The label is measured afresh on the window's own context, so the flash works without an
    // earlier draw.
    const RECT label = LabelRect(dc, context->x, context->bottom);
    const RECT grown{label.left - kFlashGrowth, label.top - kFlashGrowth, label.right + kFlashGrowth,
                     label.bottom + kFlashGrowth};
    return FlashRect(window, &grown, &label, milliseconds);
}

} // namespace Kymar
