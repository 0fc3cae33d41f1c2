/*
 * Builds a small dialog from a template and checks that DlgItemRect returns a control's place in
 * client pixels. The expected values come from the template's dialog units through
 * DialogUnitsToPixels.
 */
#include "base/winops/DlgItemRect.h"

#include <gtest/gtest.h>

#include "platform/ui/Application.h"
#include "platform/ui/Dialog.h"

namespace {

constexpr int kLabelId = 201;

TEST(DlgItemRect, IsTheControlInTheDialogsClientCoordinates)
{
    TApplication app(u"dlgitemrect");
    DialogTemplate t;
    t.caption = u"Placement";
    t.cx = 160;
    t.cy = 80;
    t.items = {
        {kStaticClass, kLabelId, u"Label", 12, 9, 60, 10},
        {kButtonClass, IDOK, u"OK", 100, 58, 50, 14, WS_VISIBLE | WS_TABSTOP},
    };
    app.AddDialog(u"PlacementDialog", t);

    TDialog dialog(nullptr, u"PlacementDialog");
    ASSERT_TRUE(dialog.Create());
    // Away from the screen origin, so that screen and client coordinates differ.
    TRect work = GetWorkArea();
    // Screen coordinates returned by mistake would now be off by at least 70 and 40 pixels if the
    // work area starts at the origin.
    ASSERT_TRUE(SetWindowPos(dialog, nullptr, work.left + 70, work.top + 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER));

    const TRect label = DlgItemRect(dialog, kLabelId);
    EXPECT_EQ(label, DialogUnitsToPixels(12, 9, 60, 10));
    const TRect ok = DlgItemRect(dialog, IDOK);
    EXPECT_EQ(ok, DialogUnitsToPixels(100, 58, 50, 14));
    EXPECT_NE(ok.TopLeft(), TPoint(dialog.GetWindowRect().left, dialog.GetWindowRect().top));

    // No control has the id 999. Equality with TRect() is checked as well, because an empty
    // rectangle could still have a position.
    EXPECT_TRUE(DlgItemRect(dialog, 999).IsEmpty());
    EXPECT_EQ(DlgItemRect(dialog, 999), TRect());
    dialog.Destroy();
}

} // namespace
