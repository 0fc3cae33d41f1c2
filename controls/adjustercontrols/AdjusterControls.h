#pragma once
// Dialog controls bound to one adjuster at a time: a spin edit of its value, a slider of
// its position, a static of its text, and the three together. Everything they show follows
// from the adjuster's notifications.
#include <memory>

#include "controls/adjusters/Adjuster.h"
#include "controls/spin/SpinEdit.h"
#include "framework/interfaces/QuonLib.h"
#include "platform/ui/controls/Controls.h"

namespace Kel {

class AdjusterControl : public IObserver {
public:
    explicit AdjusterControl(bool valueEvents) : m_valueEvents(valueEvents) {}
    virtual ~AdjusterControl();
    AdjusterControl(const AdjusterControl&) = delete;
    AdjusterControl& operator=(const AdjusterControl&) = delete;

    // Counted, but the window that holds the control owns it: releasing never deletes.
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return m_refs ? --m_refs : 0; }
    HRESULT RegisterEvents(ISubject* subject) override;
    HRESULT Notify(ISubject* subject, TQuonId eventId, ULONG cookie, void* data) override;

    // The one way in: binds the control to the adjuster (null unbinds it).
    virtual void SetAdjuster(Adjuster* adjuster) { Bind(adjuster); }
    virtual void UpdateValue() {}
    virtual void UpdateLimits() {}
    virtual void UpdateText() {}
    Adjuster* GetAdjuster() const { return m_adjuster; }

protected:
    // The common part of binding; false when the adjuster is the bound one already.
    bool Bind(Adjuster* adjuster);

    ULONG m_refs = 0;
    Adjuster* m_adjuster = nullptr;
    bool m_valueEvents;
};

class AdjusterSpiner : public TRangeSpinEdit, public AdjusterControl {
public:
    AdjusterSpiner(TWindow* parent, int resourceId);
    ~AdjusterSpiner() override;

    void SetAdjuster(Adjuster* adjuster) override;
    void UpdateValue() override;
    std::u16string FormatValue(double value) const override;
    double GetValue(bool* inRange = nullptr) override;
    void UpdateArrows() override;
    void StepUp(double step) override;
    void StepDown(double step) override;
    void Validate() override;

protected:
    void SetupWindow() override;

private:
    void CopySteps();
};

class AdjusterSlider : public THSlider, public AdjusterControl {
public:
    static constexpr int kResolution = 32000;
    static constexpr UINT kThumbBitmap = 32000;

    AdjusterSlider(TWindow* parent, int resourceId);
    AdjusterSlider(TWindow* parent, int id, int x, int y, int w, int h);
    ~AdjusterSlider() override;

    void SetAdjuster(Adjuster* adjuster) override;
    void UpdateValue() override;
    void UpdateLimits() override { RebuildTicks(); }
    // Paints through no shared sliding DC, also in the middle of a drag.
    void SetPosition(int position, bool redraw = true) override;
    UINT HitTest(const TPoint& point) const override;
    void NotifyParent(UINT scrollCode, int position) override;
    bool PreProcessMsg(MSG& msg) override;
    // A key press of Page Up to Down: its scroll code as many times as the repeat count.
    void KeyScroll(UINT virtualKey, UINT repeat);

protected:
    void SetupWindow() override;
    void EvKeyDown(UINT key, UINT repeat, UINT flags);

private:
    void RebuildTicks();
    void Scrolled(UINT code, int position);

    DECLARE_RESPONSE_TABLE(AdjusterSlider);
};

class AdjusterStatic : public TStatic, public AdjusterControl {
public:
    AdjusterStatic(TWindow* parent, int resourceId);
    ~AdjusterStatic() override;

    void SetAdjuster(Adjuster* adjuster) override;
    void UpdateText() override;

protected:
    void SetupWindow() override;
};

class AdjusterSliderEdit : public AdjusterStatic {
public:
    AdjusterSliderEdit(TWindow* parent, int staticId, int spinEditId, int sliderId);
    ~AdjusterSliderEdit() override;

    void SetAdjuster(Adjuster* adjuster) override;
    void UpdateValue() override;
    // With the static: the slider and the spin edit too.
    bool EnableWindow(bool enable);
    bool Show(int cmdShow);

    AdjusterSlider& Slider() const { return *m_slider; }
    AdjusterSpiner& Spiner() const { return *m_spiner; }

protected:
    void SetupWindow() override;

private:
    std::unique_ptr<AdjusterSlider> m_slider;
    std::unique_ptr<AdjusterSpiner> m_spiner;
};

}  // namespace Kel
