#pragma once
// The boot firmware of a newer unit on a UnitSimulator, as an enabler meets it: it answers
// every update message (with sNoErrors unless told otherwise) and the descriptor queries to
// the system object, and restarts on sRestart: it is away for a while, then back with "bUpd"
// answered. While away it answers nothing.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hardware/driver/testing/UnitSimulator.h"

class BootFirmware {
public:
    enum class Answer {
        kNoErrors,
        kError,    // sError with the code
        kFarewell, // sFarewell
        kStray,    // a reply whose selector is the code
        kSilent,   // nothing at all
    };

    explicit BootFirmware(UnitSimulator& unit);

    // Descriptor values by their four characters; a key without one is not answered.
    void SetValue(const std::string& key, uint32_t value) { m_values[key] = value; }
    void RemoveValue(const std::string& key) { m_values.erase(key); }
    // How records with this selector are answered.
    void AnswerSelector(uint16_t selector, Answer answer, int32_t code = 0) { m_answers[selector] = {answer, code}; }
    // How long the unit is away after a restart, on the driver clock.
    void SetRestartTime(uint32_t milliseconds) { m_restartTime = milliseconds; }
    // Whether a restart brings the unit back running the update.
    void SetUpdatedAfterRestart(bool updated) { m_updatedAfterRestart = updated; }

    // Whether the unit can be reached now.
    bool Up() const;
    int Restarts() const { return m_restarts; }
    // The update messages that arrived, in order, without the descriptor queries.
    const std::vector<UnitSimulator::Message>& Records() const { return m_records; }
    // The driver clock's time at each record's arrival.
    const std::vector<uint32_t>& RecordTimes() const { return m_recordTimes; }
    // The keys asked for, in order.
    const std::vector<std::string>& Queries() const { return m_queries; }

private:
    struct Reply {
        Answer answer = Answer::kNoErrors;
        int32_t code = 0;
    };

    UnitSimulator& m_unit;
    std::map<std::string, uint32_t> m_values;
    std::map<uint16_t, Reply> m_answers;
    std::vector<UnitSimulator::Message> m_records;
    std::vector<uint32_t> m_recordTimes;
    std::vector<std::string> m_queries;
    uint32_t m_restartTime = 0;
    uint32_t m_backAt = 0;
    bool m_away = false;
    bool m_updatedAfterRestart = true;
    int m_restarts = 0;
};
