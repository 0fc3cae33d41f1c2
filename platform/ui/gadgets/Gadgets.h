#pragma once
// Gadget windows: a window tiled with gadgets (buttons, texts, separators, controls) laid
// out in a row or a column, and the tool, status and message bars made of them. Gadgets
// are not windows: the gadget window paints them, passes them its mouse messages, asks
// for their commands' states at idle time and shows their tooltips.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Dc.h"
#include "platform/ui/Window.h"
#include "platform/ui/gadgets/Tooltip.h"
#include "platform/ui/gadgets/UIPart.h"

class TGadgetWindow;

// The gadget window's reaction to the toolkit's events that are not messages.
class TGadgetWindowAccess {
public:
    static void MouseLeft(TGadgetWindow& window);
};

// The font of gadget windows: the system's user-interface font at a point size. It adds
// nothing to TFont, so that a window may own either through a TFont pointer.
class TGadgetWindowFont : public TFont {
public:
    explicit TGadgetWindowFont(int pointSize = 9, bool bold = false, bool italic = false);
    // The same face and size as another font.
    explicit TGadgetWindowFont(const TFont& font);
};

struct TMargins {
    enum TUnits { Pixels, LayoutUnits, BorderUnits };
    TMargins() = default;
    TMargins(TUnits units, int left, int right, int top, int bottom)
        : Units(units), Left(left), Right(right), Top(top), Bottom(bottom) {}
    TUnits Units = LayoutUnits;
    int Left = 0, Right = 0, Top = 0, Bottom = 0;
    friend bool operator==(const TMargins&, const TMargins&) = default;
    // The margins in pixels for a window's font height and border width.
    void GetPixels(int& left, int& right, int& top, int& bottom, int fontHeight) const;
};

class TGadget {
public:
    using TBorderStyle = TUIBorder::TStyle;
    static constexpr TBorderStyle None = TUIBorder::None;
    static constexpr TBorderStyle Plain = TUIBorder::Plain;
    static constexpr TBorderStyle Raised = TUIBorder::Raised;
    static constexpr TBorderStyle Recessed = TUIBorder::Recessed;
    static constexpr TBorderStyle Embossed = TUIBorder::Embossed;
    static constexpr TBorderStyle ButtonUp = TUIBorder::ButtonUp;
    static constexpr TBorderStyle ButtonDn = TUIBorder::ButtonDn;

    struct TBorders {
        int Left = 0, Right = 0, Top = 0, Bottom = 0;
        friend bool operator==(const TBorders&, const TBorders&) = default;
    };

    explicit TGadget(int id = 0, TBorderStyle borderStyle = None);
    virtual ~TGadget();
    TGadget(const TGadget&) = delete;
    TGadget& operator=(const TGadget&) = delete;

    int GetId() const { return m_id; }
    TGadgetWindow* GetGadgetWindow() const { return m_window; }
    const TRect& GetBounds() const { return m_bounds; }
    bool GetEnabled() const { return m_enabled; }
    TBorderStyle GetBorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TBorderStyle style);
    const TBorders& GetBorders() const { return m_borders; }
    void SetBorders(const TBorders& borders);
    const TMargins& GetMargins() const { return m_margins; }
    void SetMargins(const TMargins& margins);
    void SetShrinkWrap(bool width, bool height);
    bool GetShrinkWrapWidth() const { return m_shrinkWrapWidth; }
    bool GetShrinkWrapHeight() const { return m_shrinkWrapHeight; }
    // The gadget takes what the window's width (or height) leaves over.
    bool WideAsPossible = false;
    // The mouse messages reach the gadget as it enters, moves over and leaves it.
    bool TrackMouse = false;

    // Sizes of the borders plus the margins on each side.
    void GetOuterSizes(int& left, int& right, int& top, int& bottom) const;
    // The bounds without borders and margins, in the gadget's own coordinates.
    TRect GetInnerRect() const;
    // Repaints the gadget (its whole rectangle, or part of it in its own coordinates).
    void Invalidate(bool erase = true);
    void InvalidateRect(const TRect& rect, bool erase = true);
    void Update();

    // Operations in the order of the button gadget's slots.
    virtual void SetEnabled(bool enabled);
    virtual void GetDesiredSize(TSize& size);
    virtual void SetBounds(const TRect& bounds);
    virtual bool IdleAction(long idleCount);
    virtual void CommandEnable();
    virtual void SysColorChange();
    virtual void Created();
    virtual void Inserted();
    virtual void Moved();
    virtual void Removed();
    // `point` in the gadget's own coordinates.
    virtual bool PtIn(const TPoint& point);
    // The DC's origin is the gadget's top-left corner.
    virtual void Paint(TDC& dc);
    virtual void PaintBorder(TDC& dc);
    virtual void MouseEnter(UINT modKeys, const TPoint& point);
    virtual void MouseMove(UINT modKeys, const TPoint& point);
    virtual void MouseLeave(UINT modKeys, const TPoint& point);
    virtual void LButtonDown(UINT modKeys, const TPoint& point);
    virtual void RButtonDown(UINT modKeys, const TPoint& point);
    virtual void LButtonUp(UINT modKeys, const TPoint& point);
    virtual void RButtonUp(UINT modKeys, const TPoint& point);

protected:
    friend class TGadgetWindow;
    int m_id;
    TRect m_bounds;
    TBorderStyle m_borderStyle;
    TBorders m_borders;
    TMargins m_margins;
    bool m_enabled = true;
    bool m_shrinkWrapWidth = true;
    bool m_shrinkWrapHeight = true;
    bool m_mouseInGadget = false;
    TGadgetWindow* m_window = nullptr;
};

// Space between gadgets, with an etched line when shown.
class TSeparatorGadget : public TGadget {
public:
    explicit TSeparatorGadget(int size = 6, int id = 0, bool showSeparator = false);
    void GetDesiredSize(TSize& size) override;
    void Paint(TDC& dc) override;

private:
    int m_size;  // border units: pixels here
    bool m_show;
};

// A text in a gadget: left, centred or right in the room of a number of characters.
class TTextGadget : public TGadget {
public:
    enum TAlign { Left, Center, Right };
    TTextGadget(int id = 0, TBorderStyle style = Recessed, TAlign align = Left, UINT numChars = 10,
                const char16_t* text = nullptr, TFont* font = nullptr);
    ~TTextGadget() override;

    const std::u16string& GetText() const { return m_text; }
    void SetText(const char16_t* text);
    void SetBkColor(TColor color);
    void SetTextColor(TColor color);
    TAlign GetAlign() const { return m_align; }

    void GetDesiredSize(TSize& size) override;
    void Paint(TDC& dc) override;

protected:
    int TextWidth() const;

    std::u16string m_text;
    TAlign m_align;
    UINT m_numChars;
    std::unique_ptr<TFont> m_font;  // null: the window's
    TColor m_bkColor;
    TColor m_textColor;
    bool m_ownColors = false;
};

// A control window placed as a gadget: made a child of the gadget window when inserted
// and moved with the gadget's bounds.
class TControlGadget : public TGadget {
public:
    explicit TControlGadget(TWindow& control, TBorderStyle style = None);
    ~TControlGadget() override;
    TWindow* GetControl() const { return m_control; }

    void GetDesiredSize(TSize& size) override;
    void SetBounds(const TRect& bounds) override;
    void Inserted() override;
    void Removed() override;
    void Created() override;

private:
    TWindow* m_control;
};

// A button shown as a picture (a cel of a glyph strip), pressed with the mouse; it sends
// its command when released over it (a repeat-command button while held).
class TButtonGadget : public TGadget {
public:
    enum TType { Command = 0, Exclusive = 1, NonExclusive = 2, SemiExclusive = 3, RepeatCmd = 4 };
    enum TState { Up = 0, Down = 1, Indeterminate = 2 };
    enum TShadowStyle { SingleShadow = 1, DoubleShadow = 2 };
    // The picture of a glyph: drawn into `area` in the ink colour (the disabled look
    // draws it twice, in highlight and shadow).
    using TGlyphPainter = std::function<void(TDC& dc, const TRect& area, TColor ink)>;

    // The repeat's first delay and period, in milliseconds.
    static constexpr UINT kRepeatDelay = 400;
    static constexpr UINT kRepeatPeriod = 100;

    TButtonGadget(TResId glyphResIdOrIndex, int id, TType type = Command, bool enabled = false, TState state = Up,
                  bool sharedGlyph = false);
    ~TButtonGadget() override;

    TType GetButtonType() const { return m_type; }
    TState GetButtonState() const { return m_state; }
    void SetButtonState(TState state);
    bool IsPressed() const { return m_pressed; }
    void SetShadowStyle(TShadowStyle style) { m_shadowStyle = style; }
    void SetAntialiasEdges(bool antialias) { m_antialiasEdges = antialias; }
    // The notify window for the command: the gadget window's parent unless set.
    void SetNotifyWindow(HWND window) { m_notify = window; }
    // The glyph's picture and size (until pictures by number come from the resources,
    // a plain square of the ink colour stands for a glyph).
    void SetGlyphPainter(TGlyphPainter painter, const TSize& celSize = TSize(16, 16));
    const TSize& GetCelSize() const { return m_celSize; }
    const TResId& GetGlyphResId() const { return m_glyph; }
    // The bitmap origin: where the glyph's left edge is drawn (-1: centred).
    int BitmapOriginX = -1;

    // Checks this button and unchecks the other exclusive buttons beside it.
    void CheckExclusively();

    void SetEnabled(bool enabled) override;
    void GetDesiredSize(TSize& size) override;
    void SetBounds(const TRect& bounds) override;
    bool IdleAction(long idleCount) override;
    void CommandEnable() override;
    void SysColorChange() override;
    void Paint(TDC& dc) override;
    void PaintBorder(TDC& dc) override;
    void MouseEnter(UINT modKeys, const TPoint& point) override;
    void MouseMove(UINT modKeys, const TPoint& point) override;
    void MouseLeave(UINT modKeys, const TPoint& point) override;
    void LButtonDown(UINT modKeys, const TPoint& point) override;
    void LButtonUp(UINT modKeys, const TPoint& point) override;
    virtual void PaintFace(TDC& dc, const TRect& rect);
    virtual void GetGlyphDib();
    virtual void ReleaseGlyphDib();
    virtual void BuildCelArray();
    virtual void BeginPressed(const TPoint& point);
    virtual void CancelPressed(const TPoint& point, bool mstate = false);
    virtual void Activate(const TPoint& point);

    // The repeat timer's tick (from the gadget window).
    void RepeatTick();

protected:
    friend class TGadgetWindow;
    void SendCommand();
    void StartRepeat(UINT delay);
    void StopRepeat();

    TResId m_glyph;
    TType m_type;
    TState m_state;
    bool m_sharedGlyph;
    bool m_pressed = false;
    bool m_repeating = false;
    TShadowStyle m_shadowStyle = SingleShadow;
    bool m_antialiasEdges = true;
    HWND m_notify = nullptr;
    TSize m_celSize;
    bool m_haveCels = false;
    TGlyphPainter m_painter;
};

class TGadgetWindow : virtual public TWindow {
public:
    enum TTileDirection { Horizontal, Vertical };
    enum TPlacement { Before, After };
    enum THintMode { NoHints = 0, PressHints = 1, EnterHints = 2 };
    static constexpr UINT kRepeatTimerBase = 0x7F00;  // + the gadget's index

    // The window owns the font (a TGadgetWindowFont when none is given).
    explicit TGadgetWindow(TWindow* parent = nullptr, TTileDirection direction = Horizontal, TFont* font = nullptr,
                           TModule* module = nullptr);
    ~TGadgetWindow() override;

    std::u16string GetClassName() const override { return u"OWL_GadgetWindow"; }

    // Gadgets: the window owns them from insertion until they are removed.
    virtual void Insert(TGadget& gadget, TPlacement placement = After, TGadget* sibling = nullptr);
    virtual TGadget* Remove(TGadget& gadget);
    TGadget* FirstGadget() const { return m_gadgets.empty() ? nullptr : m_gadgets.front(); }
    TGadget* NextGadget(TGadget& gadget) const;
    TGadget* GadgetFromPoint(const TPoint& point) const;
    TGadget* GadgetWithId(int id) const;
    int GadgetCount() const { return int(m_gadgets.size()); }
    const std::vector<TGadget*>& Gadgets() const { return m_gadgets; }

    TTileDirection GetDirection() const { return m_direction; }
    virtual void SetDirection(TTileDirection direction);
    void SetMargins(const TMargins& margins);
    const TMargins& GetMargins() const { return m_margins; }
    void SetShrinkWrap(bool width, bool height);
    // Lays the gadgets out again and, when shrink-wrapped, sizes the window to them.
    virtual void LayoutSession();
    // The window's size that fits its gadgets (for the shrink-wrapped directions).
    virtual void GetDesiredSize(TSize& size);
    TFont& GetFont() const { return *m_font; }
    void SetFont(TFont* font);
    int GetFontHeight() const;
    // The average character width of the font, in pixels.
    int GetFontAverageWidth() const;
    void SetBackgroundColor(TColor color) { m_background = color, m_eraseBackground = true; }
    // A window that does not erase its background (its gadgets paint all of it).
    void SetEraseBackground(bool erase) { m_eraseBackground = erase; }

    THintMode GetHintMode() const { return m_hintMode; }
    void SetHintMode(THintMode mode) { m_hintMode = mode; }
    // Shows the command's hint text (string resource `id`, up to its new line) in the
    // message bar beside the window; -1 clears it.
    virtual void SetHintCommand(int id);

    TTooltip* GetTooltip() const { return m_tooltip.get(); }
    void EnableTooltip(bool enable = true);

    // The gap between gadgets, in pixels.
    void SetSpacing(int pixels) { m_spacing = pixels; }

    // The gadget that gets the mouse messages until it releases it.
    bool GadgetSetCapture(TGadget& gadget);
    void GadgetReleaseCapture(TGadget& gadget);
    TGadget* GetCapture() const { return m_capture; }

    bool IdleAction(long idleCount) override;

protected:
    TGadgetWindow();
    void InitGadgetWindow(TTileDirection direction, TFont* font);
    bool Create() override;
    void SetupWindow() override;
    void CleanupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    LRESULT EvNotify(UINT id, NMHDR& info) override;
    void EvTimer(UINT timerId) override;
    void EvSize(UINT sizeType, const TSize& size) override;
    void EvMouseMove(UINT modKeys, const TPoint& point);
    void EvLButtonDown(UINT modKeys, const TPoint& point);
    void EvLButtonUp(UINT modKeys, const TPoint& point);
    void EvLButtonDblClk(UINT modKeys, const TPoint& point);
    void EvRButtonDown(UINT modKeys, const TPoint& point);
    void EvRButtonUp(UINT modKeys, const TPoint& point);
    // Places the gadgets (their bounds) in the window's client area.
    virtual void PositionGadgets();
    // The client area inside the window's margins.
    void GetInnerRect(TRect& rect) const;
    void RegisterTools();
    int m_spacing = 0;

    DECLARE_RESPONSE_TABLE(TGadgetWindow);

private:
    friend class TButtonGadget;
    friend class TGadgetWindowAccess;
    void RelayToTooltip(UINT msg, UINT modKeys, const TPoint& point);
    void MoveOver(UINT modKeys, const TPoint& point);

    std::vector<TGadget*> m_gadgets;
    std::vector<UINT_PTR> m_tools;  // the ids registered with the tooltip
    TTileDirection m_direction = Horizontal;
    TMargins m_margins{TMargins::LayoutUnits, 2, 2, 2, 2};
    std::unique_ptr<TFont> m_font;
    bool m_shrinkWrapWidth = false;
    bool m_shrinkWrapHeight = true;
    TColor m_background;
    bool m_eraseBackground = true;
    THintMode m_hintMode = PressHints;
    std::unique_ptr<TTooltip> m_tooltip;
    bool m_wantTooltip = true;
    TGadget* m_capture = nullptr;
    TGadget* m_atMouse = nullptr;
    bool m_initialised = false;
    bool m_destroying = false;
    int m_fontHeight = 0;
    int m_fontAverage = 0;
};

// A tool bar: a gadget window that tiles its buttons in a row.
class TControlBar : public TGadgetWindow {
public:
    explicit TControlBar(TWindow* parent = nullptr, TTileDirection direction = Horizontal, TFont* font = nullptr,
                         TModule* module = nullptr);
};

// A bar with one wide text gadget for messages and hints.
class TMessageBar : public TGadgetWindow {
public:
    static constexpr int IDG_MESSAGE = 0;
    explicit TMessageBar(TWindow* parent = nullptr, TFont* font = nullptr, TModule* module = nullptr);

    virtual void SetText(const char16_t* text);
    // A hint shows instead of the message while it is set; null brings the message back.
    virtual void SetHintText(const char16_t* text);
    std::u16string GetShownText() const;
    TTextGadget* GetMessageGadget() const { return m_message; }

protected:
    TTextGadget* m_message;
    std::u16string m_text;
    bool m_hinting = false;
};

// A status bar: the message gadget, then the program's gadgets, then the mode indicators
// that were asked for (at the right end, with a size grip last).
class TStatusBar : public TMessageBar {
public:
    enum TModeIndicator {
        ExtendSelection = 0x01,
        CapsLock = 0x02,
        NumLock = 0x04,
        ScrollLock = 0x08,
        Overtype = 0x10,
        RecordingMacro = 0x20,
        SizeGrip = 0x40,
    };
    explicit TStatusBar(TWindow* parent = nullptr, TGadget::TBorderStyle borderStyle = TGadget::Recessed,
                        UINT modeIndicators = 0, TFont* font = nullptr, TModule* module = nullptr);

    // Gadgets go before the mode indicators.
    void Insert(TGadget& gadget, TPlacement placement = After, TGadget* sibling = nullptr) override;
    bool GetModeIndicator(TModeIndicator indicator) const;
    void SetModeIndicator(TModeIndicator indicator, bool on);
    void ToggleModeIndicator(TModeIndicator indicator);

private:
    TTextGadget* Indicator(TModeIndicator indicator) const;

    UINT m_modes;
    UINT m_modesOn = 0;
    std::vector<std::pair<TModeIndicator, TGadget*>> m_indicators;
};
