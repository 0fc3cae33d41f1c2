/*
 * Plays a unit's boot firmware through two handlers on the simulator: one answers descriptor
 * queries from a table of values, the other logs the messages it gets and sends the answer chosen
 * for their selector. A restart message starts an absence timed on the driver clock, and both
 * handlers stay silent until Up reports it over. The handlers capture this object, so the
 * simulator must deliver no messages after it is destroyed.
 */
#include "hardware/driver/testing/BootFirmware.h"

#include <algorithm>

#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/protocol/DriverClock.h"

namespace {

constexpr uint16_t kBootNoErrors = 0;
constexpr uint16_t kBootError = 1;
constexpr uint16_t kBootFarewell = 3;
constexpr uint16_t kBootRestart = 2266;
constexpr uint16_t kBootGetDescriptor = 4015;
constexpr uint16_t kBootDescriptorValue = 6031;
constexpr int16_t kBootUnknownDescriptor = -270;

// High byte first: -270 is 0xFEF2 as a word and goes out as FE F2.
std::vector<uint8_t> BootWord(uint16_t value) { return {uint8_t(value >> 8), uint8_t(value)}; }

} // namespace

BootFirmware::BootFirmware(UnitSimulator& unit) : m_unit(unit)
{
    m_unit.SetHandler(UnitSimulator::kSystemObject, kBootGetDescriptor,
                      [this](UnitSimulator&, const UnitSimulator::Message& request, UnitSimulator::Replies& replies) {
                          if (!Up())
                              return;
                          const std::string key(request.payload.begin(),
                                                request.payload.begin() + std::min<size_t>(request.payload.size(), 4));
                          // Logged before the lookup, so Queries also lists keys that have no
                          // value.
                          m_queries.push_back(key);
                          const auto found = m_values.find(key);
                          if (found == m_values.end()) {
                              replies.Reply(kBootError, BootWord(static_cast<uint16_t>(kBootUnknownDescriptor)));
                              return;
                          }
                          std::vector<uint8_t> value(4);
                          DeviceBytes::WriteBE32(value.data(), found->second);
                          replies.Reply(kBootDescriptorValue, value);
                      });
    m_unit.SetAnyObjectHandler(
        [this](UnitSimulator&, const UnitSimulator::Message& request, UnitSimulator::Replies& replies) {
            if (!Up())
                return;
            m_records.push_back(request);
            // Pushed together with the record, so equal indexes in the two lists belong to the
            // same message.
            m_recordTimes.push_back(CurrentDriverClock().Milliseconds());
            if (request.selector == kBootRestart) {
                ++m_restarts;
                m_away = true;
                m_backAt = CurrentDriverClock().Milliseconds() + m_restartTime;
                if (m_updatedAfterRestart)
                    m_values["bUpd"] = 1;
                // A restart gets no reply, even when AnswerSelector has set one for this selector.
                return;
            }
            const auto told = m_answers.find(request.selector);
            const Reply reply = told == m_answers.end() ? Reply{} : told->second;
            switch (reply.answer) {
            case Answer::kNoErrors:
                replies.Reply(kBootNoErrors);
                break;
            case Answer::kError:
                replies.Reply(kBootError, BootWord(static_cast<uint16_t>(reply.code)));
                break;
            case Answer::kFarewell:
                replies.Reply(kBootFarewell);
                break;
            case Answer::kStray:
                replies.Reply(static_cast<uint16_t>(reply.code));
                break;
            case Answer::kSilent:
                break;
            }
        });
}

bool BootFirmware::Up() const
{
    // The signed difference keeps the comparison right when the millisecond counter wraps: with a
    // return time of 5, a clock at 0xFFFFFFFE gives -7, still away, and a clock at 5 gives 0,
    // back.
    return !m_away || static_cast<int32_t>(CurrentDriverClock().Milliseconds() - m_backAt) >= 0;
}
