#pragma once
// The host objects through which modules draw recording data as the host does: a view
// position over a recording (COMViewPos), channel traces over it (COMChannelData) and time
// axes (COMTimeScale), each with its own display settings and counted. Their class objects
// are among the program's class objects.
#include <cstdint>

#include "app/documents/settings/DisplayInfo.h"
#include "app/recording_window/drawing/ChannelData.h"
#include "app/recording_window/drawing/FloatingViewPos.h"
#include "app/recording_window/drawing/ModuleInterfaces.h"
#include "app/recording_window/drawing/TimeScale.h"
#include "base/containers/SmartPtr.h"

namespace Kymar {

class COMViewPos final : public IViewPosInformation {
public:
    // Holds the recording while it lives; no range yet.
    COMViewPos(KymarMemData* recording, const TDC* metrics);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    HRESULT SetPositionRange(uint32_t start, uint32_t end, VARIANT_BOOL keepWidth) override;
    HRESULT GetPositionRange(uint32_t* start, uint32_t* end) override;
    HRESULT SetTicksPerPixel(double ticksPerPixel) override;
    HRESULT SetPixelWidth(int32_t width) override;
    HRESULT GetTicksPerPixel(double* ticksPerPixel) override;
    HRESULT GetPixelExtent(int32_t* extent) override;
    HRESULT PositionToPixel(uint32_t position, double* pixel) override;
    HRESULT GetValueAtPosition(int32_t channel, uint32_t position, int32_t flags, double* pixel,
                               double* value) override;
    HRESULT GetValueAtPixel(int32_t channel, int32_t* pixel, int32_t flags, uint32_t* position,
                            double* value) override;
    HRESULT PixelToPosition(int32_t* pixel, uint32_t* position) override;
    HRESULT PixelToPositionEx(int32_t pixel, uint32_t* position, int32_t* remaining) override;

    FloatingViewPos& View() { return m_view; }

private:
    ~COMViewPos() = default;

    ULONG m_refs = 0;
    Kel::COMPtr<IKymarData2> m_recording;
    FloatingViewPos m_view;
};

// The view position a module hands back, when it is one of ours.
COMViewPos* ModuleViewPos(IViewPosInformation* view);

class COMChannelData final : public KymarDisplayInfo, public ChannelDisplayInfo, public IChannelData, public ChannelData {
public:
    // Holds the view position while it lives.
    COMChannelData(COMViewPos* view, int32_t channel);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    HRESULT SetLayout(TDC* dc, RECT rect) override;
    HRESULT SetLayout(TDC* dc, TDC* printerDc, RECT rect) override { return ChannelData::SetLayout(dc, printerDc, rect); }
    HRESULT SetStartPixel(int32_t pixel) override { return ChannelData::SetStartPixel(pixel); }
    HRESULT Draw(TDC* dc, const RECT* rect) override;
    HRESULT Draw(TDC* dc, TDC* printerDc, int32_t flags) override { return ChannelData::Draw(dc, printerDc, flags); }
    HRESULT SetDisplaySettings(const ChannelDrawSettings* settings) override;
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT SetScaling(const double* scaling) override;
    HRESULT ValueToPixel(double value, int32_t* pixel) override;
    HRESULT PixelToValue(int32_t pixel, double* value) override;
    HRESULT PositionToPoint(uint32_t position, int32_t* point, double value) override;
    HRESULT PointAtPixel(int32_t x, int32_t* point, uint32_t* position, double* value) override;
    HRESULT ValueAtPixel(int32_t x, int32_t* point, uint32_t* position, IAutoKelString** text) override;
    HRESULT SetTimeOffset(double seconds) override;
    HRESULT GetUnitsConversion(int32_t which, IUnitsConversion** conversion) override;

private:
    ~COMChannelData() override = default;

    ULONG m_refs = 0;
    Kel::COMPtr<COMViewPos> m_viewHolder;
};

class COMTimeScale final : public KymarDisplayInfo, public KymarTimeScale, public IKymarTimeScale {
public:
    // Holds the view position while it lives.
    explicit COMTimeScale(COMViewPos* view);
    using KymarDisplayInfo::ShowComments;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    HRESULT SetLayout(TDC* dc, RECT rect) override;
    HRESULT SetLayout(TDC* dc, TDC* printerDc, RECT rect) override
    {
        return KymarTimeScale::SetLayout(dc, printerDc, rect);
    }
    HRESULT SetStartPixel(int32_t pixel) override { return KymarTimeScale::SetStartPixel(pixel); }
    HRESULT Draw(TDC* dc, const RECT* rect) override;
    HRESULT Draw(TDC* dc, TDC* printerDc, int32_t flags) override { return KymarTimeScale::Draw(dc, printerDc, flags); }
    HRESULT SetTimeFormat(int32_t format) override;
    HRESULT SetTimeOffset(double seconds) override;
    HRESULT PositionToTime(uint32_t position, double* seconds) override;
    HRESULT FormatTime(uint32_t position, int32_t flags, IAutoKelString** text) override;
    HRESULT DrawCommentLines(TDC* dc, int32_t x0, int32_t x1, int32_t y0, int32_t y1) override;
    HRESULT ShowComments(int32_t show) override;

private:
    ~COMTimeScale() override = default;

    ULONG m_refs = 0;
    Kel::COMPtr<COMViewPos> m_viewHolder;
};

// The class objects of the three (answering their own interfaces and the framework's
// class-object interface).
IChannelDataDrawingClass* ChannelDataClassObject();
IViewPosInformationClass* ViewPosClassObject();
IKymarTimeScaleClass* TimeScaleClassObject();

// A program that offers the modules' drawing objects and scales calls this once at start-up:
// the class objects are linked in with the program's class objects, and the drag-scale class
// object makes its scales here. The drag scales of the window itself still come from the
// provider installed before, if any.
void UseModuleDrawingObjects();

} // namespace Kymar
