// Arbitrary enabler images, wrapped in a program file or not, played into the simulated boot
// firmware. The first two bytes say how: bit 0 wraps the image, bit 1 leaves its check value
// as it stands (else it is made right, so that the walk is reached), bits 2-4 how the unit
// answers the first record's selector, bit 5 whether a restart brings the update; the second
// byte is a device error for that answer. Every case ends in a status of its own or a
// device error, reading nothing outside the image.
#include <cstdint>
#include <vector>

#include "hardware/driver/firmware/EnablerImage.h"
#include "hardware/driver/protocol/DriverClock.h"
#include "hardware/driver/testing/BootFirmware.h"
#include "hardware/driver/testing/EnablerImageWriter.h"
#include "hardware/driver/testing/LoopbackConnection.h"
#include "platform/testing/ForkBuilder.h"

namespace {

// Time runs on with every look at it, so that waits for a silent unit end quickly.
class RunningClock final : public DriverClock {
public:
    RunningClock() { m_previous = SetDriverClock(this); }
    ~RunningClock() override { SetDriverClock(m_previous); }
    RunningClock(const RunningClock&) = delete;
    RunningClock& operator=(const RunningClock&) = delete;
    uint32_t Milliseconds() override { return m_now += 25; }
    void Sleep(uint32_t milliseconds) override { m_now += milliseconds; }

private:
    uint32_t m_now = 0;
    DriverClock* m_previous = nullptr;
};

// The selector of the image's first record when its layout is the simple one the seeds use:
// header, text, one "always" condition twice, then a block.
uint16_t FirstRecordSelector(const std::vector<uint8_t>& image)
{
    size_t at = EnablerLayout::kText;
    while (at < image.size() && image[at] != 0)
        ++at;
    at += 1 + 1 + 1 + 2 + 2 + 6;
    return at + 2 <= image.size() ? static_cast<uint16_t>(image[at] << 8 | image[at + 1]) : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t how = data[0];
    const auto code = static_cast<int8_t>(data[1]);
    std::vector<uint8_t> image(data + 2, data + size);
    if (!(how & 2))
        EnablerImageWriter::FillCrc(image);
    const uint16_t firstSelector = FirstRecordSelector(image);
    if (how & 1)
        image = forkbuilder::WrapInImage(image);

    RunningClock clock;
    UnitSimulator unit;
    BootFirmware firmware(unit);
    firmware.SetValue("vROM", 0x01002001);
    firmware.SetValue("vNeg", 0xFFFFFFFF);
    firmware.SetUpdatedAfterRestart(how & 0x20);
    firmware.AnswerSelector(firstSelector, static_cast<BootFirmware::Answer>((how >> 2) % 5), code);
    LoopbackConnection link(unit, Kel::String(u"LOOP"), Kel::String(u"unit"));

    // Exactly the image's bytes, so that a read past it is caught.
    std::vector<uint8_t> exact(image.begin(), image.end());
    const int status = UpdateBlue(exact.data(), exact.size(), link);
    if (status > EnablerStatus::kBadWrapper || status < -32768)
        __builtin_trap();
    return 0;
}
