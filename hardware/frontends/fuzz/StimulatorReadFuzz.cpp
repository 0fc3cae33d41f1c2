// Arbitrary bytes read as the stimulator's settings: each read ends in a refused stream, or
// in a stimulator whose choices are within their sets and whose adjusters hold finite values.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/containers/SmartPtr.h"
#include "base/errors/Errors.h"
#include "base/persist/BinStream.h"
#include "base/persist/StreamBuffers.h"
#include "framework/client/QuonAccess.h"
#include "framework/quon/server/testing/FrameworkServices.h"
#include "hardware/frontends/stimulator/Stimulator.h"

namespace {

// A trap does not depend on NDEBUG as assert does, so a broken rule stops the fuzzer in release
// builds too.
void Require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The adjusters are subjects: they need the framework's event map.
class FuzzFramework final : public quon_test::FrameworkServices {
public:
    static void Install()
    {
        // The static's initializer runs once per process, so the first input installs the
        // framework and later inputs reuse it.
        static FuzzFramework* framework = [] {
            auto* made = new FuzzFramework;
            UseFrameworkObject(made);
            return made;
        }();
        (void)framework;
    }
};

// Both bounds are inclusive.
bool Within(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Must come before the stimulator is made, because its adjusters need the event map.
    FuzzFramework::Install();
    // A new stimulator for each input keeps one run's values from reaching the next.
    Kel::COMPtr<Stimulator> stimulator(new Stimulator);
    Kel::ByteInBuf buffer(data, size);
    Kel::BinIStream in(&buffer, false);
    try {
        stimulator->Read(&in);
    } catch (const XKel&) {
        // A refused stream is a valid outcome. Only XKel is caught, so another exception type
        // leaves the function and counts as a failure.
        return 0;
    }
    Require(Within(stimulator->GetKind(), 1, 3));
    Require(Within(stimulator->GetStepRepeatMode(), 0, 3));
    Require(Within(stimulator->GetPulseRepeatMode(), 0, 3));
    Require(Within(stimulator->GetOutputRange(), 1, 18));
    // The lower bound is -1 here, so a negative marker channel of -1 passes.
    Require(Within(stimulator->GetMarkerChannel(), -1, 16));
    // The casts give the braced list a single element type, which the loop needs to deduce it. An
    // infinity or a NaN in one of the ten adjusters fails the check.
    for (const Adjuster* adjuster :
         {static_cast<const Adjuster*>(&stimulator->Rate()), static_cast<const Adjuster*>(&stimulator->PulseWidth()),
          static_cast<const Adjuster*>(&stimulator->Baseline()), static_cast<const Adjuster*>(&stimulator->Amplitude()),
          static_cast<const Adjuster*>(&stimulator->StepCount()), static_cast<const Adjuster*>(&stimulator->StartDelay()),
          static_cast<const Adjuster*>(&stimulator->StepWidth()),
          static_cast<const Adjuster*>(&stimulator->StepPulseWidth()),
          static_cast<const Adjuster*>(&stimulator->StartLevel()), static_cast<const Adjuster*>(&stimulator->EndLevel())})
        Require(std::isfinite(adjuster->GetValue()));
    return 0;
}
