#pragma once
// Spin edits: an edit holding a number in a printf-style format, with a small window of
// two arrows (the spinner) at its right end. Arrows, the Up and Down keys and a menu of
// values step the number; typed text is read back.
#include <memory>
#include <vector>

#include "base/string/KelString.h"
#include "platform/ui/Menu.h"
#include "platform/ui/controls/Controls.h"

namespace Kel {

class TSpinEdit;

class TSpinner : public TControl {
public:
    static constexpr int kControlId = 32679;
    static constexpr UINT_PTR kDelayTimer = 101;
    static constexpr UINT_PTR kRepeatTimer = 102;
    static constexpr int kArrowNone = -1;
    static constexpr int kArrowDown = 0;
    static constexpr int kArrowUp = 1;

    TSpinner(TWindow* parent, TSpinEdit* owner);
    std::u16string GetClassName() const override { return u"ss.TSpinner"; }

    void EnableUpArrow(bool enable);
    void EnableDownArrow(bool enable);
    bool IsUpArrowEnabled() const { return m_upEnabled; }
    bool IsDownArrowEnabled() const { return m_downEnabled; }
    bool WasClicked() const { return m_clicked; }
    void ClearClicked() { m_clicked = false; }
    void SetMargin(int margin) { m_margin = margin; }
    int GetMargin() const { return m_margin; }
    void SetFrame(uint32_t frame) { m_frame = frame; }
    uint32_t GetFrame() const { return m_frame; }
    int Width() const { return 2 * m_margin + 11; }
    int PressedArrow() const { return m_pressed; }

    TRect UpArrowRect() const;
    TRect DownArrowRect() const;
    // The enabled arrow under the point, else kArrowNone.
    int HitArrow(const TPoint& point) const;

protected:
    void SetupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    void EvTimer(UINT timerId) override;
    void EvLButtonDown(UINT keys, const TPoint& point);
    void EvLButtonUp(UINT keys, const TPoint& point);
    void EvMouseMove(UINT keys, const TPoint& point);
    void EvRButtonDown(UINT keys, const TPoint& point);

private:
    void DrawArrow(TDC& dc, int arrow, bool pressed);
    void Step();
    void StopTimer();

    TSpinEdit* m_owner;
    bool m_clicked = false;
    bool m_downDrawnPressed = false;
    bool m_upDrawnPressed = false;
    bool m_downEnabled = true;
    bool m_upEnabled = true;
    double m_step = 0;
    int32_t m_margin = 2;
    uint32_t m_frame = 1;
    int32_t m_pressed = kArrowNone;
    UINT_PTR m_timerId = 0;
    TPoint m_mouse{-1, -1};

    DECLARE_RESPONSE_TABLE(TSpinner);
};

// The number's format and limits.
class TSpinAttr {
public:
    virtual ~TSpinAttr() = default;
    // Sets both limits; the current value becomes the minimum.
    virtual void SetRange(double minimum, double maximum);
    // A text beginning with '.' gives the number of decimals after it (the steps become
    // 10^-decimals and ten times that); what follows is written behind the number. The
    // text is referenced, not copied.
    void SetFormat(const char16_t* format);

    int Decimals() const { return m_decimals; }
    double SmallStep() const { return m_smallStep; }
    double LargeStep() const { return m_largeStep; }
    void SetSteps(double small, double large) { m_smallStep = small, m_largeStep = large; }
    double Minimum() const { return m_minimum; }
    double Maximum() const { return m_maximum; }
    double CurrentValue() const { return m_current; }

protected:
    const char16_t* m_format = u"";
    int32_t m_decimals = 0;
    double m_smallStep = 1.0;
    double m_largeStep = 10.0;
    double m_minimum = 0.0;
    double m_maximum = 100.0;
    double m_current = 0.0;
};

class TSpinEdit : public TEdit, public TSpinAttr {
public:
    TSpinEdit(TWindow* parent, int id, const char16_t* text, int x, int y, int w, int h, UINT textLimit = 0,
              TModule* module = nullptr);
    TSpinEdit(TWindow* parent, int resourceId, UINT textLimit = 0, TModule* module = nullptr);
    ~TSpinEdit() override;

    virtual std::u16string GetPrintfFormat() const;
    virtual void ShowValueMenu() = 0;
    virtual double GetSmallStep() const { return m_smallStep; }
    virtual void StepUp(double step) = 0;
    virtual void StepDown(double step) = 0;
    virtual void UpdateArrows() {}
    virtual void Validate() {}
    virtual void SetValue(double value, bool selectAll = false, bool flag = false);
    virtual double GetValue(bool* inRange = nullptr);
    virtual std::u16string FormatValue(double value) const;
    virtual double GetValueToValidate() { return GetValue(); }
    virtual void ForceIntoRange() {}

    std::u16string GetClassName() const override { return kEditClass; }
    bool PreProcessMsg(MSG& msg) override;
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;
    // Shows or hides the spinner with the edit.
    bool Show(int cmdShow);

    void PlaceSpinner(const TRect& rect);
    void SetSpinnerMargin(int margin) { m_spinner->SetMargin(margin); }
    void SetSpinnerFrame(uint32_t frame) { m_spinner->SetFrame(frame); }
    int GetSpinnerWidth() const { return m_spinner->Width(); }
    TSpinner& Spinner() const { return *m_spinner; }

    void SetWrap(bool wrap) { m_wrap = wrap; }
    void SetValidateOnLeave(bool validate) { m_validateOnLeave = validate; }
    void SetValueMenu(bool menu) { m_valueMenu = menu; }

    // The step of a key press or arrow click with these modifiers: the large step with
    // Ctrl, the maximum with Ctrl and Shift, else the small step.
    double ChosenStep(bool control, bool shift) const;
    // The command id of the value menu's first item.
    static constexpr UINT kFirstMenuId = 10000;
    // The column length of value menus: the screen height over the caption height.
    static int MenuColumnLength();

protected:
    void SetupWindow() override;
    // Sets the text without reacting to the change notification it causes.
    void SetOwnText(const std::u16string& text, bool selectAll);
    void NotifyScroll();
    void NotifyChange();
    void EvKillFocusNotice();
    void EvChangeNotice();
    void EvEnable(bool enable);
    void EvRButtonDown(UINT keys, const TPoint& point);
    // The command of the value menu's item (id - kFirstMenuId).
    virtual void ValueMenuChosen(int) {}

    bool m_wrap = false;
    bool m_validateOnLeave = true;
    bool m_valueMenu = false;
    bool m_settingText = false;
    std::unique_ptr<TSpinner> m_spinner;

    DECLARE_RESPONSE_TABLE(TSpinEdit);
};

class TRangeSpinEdit : public TSpinEdit {
public:
    using TSpinEdit::TSpinEdit;

    void ShowValueMenu() override;
    void StepUp(double step) override;
    void StepDown(double step) override;
    void UpdateArrows() override;
    void Validate() override;
    UINT Transfer(void* buffer, TTransferDirection direction) override;
    // The items of the value menu: minimum, minimum + step ... while below maximum + step.
    void BuildValueMenu(TMenu& menu);

protected:
    void SetupWindow() override;
    void ValueMenuChosen(int index) override;
    void StepTo(double value);
};

// A range edit whose typed characters are filtered and whose typed values are forced
// into the range at once.
class TValidatedRangeSpinEdit : public TRangeSpinEdit {
public:
    using TRangeSpinEdit::TRangeSpinEdit;
    void SetRange(double minimum, double maximum) override;
    void ForceIntoRange() override;
};

// Channel numbers: 0 stands for all channels and shows as "*".
class TChanSpinEdit : public TValidatedRangeSpinEdit {
public:
    TChanSpinEdit(TWindow* parent, int id, const char16_t* text, int x, int y, int w, int h, UINT textLimit = 0,
                  TModule* module = nullptr);
    TChanSpinEdit(TWindow* parent, int resourceId, UINT textLimit = 0, TModule* module = nullptr);
    void SetRange(double minimum, double maximum) override;
    double GetValue(bool* inRange = nullptr) override;
    std::u16string FormatValue(double value) const override;
    void ForceIntoRange() override;
};

// Steps through a list of texts.
class TListSpinEdit : public TSpinEdit {
public:
    TListSpinEdit(TWindow* parent, int resourceId, UINT textLimit = 0, TModule* module = nullptr);
    TListSpinEdit(TWindow* parent, int id, int x, int y, int w, int h, UINT textLimit = 0, TModule* module = nullptr);

    void AddItem(const String& text);
    // The first item equal to the text (case-insensitively); the item count when none.
    int FindCurrent(bool* found = nullptr);
    void SelectIndex(int index, bool selectAll, bool notify);
    int ItemCount() const { return int(m_items.size()); }

    void ShowValueMenu() override;
    void StepUp(double step) override;
    void StepDown(double step) override;
    void UpdateArrows() override;
    void Validate() override;
    void BuildValueMenu(TMenu& menu);

protected:
    void SetupWindow() override;
    void ValueMenuChosen(int index) override;

private:
    void ShowItem(int index);

    std::vector<String> m_items;
};

// A plain window holding one channel edit over its whole client area.
class SpinWin : public TWindow {
public:
    SpinWin(TWindow* parent, int editId, const char16_t* editText, TModule* module = nullptr);
    ~SpinWin() override;

    // Takes the font (owned) and gives it to the edit.
    void SetFont(TFont* font);
    int GetSpinnerWidth() const { return m_edit->GetSpinnerWidth(); }
    TChanSpinEdit& Edit() const { return *m_edit; }

protected:
    void EvSize(UINT sizeType, const TSize& size) override;
    void EvEnable(bool enable);

private:
    std::unique_ptr<TChanSpinEdit> m_edit;
    std::unique_ptr<TFont> m_font;

    DECLARE_RESPONSE_TABLE(SpinWin);
};

}  // namespace Kel
