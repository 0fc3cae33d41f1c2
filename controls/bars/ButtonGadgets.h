#pragma once
// Gadget windows that differ only in how they are made, a button gadget that repeats its
// command while held and sends it to a chosen window, and a button gadget with a text.
#include <memory>
#include <string>

#include "platform/ui/gadgets/Gadgets.h"

namespace Kel {

// A gadget window whose gadgets send no command hints.
class FixedGadgetWindow : public TGadgetWindow {
public:
    FixedGadgetWindow(TWindow* parent = nullptr, TTileDirection direction = Horizontal, TFont* font = nullptr,
                      TModule* module = nullptr);
};

// The bar that views, panes and dialogs place inside themselves: a child without border.
class BorderlessGadgetWindow : public FixedGadgetWindow {
public:
    BorderlessGadgetWindow(TWindow* parent = nullptr, TTileDirection direction = Horizontal, TFont* font = nullptr,
                           TModule* module = nullptr);
};

// A borderless bar whose background is never erased (its gadgets paint all of it).
class NoBkgndEraseGadgetWindow : public BorderlessGadgetWindow {
public:
    NoBkgndEraseGadgetWindow(TWindow* parent = nullptr, TTileDirection direction = Horizontal, TFont* font = nullptr,
                             TModule* module = nullptr);
};

class SizableButtonGadget : public TButtonGadget {
public:
    static constexpr int kRepeatInterval = 100;

    SizableButtonGadget(TResId glyph, int id, TType type = Command, bool enabled = false, TState state = Up,
                        bool sharedGlyph = false, bool commandToOwnWindow = false);
    ~SizableButtonGadget() override;

    int GetRepeatInterval() const { return m_repeatInterval; }
    UINT_PTR GetRepeatTimer() const { return m_repeatTimer; }

    void GetDesiredSize(TSize& size) override;
    void MouseEnter(UINT modKeys, const TPoint& point) override;
    void MouseLeave(UINT modKeys, const TPoint& point) override;
    // While held, the mouse leaving and re-entering the button (it keeps the capture).
    void MouseMove(UINT modKeys, const TPoint& point) override;
    void LButtonDown(UINT modKeys, const TPoint& point) override;
    void LButtonUp(UINT modKeys, const TPoint& point) override;
    void BeginPressed(const TPoint& point) override;
    void Activate(const TPoint& point) override;

protected:
    void StartRepeatTimer();
    void StopRepeatTimer();

    int m_repeatInterval;
    UINT_PTR m_repeatTimer = 0;
    HWND m_timerWindow = nullptr;  // where the timer was started
    bool m_commandToOwnWindow;
};

class TextButtonGadget : public SizableButtonGadget {
public:
    enum Alignment { AlignLeft = 0, AlignCentre = 1, AlignRight = 2 };

    TextButtonGadget(int id, int alignment, int widthInChars, const char16_t* text, TType type = Command,
                     bool enabled = true, TState state = Up, bool sharedGlyph = false, int glyphPerState = 0);
    TextButtonGadget(TResId glyph, int id, int alignment, int widthInChars, const char16_t* text, TType type = Command,
                     bool enabled = true, TState state = Up, bool sharedGlyph = false, int glyphPerState = 0);
    ~TextButtonGadget() override;

    // Nothing happens for the same text; otherwise the copy is replaced and the gadget repainted.
    void SetText(const char16_t* text);
    const char16_t* GetText() const { return m_text ? m_text->c_str() : nullptr; }

    void GetDesiredSize(TSize& size) override;
    void Paint(TDC& dc) override;

protected:
    std::unique_ptr<std::u16string> m_text;
    int m_textLength = 0;
    int m_alignment;
    int m_widthInChars;
    TColor m_background;
    int m_glyphState;
    int m_glyphPerState;
};

// The colours of button faces: text, shadow, face, highlight, white and window.
inline constexpr int kFaceColourCount = 6;
void LoadFaceColours();
// Fills the rectangle with face colour `index` (0 to 5) and keeps the DC's background colour.
void FillFaceColourRect(TDC& dc, const TRect& rect, int index);
// Repaints the gadget's whole rectangle without erasing.
void InvalidateGadget(TGadget& gadget);

}  // namespace Kel
