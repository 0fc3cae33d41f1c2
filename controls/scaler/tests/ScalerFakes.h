#pragma once
// What the scaler tests stand in for: the recording window's drag scale and its provider,
// a units conversion, live sample readers, and the framework's services.
#include <deque>
#include <memory>
#include <vector>

#include "controls/scaler/DragScaleControl.h"
#include "controls/scaler/ScrollerScaler.h"
#include "framework/client/messages/UnitConvHandle.h"

// The recording window's COM faces of a drag scale and a scale, as far as these tests need them.
struct IDragScale : IUnknown {};
struct IScale : IUnknown {};

namespace scaler_test {

// Installs the framework's services (dynamic ids, object factory, message processor) once.
void UseTestFramework();

class FakeScale final : public KelControls::IDragScaleControl {
public:
    FakeScale(TWindow* parent, uint16_t id, KelControls::IDragScaleEvents* events);

    TWindow* Window() override { return &window; }
    uint16_t WindowId() const override { return id; }
    void GetDataRange(double& a, double& b) const override { a = first, b = second; }
    void SetDataRange(double a, double b) override { first = a, second = b; }
    void UpdateTickLayout() override { ++tickUpdates; }
    int32_t GetTickCount() const override { return int32_t(ticks.size()); }
    int32_t GetTickRow(int32_t index) const override { return ticks[size_t(index)]; }
    double GetPixelFactor() const override { return factor; }
    double GetPixelOffset() const override { return offset; }
    bool IsMappingSuspended() const override { return suspended; }
    double GetUnitsScale() const override { return unitsScale; }
    double GetUnitsOffset() const override { return unitsOffset; }
    void SetScaling(UnitConvRep* units) override;
    int32_t GetMinWidth() const override { return 30; }

    // The scale changes its mapping and tells its owner, as a drag of its range does.
    void Map(double newFactor, double newOffset);

    TWindow window;
    uint16_t id;
    KelControls::IDragScaleEvents* events;
    double first = 100, second = -100;
    std::vector<int32_t> ticks;
    int tickUpdates = 0;
    double factor = 1, offset = 0;
    bool suspended = false;
    double unitsScale = 1, unitsOffset = 0;
    UnitConvRep* units = nullptr;
};

// A units conversion whose scale and offset the fake scale takes over.
class FakeUnits final : public UnitConvRep {
public:
    FakeUnits(double scale, double offset, float upper, float lower) : scale(scale), offset(offset), upper(upper), lower(lower) {}
    HRESULT WriteRecord(IBinOutStream*) const override { return S_OK; }
    double scale, offset;
    float upper, lower;
};

class FakeProvider final : public KelControls::DragScaleProvider {
public:
    std::unique_ptr<KelControls::IDragScaleControl> CreateControl(TWindow* parent, uint16_t windowId,
                                                                  const KelControls::DragScaleLayout& layout,
                                                                  KelControls::IDragScaleEvents* events) override;
    int32_t GetDigitHeight() override { return 10; }
    HRESULT CreateDragScale(HWND parent, int32_t origin, int32_t extraLength, int32_t flags, int32_t cookie,
                            IDragScale** scale) override;
    HRESULT CreateScale(int32_t origin, int32_t extraLength, int32_t flags, IScale** scale) override;

    FakeScale* last = nullptr;
    KelControls::DragScaleLayout lastLayout;
    struct Call {
        HWND parent;
        int32_t origin, extraLength, flags, cookie;
    };
    std::vector<Call> dragScaleCalls;
};

// Installs a fresh provider (and the units reader) for the life of the object.
class ProviderScope {
public:
    ProviderScope();
    ~ProviderScope();
    FakeProvider provider;
};

class QueueReader final : public KelControls::ILiveSampleReader {
public:
    explicit QueueReader(std::deque<int16_t>& samples) : samples(samples) {}
    bool ReadSample(int16_t& sample) override
    {
        if (samples.empty())
            return false;
        sample = samples.front();
        samples.pop_front();
        return true;
    }
    std::deque<int16_t>& samples;
};

// Channel i reads from samples[i].
class QueueSource final : public KelControls::ILiveSampleSource {
public:
    std::unique_ptr<KelControls::ILiveSampleReader> OpenLiveSamples(int32_t channel) override
    {
        opened.push_back(channel);
        return std::make_unique<QueueReader>(samples[size_t(channel)]);
    }
    std::deque<int16_t> samples[3];
    std::vector<int32_t> opened;
};

}  // namespace scaler_test
