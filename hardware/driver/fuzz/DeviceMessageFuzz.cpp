// Reads arbitrary bytes as a device message in wire form, then reads it the ways a reply
// is read: as an instance list, for its device error and as a trace line. A damaged message
// is an SError CommsError; nothing reads past the bytes.
#include <cstdint>
#include <memory>
#include <span>

#include "base/text/MemStreamBuf.h"
#include "hardware/driver/protocol/DeviceMessageTrace.h"
#include "hardware/driver/protocol/DriverClock.h"
#include "hardware/driver/protocol/MessageBlock.h"
#include "hardware/driver/protocol/MessageWriteData.h"
#include "hardware/unit/SError.h"

namespace {

// The device error's pause must not slow the run.
class StillClock : public DriverClock {
public:
    uint32_t Milliseconds() override { return 0; }
    void Sleep(uint32_t) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static StillClock clock;
    SetDriverClock(&clock);
    // An exact copy, so that a read past the bytes is caught.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
    std::copy(data, data + size, bytes.get());

    std::unique_ptr<MessageBlock> block;
    try {
        block = MessageBlock::FromWire(std::span<const uint8_t>(bytes.get(), size));
    } catch (const SError& error) {
        if (error.Code() != SError::CommsError)
            __builtin_trap();
        return 0;
    }
    if (block->PayloadLength() + MessageBlock::kPrefixSize > block->Capacity())
        __builtin_trap();

    try {
        const InstanceList list(*block);
        for (int i = 0; i < list.Count(); ++i)
            (void)list.ClassCode(i);
    } catch (const SError& error) {
        if (error.Code() != SError::CommsError)
            __builtin_trap();
    }

    const MessageBlock copy(*block);
    (void)block->DeviceError();
    (void)block->HasReply(6002);
    Kel::OStringStream trace;
    DeviceMessageTrace(trace, copy);
    (void)trace.str();
    return 0;
}
