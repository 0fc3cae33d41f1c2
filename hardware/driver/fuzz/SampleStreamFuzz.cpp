// Arbitrary sequences of the unit's sample-stream messages (sample words of any length, odd
// ones too, start, end and abort reports, unknown selectors) in front of a transfer, with
// receive steps, stops and readers in between: no crash, the ring is never overrun, and no
// count goes negative or beyond what was sent. Each record is a kind byte, then for a message
// a two-byte length and that many payload bytes.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "hardware/driver/live/TVRingBuffer.h"
#include "hardware/driver/protocol/SMessageControlBlock.h"
#include "hardware/driver/signalpath/DataStreamTransfer.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/SamplingRig.h"
#include "hardware/unit/SError.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

class FuzzOwner : public ReceiveOwner {
public:
    explicit FuzzOwner(SamplingRig& rig) : m_rig(rig) {}
    bool StopRequested() const override { return stop; }
    void ClearUnitSampling() override { m_rig.SetSampling(false); }
    bool stop = false;

private:
    SamplingRig& m_rig;
};

constexpr uint16_t kSelectors[] = {StreamSelectors::kSignedWords, StreamSelectors::kSamplingBegan,
                                   StreamSelectors::kSamplingEnded, StreamSelectors::kSamplingAborted};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FakeDriverClock clock;
    SamplingRig::Options options;
    options.analogInputs = 1;
    options.digitalInput = false;
    options.ringSamples = 256;
    SamplingRig rig(options);
    DataStreamTransfer& channel = rig.AddChannel(0, 0, 1000);
    TVRingBuffer& ring = *rig.InChannelRing(0);
    channel.SetRing(&ring);
    rig.SetSampling(true);
    FuzzOwner owner(rig);
    auto* reader = new TVRingBufferEnum(ring);
    uint64_t stored = 0;
    std::vector<int16_t> taken(ring.Capacity());

    size_t at = 0;
    while (at < size) {
        const uint8_t kind = data[at++];
        switch (kind & 7) {
        case 0:
        case 1: { // a message for the transfer, queued on the host or sent over the link
            if (at + 3 > size) {
                at = size;
                break;
            }
            const uint16_t selector =
                kind & 0x80 ? uint16_t(data[at] << 8 | data[at + 1]) : kSelectors[data[at] % std::size(kSelectors)];
            const size_t length = std::min<size_t>(data[at + 2] * 8u, size - at - 3);
            at += 3;
            std::vector<uint8_t> payload(data + at, data + at + length);
            at += length;
            if ((kind & 7) == 0) {
                auto block = std::make_unique<MessageBlock>();
                Require(block->Reserve(static_cast<int32_t>(payload.size()), false));
                block->SetTarget(channel.LocalId());
                block->SetSelector(selector);
                block->SetLength(static_cast<uint16_t>(payload.size()));
                if (!payload.empty())
                    std::memcpy(block->Payload(), payload.data(), payload.size());
                rig.control->Route(std::move(block));
            } else {
                rig.unit.QueueMessage(1, {channel.LocalId(), rig.samplerId, selector, std::move(payload)});
            }
            break;
        }
        case 2: { // a receive step
            const bool final = kind & 0x10;
            int32_t count = -1;
            try {
                const int16_t result = channel.ReceiveSamples(owner, count, final);
                Require(result == 0 || result == 1 || result == 2 || result == -30 || result == 12000 ||
                        result == 12001 || result == 12002);
            } catch (const SError&) {
                // A message bigger than the link carries is a failed link, raised as such.
            }
            Require(count >= 0 || count == -1);
            Require(count <= static_cast<int32_t>(ring.Capacity()));
            if (count > 0)
                stored += static_cast<uint64_t>(count);
            break;
        }
        case 3: { // the reader takes what is there
            int32_t fetched = 0;
            reader->Next(static_cast<int32_t>(taken.size()), taken.data(), &fetched);
            Require(fetched >= 0 && fetched <= static_cast<int32_t>(taken.size()));
            break;
        }
        case 4:
            owner.stop = !owner.stop;
            break;
        case 5:
            channel.SetEnabled(!channel.Enabled());
            break;
        case 6:
            rig.SetSampling(!rig.IsSampling());
            break;
        default:
            channel.SetScaled(!channel.Scaled());
            channel.SetScaleFactor(kind / 8.0 - 8);
            channel.SetClampLimit(static_cast<uint16_t>(kind * 300));
            break;
        }
        Require(reader->LostSamples() == 0);
        Require(ring.TotalWritten() <= stored);
    }
    reader->Release();
    return 0;
}
