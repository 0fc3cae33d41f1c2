#pragma once
// The standard controls over toolkit widgets: each answers its class's messages (in
// DefaultProcessing, so that a derived class's table sees them first) and tells its parent
// what the user did with WM_COMMAND notifications (or WM_HSCROLL/WM_VSCROLL), sent before
// the user's action returns. Changes the program makes through messages are not reported
// as the user's, except the edit's EN_CHANGE, which a new text sends as well.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Dc.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/controls/ControlMessages.h"
#include "platform/ui/controls/Validators.h"

// Transfer directions (TWindow::Transfer's buffer in and out).
enum TTransferDirection { tdGetData = 0, tdSetData = 1, tdSizeData = 2 };

class QWidget;

namespace ui_detail {
struct NativeWindow;
}

// Common to the controls of this file: dialog codes, owner drawing, clipboard messages.
class TStdControl : public TControl {
public:
    TStdControl(TWindow* parent, int id, const char16_t* text, int x, int y, int w, int h, TModule* module);
    TStdControl(TWindow* parent, int resourceId, TModule* module);

    // The transfer of the control's value (the size of the buffer's value for tdSizeData).
    virtual UINT Transfer(void* buffer, TTransferDirection direction);

    // Owner drawing: the parent's WM_DRAWITEM/WM_MEASUREITEM for this control comes here
    // when the parent has no handler of its own.
    virtual void DrawItem(DRAWITEMSTRUCT& drawInfo);
    virtual void MeasureItem(MEASUREITEMSTRUCT& measureInfo);

    // Makes the window, then connects its widget's signals (what the user does).
    bool Create() override;

    // The font the control draws its text in (WM_SETFONT); null until one is set.
    void SetWindowFont(const TFont& font, bool redraw = true);
    const TFont* GetWindowFont() const { return m_windowFont.get(); }

protected:
    // Connects the widget's signals to notifications, once the window has its handle.
    virtual void HookNative(QWidget* widget);
    LRESULT DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // The WM_GETDLGCODE answer of the class.
    virtual LRESULT DialogCode() const { return 0; }
    // Tells the parent (WM_COMMAND with the control's id and the code).
    void NotifyParent(UINT code);
    // Keys that a dialog takes for itself (Tab, Return, Escape) go to the dialog unless the
    // control wants them (WM_GETDLGCODE); call from MakeNative on the focus widget.
    void WatchDialogKeys(QWidget* widget);
    // A control class that answers true hears its own focus changes (WM_SETFOCUS and
    // WM_KILLFOCUS with the other window) and its mouse buttons before its widget acts on
    // them; button messages the program sends it reach the widget as clicks.
    virtual bool ForwardsInput() const { return false; }
    // A control class that also answers true hears the mouse moving over it (WM_MOUSEMOVE)
    // and, once asked with TrackMouseEvent, leaving it (WM_MOUSELEAVE).
    virtual bool ForwardsMouseMoves() const { return false; }
    // A control class that answers true hears its keys as WM_KEYDOWN and WM_KEYUP in place
    // of its widget (Tab, Return and Escape still go to the dialog).
    virtual bool ForwardsKeys() const { return false; }
    // Called while such a control handles a button message of its widget: the control
    // has acted on it itself, and the widget does not get the event.
    static void TakeButtonMessage();

private:
    void WatchInput(QWidget* widget);
    void WatchKeys(QWidget* widget);
    bool PlayButtonMessage(UINT msg, WPARAM keys, LPARAM point);
    std::unique_ptr<TFont> m_windowFont;
};

// Sends the owner-draw message to the control's parent; when the parent has no handler,
// the control's own DrawItem/MeasureItem answers it.
void SendDrawItem(HWND control, DRAWITEMSTRUCT& info);
void SendMeasureItem(HWND control, MEASUREITEMSTRUCT& info);

class TEdit : public TStdControl {
public:
    TEdit(TWindow* parent, int id, const char16_t* text, int x, int y, int w, int h, UINT textLimit = 0,
          bool multiline = false, TModule* module = nullptr);
    TEdit(TWindow* parent, int resourceId, UINT textLimit = 0, TModule* module = nullptr);
    ~TEdit() override;

    std::u16string GetClassName() const override { return kEditClass; }

    std::u16string GetText() const { return GetCaption(); }
    int GetText(char16_t* buffer, int size) const;
    void SetText(const char16_t* text) { SetCaption(text); }
    int GetTextLen() const { return int(GetCaption().size()); }
    void Clear() { SetText(u""); }
    void GetSelection(int& start, int& end) const;
    void SetSelection(int start, int end);
    // Replaces the selection (EM_REPLACESEL).
    void Insert(const char16_t* text, bool canUndo = true);
    bool IsModified() const;
    void ClearModify();
    int GetNumLines() const;
    int GetLineLength(int line) const;
    bool GetLine(char16_t* buffer, int size, int line) const;
    void LimitText(UINT limit);
    UINT GetTextLimit() const { return m_textLimit; }
    void SetReadOnly(bool readOnly);
    void Cut() { SendMessage(WM_CUT); }
    void Copy() { SendMessage(WM_COPY); }
    void Paste() { SendMessage(WM_PASTE); }
    void DeleteSelection() { SendMessage(WM_CLEAR); }
    void Undo() { SendMessage(WM_UNDO); }
    // The formatting rectangle (EM_GETRECT): where the text goes, in client coordinates.
    void GetRect(TRect& rect) const;

    // The edit owns the validator; null removes it. A keystroke that leaves text the
    // validator does not take as input is refused.
    void SetValidator(TValidator* validator);
    TValidator* GetValidator() const { return m_validator.get(); }
    // Whether the text is valid; with reportError an invalid one is reported to the user.
    bool IsValid(bool reportError = false);
    virtual void ValidatorError();
    bool CanClose() override;
    UINT Transfer(void* buffer, TTransferDirection direction) override;

protected:
    bool MakeNative(ui_detail::NativeWindow& native) override;
    LRESULT DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT DialogCode() const override;
    void HookNative(QWidget* widget) override;

private:
    friend class EditHooks;
    bool Multiline() const { return (Attr.Style & ES_MULTILINE) != 0; }
    UINT m_textLimit;
    std::unique_ptr<TValidator> m_validator;
};

// The strings of a list and which is selected, as a combo box or list box transfers them.
class TComboBoxData {
public:
    void Clear();
    void AddString(const char16_t* text, bool isSelected = false);
    void AddStringItem(const char16_t* text, ULONG_PTR itemData, bool isSelected = false);
    const std::vector<std::u16string>& GetStrings() const { return m_strings; }
    const std::vector<ULONG_PTR>& GetItemDatas() const { return m_itemDatas; }
    ULONG_PTR GetItemDataAt(int index) const;
    int GetSelIndex() const { return m_selIndex; }
    const std::u16string& GetSelection() const { return m_selection; }
    void Select(int index);
    void SelectString(const char16_t* text);
    void ResetSelections() { m_selIndex = -1, m_selection.clear(); }
    int Size() const { return int(m_strings.size()); }

private:
    std::vector<std::u16string> m_strings;
    std::vector<ULONG_PTR> m_itemDatas;
    int m_selIndex = -1;
    std::u16string m_selection;
};

// The list box's transfer: its strings and the selected indexes.
class TListBoxData {
public:
    void Clear() { m_strings.clear(), m_itemDatas.clear(), m_selected.clear(); }
    void AddString(const char16_t* text, bool isSelected = false);
    const std::vector<std::u16string>& GetStrings() const { return m_strings; }
    std::vector<int>& GetSelIndices() { return m_selected; }
    void Select(int index);

private:
    friend class TListBox;
    std::vector<std::u16string> m_strings;
    std::vector<ULONG_PTR> m_itemDatas;
    std::vector<int> m_selected;
};

// The list operations that combo and list boxes share, by message.
class TListControl : public TStdControl {
public:
    using TStdControl::TStdControl;

    int AddString(const char16_t* text) { return int(SendMessage(AddMsg(), 0, LPARAM(text))); }
    int InsertString(const char16_t* text, int index) { return int(SendMessage(InsertMsg(), WPARAM(index), LPARAM(text))); }
    int DeleteString(int index) { return int(SendMessage(DeleteMsg(), WPARAM(index))); }
    void ClearList() { SendMessage(ResetMsg()); }
    int GetCount() const { return int(Send(CountMsg())); }
    int GetSelIndex() const { return int(Send(GetSelMsg())); }
    int SetSelIndex(int index) { return int(SendMessage(SetSelMsg(), WPARAM(index))); }
    std::u16string GetString(int index) const;
    int GetStringLen(int index) const { return int(Send(TextLenMsg(), WPARAM(index))); }
    int FindString(const char16_t* text, int startIndex = -1) const
    {
        return int(Send(FindMsg(), WPARAM(startIndex), LPARAM(text)));
    }
    int FindExactString(const char16_t* text, int startIndex = -1) const
    {
        return int(Send(FindExactMsg(), WPARAM(startIndex), LPARAM(text)));
    }
    int SetSelString(const char16_t* text, int startIndex = -1)
    {
        return int(SendMessage(SelectStringMsg(), WPARAM(startIndex), LPARAM(text)));
    }
    ULONG_PTR GetItemData(int index) const { return ULONG_PTR(Send(GetDataMsg(), WPARAM(index))); }
    int SetItemData(int index, ULONG_PTR data) { return int(SendMessage(SetDataMsg(), WPARAM(index), LPARAM(data))); }

protected:
    LRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessage(GetHandle(), msg, w, l); }
    virtual bool IsCombo() const = 0;
    UINT AddMsg() const { return IsCombo() ? CB_ADDSTRING : LB_ADDSTRING; }
    UINT InsertMsg() const { return IsCombo() ? CB_INSERTSTRING : LB_INSERTSTRING; }
    UINT DeleteMsg() const { return IsCombo() ? CB_DELETESTRING : LB_DELETESTRING; }
    UINT ResetMsg() const { return IsCombo() ? CB_RESETCONTENT : LB_RESETCONTENT; }
    UINT CountMsg() const { return IsCombo() ? CB_GETCOUNT : LB_GETCOUNT; }
    UINT GetSelMsg() const { return IsCombo() ? CB_GETCURSEL : LB_GETCURSEL; }
    UINT SetSelMsg() const { return IsCombo() ? CB_SETCURSEL : LB_SETCURSEL; }
    UINT TextMsg() const { return IsCombo() ? CB_GETLBTEXT : LB_GETTEXT; }
    UINT TextLenMsg() const { return IsCombo() ? CB_GETLBTEXTLEN : LB_GETTEXTLEN; }
    UINT FindMsg() const { return IsCombo() ? CB_FINDSTRING : LB_FINDSTRING; }
    UINT FindExactMsg() const { return IsCombo() ? CB_FINDSTRINGEXACT : LB_FINDSTRINGEXACT; }
    UINT SelectStringMsg() const { return IsCombo() ? CB_SELECTSTRING : LB_SELECTSTRING; }
    UINT GetDataMsg() const { return IsCombo() ? CB_GETITEMDATA : LB_GETITEMDATA; }
    UINT SetDataMsg() const { return IsCombo() ? CB_SETITEMDATA : LB_SETITEMDATA; }
};

class TComboBox : public TListControl {
public:
    TComboBox(TWindow* parent, int id, int x, int y, int w, int h, DWORD style = CBS_DROPDOWNLIST, UINT textLimit = 0,
              TModule* module = nullptr);
    TComboBox(TWindow* parent, int resourceId, UINT textLimit = 0, TModule* module = nullptr);

    std::u16string GetClassName() const override { return u"COMBOBOX"; }

    // The edit part's text (the selected item's text for a drop-down list).
    std::u16string GetText() const { return GetCaption(); }
    void SetText(const char16_t* text);
    void ShowList(bool show = true) { SendMessage(CB_SHOWDROPDOWN, show); }
    void HideList() { ShowList(false); }
    bool GetDroppedState() const { return Send(CB_GETDROPPEDSTATE) != 0; }
    void SetEditSel(int start, int end) { SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(WORD(start), WORD(end))); }
    UINT Transfer(void* buffer, TTransferDirection direction) override;

protected:
    bool IsCombo() const override { return true; }
    bool MakeNative(ui_detail::NativeWindow& native) override;
    LRESULT DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT DialogCode() const override { return DLGC_WANTCHARS | DLGC_WANTARROWS; }
    void HookNative(QWidget* widget) override;
    UINT m_textLimit;
};

class TListBox : public TListControl {
public:
    TListBox(TWindow* parent, int id, int x, int y, int w, int h, TModule* module = nullptr);
    TListBox(TWindow* parent, int resourceId, TModule* module = nullptr);

    std::u16string GetClassName() const override { return u"LISTBOX"; }

    int GetSelCount() const { return int(Send(LB_GETSELCOUNT)); }
    std::vector<int> GetSelIndexes() const;
    int SetSel(int index, bool select) { return int(SendMessage(LB_SETSEL, select, LPARAM(index))); }
    bool GetSel(int index) const { return Send(LB_GETSEL, WPARAM(index)) > 0; }
    int GetTopIndex() const { return int(Send(LB_GETTOPINDEX)); }
    int SetTopIndex(int index) { return int(SendMessage(LB_SETTOPINDEX, WPARAM(index))); }
    int GetItemHeight(int index) const { return int(Send(LB_GETITEMHEIGHT, WPARAM(index))); }
    int SetItemHeight(int index, int height) { return int(SendMessage(LB_SETITEMHEIGHT, WPARAM(index), height)); }
    UINT Transfer(void* buffer, TTransferDirection direction) override;

protected:
    bool IsCombo() const override { return false; }
    bool MakeNative(ui_detail::NativeWindow& native) override;
    LRESULT DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT DialogCode() const override { return DLGC_WANTCHARS | DLGC_WANTARROWS; }
    void HookNative(QWidget* widget) override;
};

class TGroupBox : public TStdControl {
public:
    TGroupBox(TWindow* parent, int id, const char16_t* text, int x, int y, int w, int h, TModule* module = nullptr);
    TGroupBox(TWindow* parent, int resourceId, TModule* module = nullptr);
    std::u16string GetClassName() const override { return kButtonClass; }

protected:
    bool MakeNative(ui_detail::NativeWindow& native) override;
    LRESULT DialogCode() const override { return DLGC_STATIC; }
};

// A check box (two or three states); a click of an automatic one moves on to the next state.
class TCheckBox : public TStdControl {
public:
    TCheckBox(TWindow* parent, int id, const char16_t* title, int x, int y, int w, int h, TGroupBox* group = nullptr,
              TModule* module = nullptr);
    TCheckBox(TWindow* parent, int resourceId, TGroupBox* group = nullptr, TModule* module = nullptr);
    std::u16string GetClassName() const override { return kButtonClass; }

    void Check() { SetCheck(BST_CHECKED); }
    void Uncheck() { SetCheck(BST_UNCHECKED); }
    void Toggle();
    UINT GetCheck() const { return UINT(::SendMessage(GetHandle(), BM_GETCHECK, 0, 0)); }
    void SetCheck(UINT state) { SendMessage(BM_SETCHECK, state); }
    bool IsChecked() const { return GetCheck() == BST_CHECKED; }
    TGroupBox* GetGroup() const { return m_group; }
    UINT Transfer(void* buffer, TTransferDirection direction) override;

protected:
    bool MakeNative(ui_detail::NativeWindow& native) override;
    LRESULT DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT DialogCode() const override { return DLGC_BUTTON; }
    void HookNative(QWidget* widget) override;
    // What a user's click does before the parent hears of it.
    virtual void Clicked();

private:
    friend class CheckBoxAccess;
    TGroupBox* m_group;
};

// A radio button; a click of an automatic one checks it and unchecks the others of its
// group (the buttons from one with WS_GROUP to the next one with it).
class TRadioButton : public TCheckBox {
public:
    TRadioButton(TWindow* parent, int id, const char16_t* title, int x, int y, int w, int h, TGroupBox* group = nullptr,
                 TModule* module = nullptr);
    TRadioButton(TWindow* parent, int resourceId, TGroupBox* group = nullptr, TModule* module = nullptr);

protected:
    LRESULT DialogCode() const override { return DLGC_BUTTON | DLGC_RADIOBUTTON; }
    void Clicked() override;
};

// A push button drawn by its owner (WM_DRAWITEM to the parent, else DrawItem).
class TOwnerDrawButton : public TStdControl {
public:
    TOwnerDrawButton(TWindow* parent, int id, const char16_t* text, int x, int y, int w, int h, TModule* module = nullptr);
    TOwnerDrawButton(TWindow* parent, int resourceId, TModule* module = nullptr);
    std::u16string GetClassName() const override { return kButtonClass; }

protected:
    bool MakeNative(ui_detail::NativeWindow& native) override;
    LRESULT DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT DialogCode() const override { return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON; }
    void HookNative(QWidget* widget) override;
};

// A scroll bar control. What the user does reaches the parent as WM_HSCROLL or WM_VSCROLL;
// when the parent has no handler of these, the bar's own SB handlers answer (moving the
// thumb by the line and page magnitudes). A bar does not move by itself.
class TScrollBar : public TStdControl {
public:
    TScrollBar(TWindow* parent, int id, int x, int y, int w, int h, bool isHScrollBar, TModule* module = nullptr);
    TScrollBar(TWindow* parent, int resourceId, TModule* module = nullptr);
    std::u16string GetClassName() const override { return u"SCROLLBAR"; }

    int LineMagnitude = 1;
    int PageMagnitude = 10;

    virtual void GetRange(int& minValue, int& maxValue) const;
    virtual int GetPosition() const;
    virtual void SetRange(int minValue, int maxValue, bool redraw = true);
    virtual void SetPosition(int position, bool redraw = true);
    int DeltaPos(int delta);
    bool GetScrollInfo(SCROLLINFO* info) const;
    int SetScrollInfo(const SCROLLINFO* info, bool redraw = true);
    UINT Transfer(void* buffer, TTransferDirection direction) override;

    virtual void SBLineUp();
    virtual void SBLineDown();
    virtual void SBPageUp();
    virtual void SBPageDown();
    virtual void SBThumbPosition(int thumbPos);
    virtual void SBThumbTrack(int thumbPos);
    virtual void SBTop();
    virtual void SBBottom();
    virtual void SBEndScroll();

protected:
    TScrollBar(TWindow* parent, int id, int x, int y, int w, int h, DWORD style, TModule* module);
    bool MakeNative(ui_detail::NativeWindow& native) override;
    LRESULT DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT DialogCode() const override { return DLGC_WANTARROWS; }
    void HookNative(QWidget* widget) override;
    virtual bool IsHorizontal() const;
    // Answers WM_HSCROLL/WM_VSCROLL sent to the bar itself: the SB handler of the code.
    void DispatchScroll(UINT code, int thumbPos);
    // The user's action: the scroll message to the parent, or to the bar itself.
    void UserScroll(UINT code, int thumbPos);
    friend class ScrollHooks;
};

// A trackbar (THSlider horizontal, TVSlider vertical): the TBM_ messages, reported with
// the scroll codes like a scroll bar (TB_THUMBTRACK while dragging, TB_ENDTRACK after).
class TSlider : public TScrollBar {
public:
    void SetRuler(int ticGap, bool snap = false);
    // The thumb's rectangle in client coordinates, and its region (empty when the thumb
    // is a plain rectangle).
    TRect GetThumbRect() const;
    virtual TRegion GetThumbRgn() const { return TRegion(); }
    // What a button press at the point does: SB_THUMBTRACK starts a drag of the thumb,
    // SB_PAGEUP or SB_PAGEDOWN pages towards the point, SB_THUMBPOSITION moves the thumb
    // to the point at once.
    virtual UINT HitTest(const TPoint& point) const;
    // Tells the parent what the user did (WM_HSCROLL or WM_VSCROLL); each of the user's
    // actions comes here.
    virtual void NotifyParent(UINT scrollCode, int position);
    // The slider position under a client point.
    int PositionAt(const TPoint& point) const;
    // The device context a drag paints the thumb through; the toolkit paints the thumb
    // itself, so this stays null unless a derived slider draws its own drag.
    static TDC* SlideDC;
    void GetRange(int& minValue, int& maxValue) const override;
    int GetPosition() const override;
    void SetRange(int minValue, int maxValue, bool redraw = true) override;
    void SetPosition(int position, bool redraw = true) override;
    std::u16string GetClassName() const override { return u"msctls_trackbar32"; }

    // The trackbar has moved already when these run: they keep it there (on a tic when
    // it snaps).
    void SBLineUp() override { SetPosition(GetPosition()); }
    void SBLineDown() override { SetPosition(GetPosition()); }
    void SBPageUp() override { SetPosition(GetPosition()); }
    void SBPageDown() override { SetPosition(GetPosition()); }
    void SBTop() override { SetPosition(GetPosition()); }
    void SBBottom() override { SetPosition(GetPosition()); }

protected:
    void HookNative(QWidget* widget) override;
    bool IsHorizontal() const override { return (Attr.Style & TBS_VERT) == 0; }
    TSlider(TWindow* parent, int id, int x, int y, int w, int h, TResId thumbResId, bool vertical, TModule* module);
    TSlider(TWindow* parent, int resourceId, TResId thumbResId, TModule* module);
    bool MakeNative(ui_detail::NativeWindow& native) override;
    LRESULT DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool m_snap = false;
    TResId m_thumbResId;
};

class THSlider : public TSlider {
public:
    THSlider(TWindow* parent, int id, int x, int y, int w, int h, TResId thumbResId = TResId(), TModule* module = nullptr);
    THSlider(TWindow* parent, int resourceId, TResId thumbResId = TResId(), TModule* module = nullptr);
};

class TVSlider : public TSlider {
public:
    TVSlider(TWindow* parent, int id, int x, int y, int w, int h, TResId thumbResId = TResId(), TModule* module = nullptr);
    TVSlider(TWindow* parent, int resourceId, TResId thumbResId = TResId(), TModule* module = nullptr);
};

// The scroll bar functions for a scroll bar control (SB_CTL); the scroll bars of a
// window's own frame (SB_HORZ, SB_VERT) are not kept here and answer FALSE/0.
BOOL SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw);
BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos);
