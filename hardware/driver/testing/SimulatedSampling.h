#pragma once
// SimulatedSampling: the input sampler of a simulated unit while it samples. It takes the
// channel set-up (targets, block sizes, intervals) and checks it as a unit does, answers
// sCanSample, and after a start streams every channel to the host object at the end of its
// path: sSamplingBegan, then blocks of known samples at the channel's interval, and
// sSamplingEnded at a stop, or sSamplingAborted with a code. Samples come as fast as a test
// asks (Stream) or as the driver clock passes (StreamInRealTime). Any request can still be
// refused with a chosen code through SimulatedNodes::Refuse.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "hardware/driver/testing/SimulatedNodes.h"
#include "hardware/driver/testing/UnitSimulator.h"

class SimulatedSampling {
public:
    // The unit's refusals of a channel set-up.
    static constexpr int16_t kBadChannel = -2003;
    static constexpr int16_t kTooFast = -2007;
    static constexpr int16_t kNoTarget = -2008;
    static constexpr int16_t kNoInterval = -2015;
    static constexpr int16_t kBadQuantum = -2054;
    static constexpr int16_t kBadInterval = -2053;
    static constexpr int16_t kUnframeable = -2017;
    static constexpr int32_t kLargestQuantum = 16000;

    struct Channel {
        int16_t number = 0;
        uint16_t target = 0;
        int32_t quantum = 0;
        int32_t intervalUs = 0;
        // Samples sent in this run; the hosts that get them.
        uint64_t sent = 0;
        std::vector<uint16_t> hosts;
    };
    using SampleSource = std::function<int16_t(int16_t channel, uint64_t index)>;

    // Answers the sampler's requests of the unit's sampler instance; the samples go to the
    // connection given until a run is started from another.
    SimulatedSampling(UnitSimulator& unit, UnitObjectSystem& objects, SimulatedNodes& nodes, uint16_t sampler,
                      uint16_t connection = 1);
    ~SimulatedSampling();
    SimulatedSampling(const SimulatedSampling&) = delete;
    SimulatedSampling& operator=(const SimulatedSampling&) = delete;

    // The sample the unit sends as the index-th of a channel, unless a source is set.
    static int16_t DefaultSample(int16_t channel, uint64_t index);
    void SetSampleSource(SampleSource source);
    int16_t Sample(int16_t channel, uint64_t index) const;

    // Sends what this much more sampling time makes, in whole blocks.
    void Stream(uint64_t microseconds);
    // From now on each receive of the host brings what the driver clock says is due.
    void StreamInRealTime(bool on);
    // Every running channel reports an abort with the code, and sampling stops.
    void Abort(int16_t code);
    // Every running channel reports its end.
    void End();

    // A unit that cannot make unequal intervals refuses sCanSample for them (-2017).
    void RequireEqualIntervals(bool on);
    // A unit that times its channels itself does not bound their total rate.
    void CheckTotalRate(bool on);

    bool Running() const;
    // The run's channels in the order of the start list.
    std::vector<Channel> RunChannels() const;
    // The channel set-up as the unit holds it.
    std::vector<Channel> SetUp() const;
    int Starts() const;

private:
    bool Answer(const std::string& classCode, uint16_t instance, const UnitSimulator::Message& request,
                UnitSimulator::Replies& replies);
    // A refusal code for the channels of a start or a sCanSample; 0 when they can sample.
    int16_t CheckRun(const std::vector<int16_t>& channels) const;
    std::vector<uint16_t> HostsOf(uint16_t target) const;
    void Begin(const std::vector<int16_t>& channels, int32_t total, std::vector<UnitSimulator::Message>& out);
    // Blocks due at this time into the run, and the ends of channels that reached their total.
    void Produce(uint64_t elapsedUs, std::vector<UnitSimulator::Message>& out);
    void Report(uint16_t selector, const Channel& channel, std::vector<uint8_t> extra,
                std::vector<UnitSimulator::Message>& out) const;
    // The same with the payload made: the channel's word, then the rest.
    void ReportLater(uint16_t selector, const Channel& channel, size_t length, std::function<void(uint8_t*)> write,
                     std::vector<UnitSimulator::Message>& out) const;
    void ReportPayload(uint16_t selector, const Channel& channel, std::vector<uint8_t> payload,
                       std::vector<UnitSimulator::Message>& out) const;
    void Deliver(std::vector<UnitSimulator::Message>& messages);

    UnitSimulator& m_unit;
    UnitObjectSystem& m_objects;
    SimulatedNodes& m_nodes;
    uint16_t m_sampler;
    uint16_t m_connection;
    mutable std::recursive_mutex m_lock;
    std::map<int16_t, Channel> m_setUp;
    std::vector<Channel> m_run;
    int32_t m_total = 0; // samples per channel; 0 without end
    bool m_running = false;
    bool m_realTime = false;
    bool m_equalIntervals = false;
    bool m_checkTotalRate = true;
    uint64_t m_elapsedUs = 0;
    uint32_t m_startMs = 0;
    int m_starts = 0;
    SampleSource m_source;
};
