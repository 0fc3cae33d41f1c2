#pragma once
// The faces through which extension modules draw recording data the way the host does:
// value scales (plain ones and draggable scale windows), a view position over a recording,
// channel traces and time axes over it, and the class objects that make them. The
// identifiers and slot orders are fixed. A device context stands where a face has an HDC.
#include <cstdint>

#include "app/data/interfaces/IKymarData.h"
#include "app/recording_window/drawing/DrawingObj.h"
#include "app/recording_window/drawing/Scale.h"
#include "app/recording_window/drawing/TimeScale.h"
#include "framework/interfaces/ObjectFactory.h"

struct IUnitsConversion;

// A window that is an OLE object's.
struct IOleWindow : IUnknown {
    static constexpr IID iid = MakeGuid("00000114-0000-0000-C000-000000000046");
    virtual HRESULT GetWindow(HWND* window) = 0;
    virtual HRESULT ContextSensitiveHelp(BOOL enter) = 0;

protected:
    ~IOleWindow() = default;
};

// A value scale. Ranges go in and out in public order (top or right value first).
struct IScale : IUnknown {
    static constexpr IID iid = MakeGuid("EBAD47D3-A398-11D3-80C0-005004AD3C53");
    // {factor, raw offset} (or null: only the units text), displayed = (raw + offset) x factor.
    virtual HRESULT SetScaling(const double* scaling, IAutoKelString* units) = 0;
    virtual HRESULT GetScaling(double* scaling, IAutoKelString** units) = 0;
    virtual HRESULT SetRange(const double* values) = 0;
    virtual HRESULT GetRange(double* values) = 0;
    virtual HRESULT SetDataRange(const double* raw) = 0;
    virtual HRESULT SetRect(RECT rect) = 0;
    // {pixels per raw unit, -raw start}.
    virtual HRESULT GetPixelScaling(double* scaling) = 0;
    virtual HRESULT SetChannelScaling(IUnitsConversion* conversion) = 0;
    virtual HRESULT GetWidth(int32_t digits, TDC* dc, TDC* printerDc, int32_t* width) = 0;
    virtual HRESULT GetTickPixels(double* first, double* step) = 0;
    virtual HRESULT SetLabel(IAutoKelString* label) = 0;
    virtual HRESULT ShowLabel(VARIANT_BOOL show) = 0;
    virtual HRESULT PixelToRaw(int32_t pixel, double* raw) = 0;
    virtual HRESULT PixelToDisplay(int32_t pixel, double* value) = 0;
    virtual HRESULT RawToPixel(double raw, double* pixel) = 0;
    virtual HRESULT RawToDisplay(double raw, double* value) = 0;
    // Low 16 bits of flags non-zero: the shared screen fonts.
    virtual HRESULT Draw(TDC* dc, TDC* printerDc, int32_t flags) = 0;
    virtual HRESULT Reserved18(int32_t, int32_t, int32_t, int32_t) = 0;
    virtual HRESULT GetDataRange(double* raw) = 0;
    virtual HRESULT GetPixelExtent(int32_t* a, int32_t* b) = 0;

protected:
    ~IScale() = default;
};

// What a module hears of its drag scale; every call carries the cookie given at creation.
struct IDragScaleObserver : IUnknown {
    virtual HRESULT OnDragState(int32_t cookie, int32_t state) = 0;
    virtual HRESULT OnScaleEvent(int32_t cookie, int32_t event) = 0;
    // {pixels per raw unit, -raw start}: pixel = (raw + scaling[1]) x scaling[0].
    virtual HRESULT OnRangeChanged(int32_t cookie, const double* scaling) = 0;
    virtual HRESULT OnAutoScale(int32_t cookie) = 0;
    // S_OK with the range to show (public order; raw units, or displayed ones when the
    // flag comes back non-zero).
    virtual HRESULT GetAutoScaleRange(int32_t cookie, double* range, int16_t* displayed) = 0;

protected:
    ~IDragScaleObserver() = default;
};

// A scale window the user drags.
struct IDragScale : IScale {
    static constexpr IID iid = MakeGuid("EBAD47D1-A398-11D3-80C0-005004AD3C53");
    virtual HRESULT SetDisplayLimits(const double* values) = 0;
    virtual HRESULT SetLimits(const double* raw) = 0;
    virtual HRESULT Advise(IDragScaleObserver* observer) = 0;
    virtual HRESULT Unadvise(IDragScaleObserver* observer) = 0;
    virtual HRESULT SetCheckBounds(double upper, double lower) = 0;
    virtual HRESULT SetSnap(double step, double phase) = 0;
    virtual HRESULT AutoScale() = 0;
    virtual HRESULT SetDragMode(int32_t mode) = 0;
    virtual HRESULT GetDragMode(int32_t* mode) = 0;
    virtual HRESULT GetStyle(int32_t* style) = 0;
    virtual HRESULT SetStyle(int32_t style) = 0;
    // A plain scale that copies this one, over rect (or null: this one's scale rectangle).
    virtual HRESULT GetScale(const RECT* rect, IScale** scale) = 0;
    virtual HRESULT SetFlag(VARIANT_BOOL flag) = 0;
    virtual HRESULT Enable(VARIANT_BOOL enable) = 0;
    virtual HRESULT SetBackgroundColour(int32_t, VARIANT_BOOL use, COLORREF colour, int32_t) = 0;

protected:
    ~IDragScale() = default;
};

struct IScaleEx : IUnknown {
    static constexpr IID iid = MakeGuid("CDD20818-F236-4416-88AC-3631F931A539");
    virtual HRESULT GetTickCount(int32_t* count) = 0;
    virtual HRESULT GetTicks(uint32_t max, Kymar::TickMark* items, int32_t* count) = 0;
    virtual HRESULT GetRect(RECT* rect) = 0;

protected:
    ~IScaleEx() = default;
};

struct IScaleFonts : IUnknown {
    static constexpr IID iid = MakeGuid("7215DC2E-F88B-4BC7-93B5-5FB01061DFB6");
    virtual HRESULT SetFontSize(int32_t points) = 0;
    virtual HRESULT GetDefaultFontSize(int32_t* points) = 0;
    virtual HRESULT GetFontSize(int32_t* points) = 0;

protected:
    ~IScaleFonts() = default;
};

// A drawing object of a module: laid out and drawn on one device.
struct IKymarDrawingObj : IUnknown {
    static constexpr IID iid = MakeGuid("266D22A4-7719-4C7C-9F6B-99DC290718F2");
    virtual HRESULT SetLayout(TDC* dc, RECT rect) = 0;
    virtual HRESULT SetStartPixel(int32_t pixel) = 0;
    // E_FAIL while the object's rectangle has no height; the rectangle given is not a clip.
    virtual HRESULT Draw(TDC* dc, const RECT* rect) = 0;

protected:
    ~IKymarDrawingObj() = default;
};

// How a module's channel trace draws.
struct ChannelDrawSettings {
    int32_t size = sizeof(ChannelDrawSettings);
    int32_t channel = 0;
    COLORREF traceColour = 0;
    COLORREF gridColour = 0;
    int32_t gridStyle = 0;  // 0 lines, 1 dots
    int32_t lineWidth = 1;  // screen pixels
    int32_t dataFlags = static_cast<int32_t>(0xC0000000);
    int16_t dots = 0;  // non-zero: dots, else lines
    int16_t commentMarks = 1;
    int16_t commentLines = 1;
    int16_t recordBoundaries = 1;
    int16_t recordStartScales = 1;
    int16_t grid = 1;
};

struct IChannelData : IKymarDrawingObj {
    static constexpr IID iid = MakeGuid("DAE89DF3-C537-4394-93DD-56105700106E");
    virtual HRESULT SetDisplaySettings(const ChannelDrawSettings* settings) = 0;
    virtual HRESULT Reserved5() = 0;
    // {factor, offset}: pixel = (value + offset) x factor.
    virtual HRESULT SetScaling(const double* scaling) = 0;
    virtual HRESULT ValueToPixel(double value, int32_t* pixel) = 0;
    virtual HRESULT PixelToValue(int32_t pixel, double* value) = 0;
    virtual HRESULT PositionToPoint(uint32_t position, int32_t* point, double value) = 0;
    // S_FALSE with (x, 0) where no sample lies.
    virtual HRESULT PointAtPixel(int32_t x, int32_t* point, uint32_t* position, double* value) = 0;
    virtual HRESULT ValueAtPixel(int32_t x, int32_t* point, uint32_t* position, IAutoKelString** text) = 0;
    virtual HRESULT SetTimeOffset(double seconds) = 0;
    // 0: the first block of the channel from the stretch's start, 1: the last one back from
    // its end; null when there is none.
    virtual HRESULT GetUnitsConversion(int32_t which, IUnitsConversion** conversion) = 0;

protected:
    ~IChannelData() = default;
};

struct IKymarTimeScale : IKymarDrawingObj {
    static constexpr IID iid = MakeGuid("819E8267-C02B-4A52-899E-7CE2CFB5C1BC");
    virtual HRESULT SetTimeFormat(int32_t format) = 0;
    virtual HRESULT SetTimeOffset(double seconds) = 0;
    virtual HRESULT PositionToTime(uint32_t position, double* seconds) = 0;
    virtual HRESULT FormatTime(uint32_t position, int32_t flags, IAutoKelString** text) = 0;
    virtual HRESULT DrawCommentLines(TDC* dc, int32_t x0, int32_t x1, int32_t y0, int32_t y1) = 0;
    // Bit 0: the comment marks are drawn.
    virtual HRESULT ShowComments(int32_t show) = 0;

protected:
    ~IKymarTimeScale() = default;
};

// A stretch of a recording laid out along the pixels of a device.
struct IViewPosInformation : IUnknown {
    static constexpr IID iid = MakeGuid("CA723213-20F1-11D2-B337-008048C36FE8");
    virtual HRESULT SetPositionRange(uint32_t start, uint32_t end, VARIANT_BOOL keepWidth) = 0;
    virtual HRESULT GetPositionRange(uint32_t* start, uint32_t* end) = 0;
    virtual HRESULT SetTicksPerPixel(double ticksPerPixel) = 0;
    virtual HRESULT SetPixelWidth(int32_t width) = 0;
    virtual HRESULT GetTicksPerPixel(double* ticksPerPixel) = 0;
    virtual HRESULT GetPixelExtent(int32_t* extent) = 0;
    virtual HRESULT PositionToPixel(uint32_t position, double* pixel) = 0;
    virtual HRESULT GetValueAtPosition(int32_t channel, uint32_t position, int32_t flags, double* pixel,
                                       double* value) = 0;
    virtual HRESULT GetValueAtPixel(int32_t channel, int32_t* pixel, int32_t flags, uint32_t* position,
                                    double* value) = 0;
    virtual HRESULT PixelToPosition(int32_t* pixel, uint32_t* position) = 0;
    virtual HRESULT PixelToPositionEx(int32_t pixel, uint32_t* position, int32_t* remaining) = 0;

protected:
    ~IViewPosInformation() = default;
};

struct IChannelDataDrawingClass : IQuonClassObject {
    static constexpr IID iid = MakeGuid("2FFA26B1-F16B-433D-AAB6-5708210B6A37");
    virtual HRESULT Create(IViewPosInformation* view, IChannelData** data) = 0;
    virtual HRESULT CreateForChannel(IViewPosInformation* view, IChannelData** data, int32_t channel) = 0;

protected:
    ~IChannelDataDrawingClass() = default;
};

struct IViewPosInformationClass : IQuonClassObject {
    static constexpr IID iid = MakeGuid("37454167-B4BE-4E38-B977-8FDFBC5C3658");
    // A view position over the recording for the device (null: the screen), with no range.
    virtual HRESULT Create(IKymarData2* recording, TDC* metrics, IViewPosInformation** view) = 0;

protected:
    ~IViewPosInformationClass() = default;
};

struct IKymarTimeScaleClass : IQuonClassObject {
    static constexpr IID iid = MakeGuid("D8485A76-83E7-4DCE-BA88-32566A2B1C2A");
    virtual HRESULT Create(IViewPosInformation* view, IKymarTimeScale** scale) = 0;
    virtual HRESULT GetTimeAxisMetrics(TDC* dc, Kymar::TimeAxisMetrics* metrics) = 0;

protected:
    ~IKymarTimeScaleClass() = default;
};
