/*
 * Couples a slider and an edit that show one value. Slider notifications arrive in
 * SESlider::NotifyParent and go to SetFromPosition, typed text is taken by OnEditLeave and goes to
 * SetFromText, and the program calls SetValue. Each path passes the value through Snap, stores it
 * in m_valueText and writes it back to the controls. Controls without a window are skipped, and
 * the slider catches up in its SetupWindow.
 */
#include "controls/edits/SliderEditPair.h"

#include <algorithm>
#include <cmath>

#include "controls/edits/ValidEdits.h"

namespace Kel {
namespace {

constexpr size_t kEditReadLimit = 62;

// Program-wide: a scroll being handled, and a notification being handled.
bool g_inScroll = false;
bool g_inNotify = false;

// Sets the flag for its lifetime. Only the guard that found it clear has entered and clears it
// again, so a nested guard cannot end the outer one's protection. The flags are shared by all
// pairs.
class Reentry {
public:
    explicit Reentry(bool& flag) : m_flag(flag), m_entered(!flag) { m_flag = true; }
    ~Reentry()
    {
        if (m_entered)
            m_flag = false;
    }
    Reentry(const Reentry&) = delete;
    Reentry& operator=(const Reentry&) = delete;
    bool Entered() const { return m_entered; }

private:
    bool& m_flag;
    bool m_entered;
};

}  // namespace

SESlider::SESlider(TWindow* parent, int id, int placeholderId, SliderEditPair* pair, TModule* module)
    : TWindow(parent, nullptr, module), THSlider(parent, id, 0, 0, 0, 0, TResId(), module), m_pair(pair),
      m_placeholderId(placeholderId), m_dialog(parent)
{
}

void SESlider::SetupWindow()
{
    THSlider::SetupWindow();
    // The slider is constructed with no size and takes its place from the placeholder control in
    // the dialog.
    if (HWND placeholder = m_dialog->GetDlgItem(m_placeholderId)) {
        const TRect r = MapWindowRect(placeholder, m_dialog->GetHandle());
        SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The range comes before the position. A SetRange made before the window existed only stored
    // its numbers.
    m_pair->ApplySliderRange();
    m_pair->UpdateSlider();
}

UINT SESlider::HitTest(const TPoint& point) const
{
    const TRegion region = GetThumbRgn();
    const bool inThumb = region.IsEmpty() ? GetThumbRect().Contains(point) : region.Contains(point);
    return inThumb ? SB_THUMBTRACK : SB_THUMBPOSITION;
}

void SESlider::NotifyParent(UINT code, int position)
{
    if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) {
        Reentry guard(g_inNotify);
        if (!guard.Entered())
            return;
        THSlider::NotifyParent(code, position);
        // While the thumb is dragged only the edit follows; the slider is put on the snapped
        // position once the thumb is released.
        m_pair->SetFromPosition(position, code == SB_THUMBPOSITION);
        return;
    }
    Reentry guard(g_inScroll);
    if (!guard.Entered())
        return;
    THSlider::NotifyParent(code, position);
    // The position is read after the base class has handled the code. SB_ENDSCROLL brings no new
    // value.
    if (code != SB_ENDSCROLL)
        m_pair->SetFromPosition(GetPosition(), true);
}

DEFINE_RESPONSE_TABLE1(SEEdit, TEdit)
EV_NOTIFY_AT_CHILD(EN_KILLFOCUS, EvKillFocusNotice),
END_RESPONSE_TABLE;

SEEdit::SEEdit(TWindow* parent, int resourceId, SliderEditPair* pair, TModule* module)
    : TWindow(parent, nullptr, module), TEdit(parent, resourceId, 0, module), m_pair(pair)
{
}

// Typed text counts only when the focus leaves the edit, not at each key.
void SEEdit::EvKillFocusNotice() { m_pair->OnEditLeave(); }

SliderEditPair::SliderEditPair(TWindow* dialog, int placeholderId, int sliderId, int editId, TModule* module)
    : m_edit(std::make_unique<SEEdit>(dialog, editId, this, module)),
      m_slider(std::make_unique<SESlider>(dialog, sliderId, placeholderId, this, module))
{
    DisableTransfer();
    // With the initial limits of -10 and 10 and 10 ticks, the step is 2.
    m_valueText.SetDefaultStep((m_maximum - m_minimum) / m_tickCount);
}

SliderEditPair::~SliderEditPair() = default;

void SliderEditPair::SetRange(double minimum, double maximum, int positions, bool update)
{
    m_minimum = minimum;
    m_maximum = maximum;
    int n = std::max(1, positions);
    // Set from the count asked for, before the slider's limit reduces it, so the value may have
    // finer steps than the slider.
    m_valueText.SetStepFromRange((maximum - minimum) / n);
    if (n > kMaxPositions)
        n = int(n / std::ceil(double(n / kMaxPositions) + 0.5));
    m_sliderStep = (maximum - minimum) / n;
    m_sliderOrigin = minimum;
    m_positions = n;
    ApplySliderRange();
    if (update)
        SetValue(m_valueText.GetValue());
}

void SliderEditPair::ApplySliderRange()
{
    if (!m_slider->GetHandle() || m_positions <= 0)
        return;
    m_slider->SetRange(0, m_positions, true);
    UpdateRuler();
}

void SliderEditPair::SetRangeByStep(double minimum, double maximum, double step, bool update)
{
    m_valueText.SetStepFromRange(step);
    // Rounded, not cut: 0.3 / 0.1 comes out just below 3 in floating point.
    const int n = int(std::round(std::fabs(maximum - minimum) / step));
    SetRange(minimum, maximum, n, update);
}

void SliderEditPair::SetRuler(int tickCount, bool snap)
{
    m_tickCount = tickCount;
    m_snap = snap;
    UpdateRuler();
}

void SliderEditPair::UpdateRuler()
{
    if (!m_slider->GetHandle() || m_tickCount <= 0)
        return;
    int lo = 0, hi = 0;
    m_slider->GetRange(lo, hi);
    // Whole positions per tick. With fewer positions than ticks the gap is 0, and snapping is
    // turned off.
    const int gap = (hi - lo) / m_tickCount;
    m_slider->SetRuler(gap, m_snap && gap != 0);
}

double SliderEditPair::Snap(double v) const
{
    double s = m_valueText.GetStep();
    double lo = m_minimum;
    double hi = m_maximum;
    const bool negative = s < 0;
    // Mirrors a descending range into an ascending one: 10 down to -10 becomes -10 up to 10. The
    // sign is restored before the callback.
    if (negative)
        v = -v, lo = -lo, hi = -hi, s = -s;
    if (s > 0) {
        const double top = s * std::trunc(hi / s);
        const double bottom = s * std::trunc(lo / s);
        v = std::clamp(v, std::min(bottom, top), std::max(bottom, top));
        // Rounds to the nearest step counted from the bottom. With step 2 and limits -10 and 10,
        // 3.2 gives -10 + 2 * 7 = 4.
        v = bottom + s * std::trunc((v - bottom) / s + 0.5);
        // Replaces a tiny floating-point remainder around zero by an exact 0.
        if (std::fabs(v) < s / 2)
            v = 0;
    }
    if (negative)
        v = -v;
    // Runs after snapping, so what the callback puts in is neither snapped nor clamped here.
    if (m_callback)
        m_callback(v);
    return v;
}

bool SliderEditPair::SetValue(double value)
{
    m_valueText.SetValue(Snap(value));
    UpdateSlider();
    return true;
}

double SliderEditPair::GetValue() const
{
    // The stored value can lie outside the limits, for example after SetRange without update.
    // std::clamp needs its bounds in order, hence the min and max.
    return std::clamp(m_valueText.GetValue(), std::min(m_minimum, m_maximum), std::max(m_minimum, m_maximum));
}

void SliderEditPair::UpdateSlider()
{
    const double v = m_valueText.GetValue();
    // A step of 0 (equal limits) would divide by zero. With origin -10 and step 2, the value 4
    // gives position 7.
    if (m_slider->GetHandle() && m_sliderStep != 0)
        m_slider->SetPosition(int(std::floor((v - m_sliderOrigin) / m_sliderStep + 0.5)), true);
    if (m_edit->GetHandle())
        SetControlText(*m_edit, m_valueText.Format());
}

void SliderEditPair::SetFromPosition(int position, bool again)
{
    m_valueText.SetValue(Snap(position * m_sliderStep + m_sliderOrigin));
    if (m_edit->GetHandle())
        SetControlText(*m_edit, m_valueText.Format());
    if (again)
        UpdateSlider();
}

void SliderEditPair::SetFromText(const String& text)
{
    m_valueText.Parse(text, true);
    m_valueText.SetValue(Snap(m_valueText.GetValue()));
    UpdateSlider();
}

void SliderEditPair::SetUnits(const String& units)
{
    m_units = units;
    m_valueText.SetUnits(units);
}

void SliderEditPair::OnEditLeave()
{
    const std::u16string text = m_edit->GetText().substr(0, kEditReadLimit);
    SetFromText(String(std::u16string_view(text)));
}

void SliderEditPair::EnableWindow(bool enable)
{
    m_edit->EnableWindow(enable);
    m_slider->EnableWindow(enable);
}

void SliderEditPair::ShowWindow(int cmdShow)
{
    m_edit->Show(cmdShow);
    m_slider->Show(cmdShow);
}

}  // namespace Kel
