/*
 * Arranges child windows in bands, and the bands in rows, and keeps the bar exactly as high as its
 * rows. Layout is the centre: it notes sizes that children took on themselves, has Arrange compute
 * the places, moves the children and keeps the result in m_placed for Paint. Adding, deleting or
 * changing a band ends in Layout, whether it comes by method or by rebar message. EvSize computes
 * first and calls Layout only when the outcome differs, so the bar's own change of height does not
 * set off a chain of layouts.
 */
#include "platform/ui/gadgets/CoolBar.h"

#include <algorithm>

#include "platform/ui/Dc.h"
#include "platform/ui/gdi/Frames.h"

TCoolBar::TCoolBar(TWindow* parent, int id, int x, int y, int w, int h, TModule* module) : TWindow(parent, nullptr, module)
{
    Init(parent, nullptr, module);
    Attr.Style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | RBS_BANDBORDERS;
    Attr.Id = id;
    Attr.X = x, Attr.Y = y, Attr.W = w, Attr.H = h;
}

TCoolBar::~TCoolBar() = default;

int TCoolBar::HeaderWidth(const TCoolBand& band) const
{
    // The header is what stands left of the child. With a gripper and a label 30 wide it is 8 + 30
    // + 4 = 42. A memory DC measures the text, so this works before the bar has a window.
    int width = 0;
    if (!(band.Style & (RBBS_NOGRIPPER | RBBS_FIXEDSIZE)))
        width += kGripperWidth;
    if (!band.Text.empty()) {
        TMemoryDC dc(1, 1);
        width += dc.GetTextExtent(band.Text.c_str(), int(band.Text.size())).cx + kBandGap;
    }
    return width;
}

namespace {

TSize CurrentSize(const TWindow& child)
{
    return child.GetHandle() ? child.GetWindowRect().Size() : TSize(child.Attr.W, child.Attr.H);
}

}  // namespace

// A size other than the one the bar gave last means that the child resized itself, and becomes its
// natural size. Without the comparison a child squeezed in a narrow row would have the squeezed
// size taken for its own and would not grow back. Must run before Arrange.
void TCoolBar::NoteChildSizes()
{
    for (const auto& band : m_bands)
        if (band->Child) {
            TSize now = CurrentSize(*band->Child);
            if (now != band->GivenChildSize)
                band->NaturalChildSize = now;
        }
}

// Only computes: it moves no window and changes no band, so EvSize can use it as a trial. The
// height comes back through the second parameter and is 0 when no band shows.
std::vector<TCoolBar::Placed> TCoolBar::Arrange(int width, int& height) const
{
    std::vector<Placed> placed;
    height = 0;
    const int gap = (Attr.Style & RBS_BANDBORDERS) != 0 ? 2 : 0;
    // Here width and smallest take in the header and the side margins, while childHeight is the
    // bare child.
    struct Sizing {
        int header;
        int width;
        int smallest;
        int childHeight;
    };
    std::vector<Sizing> row;
    size_t rowStart = 0;
    // Finishes the row gathered so far: fits its widths to the bar, fills in the rectangles and
    // moves height down past it.
    auto closeRow = [&] {
        if (row.empty())
            return;
        // Starts at minus one gap because n bands have n - 1 gaps. Widths of 100 and 80 with a gap
        // of 2 give -2 + 102 + 82 = 182.
        int used = -gap;
        for (const Sizing& s : row)
            used += s.width + gap;
        if (used < width) {
            // The last band is the fallback when the whole row is of fixed size.
            size_t taker = row.size() - 1;
            for (size_t i = row.size(); i-- > 0;)
                if (!(placed[rowStart + i].band->Style & RBBS_FIXEDSIZE)) {
                    taker = i;
                    break;
                }
            row[taker].width += width - used;
        }
        // Takes the excess from right to left. If 182 must fit into 150, a last band of 80 whose
        // smallest is 60 gives 20, and the band before it gives the other 12. Once each band is at
        // its smallest, the row stays too wide.
        for (size_t i = row.size(); i-- > 0 && used > width;) {
            int give = std::min(used - width, row[i].width - row[i].smallest);
            if (give > 0) {
                row[i].width -= give;
                used -= give;
            }
        }
        int rowHeight = 0;
        for (const Sizing& s : row)
            rowHeight = std::max(rowHeight, s.childHeight + 2 * kBandMargin);
        int x = 0;
        for (size_t i = 0; i < row.size(); ++i) {
            Placed& p = placed[rowStart + i];
            const Sizing& s = row[i];
            // Centres a child lower than the row: 22 high in a row of 30, it starts 4 down.
            int top = height + (rowHeight - s.childHeight) / 2;
            p.rect = TRect(x, height, x + s.width, height + rowHeight);
            p.child = TRect(x + s.header + kBandMargin, top, x + s.width - kBandMargin, top + s.childHeight);
            x += s.width + gap;
        }
        height += rowHeight + gap;
        // Bands enter placed and row together, so the present size of placed is the index of the
        // next row's first band.
        rowStart = placed.size();
        row.clear();
    };
    for (const auto& owned : m_bands) {
        TCoolBand* band = owned.get();
        // A hidden band takes no room and has no entry in the result.
        if (band->Style & RBBS_HIDDEN)
            continue;
        // Rows end at this style only, not when the bar is full. The check for an empty row keeps
        // a break on the first band from making a blank one.
        if ((band->Style & RBBS_BREAK) && !row.empty())
            closeRow();
        TSize child(std::max<int>(band->MinChildSize.cx, band->NaturalChildSize.cx),
                    std::max<int>(band->MinChildSize.cy, band->NaturalChildSize.cy));
        int header = HeaderWidth(*band);
        // With a header of 42 and a smallest child width of 60 this is 42 + 60 + 4 = 106, which
        // also overrides a smaller Width below.
        int smallest = header + int(band->MinChildSize.cx) + 2 * kBandMargin;
        int bandWidth = band->Width > 0 ? band->Width : header + child.cx + 2 * kBandMargin;
        placed.push_back(Placed{band, TRect(), TRect()});
        row.push_back(Sizing{header, std::max(bandWidth, smallest), smallest, child.cy});
    }
    closeRow();
    if (height > 0)
        height -= gap;  // no line under the last row
    return placed;
}

// Takes ownership of the band. A null band gives -1, and an index out of range, such as the
// default -1, appends.
int TCoolBar::InsertBand(TCoolBand* band, int index)
{
    if (!band)
        return -1;
    if (index < 0 || index > int(m_bands.size()))
        index = int(m_bands.size());
    m_bands.insert(m_bands.begin() + index, std::unique_ptr<TCoolBand>(band));
    if (band->Child) {
        // A popup style and a parent window do not go together, so the style is turned into that
        // of a child before the parent is set.
        band->Child->Attr.Style = (band->Child->Attr.Style & ~WS_POPUP) | WS_CHILD | WS_VISIBLE;
        band->Child->SetParent(this);
        if (GetHandle() && !band->Child->GetHandle())
            band->Child->Create();
    }
    Layout();
    return index;
}

bool TCoolBar::DeleteBand(int index)
{
    if (index < 0 || index >= int(m_bands.size()))
        return false;
    // The band goes but its child window is not the bar's to delete, so it is hidden; otherwise it
    // would stay visible at its old place.
    if (TWindow* child = m_bands[size_t(index)]->Child; child && child->GetHandle())
        child->Show(SW_HIDE);
    m_bands.erase(m_bands.begin() + index);
    Layout();
    return true;
}

TCoolBand* TCoolBar::GetBand(int index) const
{
    return index >= 0 && index < int(m_bands.size()) ? m_bands[size_t(index)].get() : nullptr;
}

void TCoolBar::Layout()
{
    // Before the window exists the width asked for in Attr stands in for the client width.
    int width = GetHandle() ? GetClientRect().Width() : Attr.W;
    int height = 0;
    NoteChildSizes();
    m_placed = Arrange(width, height);
    for (const Placed& p : m_placed)
        if (p.band->Child && p.band->Child->GetHandle()) {
            p.band->Child->SetWindowPos(nullptr, p.child.left, p.child.top, p.child.Width(), p.child.Height(),
                                        SWP_NOZORDER | SWP_NOACTIVATE);
            // Reads back the size the child really took. A child that keeps a height of its own
            // would otherwise look, next time, as if it had resized itself.
            p.band->GivenChildSize = CurrentSize(*p.band->Child);
        }
    bool changed = height != m_height;
    // Stored before the window is resized, so that the EvSize this causes finds the same height
    // and placement and stops there.
    m_height = height;
    if (!GetHandle()) {
        Attr.H = height;
        return;
    }
    Invalidate();
    if (!changed)
        return;
    TRect window = GetWindowRect();
    // The rows' height is a client height, so the window's borders are added to it.
    SetWindowPos(nullptr, 0, 0, window.Width(), height + (window.Height() - GetClientRect().Height()),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The parent hears of the new height when it is already the window's.
    NMHDR info;
    info.hwndFrom = GetHandle();
    info.idFrom = UINT_PTR(GetId());
    info.code = RBN_HEIGHTCHANGE;
    if (HWND parent = GetParentH())
        ::SendMessage(parent, WM_NOTIFY, WPARAM(GetId()), reinterpret_cast<LPARAM>(&info));
}

void TCoolBar::SetupWindow()
{
    TWindow::SetupWindow();
    m_height = -1;  // the first layout tells the parent the bar's height
    Layout();
}

void TCoolBar::EvSize(UINT sizeType, const TSize& size)
{
    TWindow::EvSize(sizeType, size);
    int height = 0;
    NoteChildSizes();
    // A trial run at the new width; the bar is laid out again only if a rectangle, the number of
    // bands or the height differs.
    std::vector<Placed> placed = Arrange(size.cx, height);
    if (placed.size() != m_placed.size() || height != m_height || !std::equal(placed.begin(), placed.end(), m_placed.begin(), [](const Placed& a, const Placed& b) {
            return a.rect == b.rect && a.child == b.child;
        }))
        Layout();
}

void TCoolBar::Paint(TDC& dc, bool, TRect&)
{
    dc.FillRect(GetClientRect(), GetSysColor(COLOR_BTNFACE));
    bool borders = (Attr.Style & RBS_BANDBORDERS) != 0;
    for (const Placed& p : m_placed) {
        int x = p.rect.left + 2;
        if (!(p.band->Style & (RBBS_NOGRIPPER | RBBS_FIXEDSIZE))) {
            // The gripper: two raised bars.
            for (int bar = 0; bar < 2; ++bar) {
                TRect grip(x + bar * 3, p.rect.top + 2, x + bar * 3 + 3, p.rect.bottom - 2);
                DrawEdge(dc, grip, BDR_RAISEDINNER, BF_RECT);
            }
            x += kGripperWidth;
        }
        if (!p.band->Text.empty()) {
            TSize extent = dc.GetTextExtent(p.band->Text.c_str(), int(p.band->Text.size()));
            TColor old = dc.SetTextColor(GetSysColor(COLOR_BTNTEXT));
            dc.TextOut(x, p.rect.top + (p.rect.Height() - extent.cy) / 2, p.band->Text.c_str(), int(p.band->Text.size()));
            dc.SetTextColor(old);
        }
        if (borders) {
            // The etched lines fall in the 2 pixels that Arrange leaves between bands and between
            // rows when the bar has borders.
            TRect right(p.rect.right, p.rect.top, p.rect.right + 2, p.rect.bottom);
            DrawEdge(dc, right, EDGE_ETCHED, BF_LEFT);
            TRect below(p.rect.left, p.rect.bottom, p.rect.right + 2, p.rect.bottom + 2);
            DrawEdge(dc, below, EDGE_ETCHED, BF_TOP);
        }
    }
}

LRESULT TCoolBar::DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case RB_INSERTBANDW: {
        auto* info = reinterpret_cast<const REBARBANDINFOW*>(lParam);
        if (!info)
            return FALSE;
        TWindow* child = (info->fMask & RBBIM_CHILD) ? TWindow::FromHandle(info->hwndChild) : nullptr;
        if ((info->fMask & RBBIM_CHILD) && info->hwndChild && !child)
            return FALSE;  // a band holds windows of this layer only
        // Fields whose mask bit is not set may hold anything, so defaults take their place.
        auto* band = new TCoolBand(child, (info->fMask & RBBIM_TEXT) ? info->lpText : nullptr,
                                   (info->fMask & RBBIM_STYLE) ? info->fStyle : 0, (info->fMask & RBBIM_ID) ? info->wID : 0);
        if (info->fMask & RBBIM_CHILDSIZE)
            band->MinChildSize = TSize(int(info->cxMinChild), int(info->cyMinChild));
        if (info->fMask & RBBIM_SIZE)
            band->Width = int(info->cx);
        // Inserted last, since InsertBand lays out at once and needs the sizes set above. A wParam
        // of -1 survives the casts and appends the band.
        return InsertBand(band, int(intptr_t(wParam))) >= 0;
    }
    case WM_COMMAND:
        // A band's window (a toolbar) speaks to the rebar's parent, as it would without bands.
        if (HWND parent = GetParentH())
            return ::SendMessage(parent, WM_COMMAND, wParam, lParam);
        return 0;
    case RB_DELETEBAND:
        return DeleteBand(int(wParam));
    case RB_GETBANDCOUNT:
        return GetBandCount();
    case RB_GETBARHEIGHT:
        return m_height;
    case RB_SETBANDINFOW: {
        auto* info = reinterpret_cast<const REBARBANDINFOW*>(lParam);
        TCoolBand* band = GetBand(int(wParam));
        if (!info || !band)
            return FALSE;
        // Changes just the fields named in the mask, then lays out once for them together.
        if (info->fMask & RBBIM_STYLE)
            band->Style = info->fStyle;
        if (info->fMask & RBBIM_TEXT)
            band->Text = info->lpText ? info->lpText : u"";
        if (info->fMask & RBBIM_CHILDSIZE)
            band->MinChildSize = TSize(int(info->cxMinChild), int(info->cyMinChild));
        if (info->fMask & RBBIM_SIZE)
            band->Width = int(info->cx);
        if (info->fMask & RBBIM_ID)
            band->Id = info->wID;
        Layout();
        return TRUE;
    }
    default:
        return TWindow::DefaultProcessing(msg, wParam, lParam);
    }
}
