// A transfer's receive step: what the unit streamed for the channel goes into its ring.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "hardware/driver/live/TVRingBuffer.h"
#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/protocol/DriverClock.h"
#include "hardware/driver/protocol/SMessageControlBlock.h"
#include "hardware/driver/signalpath/DataStreamTransfer.h"
#include "hardware/unit/SError.h"

namespace {

// How long one step goes on taking sample messages.
constexpr uint32_t kStepMilliseconds = 6;
// The channel number before the samples, and the abort code after it.
constexpr int32_t kSamplesOffset = 2;
constexpr int32_t kAbortCodeOffset = 2;

// Clears a flag on every way out.
class Receiving {
public:
    explicit Receiving(bool& flag) : m_flag(flag) { m_flag = true; }
    ~Receiving() { m_flag = false; }
    Receiving(const Receiving&) = delete;
    Receiving& operator=(const Receiving&) = delete;

private:
    bool& m_flag;
};

int16_t ScaledSample(int16_t raw, double scale, uint16_t clampLimit)
{
    const double limit = clampLimit < 32767 ? clampLimit : 32767;
    const double product = raw * scale;
    if (product > limit)
        return 32767;
    if (product < -limit)
        return -32767;
    if (std::isnan(product))
        return 0;
    return static_cast<int16_t>(std::trunc(product));
}

// Big-endian words as samples. On a little-endian host whole words are swapped, a loop the
// compiler turns into shifts over vectors; the wider vectors where the processor has them,
// since the stores into the ring bound the loop.
[[gnu::always_inline]] inline void SwapWordsIn(const uint8_t* words, int16_t* out, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        uint16_t word;
        std::memcpy(&word, words + 2 * i, sizeof word);
        out[i] = static_cast<int16_t>(static_cast<uint16_t>((word >> 8) | (word << 8)));
    }
}

// The ring's slots were last written a whole ring ago and have left the caches: the lines of
// a message's later words are asked for some steps ahead, and arrive while the words before
// them are swapped. Single words come first up to a whole vector's place, since stores split
// across two cache lines cost twice.
[[gnu::always_inline]] inline void SwapWordsAhead(const uint8_t* words, int16_t* out, size_t n)
{
    constexpr size_t kStep = 256;
    constexpr size_t kAhead = 4 * kStep;
    constexpr size_t kLine = 64 / sizeof(int16_t);
    const size_t head = std::min(n, (32 - (reinterpret_cast<uintptr_t>(out) & 31)) / 2 % 16);
    SwapWordsIn(words, out, head);
    for (size_t at = head; at < n; at += kStep) {
        const size_t run = std::min(kStep, n - at);
        const size_t ahead = at + kAhead < n ? std::min(run, n - at - kAhead) : 0;
        for (size_t line = 0; line < ahead; line += kLine)
            __builtin_prefetch(out + at + kAhead + line, 1);
        SwapWordsIn(words + 2 * at, out + at, run);
    }
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void SwapWordsWide(const uint8_t* words, int16_t* out, size_t n) { SwapWordsAhead(words, out, n); }
#endif

void SwapWords(const uint8_t* words, int16_t* out, size_t n)
{
    if constexpr (std::endian::native != std::endian::little) {
        for (size_t i = 0; i < n; ++i)
            out[i] = static_cast<int16_t>(DeviceBytes::ReadBE16(words + 2 * i));
        return;
    }
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide)
        return SwapWordsWide(words, out, n);
#endif
    SwapWordsAhead(words, out, n);
}

} // namespace

void DataStreamTransfer::ResetRun()
{
    m_ring = nullptr;
    m_began = false;
    m_ended = false;
}

int16_t DataStreamTransfer::AbortCode() const
{
    return static_cast<int16_t>(const_cast<DataStreamTransfer*>(this)->Block().ReadWord(kAbortCodeOffset));
}

bool DataStreamTransfer::ReturnMessage()
{
    auto copy = std::make_unique<MessageBlock>(Block());
    return ControlBlock().ReturnToQueue(std::move(copy));
}

void DataStreamTransfer::ConvertSamples(const uint8_t* words, int16_t* out, uint32_t n) const
{
    if (m_scaled && !m_digital) {
        for (uint32_t i = 0; i < n; ++i)
            out[i] = ScaledSample(static_cast<int16_t>(DeviceBytes::ReadBE16(words + 2 * i)), m_scale, m_clampLimit);
        return;
    }
    SwapWords(words, out, n);
}

int16_t DataStreamTransfer::ReceiveSamples(ReceiveOwner& owner, int32_t& count, bool final)
{
    if (m_ended)
        return ReceiveResult::kNothing;
    count = 0;
    if (m_receiving)
        return ReceiveResult::kNothing;
    Receiving receiving(m_receiving);
    DriverClock& clock = CurrentDriverClock();
    const uint32_t start = clock.Milliseconds();
    const auto linkFailed = [this] { return ControlBlock().LastErrorKind() != 0; };

    for (;;) {
        const int64_t free = m_ring ? m_ring->FreeSpace() : 0;
        const int64_t size = m_ring ? m_ring->Capacity() : 0;
        const bool taking = !final && !owner.StopRequested() && m_enabled && m_unit.IsSampling();
        if (taking) {
            const int64_t pending = ControlBlock().Queue().PendingSamplesFor(LocalId());
            if (free < pending / 2) {
                // Room comes as the readers catch up, unless the message could never fit.
                if (size / 2 >= pending)
                    return ReceiveResult::kNothing;
                try {
                    PollOnce();
                } catch (const SError& error) {
                    if (error.Code() == SError::MemoryAllocationFailed)
                        return ReceiveResult::kOutOfMemory;
                    throw;
                }
                return ReceiveResult::kDropped;
            }
        }
        if (owner.StopRequested() && linkFailed())
            return ReceiveResult::kNothing;
        bool arrived = false;
        try {
            arrived = PollOnce();
        } catch (const SError& error) {
            if (error.Code() == SError::MemoryAllocationFailed)
                return ReceiveResult::kOutOfMemory;
            throw;
        } catch (const std::bad_alloc&) {
            return ReceiveResult::kOutOfMemory;
        }
        if (!arrived)
            return linkFailed() ? ReceiveResult::kLinkFailed : ReceiveResult::kNothing;

        switch (Block().Selector()) {
        case StreamSelectors::kSignedWords: {
            if (!(m_enabled && m_unit.IsSampling() && !owner.StopRequested() && !final))
                return ReceiveResult::kNothing;
            const int32_t length = Block().PayloadLength();
            const int32_t n = length > kSamplesOffset ? (length - kSamplesOffset) / 2 : 0;
            if (n == 0)
                return ReceiveResult::kNothing;
            if (m_began) {
                if (!m_ring)
                    return ReceiveResult::kDropped;
                if (free < n) {
                    if (!ReturnMessage())
                        return ReceiveResult::kOutOfMemory;
                    return ReceiveResult::kNothing;
                }
                // Straight from the receive buffer into the ring's slots.
                const uint8_t* words = Block().Payload() + kSamplesOffset;
                m_ring->WriteInPlace(static_cast<uint32_t>(n), [this, words](int16_t* slots, uint32_t first, uint32_t run) {
                    ConvertSamples(words + 2 * size_t{first}, slots, run);
                });
                count += n;
            }
            if (clock.Milliseconds() - start >= kStepMilliseconds)
                return ReceiveResult::kNothing;
            continue;
        }
        case StreamSelectors::kSamplingBegan:
            if (m_began)
                return ReceiveResult::kNothing;
            if (m_ring)
                m_ring->Reset();
            m_began = true;
            return ReceiveResult::kBegan;
        case StreamSelectors::kSamplingEnded:
            owner.ClearUnitSampling();
            m_ended = true;
            m_began = false;
            return ReceiveResult::kEnded;
        case StreamSelectors::kSamplingAborted:
            if (count > 0) {
                // The samples of this step are counted first; the next step takes the abort.
                if (!ReturnMessage())
                    return ReceiveResult::kOutOfMemory;
                return ReceiveResult::kNothing;
            }
            owner.ClearUnitSampling();
            m_began = false;
            return ReceiveResult::kAborted;
        default:
            return ReceiveResult::kNothing;
        }
    }
}
