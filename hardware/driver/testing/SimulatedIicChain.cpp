/*
 * Plays a bus on which one slot at a time is selected: a select moves the selection, reads and
 * writes go to the selected slot, and a deselect clears it. Each transaction is logged, answered
 * or not, and accepted writes pile up by slot and address. Sample looks back at those writes to
 * choose an expander input's reading. Install puts the same Transact behind a request of the root
 * object, so both ways in share one state.
 */
#include "hardware/driver/testing/SimulatedIicChain.h"

#include <algorithm>
#include <cstring>

#include "hardware/driver/testing/UnitSimulator.h"

namespace {
constexpr uint16_t kIicDirect = 2202;
constexpr uint8_t kExpanderHigh = 207;
constexpr uint8_t kExpanderLow = 95;
} // namespace

bool SimulatedIicChain::Transact(IICMessage& message)
{
    Event event;
    event.operation = message.Op();
    event.slotOrAddress = message.SlotOrAddress();
    // Taken before the switch, since a select or deselect changes it.
    event.slot = m_selected;
    bool answered = false;
    switch (message.Op()) {
    case IICMessage::kDeselect:
        m_selected = kNoSlot;
        answered = true;
        break;
    case IICMessage::kSelect: {
        // A select that gets no answer leaves the earlier slot selected, so reads and writes after
        // it still go there.
        const auto found = m_slots.find(message.SlotOrAddress());
        answered = found != m_slots.end() && found->second.answers;
        if (answered)
            m_selected = message.SlotOrAddress();
        break;
    }
    case IICMessage::kRead: {
        // With nothing selected this looks for slot 0xFF, and the read fails unless a test made a
        // slot of that number.
        const auto slot = m_slots.find(m_selected);
        if (slot == m_slots.end())
            break;
        const auto value = slot->second.readable.find(message.SlotOrAddress());
        if (value == slot->second.readable.end())
            break;
        // Each byte of a read has the slot's one value, so 3 bytes from an address that gives 0x5A
        // are 5A 5A 5A. The cap keeps the fill inside the message's data area.
        const uint16_t count = std::min<uint16_t>(message.Count(), IICMessage::kDataRoom);
        std::memset(message.DataArea(), value->second, count);
        event.bytes.assign(message.DataArea(), message.DataArea() + count);
        answered = true;
        break;
    }
    case IICMessage::kWrite: {
        const auto slot = m_slots.find(m_selected);
        // Copied before the checks, so the log shows what a refused write tried to send; only
        // accepted bytes go on to m_written.
        event.bytes.assign(message.DataArea(), message.DataArea() + std::min<uint32_t>(message.Count(), IICMessage::kDataRoom));
        if (slot == m_slots.end() || slot->second.failingWrites.count(message.SlotOrAddress()))
            break;
        // A write of no bytes still makes an entry here, which is why LastWritten tests for an
        // empty list.
        auto& kept = m_written[{m_selected, message.SlotOrAddress()}];
        kept.insert(kept.end(), event.bytes.begin(), event.bytes.end());
        answered = true;
        break;
    }
    }
    event.answered = answered;
    log.push_back(std::move(event));
    return answered;
}

std::optional<int16_t> SimulatedIicChain::Sample(int32_t input) const
{
    if (m_failingSamples.count(input))
        return std::nullopt;
    // Before the first write, or after a byte other than the two known ones, neither comparison
    // holds and the idle reading is used.
    if (const auto expander = m_expanderInputs.find(input); expander != m_expanderInputs.end()) {
        const auto last = LastWritten(expander->second.slot, kExpanderAddress);
        if (last == kExpanderHigh)
            return expander->second.high;
        if (last == kExpanderLow)
            return expander->second.low;
    }
    const auto idle = m_idle.find(input);
    return idle == m_idle.end() ? int16_t(0) : idle->second;
}

std::optional<uint8_t> SimulatedIicChain::LastWritten(int32_t slot, int32_t address) const
{
    const auto found = m_written.find({slot, address});
    if (found == m_written.end() || found->second.empty())
        return std::nullopt;
    return found->second.back();
}

std::vector<uint8_t> SimulatedIicChain::Written(int32_t slot, int32_t address) const
{
    const auto found = m_written.find({slot, address});
    return found == m_written.end() ? std::vector<uint8_t>{} : found->second;
}

void SimulatedIicChain::Install(UnitSimulator& unit, uint16_t rootInstance)
{
    // The handler captures this chain, which must outlive the requests sent to the unit.
    unit.SetHandler(rootInstance, kIicDirect,
                    [this](UnitSimulator&, const UnitSimulator::Message& request, UnitSimulator::Replies& replies) {
                        const auto& p = request.payload;
                        // Words are big-endian, and one that runs past the payload reads as 0, so
                        // a short request never reads out of bounds. The address is at byte 2, the
                        // count at 4 and the data from 6.
                        const auto word = [&](size_t at) {
                            return at + 1 < p.size() ? static_cast<uint16_t>(p[at] << 8 | p[at + 1]) : uint16_t(0);
                        };
                        const uint8_t operation = p.empty() ? 0xFF : p[0];
                        const uint16_t count = word(4);
                        std::optional<IICMessage> message;
                        // A write must hold all the bytes it announces: a count of 4 needs a
                        // payload of at least 10. Otherwise no message is made, and the request is
                        // refused without a log entry.
                        if (operation == IICMessage::kDeselect)
                            message = IICMessage::Deselect();
                        else if (operation == IICMessage::kSelect)
                            message = IICMessage::Select(word(2));
                        else if (operation == IICMessage::kRead)
                            message = IICMessage::Read(word(2), count);
                        else if (operation == IICMessage::kWrite && p.size() >= 6u + count && count <= IICMessage::kMostBytes)
                            message = IICMessage::Write(word(2), p.data() + 6, count);
                        // The error -40 goes out high byte first as 0xFF, 0xD8.
                        std::vector<uint8_t> error(2);
                        error[0] = static_cast<uint8_t>(uint16_t(kBusError) >> 8);
                        error[1] = static_cast<uint8_t>(uint16_t(kBusError));
                        if (!message || !Transact(*message)) {
                            replies.Reply(UnitSimulator::kErrorSelector, error);
                            return;
                        }
                        std::vector<uint8_t> data;
                        // Capped just as in Transact, so only bytes it filled are sent back. The
                        // other operations reply with no data.
                        if (operation == IICMessage::kRead)
                            data.assign(message->DataArea(),
                                        message->DataArea() + std::min<uint16_t>(count, IICMessage::kDataRoom));
                        replies.Reply(0, data);
                    });
}
