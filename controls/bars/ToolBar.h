#pragma once
// The library's toolbar: the common toolbar control with a fixed style set, an optional
// image list, and an idle hook through which derived toolbars refresh their buttons; and
// the size grip that a resizable window gets in its lower-right corner.
#include <memory>

#include "platform/ui/WindowClass.h"
#include "platform/ui/controls/ToolBar.h"

namespace Kel {

class ToolBar : public TToolBar {
public:
    ToolBar(TWindow* parent, int id, int x, int y, int width, int height, TModule* module = nullptr);
    ~ToolBar() override;

    // One button; false while the window does not exist or when the control refuses it.
    bool AddButton(const TBBUTTON& button);
    // On the first idle pass, a visible toolbar refreshes its buttons; wants no more time.
    bool IdleAction(long idleCount) override;
    // Refreshes the buttons' states; derived toolbars say how.
    virtual void UpdateButtons() {}

protected:
    void SetupWindow() override;

    std::unique_ptr<TImageList> m_imageList;  // made by derived toolbars when they need one
};

}  // namespace Kel

// Gives an existing resizable window a size grip: drawn in the lower-right corner of its
// client area and answering a sizing corner there, unless the window is maximized.
class TGetAGrip : public TWindow {
public:
    explicit TGetAGrip(HWND window);

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
};
