// Status bars, cool bars and the tray icon.
#include <gtest/gtest.h>

#include "platform/ui/Dialog.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/frames/DecoratedFrame.h"
#include "platform/ui/gadgets/CoolBar.h"
#include "platform/ui/gadgets/Gadgets.h"
#include "platform/ui/gadgets/TrayIcon.h"
#include "platform/ui/gadgets/tests/GadgetFixture.h"

namespace {

using namespace gadget_test;

// The count of dark pixels (text, drawn smooth) inside a rectangle of a picture.
int Dark(const WindowImage& image, const TRect& r)
{
    int n = 0;
    for (int y = std::max(0, int(r.top)); y < std::min(image.height, int(r.bottom)); ++y)
        for (int x = std::max(0, int(r.left)); x < std::min(image.width, int(r.right)); ++x) {
            COLORREF c = image.At(x, y);
            n += GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 100;
        }
    return n;
}

// The count of pixels of a colour inside a rectangle of a picture.
int Count(const WindowImage& image, const TRect& r, COLORREF colour)
{
    int n = 0;
    for (int y = std::max(0, int(r.top)); y < std::min(image.height, int(r.bottom)); ++y)
        for (int x = std::max(0, int(r.left)); x < std::min(image.width, int(r.right)); ++x)
            n += image.At(x, y) == colour;
    return n;
}

TEST(BarTest, StatusBarShowsItsTextGadgetsAndAGauge)
{
    TWindow client(static_cast<TWindow*>(nullptr));
    TDecoratedFrame frame(nullptr, u"status", &client);
    frame.Attr.W = 500, frame.Attr.H = 300;
    TStatusBar status(&frame, TGadget::Recessed, TStatusBar::CapsLock | TStatusBar::SizeGrip);
    auto* position = new TTextGadget(10, TGadget::Recessed, TTextGadget::Right, 8, u"12:34");
    auto* gauge = new TGauge(&status, 11, nullptr, 0, 0, 120, 14);
    auto* progress = new TControlGadget(*gauge);
    status.Insert(*position);
    status.Insert(*progress);
    frame.Insert(status, TDecoratedFrame::Bottom);
    ASSERT_TRUE(frame.Create());
    frame.Show(SW_SHOW);
    Pump();
    status.SetText(u"Recording");
    gauge->SetValue(50);

    // The order: the message, the program's gadgets, then the indicators and the grip.
    const std::vector<TGadget*>& all = status.Gadgets();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0], status.GetMessageGadget());
    EXPECT_EQ(all[1], position);
    EXPECT_EQ(all[2], progress);
    // The message takes what the others leave; the bar sits at the frame's bottom.
    TRect client_ = status.GetClientRect();
    EXPECT_EQ(all.back()->GetBounds().right, client_.right - 2);
    POINT bottom{0, frame.GetClientRect().bottom};
    ClientToScreen(frame.GetHandle(), &bottom);
    EXPECT_EQ(status.GetWindowRect().bottom, bottom.y);
    // The gauge control sits in its gadget's place.
    TRect gaugeRect = MapWindowRect(gauge->GetHandle(), status.GetHandle());
    EXPECT_EQ(gaugeRect.left, progress->GetBounds().left);
    EXPECT_EQ(gaugeRect.Width(), 120);

    WindowImage image;
    ASSERT_TRUE(GrabWindow(status.GetHandle(), image));
    TRect message = status.GetMessageGadget()->GetBounds();
    EXPECT_GT(Dark(image, message), 20);  // "Recording"
    EXPECT_GT(Dark(image, position->GetBounds()), 10);  // "12:34"
    // The message is at the left of its gadget, the position at the right of its own.
    TRect messageRight(message.left + message.Width() / 2, message.top, message.right, message.bottom);
    EXPECT_EQ(Dark(image, messageRight), 0);
    TRect positionLeft = position->GetBounds();
    positionLeft.right = positionLeft.left + positionLeft.Width() / 3;
    EXPECT_EQ(Dark(image, positionLeft), 0);
    // Recessed borders: dark above.
    EXPECT_EQ(image.At(position->GetBounds().left + 5, position->GetBounds().top), GetSysColor(COLOR_BTNSHADOW));
    // Half of the gauge is filled.
    int filled = Count(image, gaugeRect, GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_GT(filled, (gaugeRect.Width() / 2 - 4) * (gaugeRect.Height() - 4));
    EXPECT_LT(filled, (gaugeRect.Width() / 2 + 4) * gaugeRect.Height());
    // The caps-lock indicator turns on.
    status.SetModeIndicator(TStatusBar::CapsLock, true);
    EXPECT_TRUE(status.GetModeIndicator(TStatusBar::CapsLock));
    ASSERT_TRUE(GrabWindow(status.GetHandle(), image));
    EXPECT_GT(Dark(image, all[3]->GetBounds()), 10);
    // A hint stands in for the message until it is taken away.
    status.SetHintText(u"a hint");
    EXPECT_EQ(status.GetShownText(), u"a hint");
    status.SetText(u"later");
    EXPECT_EQ(status.GetShownText(), u"a hint");
    status.SetHintText(nullptr);
    EXPECT_EQ(status.GetShownText(), u"later");
}

// A parent that hears the cool bar's height changes.
class CoolParent : public Parent {
public:
    std::vector<int> heights;
    LRESULT EvNotify(UINT id, NMHDR& info) override
    {
        if (info.code == RBN_HEIGHTCHANGE) {
            TRect r;
            ::GetWindowRect(info.hwndFrom, &r);
            heights.push_back(r.bottom - r.top);
            EXPECT_EQ(id, 171u);
        }
        return Parent::EvNotify(id, info);
    }
};

TEST(BarTest, CoolBarStacksItsBandsAndTellsItsHeight)
{
    CoolParent parent;
    TCoolBar cool(&parent, 171);
    ASSERT_TRUE(parent.Create());
    ASSERT_EQ(parent.heights.size(), 1u);  // the first height, once laid out
    EXPECT_EQ(parent.heights.back(), 0);
    TWindow* first = new TWindow(static_cast<TWindow*>(nullptr));
    first->Attr.W = 100, first->Attr.H = 24;
    TWindow* second = new TWindow(static_cast<TWindow*>(nullptr));
    second->Attr.W = 80, second->Attr.H = 30;
    EXPECT_EQ(cool.InsertBand(new TCoolBand(first, u"Tools")), 0);
    EXPECT_EQ(parent.heights.back(), 24 + 2 * TCoolBar::kBandMargin);
    // The second on the same row: the row is as high as the higher child.
    cool.InsertBand(new TCoolBand(second));
    EXPECT_EQ(cool.GetBarHeight(), 30 + 2 * TCoolBar::kBandMargin);
    EXPECT_EQ(parent.heights.back(), cool.GetBarHeight());
    TRect a = MapWindowRect(first->GetHandle(), cool.GetHandle());
    TRect b = MapWindowRect(second->GetHandle(), cool.GetHandle());
    EXPECT_GT(b.left, a.right);
    EXPECT_EQ(a.top, b.top + 3);  // each centred in the row
    // A band that breaks the row goes below: the bar grows.
    REBARBANDINFOW info;
    info.fMask = RBBIM_STYLE;
    info.fStyle = RBBS_BREAK;
    EXPECT_TRUE(SendMessage(cool.GetHandle(), RB_SETBANDINFOW, 1, reinterpret_cast<LPARAM>(&info)));
    EXPECT_EQ(SendMessage(cool.GetHandle(), RB_GETBARHEIGHT, 0, 0), 24 + 30 + 4 * TCoolBar::kBandMargin + 2);
    EXPECT_EQ(parent.heights.back(), cool.GetBarHeight());
    size_t told = parent.heights.size();
    cool.Layout();  // no change, no notice
    EXPECT_EQ(parent.heights.size(), told);
    EXPECT_TRUE(cool.DeleteBand(0));
    EXPECT_EQ(SendMessage(cool.GetHandle(), RB_GETBANDCOUNT, 0, 0), 1);
    EXPECT_EQ(cool.GetBarHeight(), 30 + 2 * TCoolBar::kBandMargin);
    cool.DeleteBand(0);
    delete first;
    delete second;
}

// A band is as wide as its child was before the bar placed it, however often the bar lays
// out; the row's rest goes to its last band of free size, and a narrow bar takes width from
// the bands right to left down to their smallest.
TEST(BarTest, CoolBarBandsKeepTheirChildsWidthAndTheRestGoesToTheLastFreeBand)
{
    CoolParent parent;
    TCoolBar cool(&parent, 171);
    ASSERT_TRUE(parent.Create());
    TWindow* tools = new TWindow(static_cast<TWindow*>(nullptr));
    tools->Attr.W = 100, tools->Attr.H = 24;
    TWindow* fixed = new TWindow(static_cast<TWindow*>(nullptr));
    fixed->Attr.W = 60, fixed->Attr.H = 24;
    cool.InsertBand(new TCoolBand(tools));
    auto* fixedBand = new TCoolBand(fixed, nullptr, RBBS_FIXEDSIZE);
    fixedBand->MinChildSize = TSize(60, 24);
    cool.InsertBand(fixedBand);
    const int width = cool.GetClientRect().Width();
    const int fixedBandWidth = 60 + 2 * TCoolBar::kBandMargin;
    auto placed = [&](TWindow* child) { return MapWindowRect(child->GetHandle(), cool.GetHandle()); };
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(placed(tools).left, TCoolBar::kGripperWidth + TCoolBar::kBandMargin);
        EXPECT_EQ(placed(tools).right, width - fixedBandWidth - 2 - TCoolBar::kBandMargin);
        EXPECT_EQ(placed(fixed), TRect(width - 60 - TCoolBar::kBandMargin, 2, width - TCoolBar::kBandMargin, 26));
        cool.Layout();
    }

    // Narrow, the free band gives up its width and the fixed one keeps all of its.
    TRect frame = cool.GetWindowRect();
    const int border = frame.Width() - width;
    cool.SetWindowPos(nullptr, 0, 0, 150 + border, frame.Height(), SWP_NOMOVE | SWP_NOZORDER);
    cool.Layout();
    EXPECT_EQ(placed(tools).Width(), 150 - fixedBandWidth - 2 - TCoolBar::kGripperWidth - 2 * TCoolBar::kBandMargin);
    EXPECT_EQ(placed(fixed).Width(), 60);
    cool.SetWindowPos(nullptr, 0, 0, width + border, frame.Height(), SWP_NOMOVE | SWP_NOZORDER);
    cool.Layout();
    EXPECT_EQ(placed(fixed).left, width - 60 - TCoolBar::kBandMargin);

    // With no band of free size the last takes the rest; the first keeps its child's width,
    // not the width the bar gave it before.
    REBARBANDINFOW info;
    info.fMask = RBBIM_STYLE;
    info.fStyle = RBBS_FIXEDSIZE;
    ASSERT_TRUE(SendMessage(cool.GetHandle(), RB_SETBANDINFOW, 0, reinterpret_cast<LPARAM>(&info)));
    EXPECT_EQ(placed(tools), TRect(TCoolBar::kBandMargin, 2, TCoolBar::kBandMargin + 100, 26));
    EXPECT_EQ(placed(fixed).right, width - TCoolBar::kBandMargin);
    // A child that sizes itself is as wide as it made itself at the next layout.
    tools->SetWindowPos(nullptr, 0, 0, 120, 24, SWP_NOMOVE | SWP_NOZORDER);
    cool.Layout();
    EXPECT_EQ(placed(tools).Width(), 120);
    cool.DeleteBand(1);
    cool.DeleteBand(0);
    delete tools;
    delete fixed;
}

TEST(BarTest, TrayIconFailsCleanlyWithoutANotificationArea)
{
    Parent parent;
    ASSERT_TRUE(parent.Create());
    TTrayIcon icon(parent, WM_USER + 5, 1, u"Kymar");
    if (IsTrayAvailable()) {
        EXPECT_TRUE(icon.Show());
        EXPECT_TRUE(icon.SetTip(u"recording"));
        EXPECT_TRUE(icon.Hide());
        return;
    }
    EXPECT_FALSE(icon.Show());
    EXPECT_FALSE(icon.IsShown());
    EXPECT_TRUE(icon.SetTip(u"recording"));  // kept for when it shows
    NOTIFYICONDATAW data;
    data.hWnd = parent.GetHandle();
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &data));
}

}  // namespace
