/*
 * Puts the control library's scale interface in front of the window's own DragScaleControl and
 * installs the provider that makes such controls. Each control is a pair: a scale that forwards
 * its redraws and events to a sink, and a wrapper that owns the scale and answers the library's
 * calls. Tick reading has two steps: UpdateTickLayout takes a snapshot, and the count and rows
 * come from that snapshot until the next update. ProvidedScaleOf leads from the interface back to
 * the scale.
 */
#include "app/recording_window/panes/ProvidedDragScale.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/recording_window/panes/KymarDragScale.h"
#include "framework/client/messages/UnitConvHandle.h"

namespace Kymar {

namespace {

// A control whose redraws and events go to its owner.
class ReportingDragScale final : public DragScaleControl {
public:
    ReportingDragScale(TWindow* parent, uint16_t id, const KelControls::DragScaleLayout& layout,
                       KelControls::IDragScaleEvents* events)
        : DragScaleControl(parent, id, layout.topInset, layout.bottomInset, layout.style, kBackgroundButtonFace,
                           kScaleVertical, layout.rangeLimit),
          m_events(events)
    {
    }
    void Redraw() override
    {
        if (m_events)
            m_events->ScaleRedrawn();
    }
    void NotifyEvent(int event) override
    {
        if (m_events)
            m_events->ScaleEvent(event);
    }

private:
    // Borrowed and possibly null; nothing here deletes it, so a sink has to outlive the scale that
    // reports to it.
    KelControls::IDragScaleEvents* m_events;
};

class ProvidedControl final : public KelControls::IDragScaleControl {
public:
    explicit ProvidedControl(std::unique_ptr<ReportingDragScale> scale) : m_scale(std::move(scale)) {}

    DragScaleControl& Scale() const { return *m_scale; }
    TWindow* Window() override { return m_scale.get(); }
    uint16_t WindowId() const override { return static_cast<uint16_t>(m_scale->Id()); }
    void GetDataRange(double& first, double& second) const override
    {
        double raw[2] = {0, 0};
        m_scale->GetDataRange(raw);
        first = raw[0];
        second = raw[1];
    }
    void SetDataRange(double first, double second) override
    {
        const double raw[2] = {first, second};
        m_scale->SetDataRange(raw);
    }
    // Sorting comes first because std::unique drops only neighbouring equals: ticks 40, 10, 40
    // become rows 10, 40. Until this has run the snapshot is empty and the count is 0.
    void UpdateTickLayout() override
    {
        m_scale->ComputeTicks();
        m_rows = m_scale->AllTicks();
        std::sort(m_rows.begin(), m_rows.end());
        m_rows.erase(std::unique(m_rows.begin(), m_rows.end()), m_rows.end());
    }
    int32_t GetTickCount() const override { return static_cast<int32_t>(m_rows.size()); }
    // With an origin of 5.6, a stored tick at 12 is row 12 + 6 = 18. An index out of range gives
    // 0, which can also be a real row, so bound the index by GetTickCount.
    int32_t GetTickRow(int32_t index) const override
    {
        if (index < 0 || static_cast<size_t>(index) >= m_rows.size())
            return 0;
        // Tick pixels count from the scale's window; the rows from its drawing range.
        return m_rows[static_cast<size_t>(index)] + static_cast<int32_t>(std::lround(m_scale->Origin()));
    }
    double GetPixelFactor() const override { return m_scale->PixelsPerRawUnit(); }
    double GetPixelOffset() const override { return m_scale->RawStart(); }
    bool IsMappingSuspended() const override { return m_scale->IsCollapsed(); }
    double GetUnitsScale() const override { return m_scale->Factor(); }
    double GetUnitsOffset() const override
    {
        // The offset is expressed before scaling: offset 10 with factor 2 gives 5. A zero factor
        // gives 0 instead of a division by zero.
        return m_scale->Factor() != 0 ? m_scale->Offset() / m_scale->Factor() : 0;
    }
    void SetScaling(UnitConvRep* units) override
    {
        // The cast gives null for null units or units without IUnitsConversion, and that null is
        // passed on. The redraw that follows reaches the sink through the override above.
        m_scale->SetScaling(dynamic_cast<IUnitsConversion*>(units));
        m_scale->Redraw();
    }
    int32_t GetMinWidth() const override { return m_scale->GetMinimumWidth(); }

private:
    std::unique_ptr<ReportingDragScale> m_scale;
    std::vector<int32_t> m_rows;
};

class RecordingWindowProvider final : public KelControls::DragScaleProvider {
public:
    std::unique_ptr<KelControls::IDragScaleControl> CreateControl(TWindow* parent, uint16_t windowId,
                                                                  const KelControls::DragScaleLayout& layout,
                                                                  KelControls::IDragScaleEvents* events) override
    {
        auto scale = std::make_unique<ReportingDragScale>(parent, windowId, layout, events);
        // A child window needs an existing parent window, so without a parent handle the control
        // is returned with its window not yet created.
        if (parent && parent->GetHandle())
            scale->Create();
        return std::make_unique<ProvidedControl>(std::move(scale));
    }
    int32_t GetDigitHeight() override { return static_cast<int32_t>(GetScaleDigitSize().cy); }
    // The modules' COM scales are not made here.
    HRESULT CreateDragScale(HWND, int32_t, int32_t, int32_t, int32_t, IDragScale** scale) override
    {
        if (scale)
            *scale = nullptr;
        return E_NOTIMPL;
    }
    HRESULT CreateScale(int32_t, int32_t, int32_t, IScale** scale) override
    {
        if (scale)
            *scale = nullptr;
        return E_NOTIMPL;
    }
};

} // namespace

KelControls::DragScaleProvider& RecordingWindowDragScaleProvider()
{
    // Built on the first call and kept until the process ends, so the pointer given to
    // SetDragScaleProvider stays valid.
    static RecordingWindowProvider provider;
    return provider;
}

void UseRecordingWindowDragScales() { KelControls::SetDragScaleProvider(&RecordingWindowDragScaleProvider()); }

DragScaleControl* ProvidedScaleOf(KelControls::IDragScaleControl& control)
{
    // The pointer form of the cast yields null on a mismatch instead of throwing. The scale
    // returned still belongs to the control and dies with it.
    auto* provided = dynamic_cast<ProvidedControl*>(&control);
    return provided ? &provided->Scale() : nullptr;
}

} // namespace Kymar
