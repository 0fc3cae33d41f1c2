// Arbitrary unit resource files (bare forks or wrapped in a program file) patched into a
// simulated unit through its root object: each ends in a patch applied or not, or in the
// driver's errors, never in a crash or a read outside the file.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/resfile/ResourceFile.h"
#include "hardware/driver/firmware/ResourcePatch.h"
#include "hardware/driver/protocol/SMessageControlBlock.h"
#include "hardware/driver/protocol/TorvelError.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/LoopbackConnection.h"
#include "hardware/driver/testing/SimulatedRoot.h"
#include "hardware/unit/SError.h"

namespace {

// The root object needs an updater to start; a newer unit's enabler always applies.
class ApplyingUpdater final : public FirmwareUpdater {
public:
    int ApplyEnabler(const Kel::String&, TVConnection&, uint32_t& versionKey) override
    {
        versionKey = 0x07FF64DA;
        return 0;
    }
    Patch PatchFromResourceFile(Container&, const Kel::String&, TSplashWindow*) override { return {}; }
    std::vector<Kel::String> ResourceFilesIn(const Kel::String&) override { return {}; }
};

uint32_t NoBoxId(uint16_t number) { return number; }

// One unit for the whole run: starting it measures the link, which is not what is fuzzed.
struct Bench {
    FakeDriverClock clock;
    UnitSimulator unit;
    UnitObjectSystem objects{unit};
    std::unique_ptr<SimulatedRoot> root;
    std::unique_ptr<LoopbackConnection> link;
    std::unique_ptr<SMessageControlBlock> control;
    ApplyingUpdater updater;
    std::unique_ptr<Container> container;

    Bench()
    {
        SimulatedRoot::Profile profile = SimulatedRoot::NewerUnit();
        profile.jabberMilliseconds = 600;
        profile.fpgaType = "XC4k";
        root = std::make_unique<SimulatedRoot>(unit, objects, profile);
        link = std::make_unique<LoopbackConnection>(unit, Kel::String(u"LOOP"), Kel::String(u"unit"));
        control = std::make_unique<SMessageControlBlock>(*link, nullptr);
        container = std::make_unique<Container>(*control, nullptr, updater, &NoBoxId);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Bench* bench = new Bench;
    ResourceSource file(ResourceFile::ForkOfContent(std::vector<uint8_t>(data, data + size)));
    try {
        const FirmwareUpdater::Patch patch =
            PatchFromResourceSource(*bench->container, file, Kel::String(u"Fuzzed.KELSRES"), nullptr);
        if (patch.applied && patch.patchLevel < 407)
            __builtin_trap();
    } catch (const TorvelError&) {
    } catch (const SError&) {
    }
    bench->unit.ClearLog();
    return 0;
}
