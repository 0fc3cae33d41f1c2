/*
 * Adds sampler, input and output nodes to the object system, answers the requests sent to them,
 * and reads the traffic back for tests. What a node answers comes from its entry in m_inputs, kept
 * by instance id, or from the shared profile. Refusals and scripted answers come first, then the
 * request hook, then the built-in replies. Log and Made work from the requests the unit recorded,
 * so they change nothing and can be called at any point.
 */
#include "hardware/driver/testing/SimulatedNodes.h"

#include "hardware/driver/protocol/ByteOrder.h"

using DeviceBytes::ReadBE16;
using DeviceBytes::ReadBE32;

namespace {

constexpr uint16_t kNodeNoErrors = 0;
constexpr uint16_t kNodeErrorReply = 1;
constexpr uint16_t kNodeNewInstance = 2100;
constexpr uint16_t kSetTarget = 2000;
constexpr uint16_t kSetTargets = 2700;
constexpr uint16_t kSetLowFilter = 2402;
constexpr uint16_t kGetCost = 4010;
constexpr uint16_t kGetOneSample = 4200;
constexpr uint16_t kGetSamplerInfo = 4201;
constexpr uint16_t kGetOffset = 4203;
constexpr uint16_t kGetChannel = 4300;
constexpr uint16_t kGetConnection = 4302;
constexpr uint16_t kDescribeBits = 4401;
constexpr uint16_t kGetGains = 4410;
constexpr uint16_t kChannelNum = 6008;
constexpr uint16_t kConnType = 6015;
constexpr uint16_t kSampleCost = 6020;
constexpr uint16_t kOneSample = 6100;
constexpr uint16_t kSamplerInfo = 6101;
constexpr uint16_t kGainList = 6103;
constexpr uint16_t kBitSrcDesc = 6105;
constexpr uint16_t kBitDstDesc = 6106;
constexpr uint16_t kGetOSamplerInfo = 4202;
constexpr uint16_t kOSamplerInfo = 6102;
constexpr uint16_t kGetEventPeriods = 4700;
constexpr uint16_t kEventPeriods = 6044;
constexpr int16_t kNodeUnknownMessage = -260;
constexpr int16_t kNoLowPass = -2011;

// Short text is padded with spaces to four characters. CodeText gives the padding back, so such a
// class compares equal only with its trailing spaces.
uint32_t CodeOf(const std::string& text)
{
    uint32_t code = 0;
    for (size_t i = 0; i < 4; ++i)
        code = code << 8 | (i < text.size() ? uint8_t(text[i]) : uint8_t(' '));
    return code;
}

void PutWord(std::vector<uint8_t>& bytes, uint16_t value)
{
    bytes.push_back(uint8_t(value >> 8));
    bytes.push_back(uint8_t(value));
}

// High word first, each word high byte first: 5000 goes out as 00 00 13 88.
void PutLong(std::vector<uint8_t>& bytes, uint32_t value)
{
    PutWord(bytes, uint16_t(value >> 16));
    PutWord(bytes, uint16_t(value));
}

std::vector<uint8_t> NodeWord(uint16_t value)
{
    std::vector<uint8_t> bytes;
    PutWord(bytes, value);
    return bytes;
}

} // namespace

SimulatedNodes::SimulatedNodes(UnitSimulator& unit, UnitObjectSystem& objects)
    : SimulatedNodes(unit, objects, Profile())
{
}

SimulatedNodes::SimulatedNodes(UnitSimulator& unit, UnitObjectSystem& objects, Profile profile)
    : m_unit(unit), m_objects(objects), m_profile(std::move(profile))
{
    m_objects.AcceptAnyClass(true);
    // The handler captures this object, so it must live as long as requests can reach its
    // instances.
    m_objects.SetInstanceHandler(
        [this](const UnitObjectSystem::Instance& instance, const UnitSimulator::Message& request,
               UnitSimulator::Replies& replies) { return Answer(instance, request, replies); });
}

// Undoes CodeOf, highest byte first. A code of 0 gives four zero characters, not an empty text.
std::string SimulatedNodes::CodeText(uint32_t code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text.push_back(static_cast<char>((code >> shift) & 0xFF));
    return text;
}

std::string SimulatedNodes::ClassOf(uint16_t instance) const { return CodeText(m_objects.ClassOf(instance)); }

// The sampler gets no entry in m_inputs, so it answers channel 0 and an empty gain list.
uint16_t SimulatedNodes::AddSampler() { return m_objects.AddInstance(CodeOf("TInS"), 1, 0); }

uint16_t SimulatedNodes::AddDiffAmp(InputProfile input)
{
    const uint16_t id = m_objects.AddInstance(CodeOf("TDif"), 1, 0);
    m_inputs[id] = std::move(input);
    // This mark is what makes InputChannels list the node; the entry in m_inputs alone does not,
    // as outputs have one too.
    m_inputNodes[id] = true;
    return id;
}

uint16_t SimulatedNodes::AddDigitalInput(uint16_t channel)
{
    const uint16_t id = m_objects.AddInstance(CodeOf("TDig"), 1, 0);
    InputProfile lines;
    lines.channel = channel;
    m_inputs[id] = lines;
    m_inputNodes[id] = true;
    return id;
}

uint16_t SimulatedNodes::AddOutSampler() { return m_objects.AddInstance(CodeOf("TOwS"), 1, 0); }

uint16_t SimulatedNodes::AddStdOutput(OutputProfile output)
{
    const uint16_t id = m_objects.AddInstance(CodeOf("TStO"), 1, 0);
    // An output borrows the input profile so that the same channel and gain replies serve it. It
    // is left out of m_inputNodes and so never counts as an input.
    InputProfile answers;
    answers.channel = output.channel;
    answers.gainsMicrovolts = std::move(output.gainsMicrovolts);
    m_inputs[id] = std::move(answers);
    return id;
}

uint16_t SimulatedNodes::AddDigitalOutput(uint16_t channel)
{
    const uint16_t id = m_objects.AddInstance(CodeOf("TDgO"), 1, 0);
    InputProfile answers;
    answers.channel = channel;
    m_inputs[id] = answers;
    return id;
}

void SimulatedNodes::Refuse(const std::string& classCode, uint16_t selector, int16_t deviceError)
{
    // Kept by class and selector together, so one class can refuse a request that others accept. A
    // second call for the same pair replaces the error.
    m_refusals[{classCode, selector}] = deviceError;
}

void SimulatedNodes::AnswerWith(uint16_t selector, uint16_t replySelector, std::vector<uint8_t> payload)
{
    // Kept by selector alone, so nodes of every class give this answer, except where a refusal
    // matches.
    m_answers[selector] = {replySelector, std::move(payload)};
}

bool SimulatedNodes::Answer(const UnitObjectSystem::Instance& instance, const UnitSimulator::Message& request,
                            UnitSimulator::Replies& replies)
{
    const std::string code = CodeText(instance.classCode);
    // A refused or scripted request returns before the targets are noted, so TargetsOf still gives
    // the targets from before it.
    const auto refused = m_refusals.find({code, request.selector});
    if (refused != m_refusals.end()) {
        replies.Reply(kNodeErrorReply, NodeWord(static_cast<uint16_t>(refused->second)));
        return true;
    }
    const auto scripted = m_answers.find(request.selector);
    if (scripted != m_answers.end()) {
        replies.Reply(scripted->second.first, scripted->second.second);
        return true;
    }
    if (request.selector == kSetTarget && request.payload.size() >= 2)
        m_targets[instance.id] = {ReadBE16(request.payload.data())};
    if (request.selector == kSetTargets && request.payload.size() >= 2) {
        std::vector<uint16_t> targets;
        // A count word is followed by entries of six bytes that begin with the target's id, so the
        // ids are at bytes 2, 8 and 14. The loop stops at the end of the payload even if the count
        // promises more, and a last entry cut off after its id still counts.
        const size_t count = ReadBE16(request.payload.data());
        for (size_t i = 0; i < count && 2 + 6 * i + 2 <= request.payload.size(); ++i)
            targets.push_back(ReadBE16(request.payload.data() + 2 + 6 * i));
        m_targets[instance.id] = targets;
    }
    // The hook runs once the targets are stored, so it can look them up, and ahead of the built-in
    // replies, so it can replace them. By returning false it leaves the request to the code below,
    // and then it must not have replied.
    if (m_hook && m_hook(code, instance.id, request, replies))
        return true;
    const auto input = m_inputs.find(instance.id);
    std::vector<uint8_t> payload;
    switch (request.selector) {
    case kGetChannel:
        replies.Reply(kChannelNum, NodeWord(input != m_inputs.end() ? input->second.channel : 0));
        return true;
    case kGetGains: {
        const std::vector<int32_t> gains = input != m_inputs.end() ? input->second.gainsMicrovolts
                                                                   : std::vector<int32_t>{};
        // A count word, then a long for each gain: five gains make 22 bytes.
        PutWord(payload, static_cast<uint16_t>(gains.size()));
        for (int32_t gain : gains)
            PutLong(payload, static_cast<uint32_t>(gain));
        replies.Reply(kGainList, payload);
        return true;
    }
    case kGetConnection:
        // Two bytes, with the connection in the second.
        replies.Reply(kConnType, {0, input != m_inputs.end() ? input->second.connectionByte : uint8_t(0)});
        return true;
    case kSetLowFilter:
        // Only a node with an entry that lacks the low-pass filter refuses. A node without an
        // entry, such as the sampler, takes the setting.
        if (input != m_inputs.end() && !input->second.lowPass)
            replies.Reply(kNodeErrorReply, NodeWord(static_cast<uint16_t>(kNoLowPass)));
        else
            replies.Reply(kNodeNoErrors);
        return true;
    case kDescribeBits: {
        // The class decides both the list of kinds and the reply selector. The reply has 16 words
        // whatever the list's length; lines past its end are 0.
        const bool outputLines = code == "TDgO";
        const std::vector<uint16_t>& kinds = outputLines ? m_profile.outputBitKinds : m_profile.bitKinds;
        for (size_t line = 0; line < 16; ++line)
            PutWord(payload, line < kinds.size() ? kinds[line] : uint16_t(0));
        replies.Reply(outputLines ? kBitDstDesc : kBitSrcDesc, payload);
        return true;
    }
    case kGetOSamplerInfo:
        // Three words and 32 node words make 70 bytes; unused node words are 0, and ids past the
        // 32nd are not sent.
        PutWord(payload, m_profile.dacBits);
        PutWord(payload, m_profile.digitalOutputs);
        PutWord(payload, m_profile.analogOutputs);
        for (size_t i = 0; i < 32; ++i)
            PutWord(payload, i < m_profile.outputSamplerWords.size() ? m_profile.outputSamplerWords[i] : uint16_t(0));
        replies.Reply(kOSamplerInfo, payload);
        return true;
    case kGetEventPeriods:
        // Without periods the break leads past the range of setting requests to the
        // unknown-message error at the end.
        if (!m_profile.eventPeriodsUs)
            break;
        PutLong(payload, m_profile.eventPeriodsUs->first);
        PutLong(payload, m_profile.eventPeriodsUs->second);
        replies.Reply(kEventPeriods, payload);
        return true;
    case kGetCost: {
        const auto cost = m_profile.costs.find(code);
        replies.Reply(kSampleCost, NodeWord(cost != m_profile.costs.end() ? cost->second : 0));
        return true;
    }
    case kGetSamplerInfo:
        // The order and widths are fixed: a long, three words and 32 node words, 74 bytes in all.
        PutLong(payload, m_profile.minimumIntervalNs);
        PutWord(payload, m_profile.adcBits);
        PutWord(payload, m_profile.digitalInputs);
        PutWord(payload, m_profile.analogInputs);
        for (size_t i = 0; i < 32; ++i)
            PutWord(payload, i < m_profile.samplerWords.size() ? m_profile.samplerWords[i] : uint16_t(0));
        replies.Reply(kSamplerInfo, payload);
        return true;
    case kGetOneSample:
        replies.Reply(kOneSample, NodeWord(static_cast<uint16_t>(m_profile.oneSample)));
        return true;
    case kGetOffset:
        // The offset comes back under the same reply selector as a sample, so only the request
        // tells the two apart.
        replies.Reply(kOneSample, NodeWord(static_cast<uint16_t>(m_profile.offset)));
        return true;
    default:
        break;
    }
    // Every setting request is taken; the unit knows no other question.
    if (request.selector >= 2000 && request.selector < 4000) {
        replies.Reply(kNodeNoErrors);
        return true;
    }
    // The error -260 goes out as 0xFE, 0xFC. Every path returns true, so no request to an instance
    // is passed back unanswered.
    replies.Reply(kNodeErrorReply, NodeWord(static_cast<uint16_t>(kNodeUnknownMessage)));
    return true;
}

// Turns a payload into plain numbers for the log, by the layout its selector has. A payload cut
// short is no error: the values that fit are returned, and one too short for its fixed part gives
// an empty list.
std::vector<int64_t> SimulatedNodes::Decode(uint16_t selector, const std::vector<uint8_t>& payload)
{
    std::vector<int64_t> values;
    const uint8_t* data = payload.data();
    const size_t size = payload.size();
    switch (selector) {
    case 2401: // coupling: two bytes
        for (uint8_t byte : payload)
            values.push_back(byte);
        return values;
    case 2402: // filter state: on, 0, frequency
        if (size >= 6) {
            values.push_back(data[0]);
            // Byte 1 is skipped, so the result is just the on flag and the frequency.
            values.push_back(ReadBE32(data + 2));
        }
        return values;
    case 2700: // targets: count, then ids
        if (size >= 2) {
            const size_t count = ReadBE16(data);
            // The announced count goes in as sent, so a test can compare it with the number of ids
            // that follow.
            values.push_back(static_cast<int64_t>(count));
            for (size_t i = 0; i < count && 2 + 6 * i + 2 <= size; ++i)
                values.push_back(ReadBE16(data + 2 + 6 * i));
        }
        return values;
    case 2300: // pairs: the count, then each channel and its long value
    case 2301:
    case 2302:
        if (size >= 2) {
            const size_t count = ReadBE16(data);
            values.push_back(static_cast<int64_t>(count));
            // Here an entry must be whole, all six bytes, to be listed. Channels are signed: a
            // count of 1, channel 0xFFFF and value 5000000 decode to 1, -1, 5000000.
            for (size_t i = 0; i < count && 2 + 6 * i + 6 <= size; ++i) {
                values.push_back(static_cast<int16_t>(ReadBE16(data + 2 + 6 * i)));
                values.push_back(static_cast<int32_t>(ReadBE32(data + 2 + 6 * i + 2)));
            }
        }
        return values;
    case 2500: // a long value, then the count and the channels
    case 2501:
    case 2303:
    case 2304:
    case 2350:
    case 2305:
    case 2503:
        if (size >= 6) {
            values.push_back(static_cast<int32_t>(ReadBE32(data)));
            const size_t count = ReadBE16(data + 4);
            values.push_back(static_cast<int64_t>(count));
            // The channels start at byte 6, two bytes each, and are read unsigned, so 0xFFFF shows
            // as 65535 here and not as -1.
            for (size_t i = 0; i < count && 6 + 2 * i + 2 <= size; ++i)
                values.push_back(ReadBE16(data + 6 + 2 * i));
        }
        return values;
    case 2311: // pairs of words
    case 2720:
        for (size_t at = 0; at + 2 <= size; at += 2)
            values.push_back(ReadBE16(data + at));
        return values;
    default:
        break;
    }
    // Four bytes under a selector not listed above are taken as one signed long. A request that
    // carries two words therefore needs its own case, as 2311 and 2720 have. Other lengths are
    // split into words, and an odd last byte is dropped.
    if (size == 4) {
        values.push_back(static_cast<int32_t>(ReadBE32(data)));
        return values;
    }
    for (size_t at = 0; at + 2 <= size; at += 2)
        values.push_back(ReadBE16(data + at));
    return values;
}

std::vector<uint16_t> SimulatedNodes::TargetsOf(uint16_t instance) const
{
    const auto found = m_targets.find(instance);
    return found == m_targets.end() ? std::vector<uint16_t>{} : found->second;
}

std::vector<int16_t> SimulatedNodes::InputChannels() const
{
    std::vector<int16_t> channels;
    // The lookup with at() relies on each method that marks an input node also storing its entry.
    // A digital line's channel 0xFFFF comes out as -1.
    for (const auto& [id, isInput] : m_inputNodes)
        if (isInput)
            channels.push_back(static_cast<int16_t>(m_inputs.at(id).channel));
    return channels;
}

std::vector<SimulatedNodes::Request> SimulatedNodes::Log() const
{
    std::vector<Request> log;
    for (const UnitSimulator::Message& message : m_unit.Requests()) {
        // Requests to a target without a class are left out, as are three selectors, so the log
        // holds the traffic to known objects. Classes are looked up when Log is called, not when
        // the request came.
        const uint32_t code = m_objects.ClassOf(message.target);
        if (code == 0 || message.selector == 4000 || message.selector == 4001 || message.selector == 4006)
            continue;
        log.push_back({CodeText(code), message.target, message.selector, message.payload,
                       Decode(message.selector, message.payload)});
    }
    return log;
}

std::vector<SimulatedNodes::Request> SimulatedNodes::Log(uint16_t selector) const
{
    std::vector<Request> log;
    // The list is a temporary that lives until the loop ends, so its entries can be moved out
    // instead of copied.
    for (Request& request : Log())
        if (request.selector == selector)
            log.push_back(std::move(request));
    return log;
}

std::vector<std::string> SimulatedNodes::Made() const
{
    std::vector<std::string> made;
    // Lists what was asked for, in the order of the recorded requests, whether or not the unit
    // made the object. The class code is the first four bytes of the payload; a shorter request is
    // passed over.
    for (const UnitSimulator::Message& message : m_unit.Requests())
        if (message.target == UnitSimulator::kSystemObject && message.selector == kNodeNewInstance &&
            message.payload.size() >= 4)
            made.push_back(CodeText(ReadBE32(message.payload.data())));
    return made;
}
