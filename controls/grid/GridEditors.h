#pragma once
// The grid's editor controls. Each is an ordinary control that, once a grid column has
// adopted it, draws any cell of its column from a value, tells the grid when it gets and
// loses the focus (when the grid loads and stores the cell's value), and hands the grid's
// navigation keys and its mouse clicks to the grid.
#include "controls/grid/Grid.h"

class TGEdit : public TEdit {
public:
    TGEdit(TWindow* parent, int resourceId, UINT textLimit = 0, TModule* module = nullptr);
    TGEdit(TWindow* parent, int id, const char16_t* text, int x, int y, int w, int h, UINT textLimit = 0,
           TModule* module = nullptr);
    ~TGEdit() override;

    virtual TBrush* CtlColor(TDC& dc);
    virtual void SetColors(TColor text, TColor background);
    virtual TColor GetBackgroundColor() const { return m_backgroundColor; }
    virtual TColor GetTextColor() const { return m_textColor; }
    virtual TBrush* GetBrush() { return &m_brush; }
    virtual void PaintCell(TDC& dc, const TRect& rect, const char16_t* text, int alignment);
    virtual void Init();
    virtual int Height() const { return m_creationHeight; }
    virtual int Width() const { return m_creationWidth; }

    void SetGrid(TGrid* grid) { m_grid = grid; }
    TGrid* GetGrid() const { return m_grid; }
    bool Create() override;
    bool PreProcessMsg(MSG& msg) override;

protected:
    bool ForwardsInput() const override { return true; }
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    TColor m_textColor;
    TColor m_backgroundColor;
    TBrush m_brush;
    TGrid* m_grid = nullptr;
    TColor m_cellBackgroundColor;
    UINT m_declinedKey = 0;
    int m_creationWidth = 0;
    int m_creationHeight = 0;
};

class TGComboBox : public TComboBox {
public:
    TGComboBox(TWindow* parent, int resourceId, UINT textLimit = 0, TModule* module = nullptr);
    TGComboBox(TWindow* parent, int id, int x, int y, int w, int h, DWORD style = CBS_DROPDOWNLIST, UINT textLimit = 0,
               TModule* module = nullptr);
    ~TGComboBox() override;

    virtual TBrush* CtlColor(TDC& dc);
    virtual void SetColors(TColor text, TColor background);
    virtual TColor GetBackgroundColor() const { return m_backgroundColor; }
    virtual TColor GetTextColor() const { return m_textColor; }
    virtual TBrush* GetBrush() { return &m_brush; }
    virtual void OnCloseUp();
    virtual void OnDropDown() {}
    virtual void OnKillFocusNotify();
    virtual void OnSetFocusNotify();
    virtual void PaintCell(TDC& dc, const TRect& rect, const void* value, int ignored);
    // A copy of the selected item's text, or of the edit text when nothing is selected.
    virtual std::u16string GetCurrentText() const;
    virtual void Init();
    virtual int Height() const;
    virtual int Width() const { return m_creationWidth; }
    void DrawItem(DRAWITEMSTRUCT& drawInfo) override;
    void MeasureItem(MEASUREITEMSTRUCT& measureInfo) override;

    void SetGrid(TGrid* grid) { m_grid = grid; }
    TGrid* GetGrid() const { return m_grid; }
    int FullHeight() const { return m_fullHeight; }
    bool IsDropDownList() const { return (Attr.Style & 3) == CBS_DROPDOWNLIST; }
    // The change test and reset that the grid uses.
    bool HasChanged() const;
    void Remember();
    bool Create() override;
    bool PreProcessMsg(MSG& msg) override;

protected:
    bool ForwardsInput() const override { return true; }
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    std::u16string TextOfControl() const;

    TColor m_textColor;
    TColor m_backgroundColor;
    TBrush m_brush;
    TColor m_listSelectionBackground;
    TColor m_listSelectionText;
    TGrid* m_grid = nullptr;
    int32_t m_rememberedIndex = -1;
    std::u16string m_rememberedText;
    TColor m_cellBackgroundColor;
    int32_t m_fullHeight = 0;
    UINT m_declinedKey = 0;
    int m_creationWidth = 0;
    int m_creationHeight = 0;
};

class TGCheckBox : public TCheckBox {
public:
    TGCheckBox(TWindow* parent, int resourceId, TGroupBox* group = nullptr, TModule* module = nullptr);
    TGCheckBox(TWindow* parent, int id, const char16_t* title, int x, int y, int w, int h, TGroupBox* group = nullptr,
               TModule* module = nullptr);
    ~TGCheckBox() override;

    virtual TBrush* CtlColor(TDC& dc);
    virtual void SetColors(TColor text, TColor background);
    virtual TColor GetBackgroundColor() const { return m_backgroundColor; }
    virtual TColor GetTextColor() const { return m_textColor; }
    virtual TBrush* GetBrush() { return &m_brush; }
    virtual void PaintCell(TDC& dc, const TRect& rect, const void* value, int alignment);
    virtual void Init();
    virtual int Height() const { return m_creationHeight; }
    virtual int Width() const { return m_creationWidth; }

    void SetGrid(TGrid* grid) { m_grid = grid; }
    TGrid* GetGrid() const { return m_grid; }
    bool HasChanged() const { return (GetCheck() != 0) != (m_rememberedState != 0); }
    void Remember() { m_rememberedState = int32_t(GetCheck()); }
    void RememberState(int state) { m_rememberedState = state; }
    bool Create() override;
    bool PreProcessMsg(MSG& msg) override;

protected:
    bool ForwardsInput() const override { return true; }
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    TColor m_textColor;
    TColor m_backgroundColor;
    TBrush m_brush;
    TGrid* m_grid = nullptr;
    int32_t m_rememberedState = 0;
    UINT m_declinedKey = 0;
    int m_creationWidth = 0;
    int m_creationHeight = 0;
};

// The grid's button cell: a push button whose mouse buttons the grid hears first, so that
// a click moves the grid's cursor before the button acts.
class TGButton : public TStdControl {
public:
    TGButton(TWindow* parent, int resourceId, TModule* module = nullptr);
    TGButton(TWindow* parent, int id, const char16_t* text, int x, int y, int w, int h, TModule* module = nullptr);

    void SetGrid(TGrid* grid) { m_grid = grid; }
    TGrid* GetGrid() const { return m_grid; }
    // Draws a cell of the column: the button's face with the value as its caption.
    virtual void PaintCell(TDC& dc, const TRect& rect, const void* value, int ignored);
    virtual int Height() const { return m_creationHeight; }
    virtual int Width() const { return m_creationWidth; }
    bool Create() override;
    std::u16string GetClassName() const override { return kButtonClass; }
    // The value is the caption text.
    UINT Transfer(void* buffer, TTransferDirection direction) override;

protected:
    bool ForwardsInput() const override { return true; }
    LRESULT DialogCode() const override { return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON; }
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    TGrid* m_grid = nullptr;
    int m_creationWidth = 0;
    int m_creationHeight = 0;
};
