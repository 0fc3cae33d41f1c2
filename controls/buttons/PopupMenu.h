#pragma once
// Push buttons that drop down a popup menu and report the chosen item to a notify window:
// the plain one (the chosen item shown in a label beside it or drawn in its face), one of
// colour swatches, one whose items are the cells of a grid, one of line widths and kinds,
// and one that shows a tooltip while the mouse rests on it.
#include <cstdint>
#include <memory>

#include "base/string/KelString.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/controls/PopupMenu.h"

namespace Kel {
class Popup;
}

// A menu that owns what it holds: a menu loaded from a resource, or an empty new one.
class MenuHolder : public TMenu {
public:
    MenuHolder();
    // The module's menu resource; no menu when the module has none of that name.
    MenuHolder(TModule* module, const TResId& menu);
    virtual ~MenuHolder();
    MenuHolder(const MenuHolder&) = delete;
    MenuHolder& operator=(const MenuHolder&) = delete;

private:
    bool m_loaded = false;
};

class PopupMenu : public TOwnerDrawButton {
public:
    // Style flags.
    static constexpr uint32_t kKeepCheck = 0x01;      // the chosen item keeps a check mark
    static constexpr uint32_t kChosenInFace = 0x02;   // the face shows the chosen item
    static constexpr uint32_t kRestoreFocus = 0x04;   // the focus goes back where it was
    static constexpr uint32_t kFlat = 0x08;
    static constexpr uint32_t kChosenText = 0x10;     // the chosen item's text is drawn
    // The low 16 bits of the selected id when nothing is selected.
    static constexpr uint32_t kNoneSelected = 0xFFFF;
    // Or-ed into the button's id in the second notification of a choice.
    static constexpr uint32_t kChoiceNotice = 0xF0000000u;

    // Sub-menu 0 of the menu resource is the shown popup.
    PopupMenu(TWindow* parent, int id, int x, int y, int w, int h, const TResId& menuResource, TStatic* label,
              TWindow* notify, uint32_t style, TModule* module = nullptr);
    // An empty popup that the owner fills.
    PopupMenu(TWindow* parent, int id, int x, int y, int w, int h, TWindow* notify, uint32_t style,
              TModule* module = nullptr);
    // A button of a dialog template (owner-drawn there), with an empty popup.
    PopupMenu(TWindow* parent, int resourceId, TWindow* notify, uint32_t style, TModule* module = nullptr);
    ~PopupMenu() override;

    HMENU GetPopupMenu() const { return m_popup; }
    void ClearItems();
    // Owner-drawn items with ids firstId, firstId + 1, ..., the datum of item i the
    // address of items[i] (the array must outlive the menu).
    void AppendOwnerDrawItems(UINT firstId, int count, const uint32_t* items);
    void SetItemText(UINT id, const char16_t* text);
    // Removes every check mark, in the submenus and on the entries that open them too.
    void UncheckAll();
    // With kKeepCheck: the item becomes the selected one, checked, and the label shows it.
    void SelectItem(UINT id);
    uint32_t GetSelectedId() const { return m_selectedId; }
    bool HasSelection() const { return (m_selectedId & 0xFFFF) != kNoneSelected; }
    uint32_t GetStyle() const { return m_style; }
    TWindow* GetNotifyWindow() const { return m_notify; }

    void DrawItem(DRAWITEMSTRUCT& info) override;
    void MeasureItem(MEASUREITEMSTRUCT& info) override;
    virtual void PaintButtonFace(TDC& dc, const TRect& rect, UINT itemId, ULONG_PTR itemData, UINT itemState,
                                 bool pushed);
    virtual void DrawMenuItem(TDC& dc, const TRect& rect, UINT itemId, ULONG_PTR itemData, UINT itemAction,
                              UINT itemState);
    virtual void DrawItemContents(TDC& dc, const TRect& rect, UINT itemId, ULONG_PTR itemData, UINT itemAction,
                                  UINT itemState, bool inFace);
    virtual void MeasureItemContents(UINT itemId, ULONG_PTR itemData, TSize& size);

    // A command of the popup's items (at any depth) is the user's choice.
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;

protected:
    void SetupWindow() override;
    bool ForwardsInput() const override { return true; }
    void EvLButtonDown(UINT keys, const TPoint& point);
    // The datum of the popup's item with that command, 0 when none.
    ULONG_PTR ItemData(UINT id) const;
    // The item's string, at most `limit` characters, without '&'.
    std::u16string ItemLabel(UINT id, size_t limit) const;

private:
    void Init(TWindow* notify);
    void CheckItem(UINT id);
    void ShowInLabel(UINT id);
    LRESULT EvDrawItem(WPARAM, LPARAM info);
    LRESULT EvMeasureItem(WPARAM, LPARAM info);
    void EvInitMenuPopup(HMENU menu, UINT index, bool isSystemMenu);

    MenuHolder m_holder;
    std::unique_ptr<TPopupMenu> m_ownPopup;  // the popup unless it is sub-menu 0 of the holder
    HMENU m_popup = nullptr;
    TStatic* m_label = nullptr;
    TWindow* m_notify = nullptr;
    uint32_t m_selectedId = 0xFFFFFFFFu;
    uint32_t m_style = 0;
    bool m_reopenGuard = false;

    DECLARE_RESPONSE_TABLE(PopupMenu);
};

// Items laid out as a grid of cells addressed by column and row (at most 256 of each):
// each row of the grid shows as one column of the popup.
class GridPopupMenu : public PopupMenu {
public:
    GridPopupMenu(TWindow* parent, int id, int x, int y, int w, int h, uint16_t firstId, int rows, int columns,
                  TWindow* notify, uint32_t style, TModule* module = nullptr);

    virtual ULONG_PTR CellData(int column, int row) const { return ULONG_PTR(column + row * 256); }
    virtual int ColumnOfData(ULONG_PTR data) const { return int(data & 0xFF); }
    virtual int RowOfData(ULONG_PTR data) const { return int((data >> 8) & 0xFF); }
    virtual UINT CellId(int column, int row) const { return UINT(uint16_t(m_firstId + column + row * 256)); }
    virtual int ColumnOfId(UINT id) const { return int((id - m_firstId) & 0xFF); }
    virtual int RowOfId(UINT id) const { return int(((id - m_firstId) >> 8) & 0xFF); }
    // A line across the cell's middle, in the column's colour, as wide as the row number.
    virtual void DrawCell(TDC& dc, const TRect& rect, int column, int row);
    virtual void GetCellSize(int column, int row, TSize& size);

    void DrawItemContents(TDC& dc, const TRect& rect, UINT itemId, ULONG_PTR itemData, UINT itemAction,
                          UINT itemState, bool inFace) override;
    void MeasureItemContents(UINT itemId, ULONG_PTR itemData, TSize& size) override;

    int Rows() const { return m_rows; }
    int Columns() const { return m_columns; }

private:
    int m_rows;
    int m_columns;
    uint16_t m_firstId;
};

// Line widths 1, 2, 3, 4, 6 and 8 in the columns; row 0 dotted, row 1 solid.
class LineStyleSelectionMenu : public GridPopupMenu {
public:
    static constexpr int kWidths[] = {1, 2, 3, 4, 6, 8};

    LineStyleSelectionMenu(TWindow* parent, int id, int x, int y, int w, int h, uint16_t firstId,
                           TModule* module = nullptr);

    // A width that is not in the table counts as the first column.
    UINT GetLineStyleId(int width, bool dotted) const;
    void SelectLineStyle(int width, bool dotted) { SelectItem(GetLineStyleId(width, dotted)); }
    // False when nothing (or no cell of the grid) is selected.
    bool GetLineStyle(int& width, bool& dotted) const;
    void SetLineColour(TColor colour) { m_colour = colour; }

    void DrawCell(TDC& dc, const TRect& rect, int column, int row) override;

private:
    TColor m_colour{0, 0, 255};
};

// Colour swatches: each item's datum points to the COLORREF it shows.
class ColourMenu : public PopupMenu {
public:
    // What SelectColour does with a colour no item shows.
    enum UnmatchedMode : int32_t { kIgnoreUnmatched = 0, kCustomItem = 1, kNearestItem = 2 };

    ColourMenu(TWindow* parent, int resourceId, int32_t mode, TModule* module = nullptr);

    void SelectColour(TColor colour);
    // False when nothing is selected or the selected item has no datum.
    bool GetColour(TColor& colour) const;
    int GetCustomItemPosition() const { return m_customPosition; }

    void DrawItemContents(TDC& dc, const TRect& rect, UINT itemId, ULONG_PTR itemData, UINT itemAction,
                          UINT itemState, bool inFace) override;
    void MeasureItemContents(UINT itemId, ULONG_PTR itemData, TSize& size) override;

private:
    int32_t m_customPosition = -1;
    COLORREF m_customColour = 0;
    int32_t m_mode;
};

// Shows a tooltip half a second after the mouse comes to rest on the button, for about
// five seconds; it shows again only after the mouse has left the button.
class PopupMenuWithTooltip : public PopupMenu {
public:
    static constexpr UINT kTooltipTimer = 1;
    static constexpr UINT kTooltipTickMs = 500;
    static constexpr int kTooltipShownMs = 5000;
    static constexpr int kTooltipWidth = 300;

    PopupMenuWithTooltip(TWindow* parent, int id, int x, int y, int w, int h, TWindow* notify, uint32_t style,
                         TModule* module = nullptr);
    ~PopupMenuWithTooltip() override;

    void SetTooltipText(const Kel::String& text) { m_tooltipText = text; }
    const Kel::String& GetTooltipText() const { return m_tooltipText; }
    Kel::Popup* GetTooltipPopup() const { return m_tooltip.get(); }
    bool IsTooltipShown() const { return m_shown; }

protected:
    bool ForwardsMouseMoves() const override { return true; }
    void EvTimer(UINT timerId) override;

private:
    void EvLButtonDownTip(UINT keys, const TPoint& point);
    void EvRButtonDown(UINT keys, const TPoint& point);
    void EvMButtonDown(UINT keys, const TPoint& point);
    void EvMouseMove(UINT keys, const TPoint& point);
    LRESULT EvMouseLeave(WPARAM, LPARAM);
    void AfterButtonDown();

    Kel::String m_tooltipText;
    std::unique_ptr<Kel::Popup> m_tooltip;
    bool m_shown = false;
    UINT_PTR m_timerId = 0;
    int32_t m_hoverTime = 0;
    bool m_tracking = false;

    DECLARE_RESPONSE_TABLE(PopupMenuWithTooltip);
};
