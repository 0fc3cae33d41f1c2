/*
 * Turns a SCSI command block into a link command and runs it on the simulated unit, reporting a
 * failed execution as a check condition. Inquiries are answered here and never reach the unit.
 */
#include "hardware/driver/testing/SgUnit.h"

#include <algorithm>
#include <cstring>

#include "hardware/driver/testing/FakeScsiPorts.h"

namespace {

constexpr uint8_t kInquiryCommand = 18;
constexpr uint8_t kCheckConditionStatus = 2;

} // namespace

scsidev::ScsiDeviceModel::Outcome SgUnit::Command(std::span<const uint8_t> command, bool, std::span<uint8_t> data)
{
    Outcome outcome;
    if (command.empty())
        return outcome;
    if (command[0] == kInquiryCommand) {
        const std::vector<uint8_t> inquiry = ScsiInquiryData(m_identity);
        std::copy_n(inquiry.begin(), std::min(inquiry.size(), data.size()), data.begin());
        return outcome;
    }
    LinkCommand block;
    // The cut at the sense offset keeps a long command out of the sense area.
    std::copy_n(command.begin(), std::min<size_t>(command.size(), LinkCommand::kSenseOffset), block.bytes.begin());
    block.data = data.empty() ? nullptr : data.data();
    block.dataLength = static_cast<uint32_t>(data.size());
    ConnectionError error;
    if (!m_unit.Execute(block, error)) {
        outcome.status = kCheckConditionStatus;
        // Fixed-format sense data with key 4, hardware error.
        outcome.sense = {0x70, 0, 0x04, 0, 0, 0, 0, 10};
    }
    return outcome;
}
