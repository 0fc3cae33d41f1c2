/*
 * Draws one line of text from a stream in a child window, and holds such a window in a small popup
 * frame. A size change works out the origin and the alignment flags, and painting only reads them,
 * so a new alignment takes effect at the next resize. The frame takes its size from its client and
 * is moved into the work area before it is created. It is created hidden, and a separate step
 * decides whether to show it.
 */
#include "controls/windows/StaticText.h"

#include "controls/windows/SizeableStatic.h"

#include "base/winops/SysColors.h"
#include "base/winops/WindowPlacement.h"
#include "framework/windows/ApplicationVisible.h"
#include "platform/ui/gadgets/Gadgets.h"

namespace Kel {

namespace {

// Made by the first static text and kept for the life of the process.
const TFont* g_sharedFont = nullptr;

}  // namespace

const TFont& StaticText::SharedFont()
{
    if (!g_sharedFont)
        g_sharedFont = new TGadgetWindowFont();
    return *g_sharedFont;
}

StaticText::StaticText(TWindow* parent, int, const char16_t*, int x, int y, int w, int h, int, TModule* module)
    : TWindow(parent, nullptr, module), m_textColor(SysColors().btnText), m_source(&m_stream)
{
    Attr.Style = WS_CHILD | WS_VISIBLE;
    Attr.X = x, Attr.Y = y, Attr.W = w, Attr.H = h;
    SharedFont();
}

StaticText::~StaticText() { Destroy(); }

// Needs the window's final size and font. With both alignments centred, a 120 x 50 client and a
// text height of 16 give the origin (60, 17).
void StaticText::ComputeAlignment()
{
    TScreenDC screen;
    screen.SelectObject(DrawingFont());
    TEXTMETRICW metrics{};
    screen.GetTextMetrics(metrics);
    m_charWidth = metrics.tmAveCharWidth;
    m_charHeight = metrics.tmHeight;

    TRect client = GetClientRect();
    m_originX = 0;
    m_originY = 0;
    // Vertical 6 joined with horizontal 0 gives 6, which would centre the text about x 0, so the
    // vertical branch below replaces the value.
    m_drawAlign = UINT(m_vertical | m_horizontal);
    if (m_horizontal == kAlignCentre)
        m_originX = client.Width() / 2;
    if (m_vertical == kAlignCentre) {
        m_originY = (client.Height() - m_charHeight) / 2;
        // The height is centred by the origin, so only the horizontal bits stay.
        m_drawAlign = m_horizontal == kAlignCentre ? UINT(kAlignCentre) : UINT(m_horizontal) & ~UINT(kAlignCentre);
    }
}

void StaticText::EvSize(UINT sizeType, const TSize& size)
{
    TWindow::EvSize(sizeType, size);
    ComputeAlignment();
    Invalidate(true);
}

void StaticText::Paint(TDC& dc, bool, TRect&)
{
    dc.SetBkColor(m_highlighted ? TColor(RGB(0, 0, 0)) : TColor(SysColors().btnFace));
    dc.SetTextColor(m_highlighted ? TColor(RGB(255, 255, 255)) : m_textColor);
    m_source->Buffer().Terminate();
    String text = m_source->str();
    dc.SetTextAlign(m_drawAlign);
    dc.SelectObject(DrawingFont());
    TRect client = GetClientRect();
    // The opaque flag fills the whole client with the background colour, so an empty text still
    // wipes what was drawn before.
    dc.ExtTextOut(m_originX, m_originY, ETO_OPAQUE | ETO_CLIPPED, &client, text.c_str(), int(text.Length()));
    dc.RestoreFont();
}

// ---- the floating frame -------------------------------------------------------------

DEFINE_RESPONSE_TABLE2(MiniWindow, TFloatingFrame, ContextualWindow)
END_RESPONSE_TABLE;

namespace {

constexpr int kOwnClientWidth = 150;
constexpr int kOwnClientHeight = 50;
constexpr int kOwnClientTextLimit = 32;

}  // namespace

// TWindow and TFrameWindow are virtual bases, so this class has to initialise them itself.
// m_ownClient is declared before m_client, which reads it.
MiniWindow::MiniWindow(TWindow* parent, const TPoint& point, DWORD context, const char16_t* title, StaticText* client,
                       TModule* module)
    : TWindow(parent, title, module),
      TFrameWindow(parent, title, nullptr, false, module),
      TFloatingFrame(parent, title, nullptr, false, TTinyCaption::kDefaultHeightPercent, false, module),
      ContextualWindow(context),
      m_ownClient(client ? nullptr
                         : new SizeableStatic(nullptr, -1, nullptr, 0, 0, kOwnClientWidth, kOwnClientHeight,
                                              kOwnClientTextLimit)),
      m_client(client ? client : m_ownClient.get())
{
    SetClientWindow(m_client);
    TRect r(TPoint(point.x - m_client->Attr.W / 2, point.y), TSize(m_client->Attr.W, m_client->Attr.H));
    KeepRectInWorkArea(r);
    Attr.X = r.left, Attr.Y = r.top, Attr.W = r.Width(), Attr.H = r.Height();
    // Without WS_VISIBLE the creation itself shows nothing, which leaves the choice to Create.
    Attr.Style = (Attr.Style & ~WS_VISIBLE) | WS_POPUP;
}

// Members are destroyed before base classes, so the base frame would otherwise still point to a
// deleted client. A client passed in by the caller is not detached here.
MiniWindow::~MiniWindow()
{
    Destroy(2);
    // The own client goes before the frame that holds it.
    if (m_ownClient && GetClientWindow() == m_ownClient.get())
        SetClientWindow(nullptr);
}

bool MiniWindow::Create()
{
    if (!TFloatingFrame::Create())
        return false;
    if (IsApplicationVisible())
        Show(SW_SHOWNOACTIVATE);
    return true;
}

void MiniWindow::SetupWindow()
{
    TFloatingFrame::SetupWindow();
    // A caller may pass a plain StaticText, which has no frame to set; the cast is then null.
    if (auto* sizeable = dynamic_cast<SizeableStatic*>(m_client))
        sizeable->SetFrame(this);
}

}  // namespace Kel
