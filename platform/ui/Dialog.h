#pragma once
// Dialogs built from dialog templates, and the controls they hold.
#include <memory>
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

class TDialog : virtual public TWindow {
public:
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
    virtual void CmOk();
    virtual void CmCancel();

private:
    bool Build();
    int RunModal();

    TResId resId_;
    bool modal_ = false;
    bool inModalLoop_ = false;
    int result_ = 0;
    std::vector<std::unique_ptr<TWindow>> templateControls_;

    DECLARE_RESPONSE_TABLE(TDialog);
};

// Converts dialog units of the application's dialog font to pixels.
TRect DialogUnitsToPixels(int x, int y, int cx, int cy);
LONG GetDialogBaseUnits();
