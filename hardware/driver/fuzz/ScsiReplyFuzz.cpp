// The SCSI link's reading of what a request brought back: each step gives the pass-through's
// ending (statuses, sense bytes, reply bytes, a failed or abandoned call) and either a raw
// command of a length and buffer offset the input picks or a receive through the exchange.
// Every failure is a classified kind; nothing is read or written past a buffer.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "hardware/driver/links/LinkCommand.h"
#include "hardware/driver/links/scsi/SCSIAccessLayer.h"
#include "hardware/driver/links/scsi/SCSIConnection.h"
#include "hardware/driver/protocol/MessageBlock.h"
#include "hardware/driver/protocol/SMessageControlBlock.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/FakeScsiPorts.h"
#include "hardware/unit/SError.h"

namespace {

constexpr size_t kMostSteps = 64;
const uint8_t kCodes[] = {LinkCommands::kTestUnitReady, LinkCommands::kReceiveMessage, LinkCommands::kRequestSense,
                          LinkCommands::kSendMessage, LinkCommands::kOpenConnection, LinkCommands::kInquiry,
                          LinkCommands::kRead10, LinkCommands::kWrite10};

// A false condition ends the process on the spot, so the fuzzing engine keeps the input as a crash
// instead of carrying on.
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Reads a length byte and then that many bytes, moving the caller's position past both. The length
// is cut to what remains: a length byte of 200 with 10 bytes after it gives 10 bytes and leaves
// the position at the end. With no input left it returns an empty vector and does not move.
std::vector<uint8_t> Take(const uint8_t* data, size_t size, size_t& at)
{
    if (at >= size)
        return {};
    const size_t length = std::min<size_t>(data[at], size - at - 1);
    std::vector<uint8_t> bytes(data + at + 1, data + at + 1 + length);
    at += 1 + length;
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FakeDriverClock clock;
    // The access layer is reached through Instance() and outlives a single input, so it is reset
    // before and after each run to keep one case from affecting the next.
    SCSIAccessLayer::Instance().Reset();
    {
        // Declared before the ports, which are given its address, so that it is destroyed after
        // them.
        UnitSimulator unit;
        FakeScsiPorts ports;
        ports.AddDevice(ports.AddPort(), 3, "KEL     FUZZUNIT", &unit);
        auto link = std::make_unique<SCSIConnection>(Kel::String(u"0.3"));
        std::unique_ptr<SMessageControlBlock> exchange;
        try {
            exchange = std::make_unique<SMessageControlBlock>(*link, nullptr);
        } catch (const SError&) {
        }
        size_t at = 0;
        // Five bytes are the fixed head of a step; the bound covers data[at] to data[at + 4]. The
        // two Take calls can manage with nothing left.
        for (size_t step = 0; step < kMostSteps && at + 5 <= size; ++step) {
            const uint8_t how = data[at];
            FakeScsiPorts::Fault fault;
            // The low two bits choose the ending: 1 failed, 2 timed out, 0 done with the input's
            // statuses and bytes. The value 3 also maps to done, but that fault is never queued
            // below.
            fault.result = (how & 3) == 1   ? scsidev::PassThroughResult::kFailed
                           : (how & 3) == 2 ? scsidev::PassThroughResult::kTimedOut
                                            : scsidev::PassThroughResult::kDone;
            fault.scsiStatus = data[at + 1];
            fault.hostStatus = (how & 4) ? data[at + 2] : 0;
            const uint16_t length = static_cast<uint16_t>((data[at + 3] << 8) | data[at + 4]);
            at += 5;
            fault.sense = Take(data, size, at);
            fault.reply = Take(data, size, at);
            if ((how & 3) != 3)
                ports.FailNext(fault);
            // The exchange is null when its constructor threw, and such steps fall through to the
            // raw command.
            if ((how & 8) && exchange) {
                MessageBlock block;
                block.SetTarget(exchange->AllocateLocalId());
                try {
                    if (exchange->Receive(block) && block.Length() != MessageBlock::kNoMessage)
                        Check(block.Length() <= block.Capacity() - MessageBlock::kPrefixSize);
                } catch (const SError&) {
                }
            } else {
                // Exactly the room asked for, from an offset the input picks.
                const size_t offset = (how >> 4) & 3;
                std::unique_ptr<uint8_t[]> buffer(new uint8_t[offset + length + 1]());
                LinkCommand command;
                // Two top bits of the step byte and the lowest bit of the length form an index
                // from 0 to 7, matching the eight codes. A step byte of 0x40 with length 5 gives 1
                // | 4 = 5, kInquiry; the last four codes therefore need an odd length.
                command.bytes[0] = kCodes[(how >> 6) | ((length & 1) << 2)];
                command.data = buffer.get() + offset;
                command.dataLength = length;
                try {
                    // The error kind is checked only while the link is still connected; a link
                    // that dropped is replaced below.
                    if (!link->Execute(command) && link->Connected()) {
                        const int32_t kind = link->LastError().Kind();
                        Check(kind == 6 || kind == 11 || (kind >= 18 && kind <= 21));
                    }
                } catch (const SCSIError& error) {
                    Check(error.Kind() == SCSIError::kUnsupportedCommand || error.Kind() == SCSIError::kBadSubCommand);
                }
            }
            // The exchange was built on *link, so it goes before the link is replaced. If the new
            // exchange cannot be built it stays null, and later steps send raw commands.
            if (!link->Connected()) {
                exchange.reset();
                link = std::make_unique<SCSIConnection>(Kel::String(u"0.3"));
                try {
                    exchange = std::make_unique<SMessageControlBlock>(*link, nullptr);
                } catch (const SError&) {
                }
            }
        }
        exchange.reset();
        link.reset();
        SCSIAccessLayer::Instance().Reset();
    }
    return 0;
}
