#pragma once
// The splash window: a picture shown while the program starts, with an optional line of
// progress text and an optional gauge below it. With a timeout it goes by itself.
#include <memory>

#include "platform/ui/Dialog.h"
#include "platform/ui/Dib.h"
#include "platform/ui/frames/LayoutWindow.h"

class TSplashWindow : public TLayoutWindow {
public:
    enum TStyle {
        None = 0,
        ShrinkToFit = 1,  // the window takes the picture's size
        MakeGauge = 2,    // a gauge under the picture
        MakeStatic = 4,   // a line of text under the picture
        CaptionBar = 8,   // a caption with the title
    };
    static constexpr UINT kTimerId = 1;

    // `width` and `height` 0 (or ShrinkToFit) take the picture's size; `timeout` in
    // milliseconds, 0 for a window that stays until it is destroyed.
    TSplashWindow(const TDib& dib, int width, int height, int style = None, UINT timeout = 0,
                  const char16_t* title = nullptr, TModule* module = nullptr);
    ~TSplashWindow() override;

    bool HasStyle(int style) const { return (m_style & style) != 0; }
    void SetText(const char16_t* text);
    void SetPercentDone(int percent);
    TStatic* GetStatic() const { return m_static.get(); }
    TGauge* GetGauge() const { return m_gauge.get(); }
    const TDib& GetDib() const { return m_dib; }

protected:
    void SetupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    void EvTimer(UINT timerId) override;
    bool MakeNative(ui_detail::NativeWindow& native) override;

private:
    TDib m_dib;
    int m_style;
    UINT m_timeout;
    TSize m_picture;
    std::unique_ptr<TStatic> m_static;
    std::unique_ptr<TGauge> m_gauge;
};
