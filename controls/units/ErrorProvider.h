#pragma once
// A small icon beside a dialog's input: hidden while the input is valid, shown with an
// error; pointing at it or clicking it shows the error and its detail in a balloon, or in
// a popup after a short hover.
#include <memory>

#include "base/string/KelString.h"
#include "controls/dialogs/Popup.h"
#include "platform/ui/Dc.h"
#include "platform/ui/Dialog.h"

namespace KelControls {

class ErrorProvider : public TStatic {
public:
    // Help styles and icon kinds of the flags.
    static constexpr uint32_t kBalloon = 0x1;
    static constexpr uint32_t kHoverPopup = 0x2;
    static constexpr uint32_t kNoHelp = 0x4;
    static constexpr uint32_t kErrorIcon = 0x8;
    static constexpr uint32_t kWarningIcon = 0x10;
    static constexpr uint32_t kInfoIcon = 0x20;
    static constexpr UINT_PTR kHoverTimer = 1;
    static constexpr UINT kHoverTickMs = 50;
    static constexpr UINT kHoverLimitMs = 5000;
    static constexpr int kIconSize = 12;

    ErrorProvider(TWindow* parent, int resourceId, uint32_t flags, TModule* module = nullptr);
    ErrorProvider(TWindow* parent, int id, int x, int y, uint32_t flags, TModule* module = nullptr);
    ~ErrorProvider() override;

    std::u16string GetClassName() const override { return u"KelErrorProvider"; }

    // Stores the texts and shows or hides the icon.
    void SetError(bool show, const Kel::String& errorText, const Kel::String& detailText);
    const Kel::String& ErrorText() const { return m_errorText; }
    const Kel::String& DetailText() const { return m_detailText; }
    uint32_t Flags() const { return m_flags; }
    uint32_t IconKind() const { return m_flags & (kErrorIcon | kWarningIcon | kInfoIcon); }
    uint32_t HelpStyle() const { return m_flags & (kBalloon | kHoverPopup | kNoHelp); }
    // The picture of an icon kind.
    const TBitmap& IconBitmap(uint32_t kind) const;
    Kel::Popup* CurrentPopup() const { return m_popup.get(); }

protected:
    void SetupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void EvTimer(UINT timerId) override;

private:
    void MouseMove(const TPoint& point);
    void ButtonDown();
    void MouseLeave();
    void ShowBalloon();
    void StartHover();
    void DestroyPopup();

    uint32_t m_flags;
    TBitmap m_bitmaps[3];
    Kel::String m_errorText;
    Kel::String m_detailText;
    TPoint m_lastPoint{-1000, -1000};
    std::unique_ptr<Kel::Popup> m_popup;
    bool m_popupShown = false;
    uint32_t m_hoverTime = 0;
    bool m_tracking = false;
};

}  // namespace KelControls
