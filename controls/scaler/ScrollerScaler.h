#pragma once
// A live trace of one input's raw samples: each new sample group is one pixel column, the
// newest at the right edge; a drag scale beside it shifts and stretches the range, a label
// shows the smoothed value in the input's units, Pause and Run buttons stop and resume the
// display, and two optional sliders set a centre and a half-width whose band shows
// inverted across the trace. Values are raw counts of the unit (16-bit).
#include <cstdint>
#include <memory>
#include <vector>

#include "controls/drawing/ScreenBitMapDC.h"
#include "controls/scaler/BitmapSlider.h"
#include "controls/scaler/DataScaling.h"
#include "controls/scaler/DragScaleMsgHndlr.h"
#include "controls/scaler/RunningMean.h"
#include "framework/client/messages/UnitConvHandle.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/gdi/WindowDc.h"

namespace Kel {
class BorderlessGadgetWindow;
}
class ScrollerScaler;
class ScrollerScalerDataPane;

namespace KelControls {

// A channel's live 16-bit samples, read one at a time.
class ILiveSampleReader {
public:
    virtual ~ILiveSampleReader() = default;
    // False when no sample came.
    virtual bool ReadSample(int16_t& sample) = 0;
};

// The unit's live samples by channel index, while it samples.
class ILiveSampleSource {
public:
    virtual ~ILiveSampleSource() = default;
    // Null when the channel has none.
    virtual std::unique_ptr<ILiveSampleReader> OpenLiveSamples(int32_t channel) = 0;
};

}  // namespace KelControls

// One column of the trace, with the units in force when it was stored.
struct DataPaneValue {
    double high = 0;
    double low = 0;
    double offset = 0;  // the offset channel's sample that was subtracted
    double unitsScale = 1.0;
    double unitsOffset = 0;
};

class ScrollerScalarDragScale : public DragScaleMsgHndlr {
public:
    ScrollerScalarDragScale(ScrollerScalerDataPane* pane, TWindow* parent, uint16_t windowId,
                            const KelControls::DragScaleLayout& layout, TQuonId messageId,
                            IMessageHandler* parentHandler, IMessageHandler* context);

protected:
    // The pane follows the scale's mapping.
    void ScaleRedrawn() override;

private:
    ScrollerScalerDataPane* m_pane;
};

class ScrollerScalerDataPane : public TWindow, public TVVToPixScaling {
public:
    static constexpr int32_t kSliderMargin = 32;
    static constexpr int32_t kSliderWidth = 16;
    static constexpr UINT kCentreBitmap = 351;
    static constexpr UINT kHalfWidthBitmap = 350;
    static constexpr int32_t kSliderHotSpot = 7;
    static constexpr int32_t kGridEvery = 20;
    static constexpr double kSliderLimit = 32000.0;
    // To the scaler's parent at the end of a slider drag.
    static constexpr UINT kCentreChanged = WM_USER + 1;
    static constexpr UINT kHalfWidthChanged = WM_USER + 2;

    explicit ScrollerScalerDataPane(ScrollerScaler* owner);
    ~ScrollerScalerDataPane() override;

    virtual void BuildGridColumn();
    virtual void Redraw();
    // The scale's mapping: pixel = (value - offset) x factor.
    virtual void SetScaling(double factor, double offset);

    void SetDragScale(KelControls::IDragScaleControl* scale) { m_scale = scale; }
    void Reset();
    void ShowSliders(bool show);
    bool SlidersShown() const { return m_slidersShown; }
    void SetBackgroundColour(TColor colour);
    int32_t GetCentre() const;
    int32_t GetHalfWidth() const;
    void SetCentre(double centre);
    void SetHalfWidth(int16_t halfWidth);
    void SetLimits(float upper, float lower);

    // Up to count sample groups; a group is one sample of each reader, the offset sample
    // subtracted. Read and dropped while paused.
    void AddSamples(int32_t count, KelControls::ILiveSampleReader* low, KelControls::ILiveSampleReader* high,
                    KelControls::ILiveSampleReader* offset);
    void AddPair(int32_t first, int32_t second);
    // Two floats per stored column (high, low), oldest first, in the current raw frame.
    std::vector<float> GetDisplayedValues() const;

    // The display pauses while the count is 1 or more.
    void Pause();
    void Run();
    int32_t GetPauseCount() const { return m_pauseCount; }
    // A slider drag pauses the display too.
    void RaisePause() { ++m_pauseCount; }
    void LowerPause();

    double SmoothedMean() const { return m_filter.Last(); }
    int32_t DataWidth() const { return m_dataWidth; }
    int32_t LeftMargin() const { return m_leftMargin; }
    int32_t WriteIndex() const { return m_writeIndex; }
    bool IsWrapped() const { return m_wrapped; }
    TVBitmapSlider& CentreSlider() { return *m_centreSlider; }
    TVBitmapSlider& HalfWidthSlider() { return *m_halfWidthSlider; }

    bool showAverageMarker = true;
    bool shadeOutOfRange = true;

protected:
    void SetupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    void EvSize(UINT sizeType, const TSize& size) override;
    LRESULT EvVScroll(WPARAM code, LPARAM slider);

private:
    void MakeBitmaps();
    void DrawColumns(int32_t start, int32_t n);
    // Step 4 of drawing a column: the bar from the connection state, the out-of-range
    // shading.
    void DrawColumn(int32_t i);
    void InvertBand(int32_t from, int32_t to, int32_t firstRow, int32_t secondRow);
    void BandRows(int32_t& first, int32_t& second) const;
    void Store(double high, double low, double offset);
    void CopyGridColumnTo(int32_t column);
    void InvalidateData() { Invalidate(false); }
    void CentreDrag(UINT code);
    void HalfWidthDrag(UINT code);
    void SaveStrip(Kel::ScreenBitMapDC& strip, int32_t row);
    void RestoreStrip(Kel::ScreenBitMapDC& strip, int32_t row);
    void DrawMarker(int32_t row);
    void NotifyOwnerParent(UINT message);
    double UnitsScale() const;
    double UnitsOffset() const;

    std::vector<DataPaneValue> m_ring;
    std::unique_ptr<Kel::ScreenBitMapDC> m_composite;
    std::unique_ptr<Kel::ScreenBitMapDC> m_ringImage;
    std::unique_ptr<Kel::ScreenBitMapDC> m_averageStrip;
    std::unique_ptr<Kel::ScreenBitMapDC> m_gridColumn;
    std::unique_ptr<Kel::ScreenBitMapDC> m_savedStrip;
    std::unique_ptr<Kel::ScreenBitMapDC> m_savedStrip2;
    std::unique_ptr<Kel::ScreenBitMapDC> m_sliderStrip;
    RunningMean m_filter;
    KelControls::IDragScaleControl* m_scale = nullptr;
    ScrollerScaler* m_owner;
    std::unique_ptr<TVBitmapSlider> m_centreSlider;
    std::unique_ptr<TVBitmapSlider> m_halfWidthSlider;
    std::unique_ptr<TClientDC> m_dragDC;
    int32_t m_markerRow = 0;
    int32_t m_bandHalf = 0;
    int32_t m_barBottom = 0;
    int32_t m_barTop = 0;
    int32_t m_writeIndex = 0;
    int32_t m_dataWidth = 0;
    int32_t m_leftMargin = 0;
    int32_t m_pauseCount = 0;
    int32_t m_gridCounter = 0;
    TColor m_background{255, 255, 255};
    TColor m_trace{0, 0, 255};
    TColor m_marker{255, 0, 0};
    TColor m_outOfRange{255, 224, 224};
    float m_upper = 32767.0f;
    float m_lower = -32768.0f;
    bool m_wrapped = false;
    bool m_centreDragging = false;
    bool m_halfWidthDragging = false;
    bool m_slidersShown = false;

    DECLARE_RESPONSE_TABLE(ScrollerScalerDataPane);
};

class ScrollerScaler : public TWindow {
public:
    static constexpr uint32_t kShowSliders = 0x1;
    static constexpr UINT kRunCommand = 500;
    static constexpr UINT kPauseCommand = 501;
    static constexpr UINT kRunBitmap = 8014;
    static constexpr UINT kPauseBitmap = 8015;
    static constexpr int kLabelId = 1;

    // Takes the place of the parent dialog's placeholder control.
    ScrollerScaler(TWindow* parent, int placeholderId, uint16_t dragScaleId, uint32_t flags, TQuonId messageId,
                   IMessageHandler* parentHandler, IMessageHandler* context);
    ~ScrollerScaler() override;

    std::u16string GetClassName() const override { return u"Kel:ScrollerScaler"; }

    void SetChannels(int32_t low, int32_t high, int32_t offset);
    // The scale takes the units, the trace is drawn anew and the label rewritten.
    void SetUnits(UnitConvRep* units);
    UnitConvRep* GetUnits() const { return m_units.Get(); }
    void SetDataSource(KelControls::ILiveSampleSource* source) { m_source = source; }
    void AddPair(int32_t first, int32_t second) { m_pane->AddPair(first, second); }
    std::vector<float> GetDisplayedValues() const { return m_pane->GetDisplayedValues(); }

    // What the owner's data sink passes on while the unit samples.
    void SamplingStarted();
    void SamplesAdded(int32_t count);
    void SamplingStopped();

    ScrollerScalerDataPane& Pane() { return *m_pane; }
    ScrollerScalarDragScale& DragScale() { return *m_dragScale; }
    TStatic& ValueLabel() { return *m_label; }
    Kel::BorderlessGadgetWindow& ButtonBar() { return *m_buttonBar; }
    TRect GetPaneRect() const { return m_paneRect; }

    // Rewrites the label when the smoothed value changed (or a rewrite is due).
    void UpdateLabel();
    void RunDisplay();
    void PauseDisplay();

protected:
    void SetupWindow() override;
    void EvSize(UINT sizeType, const TSize& size) override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;

private:
    void WriteLabel();
    static int32_t DigitHeight();

    std::unique_ptr<ScrollerScalerDataPane> m_pane;
    std::unique_ptr<ScrollerScalarDragScale> m_dragScale;
    std::unique_ptr<TStatic> m_label;
    std::unique_ptr<Kel::BorderlessGadgetWindow> m_buttonBar;
    int m_placeholderId;
    TWindow* m_parent;
    TRect m_paneRect;
    UnitConvHandle m_units;
    int16_t m_lastShown = 0;
    int32_t m_lowChannel = -1;
    int32_t m_highChannel = -1;
    int32_t m_offsetChannel = -1;
    KelControls::ILiveSampleSource* m_source = nullptr;
    std::unique_ptr<KelControls::ILiveSampleReader> m_lowReader;
    std::unique_ptr<KelControls::ILiveSampleReader> m_highReader;
    std::unique_ptr<KelControls::ILiveSampleReader> m_offsetReader;
    bool m_forceLabel = false;

    DECLARE_RESPONSE_TABLE(ScrollerScaler);
};
