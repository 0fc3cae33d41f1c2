/*
 * Puts value scales behind the interfaces that modules use: a plain scale drawn into a device the
 * module supplies, and a draggable one with a window of its own. Calls from a module go through
 * the COM object to the scale it owns, with pointers checked and offsets turned between raw and
 * displayed units. For the draggable scale news also flows back: the inner control overrides its
 * base's notifications and hands them to the owning object, which passes them with the module's
 * cookie to the observers registered by Advise. The creation functions at the end build the
 * objects; a draggable scale's window is made only after its object is complete, and a failure
 * there releases the object.
 */
#include "app/recording_window/drawing/ModuleScales.h"

#include <algorithm>
#include <cmath>

#include "controls/fonts/Fonts.h"

namespace Kymar {

namespace {

// For the plain scale, a flags word of 0 means vertical and on the far side, since the side bit
// marks the near side; 0x3 means horizontal and near. The button-face and host-window bits are
// read for draggable scales.
constexpr int32_t kHorizontalFlag = 0x1;
constexpr int32_t kNearSideFlag = 0x2;
constexpr int32_t kButtonFaceFlag = 0x20;
constexpr int32_t kHostWindowFlag = 0x8000;
constexpr int kBackgroundButtonFaceIndex = 2;
constexpr int kBackgroundWindowIndex = 5;
constexpr int kCaptionLimit = 127;
constexpr int kCaptionInset = 2;
constexpr int kAutoScaleEvent = 8;
// SetCheckBounds cuts both bounds to plus or minus this value, so an infinite bound from a module
// becomes a finite number.
constexpr double kBoundLimit = 1e20;

// T must be the interface that was asked for: an object with several bases has a different address
// for each, and void* keeps no type to correct it later. The reference is added here because the
// receiver has to release the pointer it gets.
template <typename T>
HRESULT Answer(T* face, void** object)
{
    face->AddRef();
    *object = face;
    return S_OK;
}

// A device for measuring and drawing: a preview over dc for a printer, dc itself, or the
// screen when there is neither.
class ScaleDevice {
public:
    // A null dc is replaced by a screen device that this object owns, so callers can measure
    // without having a device at hand. The reference from Get holds only while this object lives.
    ScaleDevice(TDC* dc, TDC* printer)
    {
        if (!dc) {
            m_screen = std::make_unique<TScreenDC>();
            dc = m_screen.get();
        }
        m_device = std::make_unique<DrawingDevice>(*dc, printer);
    }
    TDC& Get() { return m_device->Get(); }

private:
    // Declared before m_device so that it is destroyed after it: the drawing device is built over
    // this screen device and must not outlast it.
    std::unique_ptr<TScreenDC> m_screen;
    std::unique_ptr<DrawingDevice> m_device;
};

// With the label shown, "Force" and "N" give "Force (N)"; without it, just "N". The cut at 127
// characters comes last, so a long label can lose its units and the closing bracket.
Kel::String Caption(const Kel::String& label, const Kel::String& units, bool showLabel)
{
    Kel::String text;
    if (showLabel) {
        text = label;
        text += u" (";
        text += units;
        text += u")";
    } else {
        text = units;
    }
    if (text.Length() > kCaptionLimit)
        text = Kel::String(text.c_str(), kCaptionLimit);
    return text;
}

void TextOut(TDC& dc, int x, int y, const Kel::String& text)
{
    dc.TextOut(x, y, text.c_str(), static_cast<int>(text.Length()));
}

// Gives the pixels of the two ends relative to the origin, in the order of the public ranges (top
// or right first). With origin 10 and length 200, a vertical scale gives -10 and 190, a horizontal
// one 190 and -10. A fractional origin is cut towards zero first.
void PixelExtentOf(const Scale& scale, int32_t* a, int32_t* b)
{
    const auto origin = static_cast<int32_t>(scale.Origin());
    if (scale.IsVertical()) {
        *a = -origin;
        *b = scale.PixelLength() - origin;
    } else {
        *a = scale.PixelLength() - origin;
        *b = -origin;
    }
}

} // namespace

// The base takes "far side" as its first argument while the module's bit means the near side,
// hence the comparison with 0.
ModuleScale::ModuleScale(int32_t flags, int32_t origin, int32_t extraLength)
    : KymarScale((flags & kNearSideFlag) == 0, origin, extraLength, 0, 2,
                 (flags & kHorizontalFlag) ? kScaleHorizontal : kScaleVertical, kScaleMaxPixelsPerRawUnit)
{
}

// The drag scale of a COMDragScale: what it tells goes to the object's observers.
class ModuleDragScale final : public DragScale {
public:
    // The side bit is flipped on the way to the base: module flags 0x2 arrive there as 0, and 0 as
    // 0x2. The other bits pass unchanged.
    ModuleDragScale(COMDragScale& owner, TWindow* parent, int32_t origin, int32_t extraLength, int32_t flags)
        : DragScale(parent, 0, origin, extraLength, static_cast<uint32_t>(flags ^ kNearSideFlag),
                    (flags & kButtonFaceFlag) ? kBackgroundButtonFaceIndex : kBackgroundWindowIndex,
                    (flags & kHorizontalFlag) ? kScaleHorizontal : kScaleVertical, kScaleMaxPixelsPerRawUnit),
          m_owner(owner)
    {
    }

    HRESULT GetAutoScaleRange(double range[2], int16_t* displayed) override
    {
        return m_owner.AskAutoScaleRange(range, displayed);
    }
    void AutoScaleAndNotify() override { m_owner.TellAutoScale(); }
    // Observers are told even before the window exists; only the repaint needs a handle. Setters
    // of COMDragScale that alter the scaling call this, so one call both repaints and reports the
    // new pixel scaling.
    void Redraw() override
    {
        if (GetHandle())
            InvalidateScale();
        m_owner.TellRangeChanged();
    }
    void NotifyEvent(int event) override { m_owner.TellEvent(event); }
    void NotifyState(int state) override { m_owner.TellState(state); }

    // Replaces the text without a repaint; the caller invalidates the scale when that is needed.
    void SetUnitsText(const Kel::String& units) { m_units = units; }
    void SetBounds(double upper, double lower) { SetCheckBounds(upper, lower); }
    int32_t ExtraLength() const { return m_extraLength; }

private:
    // A plain reference is enough: the owner holds this scale and destroys it in its own
    // destructor, so the scale does not outlive it. Counting it would make a cycle that keeps both
    // alive.
    COMDragScale& m_owner;
};

// ---- COMScale ---------------------------------------------------------------------------

COMScale::COMScale(int32_t flags, int32_t origin, int32_t extraLength) : m_scale(flags, origin, extraLength) {}

// IUnknown is answered with the same face as IScale, so repeated requests for it give one address,
// which is how COM clients compare identities. An unknown identifier sets the result to null.
HRESULT COMScale::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IUnknown::iid || riid == IScale::iid)
        return Answer(static_cast<IScale*>(this), object);
    if (riid == IScaleEx::iid)
        return Answer(static_cast<IScaleEx*>(this), object);
    if (riid == IScaleFonts::iid)
        return Answer(static_cast<IScaleFonts*>(this), object);
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG COMScale::Release()
{
    // The count is copied because the member is gone once the object has deleted itself.
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

// Null units are taken as empty text, so a call with scaling but no units also clears the units
// shown. Null scaling leaves factor and offset as they are.
HRESULT COMScale::SetScaling(const double* scaling, IAutoKelString* units)
{
    const Kel::String text = units ? Kel::String(units) : Kel::String();
    if (!scaling) {
        m_scale.SetUnitsText(text);
        return S_OK;
    }
    ScaleScaling made(scaling[0], scaling[1]);
    made.units = text;
    m_scale.SetScaling(made);
    return S_OK;
}

HRESULT COMScale::GetScaling(double* scaling, IAutoKelString** units)
{
    if (!scaling || !units)
        return E_POINTER;
    scaling[0] = m_scale.Factor();
    // The scale keeps its offset in displayed units (raw x factor + offset), while the interface
    // wants it in raw units, added before the factor. With factor 2 and stored offset 10 this
    // gives 5: raw 3 shows as 16 either way. A zero factor gives 0 instead of a division by zero.
    scaling[1] = m_scale.Factor() != 0 ? m_scale.Offset() / m_scale.Factor() : 0;
    return Kel::HandOutText(m_scale.Units(), units);
}

HRESULT COMScale::SetRange(const double* values)
{
    if (!values)
        return E_POINTER;
    m_scale.SetRangeOriented(values);
    return S_OK;
}

HRESULT COMScale::GetRange(double* values)
{
    if (!values)
        return E_POINTER;
    m_scale.GetRange(values);
    return S_OK;
}

HRESULT COMScale::SetDataRange(const double* raw)
{
    if (!raw)
        return E_POINTER;
    m_scale.SetDataRange(raw);
    return S_OK;
}

HRESULT COMScale::SetRect(RECT rect)
{
    // Kept beside the scale's own copy because Draw places the caption by it and GetRect hands it
    // back.
    m_rect = TRect(rect);
    m_scale.SetRect(m_rect);
    return S_OK;
}

HRESULT COMScale::GetPixelScaling(double* scaling)
{
    if (!scaling)
        return E_POINTER;
    // To be used as pixel = (raw + scaling[1]) x scaling[0]. With 4 pixels per raw unit and a raw
    // start of 10 the pair is {4, -10}, and raw 12 lies at pixel 8.
    scaling[0] = m_scale.PixelsPerRawUnit();
    scaling[1] = -m_scale.RawStart();
    return S_OK;
}

HRESULT COMScale::SetChannelScaling(IUnitsConversion* conversion)
{
    // A null conversion is accepted and changes nothing, unlike in the draggable scale, which
    // answers E_POINTER.
    if (conversion)
        m_scale.SetChannelScaling(conversion);
    return S_OK;
}

HRESULT COMScale::GetWidth(int32_t digits, TDC* dc, TDC* printerDc, int32_t* width)
{
    if (!width)
        return E_POINTER;
    ScaleDevice device(dc, printerDc);
    // The fonts must be made for this device before the digits are measured, or the width would be
    // that of another device's text. The result adds the label strip and two pixels to the width
    // of the digits.
    m_scale.CreateFonts(device.Get());
    *width = m_scale.GetExtentForDigits(digits, device.Get()) + m_scale.LabelSize() + 2;
    return S_OK;
}

HRESULT COMScale::GetTickPixels(double* first, double* step)
{
    if (!first || !step)
        return E_POINTER;
    *first = m_scale.FirstTickPixel();
    *step = m_scale.TickStepPixels();
    return S_OK;
}

HRESULT COMScale::SetLabel(IAutoKelString* label)
{
    m_label = label ? Kel::String(label) : Kel::String();
    return S_OK;
}

HRESULT COMScale::ShowLabel(VARIANT_BOOL show)
{
    m_showLabel = show != VARIANT_FALSE;
    return S_OK;
}

HRESULT COMScale::PixelToRaw(int32_t pixel, double* raw)
{
    if (!raw)
        return E_POINTER;
    *raw = m_scale.PixelToRaw(pixel);
    return S_OK;
}

HRESULT COMScale::PixelToDisplay(int32_t pixel, double* value)
{
    if (!value)
        return E_POINTER;
    *value = pixel * m_scale.UnitsPerPixel() + m_scale.Start();
    return S_OK;
}

HRESULT COMScale::RawToPixel(double raw, double* pixel)
{
    if (!pixel)
        return E_POINTER;
    *pixel = m_scale.RawToPixel(raw);
    return S_OK;
}

HRESULT COMScale::RawToDisplay(double raw, double* value)
{
    if (!value)
        return E_POINTER;
    *value = raw * m_scale.Factor() + m_scale.Offset();
    return S_OK;
}

// The caption is drawn first, along the outer edge, and the scale after it. The fonts are chosen
// anew on each call, so those left by an earlier GetWidth or Draw for another device are not used
// by mistake.
HRESULT COMScale::Draw(TDC* dc, TDC* printerDc, int32_t flags)
{
    if (!dc)
        return E_POINTER;
    ScaleDevice device(dc, printerDc);
    TDC& out = device.Get();
    if (flags & 0xFFFF)
        m_scale.UseSharedFonts();
    else
        m_scale.CreateFonts(out);
    const Kel::String caption = Caption(m_label, m_scale.Units(), m_showLabel);
    const int previousMode = out.SetBkMode(TRANSPARENT);
    const bool far = m_scale.FarSide();
    const TPoint anchor = m_scale.Anchor();
    if (m_scale.IsVertical()) {
        // The font and alignment selections are confined to this block, so they end before the
        // ticks are drawn.
        FontSelection font(out, far ? m_scale.RisingFont() : m_scale.FallingFont());
        TextAlignSelection align(out, TA_TOP | TA_CENTER);
        const int x = far ? m_rect.left + kCaptionInset : m_rect.right - kCaptionInset;
        TextOut(out, x, anchor.y + m_scale.PixelLength() / 2, caption);
    } else {
        FontSelection font(out, m_scale.HorizontalFont());
        // The alignment follows the side so that the text grows inwards: down from the top edge on
        // the far side, up from the bottom edge on the near side.
        TextAlignSelection align(out, far ? TA_TOP | TA_CENTER : TA_BOTTOM | TA_CENTER);
        const int y = far ? m_rect.top + kCaptionInset : m_rect.bottom - kCaptionInset;
        TextOut(out, anchor.x + m_scale.PixelLength() / 2, y, caption);
    }
    out.SetBkMode(previousMode);
    m_scale.Draw(&out, false);
    return S_OK;
}

HRESULT COMScale::GetDataRange(double* raw)
{
    if (!raw)
        return E_POINTER;
    m_scale.GetDataRange(raw);
    return S_OK;
}

HRESULT COMScale::GetPixelExtent(int32_t* a, int32_t* b)
{
    if (!a || !b)
        return E_POINTER;
    PixelExtentOf(m_scale, a, b);
    return S_OK;
}

HRESULT COMScale::GetTickCount(int32_t* count)
{
    if (!count)
        return E_POINTER;
    int n = 0;
    m_scale.GetTickCount(n);
    *count = n;
    return S_OK;
}

HRESULT COMScale::GetTicks(uint32_t max, TickMark* items, int32_t* count)
{
    // A null array is allowed when max is 0, so a caller can pass no buffer at all.
    if (!count || (!items && max > 0))
        return E_POINTER;
    int n = 0;
    m_scale.GetTicks(max, items, n);
    *count = n;
    return S_OK;
}

HRESULT COMScale::GetRect(RECT* rect)
{
    if (!rect)
        return E_POINTER;
    *rect = m_rect;
    return S_OK;
}

HRESULT COMScale::SetFontSize(int32_t points)
{
    m_scale.SetFontSize(points);
    return S_OK;
}

HRESULT COMScale::GetDefaultFontSize(int32_t* points)
{
    // The font calls answer a null pointer with E_FAIL, where the other methods of this object use
    // E_POINTER.
    if (!points)
        return E_FAIL;
    *points = Kel::DefaultFontPointSize();
    return S_OK;
}

HRESULT COMScale::GetFontSize(int32_t* points)
{
    if (!points)
        return E_FAIL;
    int size = 0;
    m_scale.GetFontSize(size);
    *points = size;
    return S_OK;
}

// ---- COMDragScale -----------------------------------------------------------------------

COMDragScale::COMDragScale(TWindow* parent, std::unique_ptr<TWindow> alias, int32_t origin, int32_t extraLength,
                           int32_t flags, int32_t cookie)
    : m_alias(std::move(alias)), m_cookie(cookie), m_styleWord(flags)
{
    // This makes only the control object; its window comes with Create in CreateModuleDragScale.
    // The parent may be the wrapper held in m_alias, which is why that wrapper is owned here for
    // as long as the control.
    m_control = std::make_unique<ModuleDragScale>(*this, parent, origin, extraLength, flags);
}

// m_alias is destroyed with the members after this body has run, so a wrapped parent is still
// there while the control is torn down.
COMDragScale::~COMDragScale()
{
    // The window goes first, then the observers.
    m_control.reset();
    m_observers.clear();
}

DragScale& COMDragScale::Control() { return *m_control; }

HRESULT COMDragScale::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // The scale's operations are reached through IDragScale only.
    if (riid == IUnknown::iid || riid == IDragScale::iid)
        return Answer(static_cast<IDragScale*>(this), object);
    if (riid == IScaleEx::iid)
        return Answer(static_cast<IScaleEx*>(this), object);
    if (riid == IScaleFonts::iid)
        return Answer(static_cast<IScaleFonts*>(this), object);
    if (riid == IOleWindow::iid)
        return Answer(static_cast<IOleWindow*>(this), object);
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG COMDragScale::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

// Observers are asked in the order they registered, and the first that answers exactly S_OK
// decides. If none does, a last answer such as S_FALSE becomes E_FAIL, while a failure code is
// returned as it is; with no observers the result is E_FAIL.
HRESULT COMDragScale::AskAutoScaleRange(double range[2], int16_t* displayed)
{
    HRESULT last = E_FAIL;
    for (auto& observer : m_observers) {
        // Holds a reference for the length of the call, so the observer stays alive even if its
        // entry in the list goes away meanwhile.
        Kel::COMPtr<IDragScaleObserver> held = observer;
        last = held->GetAutoScaleRange(m_cookie, range, displayed);
        if (last == S_OK)
            return S_OK;
    }
    // No observer gave a range: a failure, so that automatic scaling shows the full range.
    return SUCCEEDED(last) ? E_FAIL : last;
}

void COMDragScale::TellAutoScale()
{
    // The loop runs over a copy, so an observer that calls Advise or Unadvise from inside its
    // callback does not disturb the iteration. One removed during the round is still told this
    // once. The other Tell methods work the same way.
    const auto observers = m_observers;
    for (auto& observer : observers)
        observer->OnAutoScale(m_cookie);
}

void COMDragScale::TellRangeChanged()
{
    // Worked out once before the loop, so the observers of one round receive the same numbers even
    // if one of them changes the range in its callback.
    const double scaling[2] = {m_control->PixelsPerRawUnit(), -m_control->RawStart()};
    const auto observers = m_observers;
    for (auto& observer : observers)
        observer->OnRangeChanged(m_cookie, scaling);
}

void COMDragScale::TellEvent(int event)
{
    const auto observers = m_observers;
    for (auto& observer : observers)
        observer->OnScaleEvent(m_cookie, event);
}

void COMDragScale::TellState(int state)
{
    const auto observers = m_observers;
    for (auto& observer : observers)
        observer->OnDragState(m_cookie, state);
}

HRESULT COMDragScale::SetScaling(const double* scaling, IAutoKelString* units)
{
    const Kel::String text = units ? Kel::String(units) : Kel::String();
    if (!scaling) {
        // A new units text leaves the pixel scaling as it was, so observers are not told; the
        // window is repainted only when the text differs, the scale is not collapsed and a window
        // exists.
        const bool changed = !(text == m_control->Units());
        m_control->SetUnitsText(text);
        if (changed && !m_control->IsCollapsed() && m_control->GetHandle())
            m_control->InvalidateScale();
        return S_OK;
    }
    ScaleScaling made(scaling[0], scaling[1]);
    made.units = text;
    m_control->SetScaling(made);
    m_control->Redraw();
    return S_OK;
}

HRESULT COMDragScale::GetScaling(double* scaling, IAutoKelString** units)
{
    if (!scaling)
        return E_POINTER;
    scaling[0] = m_control->Factor();
    scaling[1] = m_control->Factor() != 0 ? m_control->Offset() / m_control->Factor() : 0;
    // Here the units pointer is optional: a caller that wants only the numbers may pass null.
    if (units)
        return Kel::HandOutText(m_control->Units(), units);
    return S_OK;
}

HRESULT COMDragScale::SetRange(const double* values)
{
    if (!values)
        return E_POINTER;
    m_control->SetRangeOriented(values);
    return S_OK;
}

HRESULT COMDragScale::GetRange(double* values)
{
    if (!values)
        return E_POINTER;
    m_control->GetRange(values);
    return S_OK;
}

HRESULT COMDragScale::SetDataRange(const double* raw)
{
    if (!raw)
        return E_POINTER;
    m_control->SetDataRange(raw);
    m_control->Redraw();
    return S_OK;
}

HRESULT COMDragScale::SetRect(RECT rect)
{
    // Unlike the plain scale, this one needs its window first and fails without it.
    if (!m_control->GetHandle())
        return E_FAIL;
    const TRect r(rect);
    // The scale lives in the window's own coordinates, so it always starts at (0, 0): a rectangle
    // from (30, 40) to (90, 240) gives a 60 by 200 scale in a window placed at (30, 40). It is set
    // before the move so that the repaint the move asks for finds the new size.
    m_control->SetRect(TRect(0, 0, r.Width(), r.Height()));
    m_control->MoveWindow(r, true);
    return S_OK;
}

HRESULT COMDragScale::GetPixelScaling(double* scaling)
{
    if (!scaling)
        return E_POINTER;
    scaling[0] = m_control->PixelsPerRawUnit();
    scaling[1] = -m_control->RawStart();
    return S_OK;
}

HRESULT COMDragScale::SetChannelScaling(IUnitsConversion* conversion)
{
    if (!conversion)
        return E_POINTER;
    m_conversion = conversion;
    m_control->SetScaling(ScaleScaling(conversion));
    m_control->Redraw();
    return S_OK;
}

// The devices passed in are ignored; the control measures by its own means.
HRESULT COMDragScale::GetWidth(int32_t digits, TDC*, TDC*, int32_t* width)
{
    if (!width)
        return E_POINTER;
    *width = m_control->PreferredWidthForDigits(digits);
    return S_OK;
}

HRESULT COMDragScale::GetTickPixels(double* first, double* step)
{
    if (!first || !step)
        return E_POINTER;
    *first = m_control->FirstTickPixel();
    *step = m_control->TickStepPixels();
    return S_OK;
}

HRESULT COMDragScale::SetLabel(IAutoKelString* label)
{
    m_caption = label ? Kel::String(label) : Kel::String();
    m_control->SetLabelText(m_caption);
    return S_OK;
}

HRESULT COMDragScale::ShowLabel(VARIANT_BOOL show)
{
    // Only stored here, without a repaint; Draw and GetScale read it.
    m_showLabel = show != VARIANT_FALSE;
    return S_OK;
}

HRESULT COMDragScale::PixelToRaw(int32_t pixel, double* raw)
{
    if (!raw)
        return E_POINTER;
    *raw = m_control->PixelToRaw(pixel);
    return S_OK;
}

HRESULT COMDragScale::PixelToDisplay(int32_t pixel, double* value)
{
    if (!value)
        return E_POINTER;
    *value = pixel * m_control->UnitsPerPixel() + m_control->Start();
    return S_OK;
}

HRESULT COMDragScale::RawToPixel(double raw, double* pixel)
{
    if (!pixel)
        return E_POINTER;
    *pixel = m_control->RawToPixel(raw);
    return S_OK;
}

HRESULT COMDragScale::RawToDisplay(double raw, double* value)
{
    if (!value)
        return E_POINTER;
    *value = raw * m_control->Factor() + m_control->Offset();
    return S_OK;
}

// Draws the window's scale into another device, such as a printer preview, with the same control
// object that paints the window. It must therefore leave that object fit for the screen when it
// returns.
HRESULT COMDragScale::Draw(TDC* dc, TDC* printerDc, int32_t flags)
{
    if (!dc)
        return E_POINTER;
    ScaleDevice device(dc, printerDc);
    TDC& out = device.Get();
    DragScale& scale = *m_control;
    const bool ownFonts = (flags & 0xFFFF) == 0;
    if (ownFonts)
        scale.CreateFonts(out);
    else
        scale.UseSharedFonts();
    const TRect& r = scale.ScaleRect();
    const bool far = scale.FarSide();
    const Kel::String caption = Caption(m_caption, scale.Units(), m_showLabel);
    const int previousMode = out.SetBkMode(TRANSPARENT);
    {
        TextAlignSelection align(out, TA_TOP | TA_CENTER);
        if (scale.IsVertical()) {
            FontSelection font(out, far ? scale.RisingFont() : scale.FallingFont());
            TextOut(out, far ? r.left + kCaptionInset : r.right - kCaptionInset, r.top + r.Height() / 2, caption);
        } else {
            FontSelection font(out, scale.HorizontalFont());
            // The alignment is TA_TOP on both sides here, so on the near side the label strip's
            // height is taken off as well, to make the text start at the top of the strip.
            const int y = far ? r.top + kCaptionInset : r.bottom - scale.LabelSize() - kCaptionInset;
            TextOut(out, r.left + r.Width() / 2, y, caption);
        }
    }
    out.SetBkMode(previousMode);
    // The ticks stand where the window shows them: from the scale rectangle's corner, on
    // the far side across its thickness.
    const TPoint anchor = scale.Anchor();
    const TPoint corner(r.left + (far && scale.IsVertical() ? r.Width() : 0),
                        r.top + (far && !scale.IsVertical() ? r.Height() : 0));
    // For example, on the far side of a vertical scale with rectangle (0, 0)-(60, 200) the corner
    // is (60, 0); with an anchor at (58, 4) the shift is (2, -4).
    const TPoint shift(corner.x - anchor.x, corner.y - anchor.y);
    scale.Draw(&out, false, &shift);
    // Fonts made for this device must not stay in the control, which goes on serving the window.
    if (ownFonts)
        scale.UseSharedFonts();
    return S_OK;
}

HRESULT COMDragScale::GetDataRange(double* raw)
{
    if (!raw)
        return E_POINTER;
    m_control->GetDataRange(raw);
    return S_OK;
}

HRESULT COMDragScale::GetPixelExtent(int32_t* a, int32_t* b)
{
    if (!a || !b)
        return E_POINTER;
    PixelExtentOf(*m_control, a, b);
    return S_OK;
}

HRESULT COMDragScale::SetDisplayLimits(const double* values)
{
    if (!values)
        return E_POINTER;
    // Undoes displayed = raw x factor + offset: with factor 2 and offset 10, limits of 20 and 0
    // become raw 5 and -5. A zero factor is replaced by 1 to avoid dividing by zero.
    const double factor = m_control->Factor() != 0 ? m_control->Factor() : 1;
    const double raw[2] = {(values[0] - m_control->Offset()) / factor, (values[1] - m_control->Offset()) / factor};
    return SetLimits(raw);
}

HRESULT COMDragScale::SetLimits(const double* raw)
{
    if (!raw)
        return E_POINTER;
    m_control->Scale::SetLimits(raw[0], raw[1]);
    return S_OK;
}

HRESULT COMDragScale::Advise(IDragScaleObserver* observer)
{
    if (!observer)
        return E_FAIL;
    // Nothing looks for duplicates: an observer registered twice is called twice for each event
    // and needs two calls of Unadvise. The list holds it until then or until this object is
    // destroyed.
    m_observers.emplace_back(observer);
    const double scaling[2] = {m_control->PixelsPerRawUnit(), -m_control->RawStart()};
    // The newcomer gets the current scaling at once, before Advise returns, so it need not wait
    // for the next change to be in step.
    observer->OnRangeChanged(m_cookie, scaling);
    return S_OK;
}

HRESULT COMDragScale::Unadvise(IDragScaleObserver* observer)
{
    const auto found = std::find_if(m_observers.begin(), m_observers.end(),
                                    [observer](const auto& held) { return held.get() == observer; });
    if (!observer || found == m_observers.end())
        return E_FAIL;
    // Removes one entry only, the earliest registered for this pointer.
    m_observers.erase(found);
    return S_OK;
}

// New bounds apply to the range already showing as well. CheckRange receives its ends by reference
// and can correct them; when it returns false, the corrected ends are set and Redraw tells the
// observers. A range that passes is left alone and nobody is told.
HRESULT COMDragScale::SetCheckBounds(double upper, double lower)
{
    upper = std::clamp(upper, -kBoundLimit, kBoundLimit);
    lower = std::clamp(lower, -kBoundLimit, kBoundLimit);
    m_control->SetBounds(upper, lower);
    double range[2] = {0, 0};
    m_control->GetRange(range);
    double top = range[0];
    double bottom = range[1];
    if (!m_control->CheckRange(top, bottom, nullptr)) {
        const double corrected[2] = {top, bottom};
        m_control->SetRangeOriented(corrected);
        m_control->Redraw();
    }
    return S_OK;
}

HRESULT COMDragScale::SetSnap(double step, double phase)
{
    m_control->SetSnap(step, phase);
    return S_OK;
}

HRESULT COMDragScale::AutoScale()
{
    m_control->AutoScale();
    // Sent after the scaling has run, and whatever came of it, so observers can read the resulting
    // range when they receive the event.
    TellEvent(kAutoScaleEvent);
    return S_OK;
}

HRESULT COMDragScale::SetDragMode(int32_t mode)
{
    m_dragMode = mode;
    m_control->SetAnchorMode(mode);
    return S_OK;
}

HRESULT COMDragScale::GetDragMode(int32_t* mode)
{
    if (!mode)
        return E_POINTER;
    *mode = m_dragMode;
    return S_OK;
}

// Returns the word given at creation or in the last SetStyle, not a state read back from the
// control.
HRESULT COMDragScale::GetStyle(int32_t* style)
{
    if (!style)
        return E_POINTER;
    *style = m_styleWord;
    return S_OK;
}

HRESULT COMDragScale::SetStyle(int32_t style)
{
    m_styleWord = style;
    m_control->SetStyleFlags(style);
    return S_OK;
}

// The result is an object of its own: later changes to this scale do not reach it, and it may
// outlive the window. It is filled through its public setters, so values are first brought to the
// form the interface uses. On success the caller receives the reference and must release it.
HRESULT COMDragScale::GetScale(const RECT* rect, IScale** scale)
{
    if (!scale)
        return E_POINTER;
    *scale = nullptr;
    DragScale& control = *m_control;
    const int32_t flags = (m_styleWord & ~kNearSideFlag) + (control.IsVertical() ? 0 : kHorizontalFlag) +
                          (control.FarSide() ? 0 : kNearSideFlag);
    Kel::COMPtr<COMScale> made(new COMScale(flags, static_cast<int32_t>(control.Origin()), m_control->ExtraLength()));
    const double scaling[2] = {control.Factor(), control.Factor() != 0 ? control.Offset() / control.Factor() : 0};
    made->SetScaling(scaling, control.Units().Interface());
    double range[2] = {0, 0};
    control.GetRange(range);
    made->SetRange(range);
    made->SetLabel(m_caption.Interface());
    made->ShowLabel(m_showLabel ? VARIANT_TRUE : VARIANT_FALSE);
    // Without a rectangle the copy takes the one in window coordinates, which SetRect leaves
    // starting at (0, 0), not the window's place in its parent.
    made->SetRect(rect ? *rect : static_cast<RECT>(control.ScaleRect()));
    *scale = made.Detach();
    return S_OK;
}

HRESULT COMDragScale::SetFlag(VARIANT_BOOL flag)
{
    const bool value = flag != VARIANT_FALSE;
    if (value != m_flag && m_control->GetHandle())
        m_control->InvalidateScale();
    m_flag = value;
    return S_OK;
}

HRESULT COMDragScale::Enable(VARIANT_BOOL enable)
{
    // Goes to the window, so it is the window that stops or resumes taking input; range and
    // scaling are not touched.
    m_control->EnableWindow(enable != VARIANT_FALSE);
    return S_OK;
}

HRESULT COMDragScale::SetBackgroundColour(int32_t, VARIANT_BOOL use, COLORREF colour, int32_t)
{
    m_useBackground = use != VARIANT_FALSE;
    m_background = colour;
    if (m_control->GetHandle())
        m_control->Invalidate(true);
    return S_OK;
}

HRESULT COMDragScale::GetTickCount(int32_t* count)
{
    if (!count)
        return E_POINTER;
    int n = 0;
    m_control->GetTickCount(n);
    *count = n;
    return S_OK;
}

HRESULT COMDragScale::GetTicks(uint32_t max, TickMark* items, int32_t* count)
{
    if (!count || (!items && max > 0))
        return E_POINTER;
    int n = 0;
    m_control->GetTicks(max, items, n);
    *count = n;
    return S_OK;
}

HRESULT COMDragScale::GetRect(RECT* rect)
{
    if (!rect)
        return E_POINTER;
    *rect = m_control->ScaleRect();
    return S_OK;
}

HRESULT COMDragScale::SetFontSize(int32_t points)
{
    m_control->SetFontSize(points);
    return S_OK;
}

HRESULT COMDragScale::GetDefaultFontSize(int32_t* points)
{
    if (!points)
        return E_FAIL;
    *points = Kel::DefaultFontPointSize();
    return S_OK;
}

HRESULT COMDragScale::GetFontSize(int32_t* points)
{
    if (!points)
        return E_FAIL;
    int size = 0;
    m_control->GetFontSize(size);
    *points = size;
    return S_OK;
}

// The handle is null until the window has been created, and the call still answers S_OK.
HRESULT COMDragScale::GetWindow(HWND* window)
{
    if (!window)
        return E_POINTER;
    *window = m_control->GetHandle();
    return S_OK;
}

// ---- creation ---------------------------------------------------------------------------

HRESULT CreateModuleDragScale(HWND parent, int32_t origin, int32_t extraLength, int32_t flags, int32_t cookie,
                              IDragScale** scale)
{
    if (!scale)
        return E_POINTER;
    *scale = nullptr;
    // A handle that belongs to one of the program's window objects is used directly. Otherwise, if
    // it names an existing window and the flags allow it, a wrapper is made and handed to the new
    // scale to own. A null parent ends in E_INVALIDARG whatever the flags.
    TWindow* host = parent ? TWindow::FromHandle(parent) : nullptr;
    std::unique_ptr<TWindow> alias;
    if (!host) {
        // Only a window of this program may carry the scale when the module says so.
        if ((flags & kHostWindowFlag) || !parent || !IsWindow(parent))
            return E_INVALIDARG;
        alias = std::make_unique<TWindow>(parent);
        host = alias.get();
    }
    // Running out of memory in here is turned into a result code, since a C++ exception must not
    // cross a COM interface to the module.
    try {
        Kel::COMPtr<COMDragScale> made(new COMDragScale(host, std::move(alias), origin, extraLength, flags, cookie));
        // The window is created only now, when m_control is set, because callbacks during creation
        // may reach the Tell methods, which use it. On failure the smart pointer releases the
        // object and the caller's pointer stays null.
        if (!made->Control().Create())
            return E_FAIL;
        *scale = made.Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CreateModuleScale(int32_t origin, int32_t extraLength, int32_t flags, IScale** scale)
{
    if (!scale)
        return E_POINTER;
    // A plain scale has no window, so it needs no parent or cookie. It starts without label, range
    // or rectangle from the module, which sets them through the interface before drawing.
    Kel::COMPtr<COMScale> made(new COMScale(flags, origin, extraLength));
    *scale = made.Detach();
    return S_OK;
}

} // namespace Kymar
