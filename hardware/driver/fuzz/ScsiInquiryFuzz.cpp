// The SCSI scan over arbitrary listings and inquiry data: the input names the ports, their
// devices (addresses, claimed flags, types) and each device's inquiry bytes, and a pattern to
// walk. The walk ends, returns only names of units it recognises, and reads no inquiry byte
// past what the device sent; the listing's address texts are parsed as sysfs gives them.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "hardware/driver/links/scsi/SCSIAccessLayer.h"
#include "hardware/driver/links/scsi/SCSIConnection.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/FakeScsiPorts.h"

namespace {

constexpr size_t kMostDevices = 24;
const char16_t* const kPatterns[] = {u"*.*", u"1.*", u"0.2", u"*.3", u"2.1\\*", u"*", u"."};

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool Recognised(const std::u16string& name)
{
    const size_t slash = name.find(u'\\');
    if (slash == std::u16string::npos)
        return false;
    const std::u16string_view identity = std::u16string_view(name).substr(slash + 1);
    return identity.starts_with(u"KEL") || identity.starts_with(u"*KEL");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    scsidev::ScsiAddress address;
    (void)scsidev::ParseScsiAddress(std::string_view(reinterpret_cast<const char*>(data), size), address);

    FakeDriverClock clock;
    SCSIAccessLayer::Instance().Reset();
    {
        FakeScsiPorts ports;
        const size_t portCount = 1 + data[0] % 3;
        for (size_t i = 0; i < portCount; ++i)
            ports.AddPort();
        const char16_t* pattern = kPatterns[data[1] % (sizeof kPatterns / sizeof kPatterns[0])];
        size_t at = 2;
        size_t devices = 0;
        while (at + 4 <= size && devices < kMostDevices) {
            scsidev::DeviceEntry entry;
            const size_t port = data[at] % portCount;
            entry.targetId = data[at + 1] % 20;
            entry.lun = data[at + 2] & 1;
            entry.claimed = (data[at + 2] & 2) != 0;
            entry.peripheralType = data[at + 2] >> 3;
            const size_t length = std::min<size_t>(data[at + 3], size - at - 4);
            at += 4;
            ports.AddRawDevice(port, entry, std::vector<uint8_t>(data + at, data + at + length));
            at += length;
            ++devices;
        }
        SCSIConnection enumerator;
        enumerator.SetSearchPattern(Kel::String(pattern));
        size_t found = 0;
        for (Kel::String name = enumerator.NextDevice(); !name.IsEmpty(); name = enumerator.NextDevice()) {
            Check(Recognised(name.ToU16String()));
            Check(++found <= devices);
        }
        Check(enumerator.NextDevice().IsEmpty());
        SCSIAccessLayer::Instance().Reset();
    }
    return 0;
}
