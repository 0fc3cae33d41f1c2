#pragma once
// Drop-down lists whose items may be separators and headings that cannot be selected,
// and a variant whose items carry check marks joined into the edit text.
#include <functional>
#include <vector>

#include "base/string/KelString.h"
#include "platform/ui/Dc.h"
#include "platform/ui/controls/Controls.h"

namespace KelControls {

// Where an arrow key moves the selection of a list with separators: the item from which
// the list's own step lands on the next selectable one, or -1 when the key must be
// swallowed (nothing selectable lies that way).
int MenuListKeyStart(int current, int count, bool down, const std::function<bool(int)>& isSeparator);

class MenuCombo : public TComboBox {
public:
    MenuCombo(TWindow* parent, int resourceId, UINT textLimit = 0, TModule* module = nullptr);
    MenuCombo(TWindow* parent, int id, int x, int y, int w, int h, UINT textLimit = 0, TModule* module = nullptr);
    ~MenuCombo() override;

    // An item with the empty text that cannot be selected; its index.
    int AddSeparator();
    // A heading: a separator that shows a text.
    int AddHeading(const char16_t* text);
    virtual void ClearList();
    bool IsSeparator(int index) const;
    // The selection counted over the selectable items only.
    int GetLogicalSelection() const;
    // Selects the n-th selectable item; -1 and no change when there are fewer.
    int SetLogicalSelection(int n);

    // The list draws its items itself: separators as a grey line, headings bold and
    // underlined, items in the selection colours when selected.
    void DrawItem(DRAWITEMSTRUCT& drawInfo) override;
    void MeasureItem(MEASUREITEMSTRUCT& measureInfo) override;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // The arrow keys step over separators; a click on a separator selects nothing.
    virtual bool FilterListInput(UINT msg, WPARAM wParam, LPARAM lParam);

    std::vector<int> m_separators;
    bool m_itemHeightSet = false;
};

class CheckBoxCombo : public MenuCombo {
public:
    CheckBoxCombo(TWindow* parent, int resourceId, UINT textLimit = 0, TModule* module = nullptr);
    CheckBoxCombo(TWindow* parent, int id, int x, int y, int w, int h, UINT textLimit = 0, TModule* module = nullptr);
    ~CheckBoxCombo() override;

    // "All" and "None", with a separator after them (or before them).
    void AddAllNoneItems(bool separatorAfter = true);
    // Stores the mark as the item data and tells the parent (EN_CHANGE); negative on failure.
    virtual int SetItemChecked(int index, bool checked);
    virtual bool IsItemChecked(int index) const;
    // Ticks or clears every item row (not "All", "None" or the separators).
    virtual void CheckAll(bool checked);
    virtual void UpdateText();
    // What a click on the item in the open list does.
    void ClickItem(int index);
    // Item rows carry a check box; "All", "None" and separators none.
    void DrawItem(DRAWITEMSTRUCT& drawInfo) override;
    void ClearList() override;

    const Kel::String& GetDisplayText() { return UpdateText(), m_displayText; }
    int GetAllIndex() const { return m_allIndex; }
    int GetNoneIndex() const { return m_noneIndex; }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool FilterListInput(UINT msg, WPARAM wParam, LPARAM lParam) override;

    Kel::String m_displayText;
    bool m_textValid = false;
    int m_allIndex = -1;
    int m_noneIndex = -1;
};

}  // namespace KelControls
