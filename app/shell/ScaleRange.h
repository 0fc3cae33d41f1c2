#pragma once
// The small dialog in which the user types the two end values of a drag scale instead of
// dragging it: the values within the scale's limits, checked as a pair, handed back to it.
#include "app/shell/DragScaleFace.h"
#include "base/winops/WindowPlacement.h"
#include "controls/edits/ValidEdits.h"
#include "platform/ui/Dialog.h"

class ScaleRange : public TDialog {
public:
    static constexpr int kFirstValue = 101;
    static constexpr int kSecondValue = 102;
    static constexpr int kSecondLabel = 103;
    static constexpr int kFirstLabel = 104;
    static constexpr int kSecondUnits = 105;
    static constexpr int kFirstUnits = 106;

    // The controls are attached only when the parent is a drag scale.
    ScaleRange(TWindow* parent, const TResId& resId, TModule* module = nullptr);
    explicit ScaleRange(TWindow* parent);

    bool CanClose() override;
    // The text in a message box (the invalid-range text when empty), captioned with the
    // application's name.
    void ShowRangeError(const Kel::String& text);

protected:
    void SetupWindow() override;

private:
    Kel::WindowLocation m_positioner{this};
    DragScaleFace* m_scale;
    std::unique_ptr<Kel::DoubleEdit> m_first;
    std::unique_ptr<Kel::DoubleEdit> m_second;
    std::unique_ptr<TStatic> m_firstUnits;
    std::unique_ptr<TStatic> m_secondUnits;
    std::unique_ptr<TStatic> m_firstLabel;
    std::unique_ptr<TStatic> m_secondLabel;
};
