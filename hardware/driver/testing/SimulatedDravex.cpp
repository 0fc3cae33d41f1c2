/*
 * Builds a simulated unit from a profile: first the root object, then the samplers and nodes, then
 * request handlers laid over both. The handlers read the profile when a request comes, so changes
 * to pod addresses, memories, resources or IIC answers count at once. Node counts, classes and
 * connection bytes are used only while the constructor runs. The handlers capture this object, so
 * it must live as long as requests can reach the unit.
 */
#include "hardware/driver/testing/SimulatedDravex.h"

#include "hardware/driver/protocol/ByteOrder.h"

namespace {

constexpr uint16_t kErrorReply = 1;
constexpr uint16_t kPodDeviceAddress = 4350;
constexpr uint16_t kPodDeviceAddressReply = 6025;
constexpr uint16_t kReadIICAccessCount = 4108;
constexpr uint16_t kIICAccessCount = 6021;
constexpr uint16_t kGetLastIICSlot = 4113;
constexpr uint16_t kLastIICSlot = 6039;
constexpr uint16_t kGetOEMResource = 4601;
constexpr uint16_t kOEMResource = 6037;
constexpr int16_t kNoSuchResource = -1;
constexpr uint16_t kReadEEPROM = 4107;
constexpr uint16_t kEEData = 6019;
constexpr uint16_t kWriteEE = 2226;
constexpr uint16_t kNoErrors = 0;

// High byte first, as the replies carry it: the refusal -2003 is 0xF82D and goes out as 0xF8,
// 0x2D.
std::vector<uint8_t> Word(uint16_t value) { return {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}; }

// Brings no firmware up.
class NoFirmwareUpdate : public FirmwareUpdater {
public:
    int ApplyEnabler(const Kel::String&, TVConnection&, uint32_t& versionKey) override
    {
        // The key is filled in without asking the unit; the connection is not used.
        versionKey = 0x07FF64DA;
        return 0;
    }
    Patch PatchFromResourceFile(Container&, const Kel::String&, TSplashWindow*) override { return {}; }
    std::vector<Kel::String> ResourceFilesIn(const Kel::String&) override { return {}; }
};

} // namespace

// Text shorter than four characters is padded with spaces and longer text is cut: "TDif" gives
// 0x54446966, "AB" gives 0x41422020. The cast to an unsigned byte keeps a character above 0x7F
// from spreading its sign over the bytes before it.
uint32_t ClassCodeOf(const std::string& text)
{
    uint32_t code = 0;
    for (size_t i = 0; i < 4; ++i)
        code = code << 8 | static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
    return code;
}

SimulatedDravex::Profile SimulatedDravex::FourInputs() { return WithInputs(4); }

// Only the analog input count and two root values change; even with 0 analog inputs the unit keeps
// its default digital input and its outputs.
SimulatedDravex::Profile SimulatedDravex::WithInputs(uint16_t analogInputs)
{
    Profile profile;
    profile.analogInputs = analogInputs;
    profile.root.mainsHz = 50;
    profile.root.hardwareRevision = 14;
    return profile;
}

// The link is built on unit, which is declared ahead of it in the class and so already exists
// here. The parameter is moved from, so the body must read m_profile.
SimulatedDravex::SimulatedDravex(Profile profile)
    : m_profile(std::move(profile)), m_link(unit, Kel::String(u"USB"), Kel::String(u"unit")),
      m_updater(std::make_unique<NoFirmwareUpdate>())
{
    root = std::make_unique<SimulatedRoot>(unit, objects, m_profile.root);
    for (const std::string& code : m_profile.classes)
        root->AddUnitClass(ClassCodeOf(code), 1, {ClassCodeOf(code)});

    SimulatedNodes::Profile nodeProfile;
    nodeProfile.minimumIntervalNs = m_profile.minimumIntervalNs;
    nodeProfile.analogInputs = m_profile.analogInputs;
    nodeProfile.digitalInputs = m_profile.digitalInputs;
    nodeProfile.analogOutputs = m_profile.analogOutputs;
    nodeProfile.digitalOutputs = m_profile.digitalOutputs;
    nodeProfile.eventPeriodsUs = m_profile.eventPeriodsUs;
    nodes = std::make_unique<SimulatedNodes>(unit, objects, nodeProfile);
    const uint16_t sampler = nodes->AddSampler();
    nodes->AddOutSampler();
    streaming = std::make_unique<SimulatedSampling>(unit, objects, *nodes, sampler);

    // From 5 V down to 0.2 V in microvolts, the same list for inputs and outputs.
    const std::vector<int32_t> gains = {5000000, 2000000, 1000000, 500000, 200000};
    // The sampler's words name as many nodes as its 32 words hold.
    for (uint16_t i = 0; i < m_profile.analogInputs && i < 32; ++i) {
        SimulatedNodes::InputProfile input;
        // Channels count from 1 while the profile's maps count inputs from 0, so the entry for
        // input 0 describes channel 1.
        input.channel = static_cast<uint16_t>(i + 1);
        input.gainsMicrovolts = gains;
        if (const auto connection = m_profile.connectionBytes.find(i); connection != m_profile.connectionBytes.end())
            input.connectionByte = connection->second;
        inputIds.push_back(nodes->AddDiffAmp(input));
    }
    for (uint16_t i = 0; i < m_profile.digitalInputs; ++i)
        digitalInputIds.push_back(nodes->AddDigitalInput(0xFFFF));
    for (uint16_t k = 0; k < m_profile.analogOutputs; ++k) {
        SimulatedNodes::OutputProfile output;
        output.channel = static_cast<uint16_t>(k + 1);
        output.gainsMicrovolts = gains;
        outputIds.push_back(nodes->AddStdOutput(output));
    }
    // Digital outputs count down from 0xFFFF, so the second has channel 0xFFFE; the digital inputs
    // above all have 0xFFFF.
    for (uint16_t k = 0; k < m_profile.digitalOutputs; ++k)
        digitalOutputIds.push_back(nodes->AddDigitalOutput(static_cast<uint16_t>(0xFFFF - k)));

    // Filled only now because the ids exist once the nodes are added. Analog ids come first, then
    // digital ones. With the default profile the input sampler names 5 nodes and the output
    // sampler 3, and the rest of the 32 words in each reply are 0.
    SimulatedNodes::Profile& settings = nodes->Settings();
    settings.samplerWords = inputIds;
    settings.samplerWords.insert(settings.samplerWords.end(), digitalInputIds.begin(), digitalInputIds.end());
    settings.outputSamplerWords = outputIds;
    settings.outputSamplerWords.insert(settings.outputSamplerWords.end(), digitalOutputIds.begin(),
                                       digitalOutputIds.end());

    // The hook already on the nodes is captured before this one takes its place, and it still gets
    // every request but the pod question to an analog input. Setting another hook on the nodes
    // later without chaining in the same way would cut off both.
    nodes->SetRequestHook([this, sampling = nodes->Hook()](const std::string& code, uint16_t instance,
                                                          const UnitSimulator::Message& request,
                                                          UnitSimulator::Replies& replies) {
        if (code != "TDif" || request.selector != kPodDeviceAddress)
            return sampling && sampling(code, instance, request, replies);
        if (m_profile.podAddressReply) {
            replies.Reply(m_profile.podAddressReply->first, m_profile.podAddressReply->second);
            return true;
        }
        // The request names an instance id but the profile goes by input position, so the id is
        // turned into its index first. A TDif node that was not made here matches nothing, and the
        // false below leaves it to the nodes' own answers.
        for (size_t i = 0; i < inputIds.size(); ++i) {
            if (inputIds[i] != instance)
                continue;
            const auto found = m_profile.podAddresses.find(static_cast<int>(i));
            if (found == m_profile.podAddresses.end())
                replies.Reply(kErrorReply, Word(static_cast<uint16_t>(-2003)));
            else
                replies.Reply(kPodDeviceAddressReply, Word(found->second));
            return true;
        }
        return false;
    });

    const uint16_t rootId = root->InstanceId();
    unit.SetHandler(rootId, kGetLastIICSlot, [this](UnitSimulator&, const UnitSimulator::Message&,
                                                    UnitSimulator::Replies& replies) {
        if (m_profile.lastIICSlot)
            replies.Reply(kLastIICSlot, Word(*m_profile.lastIICSlot));
        else
            replies.Reply(kErrorReply, Word(static_cast<uint16_t>(-2003)));
    });
    unit.SetHandler(rootId, kReadIICAccessCount,
                    [this](UnitSimulator&, const UnitSimulator::Message&, UnitSimulator::Replies& replies) {
                        replies.Reply(kIICAccessCount, Word(m_profile.iicAccesses));
                    });
    unit.SetHandler(rootId, kGetOEMResource,
                    [this](UnitSimulator&, const UnitSimulator::Message& request, UnitSimulator::Replies& replies) {
                        // The payload is a 4-byte type and a 2-byte id. A shorter request gets the
                        // same -1 as a resource the profile lacks.
                        if (request.payload.size() < 6) {
                            replies.Reply(kErrorReply, Word(static_cast<uint16_t>(kNoSuchResource)));
                            return;
                        }
                        const uint32_t type = DeviceBytes::ReadBE32(request.payload.data());
                        const uint16_t id = DeviceBytes::ReadBE16(request.payload.data() + 4);
                        const auto found = m_profile.oemResources.find({type, id});
                        if (found == m_profile.oemResources.end())
                            replies.Reply(kErrorReply, Word(static_cast<uint16_t>(kNoSuchResource)));
                        else
                            replies.Reply(kOEMResource, found->second);
                    });
    unit.SetHandler(rootId, kReadEEPROM,
                    [this](UnitSimulator&, const UnitSimulator::Message& request, UnitSimulator::Replies& replies) {
                        // Comes ahead of the length check, so a scripted reply also answers a
                        // request too short to be read.
                        if (m_profile.eepromReply) {
                            replies.Reply(kEEData, *m_profile.eepromReply);
                            return;
                        }
                        if (request.payload.size() < 4) {
                            replies.Reply(kErrorReply, Word(static_cast<uint16_t>(kNoSuchResource)));
                            return;
                        }
                        // Without a selectedSlot function the lookup uses slot -1, so memories are
                        // found only if they are filed under -1.
                        const int32_t slot = selectedSlot ? selectedSlot() : -1;
                        const auto found = m_profile.eeproms.find({slot, request.payload[0]});
                        if (found == m_profile.eeproms.end()) {
                            replies.Reply(kErrorReply, Word(static_cast<uint16_t>(-40)));
                            return;
                        }
                        // Byte 0 of the request is the device, byte 1 the start address, bytes 2
                        // and 3 the count.
                        const size_t start = request.payload[1];
                        const size_t count = DeviceBytes::ReadBE16(request.payload.data() + 2);
                        // The reply repeats the four request bytes and then gives the data. A read
                        // past the end is shortened, not refused: 8 bytes from address 12 of a
                        // 16-byte memory give 4 bytes, while the repeated count still says 8.
                        std::vector<uint8_t> reply(request.payload.begin(), request.payload.begin() + 4);
                        for (size_t i = start; i < start + count && i < found->second.size(); ++i)
                            reply.push_back(found->second[i]);
                        replies.Reply(kEEData, reply);
                    });
    unit.SetHandler(rootId, kWriteEE,
                    [this](UnitSimulator&, const UnitSimulator::Message& request, UnitSimulator::Replies& replies) {
                        // The payload is only recorded; the memories in the profile stay as they
                        // are, so a later read returns the old bytes.
                        eepromWrites.push_back(request.payload);
                        replies.Reply(kNoErrors);
                    });
}
