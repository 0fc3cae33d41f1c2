/*
 * Simulates the sampler's runs: it takes the channel settings, checks and starts a run, and turns
 * elapsed time into sample messages for the hosts at the end of each channel's signal path.
 * Requests come in through the nodes' request hook and fill m_setUp; a start copies the chosen
 * channels into m_run, which then stays independent of later settings. Time comes either from
 * Stream, called by a test, or from the driver clock before each receive. Both go through Produce,
 * which works out what is due and not yet sent. Settings and run state are guarded by m_lock, and
 * messages made from elapsed time are queued after it is released.
 */
#include "hardware/driver/testing/SimulatedSampling.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/protocol/DriverClock.h"

using DeviceBytes::ReadBE16;
using DeviceBytes::ReadBE32;

namespace {

constexpr uint16_t kStreamNoErrors = 0;
constexpr uint16_t kStreamError = 1;
constexpr uint16_t kSetChansTarget = 2300;
constexpr uint16_t kSetChansQuanta = 2301;
constexpr uint16_t kSetChansInterval = 2302;
constexpr uint16_t kCanSample = 2303;
constexpr uint16_t kStartSampling = 2304;
constexpr uint16_t kStopSampling = 2305;
constexpr uint16_t kSimulStart = 2350;
constexpr uint16_t kSignedWords = 10601;
constexpr uint16_t kSamplingBegan = 12000;
constexpr uint16_t kSamplingEnded = 12001;
constexpr uint16_t kSamplingAborted = 12002;
constexpr int16_t kInUse = -2005;
// DefaultSample repeats after this many samples of a channel.
constexpr uint64_t kDefaultPeriod = 30001;
// 7 × 4286 leaves 1 over a multiple of the period.
constexpr uint64_t kInverseOfSeven = 4286;

// DefaultSample's values as (7 j mod period) - 15000 in the unit's byte order, for j over two
// periods: sample i of channel c is entry i + c × 1000 / 7 (mod period), so any message's
// samples are one run of entries.
const std::vector<uint8_t>& DefaultSampleWords()
{
    static const std::vector<uint8_t> words = [] {
        // Two periods of two-byte samples, 120,004 bytes. A run of up to one period can then start
        // at any entry of the first period and be copied without wrapping.
        std::vector<uint8_t> made(4 * kDefaultPeriod);
        for (uint64_t j = 0; j < 2 * kDefaultPeriod; ++j) {
            // Entry 0 is -15000, and entry 4286 is -14999, since 4286 × 7 = 30002 leaves 1. Values
            // stay within -15000 to 15000 and so fit 16 bits.
            const auto value = static_cast<uint16_t>(static_cast<int32_t>(j * 7 % kDefaultPeriod) - 15000);
            made[2 * j] = uint8_t(value >> 8);
            made[2 * j + 1] = uint8_t(value);
        }
        return made;
    }();
    return words;
}

std::vector<uint8_t> StreamWord(uint16_t value) { return {uint8_t(value >> 8), uint8_t(value)}; }

struct ChannelPair {
    int16_t channel;
    // A target, a quantum or an interval, depending on the request's selector.
    int32_t value;
};

std::vector<ChannelPair> PairsOf(const std::vector<uint8_t>& payload)
{
    std::vector<ChannelPair> pairs;
    if (payload.size() < 2)
        return pairs;
    const size_t count = ReadBE16(payload.data());
    // Stops at the count or at the last whole pair, whichever comes first: a count of 3 in a
    // 14-byte payload gives two pairs.
    for (size_t i = 0; i < count && 2 + 6 * i + 6 <= payload.size(); ++i) {
        const uint8_t* at = payload.data() + 2 + 6 * i;
        pairs.push_back({static_cast<int16_t>(ReadBE16(at)), static_cast<int32_t>(ReadBE32(at + 2))});
    }
    return pairs;
}

// A value and its channels, as the first list of a payload holds them.
std::vector<int16_t> ChannelsOf(const std::vector<uint8_t>& payload, int32_t* value = nullptr)
{
    std::vector<int16_t> channels;
    // With a payload this short, *value keeps what the caller put there; a start request then runs
    // with a total of 0.
    if (payload.size() < 6)
        return channels;
    if (value)
        *value = static_cast<int32_t>(ReadBE32(payload.data()));
    const size_t count = ReadBE16(payload.data() + 4);
    // Channel words begin at byte 6, after the long and the count; a list cut short gives the
    // channels that are whole.
    for (size_t i = 0; i < count && 6 + 2 * i + 2 <= payload.size(); ++i)
        channels.push_back(static_cast<int16_t>(ReadBE16(payload.data() + 6 + 2 * i)));
    return channels;
}

} // namespace

SimulatedSampling::SimulatedSampling(UnitSimulator& unit, UnitObjectSystem& objects, SimulatedNodes& nodes,
                                     uint16_t sampler, uint16_t connection)
    : m_unit(unit), m_objects(objects), m_nodes(nodes), m_sampler(sampler), m_connection(connection)
{
    // Both callbacks hold this object's address until the destructor takes them off, so the unit
    // and the nodes must outlive it.
    m_nodes.SetRequestHook([this](const std::string& classCode, uint16_t instance,
                                  const UnitSimulator::Message& request, UnitSimulator::Replies& replies) {
        return Answer(classCode, instance, request, replies);
    });
    m_unit.SetBeforeReceive([this] {
        std::vector<UnitSimulator::Message> due;
        {
            std::lock_guard guard(m_lock);
            if (!m_realTime || !m_running)
                return;
            const uint32_t now = CurrentDriverClock().Milliseconds();
            // Widened before the multiplication, as microseconds in 32 bits would overflow after
            // about 71 minutes. The time is counted from the run's start; each channel's "sent"
            // tells Produce what has already gone.
            Produce(uint64_t(now - m_startMs) * 1000, due);
        }
        Deliver(due);
    });
}

SimulatedSampling::~SimulatedSampling()
{
    // Without this the unit and the nodes would still call into the destroyed object.
    m_unit.SetBeforeReceive(nullptr);
    m_nodes.SetRequestHook(nullptr);
}

int16_t SimulatedSampling::DefaultSample(int16_t channel, uint64_t index)
{
    // Neighbouring samples differ by 7 and neighbouring channels by 1000, before the wrap: channel
    // 1, index 2 gives 14 + 1000 - 15000 = -13986. DefaultSampleWords holds the same sequence, so
    // the formula and the table must change together.
    return static_cast<int16_t>(static_cast<int32_t>((index * 7 + uint64_t(uint16_t(channel)) * 1000) % 30001) - 15000);
}

void SimulatedSampling::SetSampleSource(SampleSource source)
{
    std::lock_guard guard(m_lock);
    m_source = std::move(source);
}

int16_t SimulatedSampling::Sample(int16_t channel, uint64_t index) const
{
    std::lock_guard guard(m_lock);
    // Gives what the messages carry for this channel and index, for a test to compare with. The
    // source is called with m_lock held, here and in Produce.
    return m_source ? m_source(channel, index) : DefaultSample(channel, index);
}

// Walks the signal path from a target: a unit object leads on to its own targets, and other ids
// are looked up as host objects. The set of seen ids ends loops and keeps an id reached by two
// paths from counting twice. The last target added is visited first, so a node with host targets 7
// and 9 gives 9's host before 7's.
std::vector<uint16_t> SimulatedSampling::HostsOf(uint16_t target) const
{
    std::vector<uint16_t> hosts;
    std::vector<uint16_t> open{target};
    std::set<uint16_t> seen;
    while (!open.empty()) {
        const uint16_t id = open.back();
        open.pop_back();
        if (id == 0 || !seen.insert(id).second)
            continue;
        if (m_objects.ClassOf(id) != 0) {
            for (uint16_t next : m_nodes.TargetsOf(id))
                open.push_back(next);
        } else if (const uint16_t host = m_objects.HostOf(id)) {
            hosts.push_back(host);
        }
    }
    return hosts;
}

// Returns the first refusal met in the order of the list, or 0 when the run can start. An empty
// list passes.
int16_t SimulatedSampling::CheckRun(const std::vector<int16_t>& channels) const
{
    double rate = 0;
    std::set<int32_t> intervals;
    for (int16_t number : channels) {
        const auto found = m_setUp.find(number);
        // An entry may exist without a target, because setting a quantum or an interval creates it
        // too.
        if (found == m_setUp.end() || found->second.target == 0)
            return kNoTarget;
        if (found->second.intervalUs <= 0)
            return kNoInterval;
        if (found->second.quantum <= 0)
            return kBadQuantum;
        rate += 1e6 / found->second.intervalUs;
        intervals.insert(found->second.intervalUs);
    }
    const uint32_t minimumNs = m_nodes.Settings().minimumIntervalNs;
    // The limit applies to all channels together. At a minimum of 5000 ns it is 200,000 samples a
    // second: two channels at 10 µs just pass, two at 8 µs make 250,000 and are refused. The small
    // margin absorbs rounding in the sum.
    if (m_checkTotalRate && minimumNs > 0 && rate > 1e9 / minimumNs + 1e-6)
        return kTooFast;
    if (m_equalIntervals && intervals.size() > 1)
        return kUnframeable;
    return 0;
}

// True means the request got its reply here; false leaves it to the nodes' own answers.
bool SimulatedSampling::Answer(const std::string& classCode, uint16_t instance, const UnitSimulator::Message& request,
                               UnitSimulator::Replies& replies)
{
    std::lock_guard guard(m_lock);
    const bool sampler = instance == m_sampler;
    // The "TCon" object takes kSetChansTarget as well; its other requests are left alone.
    if (!sampler && !(classCode == "TCon" && request.selector == kSetChansTarget))
        return false;
    const auto refuse = [&](int16_t code) { replies.Reply(kStreamError, StreamWord(static_cast<uint16_t>(code))); };
    const std::vector<int16_t> known = m_nodes.InputChannels();
    const auto isKnown = [&](int16_t channel) { return std::find(known.begin(), known.end(), channel) != known.end(); };
    switch (request.selector) {
    case kSetChansTarget:
    case kSetChansQuanta:
    case kSetChansInterval: {
        const std::vector<ChannelPair> pairs = PairsOf(request.payload);
        // All pairs are checked before the next loop stores any, so a refused request changes
        // nothing, even when just its last channel is wrong.
        for (const ChannelPair& pair : pairs) {
            if (!isKnown(pair.channel)) {
                refuse(kBadChannel);
                return true;
            }
            // Produce relies on this range: with a quantum of 0 its loop would send empty messages
            // without end.
            if (request.selector == kSetChansQuanta && (pair.value <= 0 || pair.value > kLargestQuantum)) {
                refuse(kBadQuantum);
                return true;
            }
            if (request.selector == kSetChansInterval) {
                // Produce divides by the interval, so 0 must not get through.
                if (pair.value <= 0) {
                    refuse(kBadInterval);
                    return true;
                }
                // Compared in nanoseconds, as a double so that a long interval can't overflow.
                // With a minimum of 5000 ns, 4 µs is refused and 5 µs taken.
                if (double(pair.value) * 1000 < m_nodes.Settings().minimumIntervalNs) {
                    refuse(kTooFast);
                    return true;
                }
            }
        }
        for (const ChannelPair& pair : pairs) {
            // Creates the channel at its first setting and leaves its other settings alone, so the
            // three requests may come in any order. A run already on keeps its own copy.
            Channel& channel = m_setUp[pair.channel];
            channel.number = pair.channel;
            if (request.selector == kSetChansTarget)
                channel.target = static_cast<uint16_t>(pair.value);
            else if (request.selector == kSetChansQuanta)
                channel.quantum = pair.value;
            else
                channel.intervalUs = pair.value;
        }
        replies.Reply(kStreamNoErrors);
        return true;
    }
    case kCanSample: {
        // Neither looks at whether a run is on nor changes any state.
        const int16_t refusal = CheckRun(ChannelsOf(request.payload));
        if (refusal)
            refuse(refusal);
        else
            replies.Reply(kStreamNoErrors);
        return true;
    }
    case kStartSampling:
    case kSimulStart: {
        int32_t total = 0;
        const std::vector<int16_t> channels = ChannelsOf(request.payload, &total);
        // Tested before the channels, so a second start gets kInUse whatever it lists.
        if (m_running) {
            refuse(kInUse);
            return true;
        }
        if (const int16_t refusal = CheckRun(channels)) {
            refuse(refusal);
            return true;
        }
        // The acknowledgement goes ahead of the began messages; samples follow when time next
        // advances.
        replies.Reply(kStreamNoErrors);
        std::vector<UnitSimulator::Message> began;
        Begin(channels, total, began);
        for (UnitSimulator::Message& message : began)
            replies.Send(std::move(message));
        return true;
    }
    case kStopSampling: {
        replies.Reply(kStreamNoErrors);
        // A stop with no run on is acknowledged too. Samples that don't yet fill a quantum are
        // dropped, as nothing is produced here.
        if (m_running) {
            for (const Channel& channel : m_run) {
                std::vector<UnitSimulator::Message> ended;
                Report(kSamplingEnded, channel, {}, ended);
                for (UnitSimulator::Message& message : ended)
                    replies.Send(std::move(message));
            }
            m_running = false;
        }
        return true;
    }
    default:
        return false;
    }
}

void SimulatedSampling::Begin(const std::vector<int16_t>& channels, int32_t total,
                              std::vector<UnitSimulator::Message>& out)
{
    m_run.clear();
    for (int16_t number : channels) {
        Channel channel = m_setUp[number];
        channel.sent = 0;
        // The path is followed once, at the start; nodes given other targets during the run don't
        // change who gets its samples.
        channel.hosts = HostsOf(channel.target);
        m_run.push_back(channel);
    }
    // A total of 0 or less means a run without an end, stopped by request, Abort or End.
    m_total = total > 0 ? total : 0;
    // The samples go to the host that started the run.
    if (const uint16_t connection = m_unit.RequestConnection())
        m_connection = connection;
    m_running = true;
    // Stream counts from this zero and real time from the clock reading below, each on its own.
    m_elapsedUs = 0;
    m_startMs = CurrentDriverClock().Milliseconds();
    ++m_starts;
    for (const Channel& channel : m_run)
        Report(kSamplingBegan, channel, {}, out);
}

void SimulatedSampling::Report(uint16_t selector, const Channel& channel, std::vector<uint8_t> extra,
                               std::vector<UnitSimulator::Message>& out) const
{
    // Every report begins with the channel number; an abort adds its code, making four bytes.
    std::vector<uint8_t> payload = StreamWord(static_cast<uint16_t>(channel.number));
    payload.insert(payload.end(), extra.begin(), extra.end());
    ReportPayload(selector, channel, std::move(payload), out);
}

void SimulatedSampling::ReportPayload(uint16_t selector, const Channel& channel, std::vector<uint8_t> payload,
                                      std::vector<UnitSimulator::Message>& out) const
{
    for (size_t k = 0; k < channel.hosts.size(); ++k) {
        // The last host takes the payload itself and those before it get copies, so the move must
        // come last. A channel without hosts sends nothing, though its samples still count as
        // sent.
        if (k + 1 == channel.hosts.size())
            out.push_back({channel.hosts[k], m_sampler, selector, std::move(payload)});
        else
            out.push_back({channel.hosts[k], m_sampler, selector, payload});
    }
}

void SimulatedSampling::ReportLater(uint16_t selector, const Channel& channel, size_t length,
                                    std::function<void(uint8_t*)> write, std::vector<UnitSimulator::Message>& out) const
{
    // The payload stays empty and carries its length and the function that writes it. Each host's
    // message has its own copy of the function, called after this returns, so it must hold its
    // values by copy.
    for (uint16_t host : channel.hosts)
        out.push_back({host, m_sampler, selector, {}, length, write});
}

// Takes the time since the run's start, not a step, and sends what is due beyond "sent"; calling
// it twice with the same time adds nothing. The caller holds m_lock.
void SimulatedSampling::Produce(uint64_t elapsedUs, std::vector<UnitSimulator::Message>& out)
{
    if (!m_running)
        return;
    bool allDone = m_total > 0;
    for (Channel& channel : m_run) {
        uint64_t due = elapsedUs / uint64_t(channel.intervalUs);
        if (m_total > 0)
            due = std::min<uint64_t>(due, uint64_t(m_total));
        const auto quantum = uint64_t(channel.quantum);
        // Samples wait until a quantum is full, except at the end of a run with a total. At 10 µs
        // and a quantum of 100, 2500 µs make 250 due: two messages go and 50 samples wait. If the
        // total is 250, those 50 go as a last short message.
        while (due > channel.sent && (due - channel.sent >= quantum || (m_total > 0 && due == uint64_t(m_total)))) {
            const uint64_t n = std::min(quantum, due - channel.sent);
            // The channel's word, then the samples.
            std::vector<uint8_t> samples = StreamWord(static_cast<uint16_t>(channel.number));
            if (m_source) {
                samples.resize(2 + 2 * n);
                for (uint64_t i = 0; i < n; ++i) {
                    const auto value = static_cast<uint16_t>(m_source(channel.number, channel.sent + i));
                    samples[2 + 2 * i] = uint8_t(value >> 8);
                    samples[2 + 2 * i + 1] = uint8_t(value);
                }
            } else {
                // Written as the message is delivered: the unit's copy of its samples is the
                // unit's work, none of the host's.
                const uint64_t shift = uint64_t(uint16_t(channel.number)) * 1000 % kDefaultPeriod * kInverseOfSeven % kDefaultPeriod;
                // Finds the table entry of the first sample. For channel 1 the shift is 1000 ×
                // 4286 mod 30001 = 25858, and 25858 × 7 leaves 1000, so sample 0 is -14000, as
                // DefaultSample gives.
                const uint64_t first = (channel.sent % kDefaultPeriod + shift) % kDefaultPeriod;
                const std::array<uint8_t, 2> word{samples[0], samples[1]};
                ReportLater(kSignedWords, channel, 2 + 2 * n, [word, first, n](uint8_t* to) {
                    const std::vector<uint8_t>& words = DefaultSampleWords();
                    std::memcpy(to, word.data(), word.size());
                    uint64_t at = first;
                    for (uint64_t done = 0; done < n;) {
                        // At most one period at a time: "at" lies in the first period, so the copy
                        // ends within the table's two. A longer message takes several rounds.
                        const uint64_t run = std::min(n - done, kDefaultPeriod);
                        std::memcpy(to + 2 + 2 * done, words.data() + 2 * at, 2 * run);
                        done += run;
                        at = (at + run) % kDefaultPeriod;
                    }
                }, out);
                // Needed here because the "continue" skips the count at the loop's end.
                channel.sent += n;
                continue;
            }
            ReportPayload(kSignedWords, channel, std::move(samples), out);
            channel.sent += n;
        }
        // Channels with different intervals reach the total at different times; the run ends when
        // the slowest has.
        if (m_total == 0 || channel.sent < uint64_t(m_total))
            allDone = false;
    }
    if (allDone) {
        // These follow the last samples in the same list, so no host hears of the end before its
        // data.
        for (const Channel& channel : m_run)
            Report(kSamplingEnded, channel, {}, out);
        m_running = false;
    }
}

// Queues the messages in order on the connection of the host that started the run. Its callers
// release m_lock first.
void SimulatedSampling::Deliver(std::vector<UnitSimulator::Message>& messages)
{
    for (UnitSimulator::Message& message : messages)
        m_unit.QueueMessage(m_connection, std::move(message));
    messages.clear();
}

void SimulatedSampling::Stream(uint64_t microseconds)
{
    std::vector<UnitSimulator::Message> due;
    {
        std::lock_guard guard(m_lock);
        // Steps add up, so part of an interval isn't lost: at 10 µs and a quantum of 1, Stream(15)
        // sends one sample and Stream(5) then the second. Time added with no run on is cleared by
        // the next start.
        m_elapsedUs += microseconds;
        Produce(m_elapsedUs, due);
    }
    Deliver(due);
}

void SimulatedSampling::StreamInRealTime(bool on)
{
    std::lock_guard guard(m_lock);
    // Switched on during a run, the next receive makes due everything since the run's start that
    // Stream hasn't sent.
    m_realTime = on;
}

void SimulatedSampling::Abort(int16_t code)
{
    std::vector<UnitSimulator::Message> aborted;
    {
        std::lock_guard guard(m_lock);
        // Goes by m_run, which keeps the last run's channels, so a call after a run has ended
        // reports those again.
        for (const Channel& channel : m_run)
            Report(kSamplingAborted, channel, StreamWord(static_cast<uint16_t>(code)), aborted);
        m_running = false;
    }
    Deliver(aborted);
}

void SimulatedSampling::End()
{
    std::vector<UnitSimulator::Message> ended;
    {
        std::lock_guard guard(m_lock);
        // Ends the run from the unit's side, without a stop request; samples short of a quantum
        // aren't sent.
        for (const Channel& channel : m_run)
            Report(kSamplingEnded, channel, {}, ended);
        m_running = false;
    }
    Deliver(ended);
}

void SimulatedSampling::RequireEqualIntervals(bool on)
{
    std::lock_guard guard(m_lock);
    // Looked at by CheckRun alone, so it affects the next check or start and not a run already on.
    m_equalIntervals = on;
}

void SimulatedSampling::CheckTotalRate(bool on)
{
    std::lock_guard guard(m_lock);
    // When off, the minimum interval still holds for each channel as its interval is set.
    m_checkTotalRate = on;
}

bool SimulatedSampling::Running() const
{
    std::lock_guard guard(m_lock);
    // Turns false once the last samples are produced, which can be before the host has received
    // them.
    return m_running;
}

std::vector<SimulatedSampling::Channel> SimulatedSampling::RunChannels() const
{
    std::lock_guard guard(m_lock);
    // A copy with the counts sent so far; it stays readable after the run, until the next start.
    return m_run;
}

std::vector<SimulatedSampling::Channel> SimulatedSampling::SetUp() const
{
    std::lock_guard guard(m_lock);
    std::vector<Channel> channels;
    // Includes channels that have just some of their settings.
    for (const auto& [number, channel] : m_setUp)
        channels.push_back(channel);
    return channels;
}

int SimulatedSampling::Starts() const
{
    std::lock_guard guard(m_lock);
    // Counts accepted starts of both kinds; a refused one doesn't count.
    return m_starts;
}
