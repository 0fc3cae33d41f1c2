/*
 * Connects dialog windows to an Adjuster, which holds the value they show. User input on the
 * slider and spin edit goes out as steps, fractions or text marked with kSiteFlag; changes come
 * back through Notify, which picks UpdateValue, UpdateLimits or UpdateText. Binding may come
 * before or after window creation: SetAdjuster leaves out what needs a handle, and SetupWindow
 * makes up for it. The slider counts in whole positions from 0 to kResolution, standing for
 * fractions 0 to 1 of the adjuster's range.
 */
#include "controls/adjustercontrols/AdjusterControls.h"

#include <cmath>

namespace Kel {
namespace {

constexpr uint32_t kSiteFlag = 1;
constexpr int kTextReadLimit = 254;

}  // namespace

// ---- the common part -----------------------------------------------------------------------

AdjusterControl::~AdjusterControl()
{
    // The derived destructors detach and clear the pointer first, so this finds null after them
    // and no observer is detached twice.
    if (m_adjuster)
        m_adjuster->DetachObserver(this);
    m_adjuster = nullptr;
}

HRESULT AdjusterControl::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IUnknown::iid || riid == IObserver::iid) {
        *object = static_cast<IObserver*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Value events go only to controls built with valueEvents true; the static passes false and hears
// of limits and text alone. Without an adjuster or a subject nothing is registered, yet the result
// is S_OK.
HRESULT AdjusterControl::RegisterEvents(ISubject* subject)
{
    if (!m_adjuster || !subject)
        return S_OK;
    if (m_valueEvents)
        subject->RegisterEvent(this, m_adjuster->EventId(), 0);
    subject->RegisterEvent(this, Quon::kAdjusterLimitsChanged, 0);
    subject->RegisterEvent(this, Quon::kAdjusterTextChanged, 0);
    return S_OK;
}

// An ID other than the two fixed ones is taken for the value event, so a further event registered
// above needs its own branch here.
HRESULT AdjusterControl::Notify(ISubject*, TQuonId eventId, ULONG, void*)
{
    if (eventId == Quon::kAdjusterLimitsChanged)
        UpdateLimits();
    else if (eventId == Quon::kAdjusterTextChanged)
        UpdateText();
    else
        UpdateValue();
    return 0;
}

bool AdjusterControl::Bind(Adjuster* adjuster)
{
    if (adjuster == m_adjuster)
        return false;
    if (m_adjuster)
        m_adjuster->DetachObserver(this);
    // RegisterEvents reads the event ID from m_adjuster and registers nothing while it is null, so
    // the pointer is set before attaching.
    m_adjuster = adjuster;
    if (m_adjuster)
        m_adjuster->AttachObserver(this);
    UpdateValue();
    UpdateText();
    return true;
}

// ---- the spin edit ---------------------------------------------------------------------------

AdjusterSpiner::AdjusterSpiner(TWindow* parent, int resourceId)
    : TWindow(parent, nullptr, nullptr), TRangeSpinEdit(parent, resourceId, 0), AdjusterControl(true)
{
}

AdjusterSpiner::~AdjusterSpiner()
{
    if (m_adjuster)
        m_adjuster->DetachObserver(this);
    m_adjuster = nullptr;
}

void AdjusterSpiner::CopySteps()
{
    if (m_adjuster)
        SetSteps(m_adjuster->Resolution(), m_adjuster->Step());
    else
        SetSteps(0, 0);
}

void AdjusterSpiner::SetAdjuster(Adjuster* adjuster)
{
    if (!Bind(adjuster))
        return;
    CopySteps();
    if (GetHandle())
        EnableWindow(m_adjuster != nullptr);
}

void AdjusterSpiner::UpdateValue()
{
    CopySteps();
    if (!GetHandle())
        return;
    SetOwnText(m_adjuster ? m_adjuster->GetText().ToU16String() : std::u16string(), false);
    UpdateArrows();
}

std::u16string AdjusterSpiner::FormatValue(double) const
{
    return m_adjuster ? m_adjuster->GetText().ToU16String() : std::u16string();
}

// Answers 0 and in range whatever the edit holds; the real number has to be read from the
// adjuster.
double AdjusterSpiner::GetValue(bool* inRange)
{
    if (inRange)
        *inRange = true;
    return 0;
}

void AdjusterSpiner::UpdateArrows()
{
    if (!GetHandle())
        return;
    const bool enabled = IsWindowEnabled() && m_adjuster;
    m_spinner->EnableUpArrow(enabled && m_adjuster->CanStepUp());
    m_spinner->EnableDownArrow(enabled && m_adjuster->CanStepDown());
}

void AdjusterSpiner::StepUp(double step)
{
    if (m_adjuster)
        m_adjuster->StepUp(step, kSiteFlag);
}

void AdjusterSpiner::StepDown(double step)
{
    if (m_adjuster)
        m_adjuster->StepDown(step, kSiteFlag);
}

// Hands over at most kTextReadLimit UTF-16 units, then replaces the typed text with the adjuster's
// own. With a resolution of 0.1, a typed 7.25 ends up as 7.2.
void AdjusterSpiner::Validate()
{
    if (!m_adjuster)
        return;
    const std::u16string typed = GetText().substr(0, kTextReadLimit);
    m_adjuster->SetFromText(String(std::u16string_view(typed)), kSiteFlag);
    SetOwnText(m_adjuster->GetText().ToU16String(), true);
}

void AdjusterSpiner::SetupWindow()
{
    TRangeSpinEdit::SetupWindow();
    UpdateValue();
    EnableWindow(m_adjuster != nullptr);
}

// ---- the slider ------------------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(AdjusterSlider, THSlider)
EV_WM_KEYDOWN,
END_RESPONSE_TABLE;

AdjusterSlider::AdjusterSlider(TWindow* parent, int resourceId)
    : TWindow(parent, nullptr, nullptr), THSlider(parent, resourceId, TResId(kThumbBitmap)), AdjusterControl(true)
{
}

AdjusterSlider::AdjusterSlider(TWindow* parent, int id, int x, int y, int w, int h)
    : TWindow(parent, nullptr, nullptr), THSlider(parent, id, x, y, w, h, TResId(kThumbBitmap)), AdjusterControl(true)
{
}

AdjusterSlider::~AdjusterSlider()
{
    if (m_adjuster)
        m_adjuster->DetachObserver(this);
    m_adjuster = nullptr;
}

void AdjusterSlider::SetupWindow()
{
    THSlider::SetupWindow();
    SetRange(0, kResolution, true);
    // Until an adjuster is bound: one tick in the middle, no snapping.
    SendMessage(TBM_CLEARTICS, TRUE);
    SendMessage(TBM_SETTIC, 0, kResolution / 2);
    // Covers an adjuster bound before the window existed, when SetAdjuster stopped after Bind and
    // could send neither position nor ticks.
    UpdateValue();
    if (m_adjuster)
        RebuildTicks();
    EnableWindow(m_adjuster != nullptr);
    if (!m_adjuster)
        SetPosition(kResolution / 2, true);
}

void AdjusterSlider::SetAdjuster(Adjuster* adjuster)
{
    if (!Bind(adjuster) || !GetHandle())
        return;
    RebuildTicks();
    EnableWindow(m_adjuster != nullptr);
    if (!m_adjuster)
        SetPosition(kResolution / 2, true);
}

// Value 2.5 in limits 0 to 10 is the fraction 0.25, so position 8000. An unbound slider is not
// moved here; SetupWindow and SetAdjuster centre it.
void AdjusterSlider::UpdateValue()
{
    if (m_adjuster && GetHandle())
        SetPosition(int(std::trunc(m_adjuster->GetPosition() * kResolution)), true);
}

void AdjusterSlider::SetPosition(int position, bool redraw)
{
    // The pointer is set aside for the base call alone and put back, since a drag in progress may
    // still need it.
    TDC* shared = SlideDC;
    SlideDC = nullptr;
    THSlider::SetPosition(position, redraw);
    SlideDC = shared;
}

UINT AdjusterSlider::HitTest(const TPoint& point) const
{
    const TRegion region = GetThumbRgn();
    const bool inThumb = region.IsEmpty() ? GetThumbRect().Contains(point) : region.Contains(point);
    return inThumb ? SB_THUMBTRACK : SB_THUMBPOSITION;
}

void AdjusterSlider::RebuildTicks()
{
    if (!GetHandle())
        return;
    SendMessage(TBM_CLEARTICS, TRUE);
    if (!m_adjuster)
        return;
    // Only inner steps get a tick: a StepCount of 10 gives nine, for i = 1 to 9, and a count of 1
    // or less gives none. Truncation matches UpdateValue, so equal fractions land on equal
    // positions.
    const int n = m_adjuster->StepCount();
    for (int i = 1; i < n; ++i)
        SendMessage(TBM_SETTIC, 0, LPARAM(std::trunc(m_adjuster->StepFraction(i) * kResolution)));
}

void AdjusterSlider::NotifyParent(UINT code, int position)
{
    THSlider::NotifyParent(code, position);
    Scrolled(code, position);
}

// The up codes mean left on a horizontal slider, towards the smaller value, hence StepDown for
// SB_LINEUP and SB_PAGEUP. Line codes move by Resolution, page codes by Step.
void AdjusterSlider::Scrolled(UINT code, int position)
{
    if (!m_adjuster)
        return;
    switch (code) {
    case SB_LINEUP:
        m_adjuster->StepDown(m_adjuster->Resolution(), kSiteFlag);
        break;
    case SB_LINEDOWN:
        m_adjuster->StepUp(m_adjuster->Resolution(), kSiteFlag);
        break;
    case SB_PAGEUP:
        m_adjuster->StepDown(m_adjuster->Step(), kSiteFlag);
        break;
    case SB_PAGEDOWN:
        m_adjuster->StepUp(m_adjuster->Step(), kSiteFlag);
        break;
    case SB_THUMBTRACK:
        // Suspending comes before the change, so that a drag moves the value each time while the
        // site is told once, by NotifySite at SB_ENDSCROLL.
        m_adjuster->SuspendSite();
        m_adjuster->SetFraction(double(position) / kResolution, kSiteFlag, true);
        break;
    case SB_THUMBPOSITION:
        m_adjuster->SetFraction(double(position) / kResolution, kSiteFlag, true);
        break;
    case SB_TOP:
    case SB_BOTTOM:
        // Uses the slider's own position, not the argument, so the thumb must already stand at its
        // end, as KeyScroll arranges.
        m_adjuster->SetFraction(double(GetPosition()) / kResolution, kSiteFlag, true);
        break;
    case SB_ENDSCROLL:
        m_adjuster->NotifySite(kSiteFlag);
        break;
    default:
        break;
    }
}

// The key indexes the eight codes unchecked, so callers must first test that it lies in VK_PRIOR
// to VK_DOWN. VK_RIGHT is VK_PRIOR + 6, which gives SB_LINEDOWN and so a step up. A repeat of 0
// counts as one.
void AdjusterSlider::KeyScroll(UINT key, UINT repeat)
{
    // Page Up .. Down: page right, page left, right end, left end, line left, line right,
    // line right, line left.
    static constexpr UINT kCodes[] = {SB_PAGEDOWN, SB_PAGEUP, SB_BOTTOM, SB_TOP, SB_LINEUP, SB_LINEDOWN, SB_LINEDOWN, SB_LINEUP};
    const UINT code = kCodes[key - VK_PRIOR];
    for (UINT i = 0; i < std::max(1u, repeat); ++i) {
        int lo = 0, hi = 0;
        GetRange(lo, hi);
        // The slider moves to its end itself before the end is read.
        if (code == SB_TOP)
            SetPosition(lo, true);
        else if (code == SB_BOTTOM)
            SetPosition(hi, true);
        Scrolled(code, GetPosition());
    }
    DispatchScroll(SB_ENDSCROLL, GetPosition());
    if (m_adjuster)
        m_adjuster->NotifySite(kSiteFlag);
}

// Takes the keys before dispatch, as a dialog would otherwise use the arrows to move the focus.
// Returning true keeps the same press from reaching EvKeyDown.
bool AdjusterSlider::PreProcessMsg(MSG& msg)
{
    if (msg.hwnd == GetHandle() && msg.message == WM_KEYDOWN && msg.wParam >= VK_PRIOR && msg.wParam <= VK_DOWN) {
        KeyScroll(UINT(msg.wParam), LOWORD(DWORD(msg.lParam)));
        return true;
    }
    return THSlider::PreProcessMsg(msg);
}

// Serves key messages that bypass PreProcessMsg, such as those sent straight to the window with
// SendMessage.
void AdjusterSlider::EvKeyDown(UINT key, UINT repeat, UINT flags)
{
    if (key >= VK_PRIOR && key <= VK_DOWN) {
        KeyScroll(key, repeat);
        return;
    }
    DefaultProcessing(WM_KEYDOWN, key, MAKELPARAM(WORD(repeat), WORD(flags)));
}

// ---- the static and the combination ---------------------------------------------------------

AdjusterStatic::AdjusterStatic(TWindow* parent, int resourceId)
    : TWindow(parent, nullptr, nullptr), TStatic(parent, resourceId), AdjusterControl(false)
{
}

AdjusterStatic::~AdjusterStatic()
{
    if (m_adjuster)
        m_adjuster->DetachObserver(this);
    m_adjuster = nullptr;
}

void AdjusterStatic::SetupWindow()
{
    TStatic::SetupWindow();
    UpdateText();
    // Naming TWindow switches the static's window alone; in the combination the slider and the
    // spin edit switch themselves when bound.
    TWindow::EnableWindow(m_adjuster != nullptr);
}

void AdjusterStatic::SetAdjuster(Adjuster* adjuster)
{
    if (!Bind(adjuster))
        return;
    if (GetHandle())
        TWindow::EnableWindow(m_adjuster != nullptr);
}

void AdjusterStatic::UpdateText()
{
    if (GetHandle() && m_adjuster)
        SetText(m_adjuster->Text().c_str());
}

AdjusterSliderEdit::AdjusterSliderEdit(TWindow* parent, int staticId, int spinEditId, int sliderId)
    : TWindow(parent, nullptr, nullptr), AdjusterStatic(parent, staticId),
      m_slider(std::make_unique<AdjusterSlider>(parent, sliderId)),
      m_spiner(std::make_unique<AdjusterSpiner>(parent, spinEditId))
{
}

AdjusterSliderEdit::~AdjusterSliderEdit() = default;

void AdjusterSliderEdit::SetAdjuster(Adjuster* adjuster)
{
    AdjusterStatic::SetAdjuster(adjuster);
    m_slider->SetAdjuster(adjuster);
    m_spiner->SetAdjuster(adjuster);
}

// Called from Bind and SetupWindow, not by value events, for which the static part does not
// register. Later changes reach the slider and the spin edit through their own Notify.
void AdjusterSliderEdit::UpdateValue()
{
    m_slider->UpdateValue();
    m_spiner->UpdateValue();
}

bool AdjusterSliderEdit::EnableWindow(bool enable)
{
    m_slider->EnableWindow(enable);
    m_spiner->EnableWindow(enable);
    return TWindow::EnableWindow(enable);
}

bool AdjusterSliderEdit::Show(int cmdShow)
{
    m_slider->Show(cmdShow);
    m_spiner->Show(cmdShow);
    return TWindow::Show(cmdShow);
}

void AdjusterSliderEdit::SetupWindow()
{
    AdjusterStatic::SetupWindow();
    UpdateValue();
}

}  // namespace Kel
