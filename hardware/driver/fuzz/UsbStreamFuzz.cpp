// The USB link's cutting of the bulk-in stream: each case is a run of steps, a receive of a
// size the input picks (under 10 bytes too) after a read chunk the input gives. Every receive
// ends in a message that fits its buffer, no message, or a framing error of kind 15 to 17;
// nothing is read or written past the receive buffer or the command's buffer.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "hardware/driver/links/usb/USBConnection.h"
#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/ScriptedUsbBus.h"

namespace {

constexpr size_t kMostSteps = 256;
const std::u16string kFuzzPath = u"\\\\?\\usb#vid_1209&pid_0001#FUZZ#1-1";

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FakeDriverClock clock;
    ScriptedUsbBus bus;
    bus.units.push_back({kFuzzPath});
    auto link = std::make_unique<USBConnection>(Kel::String(std::u16string_view(kFuzzPath)), bus);
    size_t at = 0;
    for (size_t step = 0; step < kMostSteps && at + 4 <= size; ++step) {
        // Room of the receive: small sizes often, up to a whole payload's worth.
        const uint16_t roomWord = DeviceBytes::ReadBE16(data + at);
        const uint32_t room = (roomWord & 0x8000) ? (roomWord & 0x1F) : roomWord;
        const uint16_t chunk = std::min<uint16_t>(DeviceBytes::ReadBE16(data + at + 2), static_cast<uint16_t>(size - at - 4));
        at += 4;
        bus.Script(std::vector<uint8_t>(data + at, data + at + chunk));
        at += chunk;

        // Exactly the room asked for, so that the sanitizer sees any step past it.
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[room ? room : 1]);
        LinkCommand command;
        command.bytes[0] = LinkCommands::kReceiveMessage;
        command.data = room ? buffer.get() : nullptr;
        command.dataLength = room;
        if (link->Execute(command)) {
            Check(room >= 10);
            const uint16_t length = DeviceBytes::ReadBE16(buffer.get() + 6);
            if (length != 0xFFFF)
                Check(command.dataLength == length + 10u && command.dataLength <= room);
            else
                Check(command.dataLength == 0 || command.dataLength == 10);
        } else if (link->Connected()) {
            const int32_t kind = link->LastError().Kind();
            Check(kind >= 15 && kind <= 17);
        } else {
            // Four framing failures in a row end a link; the next case starts a fresh one.
            link = std::make_unique<USBConnection>(Kel::String(std::u16string_view(kFuzzPath)), bus);
        }
        Check(link->BytesHeld() <= USBConnection::kReceiveBufferSize);
    }
    return 0;
}
