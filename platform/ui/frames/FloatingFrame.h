#pragma once
// Floating frames: small frames with a tiny caption that float above their owner (tool
// palettes, torn-off panes). The caption is a given share of a normal caption's height;
// dragging it moves the frame, its close box closes it.
#include "platform/ui/frames/FrameWindow.h"

class TTinyCaption {
public:
    static constexpr int kDefaultHeightPercent = 58;

    // The caption's height in percent of a normal caption's height.
    void EnableTinyCaption(int heightPercent = kDefaultHeightPercent, bool closeBox = true);
    // In pixels, at least enough for a line of small text.
    int GetCaptionHeight() const;
    bool HasCloseBox() const { return m_closeBox; }

protected:
    int m_heightPercent = kDefaultHeightPercent;
    bool m_closeBox = true;
};

class TFloatingFrame : virtual public TFrameWindow, public TTinyCaption {
public:
    TFloatingFrame(TWindow* parent, const char16_t* title = nullptr, TWindow* clientWnd = nullptr,
                   bool shrinkToClient = false, int captionHeight = kDefaultHeightPercent, bool popupPalette = false,
                   TModule* module = nullptr);

    bool IsPopupPalette() const { return m_popupPalette; }
    // The caption band and the close box in the frame's own coordinates (for tests and
    // hit-testing), empty before the frame is made.
    TRect GetCaptionRect() const;
    TRect GetCloseBoxRect() const;

protected:
    TFloatingFrame();
    bool MakeNative(ui_detail::NativeWindow& native) override;

private:
    bool m_popupPalette = false;
};
