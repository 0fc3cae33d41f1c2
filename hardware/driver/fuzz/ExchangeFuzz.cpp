// A simulated unit that answers with arbitrary bytes: each case is a run of deliveries
// (next-size word, header and payload as the unit would send them, cut and sized by the
// input). A host object sends a request and waits for its reply, then polls once: each
// ends with a reply, false or an SError; nothing reads past a block or grows without end.
#include <cstdint>
#include <memory>
#include <vector>

#include "hardware/driver/protocol/SMessageControlBlock.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/LoopbackConnection.h"
#include "hardware/driver/testing/UnitSimulator.h"
#include "hardware/unit/SError.h"

namespace {

constexpr uint16_t kLocalId = 2;
constexpr size_t kMostDeliveries = 64;

template <typename Body>
void Guarded(Body&& body)
{
    try {
        body();
    } catch (const SError& error) {
        if (error.Code() != SError::CommsError && error.Code() != SError::MemoryAllocationFailed &&
            error.Code() != SError::USBDeviceGone)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FakeDriverClock clock;
    UnitSimulator unit;
    // Every delivery: a length byte, then that many bytes.
    size_t at = 0;
    for (size_t count = 0; at < size && count < kMostDeliveries; ++count) {
        const size_t length = data[at++];
        const size_t end = std::min(size, at + length);
        unit.QueueRawDelivery(1, std::vector<uint8_t>(data + at, data + end));
        at = end;
    }
    unit.DropNextReply(); // the answers are the scripted ones
    LoopbackConnection connection(unit, Kel::String(u"LOOP"), Kel::String(u"unit"));
    std::unique_ptr<SMessageControlBlock> control;
    Guarded([&] { control = std::make_unique<SMessageControlBlock>(connection, nullptr); });
    if (!control)
        return 0;

    MessageBlock block;
    block.SetTarget(5);
    block.SetSender(kLocalId);
    block.SetSelector(4003);
    Guarded([&] {
        control->Send(block);
        uint32_t pause = 0;
        if (control->WaitForReply(block, kLocalId, pause))
            (void)block.HasReply(6005);
    });
    Guarded([&] { (void)control->PollOnce(block, kLocalId); });
    Guarded([&] {
        for (std::unique_ptr<MessageBlock> queued = control->TakeQueued(3); queued; queued = control->TakeQueued(3))
            (void)queued->DeviceError();
    });
    return 0;
}
