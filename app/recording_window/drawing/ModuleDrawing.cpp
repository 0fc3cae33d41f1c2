/*
 * Gives modules the view position, the channel trace and the time axis as counted interface
 * objects over the drawing classes. A module has a view position made by its class object and
 * passes it to the class object of the trace or the time axis; what is made keeps that view in
 * m_viewHolder and draws through it. The methods turn integer pixels into the doubles of
 * FloatingViewPos and back, and booleans into result codes. UseModuleDrawingObjects stands apart
 * from this: it puts a provider of module scales in front of the installed one.
 */
#include "app/recording_window/drawing/ModuleDrawing.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "app/data/recording/KymarMemData.h"
#include "app/data/units/UnitsInterfaces.h"
#include "app/recording_window/drawing/ModuleScales.h"
#include "controls/scaler/DragScaleClassObject.h"
#include "controls/scaler/DragScaleControl.h"
#include "framework/client/ClassObjectT.h"
#include "framework/client/messages/MessageClassIds.h"

namespace Kymar {

namespace {

constexpr uint32_t kShownValueFlags = 0x40000000;
constexpr int kDrawStyleDots = 0;
constexpr int kDrawStyleLines = 1;

// Callers cast to the wanted interface before the call. In an object with several bases each face
// has its own address, and the void pointer can no longer be adjusted afterwards.
template <typename T>
HRESULT Hand(T* face, void** object)
{
    face->AddRef();
    *object = face;
    return S_OK;
}

int32_t Truncated(double value)
{
    // NaN fails the test and ends as 0; values beyond the int32 limits stop there, since casting
    // them would be undefined.
    if (!(value > -2147483648.0 && value < 2147483648.0))
        return value > 0 ? INT32_MAX : (value < 0 ? INT32_MIN : 0);
    return static_cast<int32_t>(value);
}

bool IsInRange(const FloatingViewPos& view, uint32_t position)
{
    // Compares segments, not ticks: a position in the first segment but before the range's start
    // passes, and PositionToPixel then moves it to the edge.
    const uint32_t segment = SegmentOf(position);
    return view.HasTable() && segment >= view.StartSegment() && segment <= view.EndSegment();
}

} // namespace

// ---- COMViewPos -------------------------------------------------------------------------

COMViewPos::COMViewPos(KymarMemData* recording, const TDC* metrics)
    : m_recording(recording), m_view(recording, kNoPosition, kNoPosition, metrics)
{
}

// Null for a null view and for another implementation of the interface, which the class objects
// below answer with E_INVALIDARG.
COMViewPos* ModuleViewPos(IViewPosInformation* view) { return dynamic_cast<COMViewPos*>(view); }

HRESULT COMViewPos::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IUnknown::iid || riid == IViewPosInformation::iid)
        return Hand(static_cast<IViewPosInformation*>(this), object);
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG COMViewPos::Release()
{
    // Kept in a local because m_refs is gone once the object is deleted.
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT COMViewPos::SetPositionRange(uint32_t start, uint32_t end, VARIANT_BOOL keepWidth)
{
    // VARIANT_TRUE is -1, so the test is against VARIANT_FALSE and every other value counts as
    // true.
    m_view.SetPositionRange(start, end, keepWidth != VARIANT_FALSE);
    return S_OK;
}

HRESULT COMViewPos::GetPositionRange(uint32_t* start, uint32_t* end)
{
    if (!start || !end)
        return E_POINTER;
    *start = m_view.StartPosition();
    *end = m_view.EndPosition();
    return S_OK;
}

HRESULT COMViewPos::SetTicksPerPixel(double ticksPerPixel)
{
    m_view.SetTicksPerPixel(ticksPerPixel);
    return S_OK;
}

HRESULT COMViewPos::SetPixelWidth(int32_t width)
{
    // A width of zero or less never reaches the view, so its remembered extent stays. A positive
    // width that fails has already been stored there, though the scaling is unchanged.
    if (width <= 0 || !m_view.SetPixelWidth(width))
        return E_FAIL;
    return S_OK;
}

HRESULT COMViewPos::GetTicksPerPixel(double* ticksPerPixel)
{
    if (!ticksPerPixel)
        return E_POINTER;
    *ticksPerPixel = m_view.TicksPerPixel();
    return S_OK;
}

HRESULT COMViewPos::GetPixelExtent(int32_t* extent)
{
    // Worked out from the end position instead of read from PixelExtent, which may hold a width
    // that was merely asked for. Without a range the answer is 0.
    if (!extent)
        return E_POINTER;
    *extent = Truncated(m_view.PositionToPixel(m_view.EndPosition()));
    return S_OK;
}

HRESULT COMViewPos::PositionToPixel(uint32_t position, double* pixel)
{
    if (!pixel)
        return E_POINTER;
    *pixel = 0;
    if (!IsInRange(m_view, position))
        return E_FAIL;
    *pixel = m_view.PositionToPixel(position);
    return S_OK;
}

HRESULT COMViewPos::GetValueAtPosition(int32_t channel, uint32_t position, int32_t flags, double* pixel,
                                       double* value)
{
    if (!pixel || !value)
        return E_POINTER;
    // S_FALSE passes the SUCCEEDED test, so a caller has to compare with S_OK before it uses the
    // value.
    return m_view.GetValueAtPosition(channel, position, static_cast<uint32_t>(flags), *pixel, *value) ? S_OK : S_FALSE;
}

HRESULT COMViewPos::GetValueAtPixel(int32_t channel, int32_t* pixel, int32_t flags, uint32_t* position,
                                    double* value)
{
    if (!pixel || !position || !value)
        return E_POINTER;
    // The view moves x out of gaps and onto samples. The moved pixel is written back on S_FALSE as
    // well, so the caller's pixel may change without a value being found.
    double x = *pixel;
    const bool found = m_view.GetValueAtPixel(channel, x, static_cast<uint32_t>(flags), *position, *value);
    *pixel = Truncated(x);
    return found ? S_OK : S_FALSE;
}

HRESULT COMViewPos::PixelToPosition(int32_t* pixel, uint32_t* position)
{
    if (!pixel || !position)
        return E_POINTER;
    // Pixels past the end are refused, but a negative one is accepted and comes back as 0 with the
    // start position. PixelToPositionEx below refuses negative pixels.
    if (!m_view.HasTable() || *pixel > m_view.PositionToPixel(m_view.EndPosition()))
        return E_FAIL;
    double x = *pixel;
    m_view.PixelToPosition(x, *position);
    *pixel = Truncated(x);
    return S_OK;
}

HRESULT COMViewPos::PixelToPositionEx(int32_t pixel, uint32_t* position, int32_t* remaining)
{
    if (!position || !remaining)
        return E_POINTER;
    if (pixel < 0 || !m_view.HasTable() || pixel > m_view.PositionToPixel(m_view.EndPosition()))
        return E_FAIL;
    *remaining = Truncated(m_view.PixelToPositionEx(pixel, *position));
    return S_OK;
}

// ---- COMChannelData ---------------------------------------------------------------------

COMChannelData::COMChannelData(COMViewPos* view, int32_t channel)
    : ChannelDisplayInfo(0), ChannelData(&view->View(), channel, this, this), m_viewHolder(view)
{
}

HRESULT COMChannelData::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // IUnknown goes out through the IChannelData face each time, since COM compares that pointer
    // to tell whether two interfaces belong to one object.
    if (riid == IUnknown::iid || riid == IChannelData::iid)
        return Hand(static_cast<IChannelData*>(this), object);
    if (riid == IKymarDrawingObj2::iid)
        return Hand(static_cast<IKymarDrawingObj2*>(this), object);
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG COMChannelData::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT COMChannelData::SetLayout(TDC* dc, RECT rect)
{
    if (!dc)
        return E_POINTER;
    // The rectangle has to be in place before Layout measures the device against it.
    ChannelData::SetRect(TRect(rect));
    ChannelData::Layout(*dc);
    return S_OK;
}

HRESULT COMChannelData::Draw(TDC* dc, const RECT*)
{
    if (!dc)
        return E_POINTER;
    if (ChannelData::Rect().Height() <= 0)
        return E_FAIL;
    // The qualifier picks the drawing object's Draw with three arguments; the RECT given to this
    // method is not used.
    return ChannelData::Draw(dc, nullptr, 0);
}

HRESULT COMChannelData::SetDisplaySettings(const ChannelDrawSettings* settings)
{
    if (!settings)
        return E_POINTER;
    // The caller states the size of its structure. A smaller one is refused because the fields
    // read below could lie past its end; a larger one passes and its extra part is ignored.
    if (settings->size < static_cast<int32_t>(sizeof(ChannelDrawSettings)))
        return E_INVALIDARG;
    // There is no mask of changed fields: each call applies the whole structure, so a caller that
    // wants to change one colour still has to fill in the rest.
    SetChannel(settings->channel);
    SetDataFlags(static_cast<uint32_t>(settings->dataFlags));
    SetColour(settings->traceColour);
    SetOptions(settings->dots ? kDrawStyleDots : kDrawStyleLines, settings->lineWidth);
    SetGraticuleStyle(settings->gridStyle);
    SetGridColour(settings->gridColour);
    SetLinesBetweenBlocks(settings->recordBoundaries != 0);
    SetFlagBit(kShowComments, settings->commentMarks != 0);
    SetFlagBit(kShowCommentLines, settings->commentLines != 0);
    SetRecordStartScales(settings->recordStartScales != 0);
    ChannelData::SetGrid(settings->grid != 0);
    return S_OK;
}

HRESULT COMChannelData::SetScaling(const double* scaling)
{
    if (!scaling)
        return E_FAIL;
    // Reads two doubles, so the caller's array has to hold at least that many.
    ChannelData::SetScaling(scaling[0], scaling[1]);
    return S_OK;
}

HRESULT COMChannelData::ValueToPixel(double value, int32_t* pixel)
{
    // The pixel is (value + offset) * factor, counted without the rectangle's top. With offset -10
    // and factor -2 the value 4 gives 12, and PixelToValue leads back by 12 / -2 + 10 = 4.
    if (!pixel)
        return E_POINTER;
    *pixel = Truncated((value + m_pixelOffset) * m_pixelFactor);
    return S_OK;
}

HRESULT COMChannelData::PixelToValue(int32_t pixel, double* value)
{
    // A factor of 0, which cannot be divided by, answers 0.
    if (!value)
        return E_POINTER;
    *value = m_pixelFactor != 0 ? pixel / m_pixelFactor - m_pixelOffset : 0;
    return S_OK;
}

HRESULT COMChannelData::PositionToPoint(uint32_t position, int32_t* point, double value)
{
    if (!point)
        return E_POINTER;
    if (!m_view->HasTable())
        return E_FAIL;
    // Both numbers are relative: x is a pixel of the view position and y leaves out the
    // rectangle's top. PointAtPixel answers in the rectangle's own coordinates instead.
    point[0] = Truncated(m_view->PositionToPixel(position));
    point[1] = Truncated((value + m_pixelOffset) * m_pixelFactor);
    return S_OK;
}

HRESULT COMChannelData::PointAtPixel(int32_t x, int32_t* point, uint32_t* position, double* value)
{
    if (!point || !position || !value)
        return E_POINTER;
    if (!m_view->HasTable())
        return E_FAIL;
    const TRect& rect = ChannelData::Rect();
    // The difference between view pixels and device pixels. With start pixel 300 and left edge 50
    // it is 250, so device x 60 looks up view pixel 310, and the same 250 is taken off again for
    // the answer.
    const int32_t origin = StartPixel() - rect.left;
    double pixel = static_cast<double>(x) + origin;
    if (!m_view->GetValueAtPixel(Channel(), pixel, DataFlags(), *position, *value)) {
        // Without a sample the point keeps the caller's x and gets a y of 0, which is not a height
        // on the trace.
        point[0] = x;
        point[1] = 0;
        return S_FALSE;
    }
    // The caller gets the value read with the channel's data flags, while the height comes from a
    // second read with the flags for shown values. Starting from the first value keeps the point
    // usable if the second read writes nothing.
    double shown = *value;
    Recording()->GetValueDouble(kShownValueFlags, *position, Channel(), nullptr, &shown);
    point[0] = Truncated(pixel - origin);
    point[1] = Truncated((shown + m_pixelOffset) * m_pixelFactor) + rect.top;
    return S_OK;
}

HRESULT COMChannelData::ValueAtPixel(int32_t x, int32_t* point, uint32_t* position, IAutoKelString** text)
{
    if (!text)
        return E_POINTER;
    *text = nullptr;
    double value = 0;
    const HRESULT found = PointAtPixel(x, point, position, &value);
    // S_FALSE is a success code and slips past FAILED, so it is tested separately; text stays null
    // in both cases.
    if (FAILED(found) || found == S_FALSE)
        return found;
    Kel::COMPtr<IUnitsConversion> conversion;
    // The conversion is taken from the segment under the point, as units can differ from one
    // segment to the next.
    Recording()->GetUnitsConversion(kShownValueFlags, static_cast<int32_t>(SegmentOf(*position)), Channel(),
                                    conversion.ClearForOutput());
    if (!conversion)
        return E_FAIL;
    return conversion->FormatValueWithUnits(0, value, text);
}

HRESULT COMChannelData::SetTimeOffset(double seconds)
{
    Graticle().SetTimeOffset(seconds);
    return S_OK;
}

HRESULT COMChannelData::GetUnitsConversion(int32_t which, IUnitsConversion** conversion)
{
    if (!conversion)
        return E_POINTER;
    *conversion = nullptr;
    // 0 asks for the first segment in the drawn stretch that has a block of the channel, 1 for the
    // last.
    if (which != 0 && which != 1)
        return E_FAIL;
    // S_OK with a null conversion, as also when no segment has a block, so the caller has to test
    // the pointer.
    if (!m_view->HasTable())
        return S_OK;
    uint32_t first = 0;
    uint32_t last = 0;
    m_view->PixelToPositionEx(StartPixel(), first);
    // A negative end pixel stands for the end of the view's range.
    if (EndPixel() < 0)
        last = m_view->EndPosition();
    else
        m_view->PixelToPositionEx(EndPixel(), last);
    KymarMemData* recording = Recording();
    // Answers whether the search is over. A segment with a block ends it even if its conversion
    // comes back null.
    auto take = [&](uint32_t segment) {
        short has = 0;
        recording->HasBlock(DataFlags(), static_cast<int32_t>(segment), Channel(), &has);
        if (!has)
            return false;
        recording->GetUnitsConversion(DataFlags(), static_cast<int32_t>(segment), Channel(), conversion);
        return true;
    };
    if (which == 0) {
        for (uint32_t s = SegmentOf(first); s <= SegmentOf(last); ++s) {
            if (take(s))
                break;
        }
    } else {
        // Counts down in a signed 64-bit number: when the stretch begins at segment 0, s has to
        // reach -1 to end the loop, and an unsigned counter would wrap round instead.
        for (int64_t s = SegmentOf(last); s >= static_cast<int64_t>(SegmentOf(first)); --s) {
            if (take(static_cast<uint32_t>(s)))
                break;
        }
    }
    return S_OK;
}

// ---- COMTimeScale -----------------------------------------------------------------------

COMTimeScale::COMTimeScale(COMViewPos* view) : KymarTimeScale(this, &view->View()), m_viewHolder(view) {}

HRESULT COMTimeScale::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // Three interface ids share the IKymarTimeScale face, which keeps the IUnknown pointer the
    // same on each request.
    if (riid == IUnknown::iid || riid == IKymarTimeScale::iid || riid == IKymarDrawingObj::iid)
        return Hand(static_cast<IKymarTimeScale*>(this), object);
    if (riid == IKymarDrawingObj2::iid)
        return Hand(static_cast<IKymarDrawingObj2*>(this), object);
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG COMTimeScale::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT COMTimeScale::SetLayout(TDC* dc, RECT rect)
{
    if (!dc)
        return E_POINTER;
    KymarTimeScale::SetRect(TRect(rect));
    KymarTimeScale::Layout(*dc);
    return S_OK;
}

HRESULT COMTimeScale::Draw(TDC* dc, const RECT*)
{
    if (!dc)
        return E_POINTER;
    // Refuses a rectangle of no height, which is what the object has until SetLayout gives it one.
    if (KymarTimeScale::Rect().Height() <= 0)
        return E_FAIL;
    return KymarTimeScale::Draw(dc, nullptr, 0);
}

HRESULT COMTimeScale::SetTimeFormat(int32_t format)
{
    *TimeDisplay() = format;
    return S_OK;
}

HRESULT COMTimeScale::SetTimeOffset(double seconds)
{
    // The qualifier is needed: without it the name would find this method again and recurse
    // without end.
    KymarTimeScale::SetTimeOffset(seconds);
    return S_OK;
}

HRESULT COMTimeScale::PositionToTime(uint32_t position, double* seconds)
{
    if (!seconds)
        return E_POINTER;
    return KymarTimeScale::PositionToTime(position, *seconds) ? S_OK : E_FAIL;
}

HRESULT COMTimeScale::FormatTime(uint32_t position, int32_t flags, IAutoKelString** text)
{
    if (!text)
        return E_POINTER;
    *text = nullptr;
    Kel::String made;
    if (!KymarTimeScale::FormatTime(position, static_cast<uint32_t>(flags), made))
        return E_FAIL;
    *text = made.Interface();
    // The string belongs to the local made, so the caller's reference has to be added before made
    // goes out of scope. A null string is passed on as null with S_OK.
    if (*text)
        (*text)->AddRef();
    return S_OK;
}

HRESULT COMTimeScale::DrawCommentLines(TDC* dc, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
{
    if (!dc)
        return E_POINTER;
    KymarTimeScale::DrawCommentLines(*dc, x0, x1, y0, y1);
    return S_OK;
}

HRESULT COMTimeScale::ShowComments(int32_t show)
{
    // Bit 0 alone decides: 1 and 3 show the comments, 0 and 2 hide them.
    SetShowComments((show & 1) != 0);
    return S_OK;
}

// ---- class objects ----------------------------------------------------------------------

namespace {

template <typename T>
HRESULT HandOutNew(T* made, void** out)
{
    made->AddRef();
    *out = made;
    return S_OK;
}

class ChannelDataClass final : public ClassObjectT<IChannelDataDrawingClass> {
public:
    ChannelDataClass() : ClassObjectT(0, nullptr, u"COMChannelData") {}

    // The form without a channel draws channel 0; SetDisplaySettings can change it later.
    HRESULT Create(IViewPosInformation* view, IChannelData** data) override { return CreateForChannel(view, data, 0); }
    HRESULT CreateForChannel(IViewPosInformation* view, IChannelData** data, int32_t channel) override
    {
        if (!data)
            return E_POINTER;
        *data = nullptr;
        // Only a view position of this program can stand under a trace.
        COMViewPos* own = ModuleViewPos(view);
        if (!own)
            return E_INVALIDARG;
        try {
            auto* made = new COMChannelData(own, channel);
            // Counts the reference that goes to the caller, who gives it back with Release.
            made->AddRef();
            *data = made;
            return S_OK;
        } catch (const std::bad_alloc&) {
            // Running out of memory becomes a result here, so that this exception does not cross
            // the interface.
            return E_OUTOFMEMORY;
        }
    }

protected:
    TQuonId ClassIdValue() const override { return KymarClassId<13>::ClassId(); }
    bool AnswersInterface(REFIID riid) const override
    {
        return riid == IChannelDataDrawingClass::iid || riid == IQuonClassObject::iid;
    }
};

class COMViewPosClass final : public ClassObjectT<IViewPosInformationClass> {
public:
    COMViewPosClass() : ClassObjectT(0, nullptr, u"COMViewPos") {}

    HRESULT Create(IKymarData2* recording, TDC* metrics, IViewPosInformation** view) override
    {
        if (!view)
            return E_POINTER;
        *view = nullptr;
        // The view reads the recording's segments directly, so it needs a KymarMemData; another
        // IKymarData2, or null, is refused.
        auto* data = dynamic_cast<KymarMemData*>(recording);
        if (!data)
            return E_INVALIDARG;
        try {
            // The new view has no range yet, so pixel conversions fail until SetPositionRange is
            // called. Null metrics make it measure the screen.
            auto* made = new COMViewPos(data, metrics);
            made->AddRef();
            *view = made;
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

protected:
    TQuonId ClassIdValue() const override { return KymarClassId<12>::ClassId(); }
    bool AnswersInterface(REFIID riid) const override
    {
        return riid == IViewPosInformationClass::iid || riid == IQuonClassObject::iid;
    }
};

class COMTimeScaleClass final : public ClassObjectT<IKymarTimeScaleClass> {
public:
    COMTimeScaleClass() : ClassObjectT(0, nullptr, u"COMTimeScale") {}

    HRESULT Create(IViewPosInformation* view, IKymarTimeScale** scale) override
    {
        if (!scale)
            return E_POINTER;
        *scale = nullptr;
        COMViewPos* own = ModuleViewPos(view);
        if (!own)
            return E_INVALIDARG;
        try {
            auto* made = new COMTimeScale(own);
            made->AddRef();
            *scale = made;
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT GetTimeAxisMetrics(TDC* dc, TimeAxisMetrics* metrics) override
    {
        // The namespace picks the free function; the bare name would find this method.
        return Kymar::GetTimeAxisMetrics(dc, metrics);
    }

protected:
    TQuonId ClassIdValue() const override { return KymarClassId<14>::ClassId(); }
    bool AnswersInterface(REFIID riid) const override
    {
        return riid == IKymarTimeScaleClass::iid || riid == IQuonClassObject::iid;
    }
};

// These have static storage, so the accessors below can hand out plain addresses that nobody has
// to delete.
ChannelDataClass gChannelDataClass;
COMViewPosClass gViewPosClass;
COMTimeScaleClass gTimeScaleClass;

// Makes the modules' scales and leaves the window's own drag scales to the provider that
// was installed before.
class ModuleScaleProvider final : public KelControls::DragScaleProvider {
public:
    void Wrap(KelControls::DragScaleProvider* inner)
    {
        // Taking itself as the inner provider would make CreateControl and GetDigitHeight call
        // themselves without end.
        if (inner != this)
            m_inner = inner;
    }
    std::unique_ptr<KelControls::IDragScaleControl> CreateControl(TWindow* parent, uint16_t windowId,
                                                                  const KelControls::DragScaleLayout& layout,
                                                                  KelControls::IDragScaleEvents* events) override
    {
        // Without an inner provider no control is made and the answer is null, while
        // GetDigitHeight falls back on the measured digit size.
        return m_inner ? m_inner->CreateControl(parent, windowId, layout, events) : nullptr;
    }
    int32_t GetDigitHeight() override
    {
        return m_inner ? m_inner->GetDigitHeight() : static_cast<int32_t>(GetScaleDigitSize().cy);
    }
    HRESULT CreateDragScale(HWND parent, int32_t origin, int32_t extraLength, int32_t flags, int32_t cookie,
                            IDragScale** scale) override
    {
        // Module scales are made here whether or not there is an inner provider.
        return CreateModuleDragScale(parent, origin, extraLength, flags, cookie, scale);
    }
    HRESULT CreateScale(int32_t origin, int32_t extraLength, int32_t flags, IScale** scale) override
    {
        return CreateModuleScale(origin, extraLength, flags, scale);
    }

private:
    KelControls::DragScaleProvider* m_inner = nullptr;
};

ModuleScaleProvider& ScaleProvider()
{
    // Made at the first call, so it does not depend on the order in which the program's global
    // objects are constructed.
    static ModuleScaleProvider provider;
    return provider;
}

} // namespace

IChannelDataDrawingClass* ChannelDataClassObject() { return &gChannelDataClass; }
IViewPosInformationClass* ViewPosClassObject() { return &gViewPosClass; }
IKymarTimeScaleClass* TimeScaleClassObject() { return &gTimeScaleClass; }

void UseModuleDrawingObjects()
{
    KelControls::GetDragScaleClassObject();
    ModuleScaleProvider& provider = ScaleProvider();
    // The installed provider has to be read before it is replaced, or the window's own drag scales
    // would lose their maker. A second call reads this same provider back, and Wrap then keeps the
    // inner one it has.
    provider.Wrap(KelControls::GetDragScaleProvider());
    KelControls::SetDragScaleProvider(&provider);
}

} // namespace Kymar
