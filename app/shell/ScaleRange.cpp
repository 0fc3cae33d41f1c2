/*
 * Lets the user type a drag scale's two ends, working on the parent window through DragScaleFace.
 * Construction attaches the controls with the scale's limits, SetupWindow fills them from the
 * scale, and CanClose checks the pair and hands it back. With a parent that is no drag scale
 * m_scale is null and the controls are never made, so each step tests m_scale first.
 */
#include "app/shell/ScaleRange.h"

#include "app/shell/DialogResources.h"
#include "base/winops/AppShell.h"

// TWindow is a virtual base, so this class has to initialise it itself, beside TDialog.
ScaleRange::ScaleRange(TWindow* parent, const TResId& resId, TModule* module)
    : TWindow(parent, nullptr, module), TDialog(parent, resId, module), m_scale(dynamic_cast<DragScaleFace*>(parent))
{
    Shell::EnsureDialogResources();
    if (!m_scale)
        return;
    const double lowest = m_scale->GetLowestValue();
    const double highest = m_scale->GetHighestValue();
    m_firstUnits = std::make_unique<TStatic>(this, kFirstUnits);
    m_secondUnits = std::make_unique<TStatic>(this, kSecondUnits);
    m_firstLabel = std::make_unique<TStatic>(this, kFirstLabel);
    m_secondLabel = std::make_unique<TStatic>(this, kSecondLabel);
    m_first = std::make_unique<Kel::DoubleEdit>(this, kFirstValue, lowest, highest);
    m_second = std::make_unique<Kel::DoubleEdit>(this, kSecondValue, lowest, highest);
}

ScaleRange::ScaleRange(TWindow* parent) : ScaleRange(parent, TResId(Shell::kScaleRangeTemplate)) {}

void ScaleRange::SetupWindow()
{
    TDialog::SetupWindow();
    m_positioner.Apply();
    if (!m_scale)
        return;
    // The first field holds the upper or right end. That is end A on a vertical scale but end B on
    // a horizontal one, where the labels are changed to match.
    if (m_scale->IsVertical()) {
        m_first->SetValue(m_scale->GetEndA());
        m_second->SetValue(m_scale->GetEndB());
    } else {
        m_first->SetValue(m_scale->GetEndB());
        m_second->SetValue(m_scale->GetEndA());
        m_firstLabel->SetText(Shell::DialogText(Shell::kIdsScaleRight).c_str());
        m_secondLabel->SetText(Shell::DialogText(Shell::kIdsScaleLeft).c_str());
    }
    const Kel::String units = m_scale->GetUnits();
    m_firstUnits->SetText(units.c_str());
    m_secondUnits->SetText(units.c_str());
}

bool ScaleRange::CanClose()
{
    if (!TDialog::CanClose())
        return false;
    if (!m_scale)
        return true;
    const double first = m_first->GetValue();
    const double second = m_second->GetValue();
    const bool vertical = m_scale->IsVertical();
    // On an ascending scale the first value may not be below the second: right 2 with left 5 is
    // refused. Equal values pass here and are left to CheckRange.
    if ((m_scale->GetScaleFlags() & kDragScaleAscending) && first < second) {
        ShowRangeError(Shell::DialogText(vertical ? Shell::kIdsUpperBelowLower : Shell::kIdsRightBelowLeft));
        return false;
    }
    // Undoes the swap made in SetupWindow: a horizontal scale with right 5 and left 2 gives a = 2,
    // b = 5.
    const double a = vertical ? first : second;
    const double b = vertical ? second : first;
    Kel::String message;
    if (!m_scale->CheckRange(a, b, message)) {
        ShowRangeError(message);
        return false;
    }
    m_scale->SetEnds(a, b);
    return true;
}

void ScaleRange::ShowRangeError(const Kel::String& text)
{
    // While the dialog is up it is the main window's last active popup.
    const HWND owner = GetHandle();
    // Without an owner window the box would block nothing, so it is made task modal instead.
    const UINT style = MB_OK | MB_ICONEXCLAMATION | (owner ? 0 : MB_TASKMODAL);
    Kel::ShowAppMessageBox(owner, text.IsEmpty() ? Shell::DialogText(Shell::kIdsInvalidRange) : text,
                           Shell::DialogText(Shell::kIdsProductName), style);
}
