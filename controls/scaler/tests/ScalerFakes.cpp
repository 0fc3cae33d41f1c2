/*
 * Lets tests steer a drag scale by hand and see what was asked for. While a ProviderScope lives,
 * the scaler code gets its controls from a FakeProvider, which keeps a pointer to the newest
 * FakeScale for the test to use. That scale stores a new mapping or units first and calls
 * ScaleRedrawn last, so an owner reading back sees the new values. The COM calls hand out
 * CountedScale objects instead.
 */
#include "controls/scaler/tests/ScalerFakes.h"

#include <string>

#include "framework/client/QuonAccess.h"
#include "framework/quon/server/testing/FrameworkServices.h"

namespace scaler_test {

namespace {

class Framework final : public quon_test::FrameworkServices {};

class CountedScale final : public IDragScale, public IScale {
public:
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }
    // Starts at 0, so a creator must call AddRef before handing the object out; the receiver's one
    // Release then takes 1 to 0 and deletes it.
    ULONG refs = 0;
};

bool Limits(UnitConvRep* units, float* upper, float* lower)
{
    // A conversion of another type gives false and leaves both outputs untouched.
    auto* fake = dynamic_cast<FakeUnits*>(units);
    if (!fake)
        return false;
    *upper = fake->upper;
    *lower = fake->lower;
    return true;
}

Kel::String Format(UnitConvRep*, double raw)
{
    // The cast cuts towards zero, so 4.28 reads "4 mV".
    std::string digits = std::to_string(int(raw));
    return Kel::String((std::u16string(digits.begin(), digits.end()) + u" mV").c_str());
}

}  // namespace

void UseTestFramework()
{
    static Framework* framework = [] {
        auto* made = new Framework;
        UseFrameworkObject(made);
        return made;
    }();
    (void)framework;
}

FakeScale::FakeScale(TWindow* parent, uint16_t id, KelControls::IDragScaleEvents* events)
    : window(parent, nullptr), id(id), events(events)
{
    window.Attr.Style = WS_CHILD | WS_VISIBLE;
}

void FakeScale::SetScaling(UnitConvRep* newUnits)
{
    units = newUnits;
    // Another conversion type keeps the previous scale and offset, yet the owner is still told.
    if (auto* fake = dynamic_cast<FakeUnits*>(newUnits)) {
        unitsScale = fake->scale;
        unitsOffset = fake->offset;
    }
    events->ScaleRedrawn();
}

void FakeScale::Map(double newFactor, double newOffset)
{
    factor = newFactor;
    offset = newOffset;
    events->ScaleRedrawn();
}

std::unique_ptr<KelControls::IDragScaleControl> FakeProvider::CreateControl(TWindow* parent, uint16_t windowId,
                                                                            const KelControls::DragScaleLayout& layout,
                                                                            KelControls::IDragScaleEvents* events)
{
    auto made = std::make_unique<FakeScale>(parent, windowId, events);
    // Borrowed: the caller owns the control, so this pointer is good only while that control
    // lives.
    last = made.get();
    lastLayout = layout;
    return made;
}

HRESULT FakeProvider::CreateDragScale(HWND parent, int32_t origin, int32_t extraLength, int32_t flags, int32_t cookie,
                                      IDragScale** scale)
{
    dragScaleCalls.push_back({parent, origin, extraLength, flags, cookie});
    auto* made = new CountedScale;
    made->AddRef();
    *scale = made;
    return S_OK;
}

HRESULT FakeProvider::CreateScale(int32_t, int32_t, int32_t, IScale** scale)
{
    auto* made = new CountedScale;
    made->AddRef();
    *scale = made;
    return S_OK;
}

ProviderScope::ProviderScope()
{
    KelControls::SetDragScaleProvider(&provider);
    KelControls::SetScalerUnitsReader({&Limits, &Format});
}

ProviderScope::~ProviderScope()
{
    // This body runs before the provider member is destroyed, so the installed pointer never
    // outlives it.
    KelControls::SetDragScaleProvider(nullptr);
    KelControls::SetScalerUnitsReader({});
}

}  // namespace scaler_test
