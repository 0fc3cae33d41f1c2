#pragma once
// The unit's signal-path objects on a simulated unit: an instance of any class is made on
// sNewInstance; inputs, the digital lines and the sampler answer their queries (gains,
// connection, bit kinds, channel numbers, costs, sampler information) from a profile; every
// setting request is taken; any selector can be refused with a chosen device error, or
// answered with chosen bytes; and the requests the nodes got are logged with their payloads
// decoded, for assertions.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hardware/driver/testing/UnitObjectSystem.h"

class SimulatedNodes {
public:
    struct InputProfile {
        uint16_t channel = 1;
        std::vector<int32_t> gainsMicrovolts;
        uint8_t connectionByte = 1; // bit 0 single-ended capable, bit 1 no AC coupling
        bool lowPass = true;
    };
    struct Profile {
        uint32_t minimumIntervalNs = 5000;
        uint16_t adcBits = 16;
        uint16_t digitalInputs = 1;
        uint16_t analogInputs = 4;
        // A kind (0 to 3) for each of the 16 digital lines.
        std::vector<uint16_t> bitKinds = std::vector<uint16_t>(16, 3);
        // The figure sGetCost answers, by class; 0 for a class not named.
        std::map<std::string, uint16_t> costs;
        int16_t oneSample = 0;
        int16_t offset = 0;
        // The sampler's word of each input, then of each digital input: the instance id of
        // its node, as a configured unit gives them; 0 for those not given.
        std::vector<uint16_t> samplerWords;
        // The output sampler's information.
        uint16_t dacBits = 16;
        uint16_t digitalOutputs = 1;
        uint16_t analogOutputs = 2;
        // A kind for each of the 16 lines of a digital output (1: an output line).
        std::vector<uint16_t> outputBitKinds = std::vector<uint16_t>(16, 1);
        // The output sampler's word of each output, then of each digital output.
        std::vector<uint16_t> outputSamplerWords;
        // The real-time event timer's two periods in microseconds; no answer without them.
        std::optional<std::pair<uint32_t, uint32_t>> eventPeriodsUs;
    };
    struct OutputProfile {
        uint16_t channel = 1;
        std::vector<int32_t> gainsMicrovolts;
    };
    // One request to a node, its payload decoded into numbers.
    struct Request {
        std::string classCode;
        uint16_t instance = 0;
        uint16_t selector = 0;
        std::vector<uint8_t> payload;
        std::vector<int64_t> values;
        bool operator==(const Request& other) const = default;
    };

    SimulatedNodes(UnitSimulator& unit, UnitObjectSystem& objects);
    SimulatedNodes(UnitSimulator& unit, UnitObjectSystem& objects, Profile profile);

    Profile& Settings() { return m_profile; }
    // The unit's own objects, bound to by the host.
    uint16_t AddSampler();
    uint16_t AddDiffAmp(InputProfile input);
    uint16_t AddDigitalInput(uint16_t channel);
    uint16_t AddOutSampler();
    uint16_t AddStdOutput(OutputProfile output);
    uint16_t AddDigitalOutput(uint16_t channel);

    // A selector refused by one class only, with a device error.
    void Refuse(const std::string& classCode, uint16_t selector, int16_t deviceError);
    // The selector is taken again.
    void Allow(const std::string& classCode, uint16_t selector) { m_refusals.erase({classCode, selector}); }
    // A selector answered with these bytes under this reply selector.
    void AnswerWith(uint16_t selector, uint16_t replySelector, std::vector<uint8_t> payload);

    // Answers a node's request before the profile does (after refusals and chosen answers);
    // true when it answered.
    using RequestHook = std::function<bool(const std::string& classCode, uint16_t instance,
                                           const UnitSimulator::Message& request, UnitSimulator::Replies& replies)>;
    void SetRequestHook(RequestHook hook) { m_hook = std::move(hook); }
    // Where a node sends its output (sSetTarget, sSetTargets); empty when it was told none.
    std::vector<uint16_t> TargetsOf(uint16_t instance) const;
    // The channel numbers of the unit's inputs and digital lines.
    std::vector<int16_t> InputChannels() const;

    // The requests to nodes since the last clear, without the object system's own questions
    // (gestalt, creator, owner).
    std::vector<Request> Log() const;
    // The same, of one selector.
    std::vector<Request> Log(uint16_t selector) const;
    // The class codes made, in order.
    std::vector<std::string> Made() const;
    void ClearLog() { m_unit.ClearLog(); }
    std::string ClassOf(uint16_t instance) const;

    static std::string CodeText(uint32_t code);
    static std::vector<int64_t> Decode(uint16_t selector, const std::vector<uint8_t>& payload);

private:
    bool Answer(const UnitObjectSystem::Instance& instance, const UnitSimulator::Message& request,
                UnitSimulator::Replies& replies);

    UnitSimulator& m_unit;
    UnitObjectSystem& m_objects;
    Profile m_profile;
    std::map<uint16_t, InputProfile> m_inputs;
    std::map<std::pair<std::string, uint16_t>, int16_t> m_refusals;
    std::map<uint16_t, std::pair<uint16_t, std::vector<uint8_t>>> m_answers;
    std::map<uint16_t, std::vector<uint16_t>> m_targets;
    std::map<uint16_t, bool> m_inputNodes; // instance: true for an input, false for an output
    RequestHook m_hook;
};
