#pragma once
// A horizontal slider coupled to an edit: both show one value between a minimum and a
// maximum, in steps, with units and SI prefixes; the user drags or types.
#include <functional>
#include <memory>

#include "base/string/KelString.h"
#include "controls/edits/ValueText.h"
#include "platform/ui/controls/Controls.h"

namespace Kel {

class SliderEditPair;

class SESlider : public THSlider {
public:
    SESlider(TWindow* parent, int id, int placeholderId, SliderEditPair* pair, TModule* module = nullptr);

    void NotifyParent(UINT scrollCode, int position) override;
    // The thumb starts a drag; a press anywhere else moves the thumb there.
    UINT HitTest(const TPoint& point) const override;

protected:
    void SetupWindow() override;

private:
    SliderEditPair* m_pair;
    int m_placeholderId;
    TWindow* m_dialog;
};

class SEEdit : public TEdit {
public:
    SEEdit(TWindow* parent, int resourceId, SliderEditPair* pair, TModule* module = nullptr);

protected:
    void EvKillFocusNotice();

private:
    SliderEditPair* m_pair;

    DECLARE_RESPONSE_TABLE(SEEdit);
};

class SliderEditPair {
public:
    // May adjust a new value before it is shown.
    using ChangeCallback = std::function<void(double& value)>;
    static constexpr int kMaxPositions = 32000;

    SliderEditPair(TWindow* dialog, int placeholderId, int sliderId, int editId, TModule* module = nullptr);
    ~SliderEditPair();
    SliderEditPair(const SliderEditPair&) = delete;
    SliderEditPair& operator=(const SliderEditPair&) = delete;

    void SetRange(double minimum, double maximum, int positions, bool update);
    void SetRangeByStep(double minimum, double maximum, double step, bool update);
    void SetRuler(int tickCount, bool snap);
    bool SetValue(double value);
    double GetValue() const;
    void SetFromText(const String& text);
    void SetUnits(const String& units);
    // Slider position and edit text from the value.
    void UpdateSlider();
    void EnableWindow(bool enable);
    void ShowWindow(int cmdShow);
    // Dialogs read the pair with GetValue; it takes part in no data transfer.
    void DisableTransfer() {}
    void SetChangeCallback(ChangeCallback callback) { m_callback = std::move(callback); }
    void OnEditLeave();

    ValueText& Text() { return m_valueText; }
    SESlider& Slider() const { return *m_slider; }
    SEEdit& Edit() const { return *m_edit; }
    double SliderStep() const { return m_sliderStep; }
    int Positions() const { return m_positions; }

private:
    friend class SESlider;
    double Snap(double value) const;
    void UpdateRuler();
    void SetFromPosition(int position, bool again);
    // The slider's range and ruler, once its window exists.
    void ApplySliderRange();

    std::unique_ptr<SEEdit> m_edit;
    std::unique_ptr<SESlider> m_slider;
    ChangeCallback m_callback;
    double m_sliderStep = 1;
    double m_sliderOrigin = 0;
    double m_minimum = -10;
    double m_maximum = 10;
    int32_t m_positions = 0;
    int32_t m_tickCount = 10;
    bool m_snap = false;
    ValueText m_valueText;
    String m_units;
};

}  // namespace Kel
