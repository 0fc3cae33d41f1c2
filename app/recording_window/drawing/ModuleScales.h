#pragma once
// The scales modules make through the drag-scale class object: COMScale, which draws on any
// device the module hands it, and COMDragScale, a drag-scale window that reports the user's
// changes to the observers the module registers.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/recording_window/drawing/ModuleInterfaces.h"
#include "app/recording_window/panes/DragScale.h"
#include "base/containers/SmartPtr.h"

namespace Kymar {

// The scale of a COMScale: a channel-scaled scale whose units text and anchor a module sets.
class ModuleScale : public KymarScale {
public:
    ModuleScale(int32_t flags, int32_t origin, int32_t extraLength);
    void SetUnitsText(const Kel::String& units) { m_units = units; }
    int32_t ExtraLength() const { return m_extraLength; }
};

class COMScale final : public IScale, public IScaleEx, public IScaleFonts {
public:
    // Bit 0 of flags: horizontal; bit 1: near side.
    COMScale(int32_t flags, int32_t origin, int32_t extraLength);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    HRESULT SetScaling(const double* scaling, IAutoKelString* units) override;
    HRESULT GetScaling(double* scaling, IAutoKelString** units) override;
    HRESULT SetRange(const double* values) override;
    HRESULT GetRange(double* values) override;
    HRESULT SetDataRange(const double* raw) override;
    HRESULT SetRect(RECT rect) override;
    HRESULT GetPixelScaling(double* scaling) override;
    HRESULT SetChannelScaling(IUnitsConversion* conversion) override;
    HRESULT GetWidth(int32_t digits, TDC* dc, TDC* printerDc, int32_t* width) override;
    HRESULT GetTickPixels(double* first, double* step) override;
    HRESULT SetLabel(IAutoKelString* label) override;
    HRESULT ShowLabel(VARIANT_BOOL show) override;
    HRESULT PixelToRaw(int32_t pixel, double* raw) override;
    HRESULT PixelToDisplay(int32_t pixel, double* value) override;
    HRESULT RawToPixel(double raw, double* pixel) override;
    HRESULT RawToDisplay(double raw, double* value) override;
    HRESULT Draw(TDC* dc, TDC* printerDc, int32_t flags) override;
    HRESULT Reserved18(int32_t, int32_t, int32_t, int32_t) override { return E_NOTIMPL; }
    HRESULT GetDataRange(double* raw) override;
    HRESULT GetPixelExtent(int32_t* a, int32_t* b) override;

    HRESULT GetTickCount(int32_t* count) override;
    HRESULT GetTicks(uint32_t max, TickMark* items, int32_t* count) override;
    HRESULT GetRect(RECT* rect) override;

    HRESULT SetFontSize(int32_t points) override;
    HRESULT GetDefaultFontSize(int32_t* points) override;
    HRESULT GetFontSize(int32_t* points) override;

    ModuleScale& Scaled() { return m_scale; }

private:
    ~COMScale() = default;

    ULONG m_refs = 0;
    ModuleScale m_scale;
    Kel::String m_label;
    bool m_showLabel = true;
    TRect m_rect{0, 0, 0, 0};
};

class ModuleDragScale;

class COMDragScale final : public IDragScale, public IScaleEx, public IScaleFonts, public IOleWindow {
public:
    // Bit 0 of flags: horizontal; bit 1: near side; 0x20: the button face's colour behind.
    COMDragScale(TWindow* parent, std::unique_ptr<TWindow> alias, int32_t origin, int32_t extraLength, int32_t flags,
                 int32_t cookie);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    HRESULT SetScaling(const double* scaling, IAutoKelString* units) override;
    HRESULT GetScaling(double* scaling, IAutoKelString** units) override;
    HRESULT SetRange(const double* values) override;
    HRESULT GetRange(double* values) override;
    HRESULT SetDataRange(const double* raw) override;
    HRESULT SetRect(RECT rect) override;
    HRESULT GetPixelScaling(double* scaling) override;
    HRESULT SetChannelScaling(IUnitsConversion* conversion) override;
    HRESULT GetWidth(int32_t digits, TDC* dc, TDC* printerDc, int32_t* width) override;
    HRESULT GetTickPixels(double* first, double* step) override;
    HRESULT SetLabel(IAutoKelString* label) override;
    HRESULT ShowLabel(VARIANT_BOOL show) override;
    HRESULT PixelToRaw(int32_t pixel, double* raw) override;
    HRESULT PixelToDisplay(int32_t pixel, double* value) override;
    HRESULT RawToPixel(double raw, double* pixel) override;
    HRESULT RawToDisplay(double raw, double* value) override;
    HRESULT Draw(TDC* dc, TDC* printerDc, int32_t flags) override;
    HRESULT Reserved18(int32_t, int32_t, int32_t, int32_t) override { return E_NOTIMPL; }
    HRESULT GetDataRange(double* raw) override;
    HRESULT GetPixelExtent(int32_t* a, int32_t* b) override;

    HRESULT SetDisplayLimits(const double* values) override;
    HRESULT SetLimits(const double* raw) override;
    HRESULT Advise(IDragScaleObserver* observer) override;
    HRESULT Unadvise(IDragScaleObserver* observer) override;
    HRESULT SetCheckBounds(double upper, double lower) override;
    HRESULT SetSnap(double step, double phase) override;
    HRESULT AutoScale() override;
    HRESULT SetDragMode(int32_t mode) override;
    HRESULT GetDragMode(int32_t* mode) override;
    HRESULT GetStyle(int32_t* style) override;
    HRESULT SetStyle(int32_t style) override;
    HRESULT GetScale(const RECT* rect, IScale** scale) override;
    HRESULT SetFlag(VARIANT_BOOL flag) override;
    HRESULT Enable(VARIANT_BOOL enable) override;
    HRESULT SetBackgroundColour(int32_t, VARIANT_BOOL use, COLORREF colour, int32_t) override;

    HRESULT GetTickCount(int32_t* count) override;
    HRESULT GetTicks(uint32_t max, TickMark* items, int32_t* count) override;
    HRESULT GetRect(RECT* rect) override;

    HRESULT SetFontSize(int32_t points) override;
    HRESULT GetDefaultFontSize(int32_t* points) override;
    HRESULT GetFontSize(int32_t* points) override;

    HRESULT GetWindow(HWND* window) override;
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // What the drag scale tells goes to the observers.
    HRESULT AskAutoScaleRange(double range[2], int16_t* displayed);
    void TellAutoScale();
    void TellRangeChanged();
    void TellEvent(int event);
    void TellState(int state);

    DragScale& Control();

    // The style word given, and the background chosen (the window paints its own).
    int32_t StyleWord() const { return m_styleWord; }
    bool UsesBackgroundColour() const { return m_useBackground; }
    COLORREF BackgroundColourValue() const { return m_background; }

private:
    ~COMDragScale();

    ULONG m_refs = 0;
    std::unique_ptr<TWindow> m_alias;
    std::unique_ptr<ModuleDragScale> m_control;
    Kel::String m_caption;
    bool m_showLabel = false;
    std::vector<Kel::COMPtr<IDragScaleObserver>> m_observers;
    int32_t m_cookie;
    int32_t m_styleWord;
    int32_t m_dragMode = 0;
    bool m_flag = true;
    bool m_useBackground = false;
    COLORREF m_background = 0;
    Kel::COMPtr<IUnitsConversion> m_conversion;
};

// The creation operations of the drag-scale class object: each scale comes back with one
// reference. A drag scale's parent is a window of this program; with flag 0x8000 it must
// be one the program made, otherwise a foreign window is taken over for it.
HRESULT CreateModuleDragScale(HWND parent, int32_t origin, int32_t extraLength, int32_t flags, int32_t cookie,
                              IDragScale** scale);
HRESULT CreateModuleScale(int32_t origin, int32_t extraLength, int32_t flags, IScale** scale);

} // namespace Kymar
