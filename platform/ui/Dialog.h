#pragma once
// Dialogs built from dialog templates, and the controls they hold.
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Window.h"

class TControl : virtual public TWindow {
public:
    TControl(TWindow* parent, int id, const char16_t* text, int x, int y, int w, int h, TModule* module = nullptr);
    // An object for the control with that id made by the parent's dialog template.
    TControl(TWindow* parent, int resourceId, TModule* module = nullptr);
};

class TButton : public TControl {
public:
    using TControl::TControl;
    std::u16string GetClassName() const override { return kButtonClass; }
};

class TStatic : public TControl {
public:
    using TControl::TControl;
    std::u16string GetClassName() const override { return kStaticClass; }
    void SetText(const char16_t* text) { SetCaption(text); }
    std::u16string GetText() const { return GetCaption(); }
};

// A horizontal bar gauge with a range (0 to 100 unless set) and a value.
class TGauge : public TControl {
public:
    using TControl::TControl;
    std::u16string GetClassName() const override { return kGaugeClass; }
    void SetRange(int minValue, int maxValue);
    void SetValue(int value);
    int GetValue() const;
};

// Whether a window object made from a resource deletes the resource copy with itself.
enum TAutoDelete { NoAutoDelete, AutoDelete };

class TDialog : virtual public TWindow {
public:
    // From a template found beforehand (TDialogRes), of which the dialog keeps its own
    // copy; without one, the template `resId` of `module` as above.
    TDialog(TWindow* parent, const TResId& resId, const DialogTemplate* dialogTemplate, TAutoDelete del = AutoDelete,
            TModule* module = nullptr);
    // The template `resId` of `module` (the application when null).
    TDialog(TWindow* parent, const TResId& resId, TModule* module = nullptr);
    ~TDialog() override;

    std::u16string GetClassName() const override { return u"#32770"; }

    // Modeless: makes and shows the dialog; false when the template is missing.
    bool Create() override;
    // Modal: runs the application's modal loop until the dialog is closed (the owner is
    // disabled meanwhile); returns the closing value, -1 on failure.
    virtual int Execute();
    void Destroy(int retVal = 0) override;
    void CloseWindow(int retVal = 0) override;
    bool IsModal() const { return modal_; }
    const TResId& GetResId() const { return resId_; }

protected:
    void SetupWindow() override;
    void EvClose() override;
    // WM_NEXTDLGCTL moves the focus to the next or previous tab stop (or to the window in
    // the first parameter when the second is not 0); DM_GETDEFID/DM_SETDEFID name the
    // default button.
    LRESULT DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam) override;
    virtual void CmOk();
    virtual void CmCancel();

private:
    bool Build();
    int RunModal();

    TResId resId_;
    std::optional<DialogTemplate> m_ownTemplate;
    int m_defId = IDOK;
    bool modal_ = false;
    bool inModalLoop_ = false;
    int result_ = 0;
    std::vector<std::unique_ptr<TWindow>> templateControls_;
    // The template's own face and size, given to the dialog's window when it is made.
    std::u16string m_faceName;
    int m_pointSize = 0;

    DECLARE_RESPONSE_TABLE(TDialog);
};

// The next (or previous) enabled control with WS_TABSTOP after `control` among the
// dialog's child windows, in creation order and round; null when there is none.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
// The next (or previous) control of the control's group: the controls from one with
// WS_GROUP up to the next one with it.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);

// Converts dialog units of the application's dialog font to pixels.
TRect DialogUnitsToPixels(int x, int y, int cx, int cy);
LONG GetDialogBaseUnits();
