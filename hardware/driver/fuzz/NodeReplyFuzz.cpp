// Arbitrary answers to the signal-path nodes' queries (sGainList, sSamplerInfo,
// sOSamplerInfo, sBitSrcDesc, sConnType, sSampleCost) and to the filter nodes' settings
// (centre frequency, coefficients, window, mode, divider): the readers keep to the payload
// they are given, and the nodes built against a unit that answers so end made or with an
// SError, never with a crash or a read past the payload. The first byte picks the query, the second
// the reply's selector (the expected one, sError or sWarning), the rest is the payload.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "hardware/driver/protocol/SMessageControlBlock.h"
#include "hardware/driver/signalpath/ComputedFilters.h"
#include "hardware/driver/signalpath/DigitalFilters.h"
#include "hardware/driver/signalpath/InSampler.h"
#include "hardware/driver/signalpath/Inputs.h"
#include "hardware/driver/signalpath/NodeReplies.h"
#include "hardware/driver/signalpath/Splitter.h"
#include "hardware/driver/signalpath/UnitContext.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/LoopbackConnection.h"
#include "hardware/driver/testing/SimulatedNodes.h"
#include "hardware/unit/SError.h"

namespace {

// Tries one payload in two ways: handed straight to the reader functions, then sent as a simulated
// unit's answer while nodes are built. The table picks which request gets the answer, and
// AnswerWith must install it before the nodes are made, because they put their requests through
// control. MadeOrSError gives each node its own scope, so one that fails leaves the later ones to
// be tried, and a finished one is gone before the next starts. The sampler alone outlives its
// scope, since the others are handed it.
void Require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

class FuzzUnit : public UnitContext {
public:
    std::string_view ProcessorName() const override { return "PPC403GCX"; }
    bool IsSampling() const override { return false; }
    bool MainsFilterSupported() const override { return true; }
    int DigitalInputCount() const override { return 1; }
    bool GetDigitalInputWord(int, int16_t& word) const override
    {
        word = 0;
        return true;
    }
    bool StimulusMarkersSupported() const override { return false; }
    bool DigitalStreamOn() const override { return false; }
    int TriggerEffectiveSource() const override { return 0; }
    bool IsRising() const override { return true; }
    double GetTriggerSpan() const override { return 0; }
    int OutputCount() const override { return 1; }
    int InputCount() const override { return 0; }
    Input* InputAt(int) override { return nullptr; }
    DigitalInput* FirstDigitalInput() override { return nullptr; }
    FilterMaker* Filters() override { return nullptr; }
};

struct Query {
    uint16_t selector;
    uint16_t reply;
};
// The last five rows are settings, whose expected answer is kNoErrors; that answer carries the
// payload too.
constexpr Query kQueries[] = {{NodeQuery::kGetGains, NodeQuery::kGainList},
                              {NodeQuery::kGetSamplerInfo, NodeQuery::kSamplerInfo},
                              {NodeQuery::kGetOSamplerInfo, NodeQuery::kOSamplerInfo},
                              {NodeQuery::kDescribeBits, NodeQuery::kBitSrcDesc},
                              {NodeQuery::kGetConnection, NodeQuery::kConnType},
                              {NodeSelectors::kGetCost, NodeSelectors::kSampleCost},
                              {FilterSelectors::kSetCentreFreq, DeviceSelectors::kNoErrors},
                              {FilterSelectors::kKitParameters, DeviceSelectors::kNoErrors},
                              {ComputedSelectors::kSetWindow, DeviceSelectors::kNoErrors},
                              {ComputedSelectors::kSetMode, DeviceSelectors::kNoErrors},
                              {ComputedSelectors::kSetDivider, DeviceSelectors::kNoErrors}};

void CheckReaders(std::span<const uint8_t> payload)
{
    try {
        const std::vector<int32_t> gains = ReadGainList(payload);
        // Two bytes stand ahead of the gains and four go with each, so 11 bytes can yield two
        // gains (10) but not three (14).
        Require(2 + 4 * gains.size() <= payload.size());
    } catch (const SError& error) {
        Require(error.Code() == SError::CommsError);
    }
    // Equality checks both directions: a payload one byte short must be refused, and one long
    // enough must be accepted whatever its bytes say.
    Require(ReadSamplerInfo(payload).has_value() == (payload.size() >= SamplerInfo::kHeaderSize));
    Require(ReadOutputSamplerInfo(payload).has_value() == (payload.size() >= OutputSamplerInfo::kHeaderSize));
    Require(ReadBitKinds(payload).has_value() == (payload.size() >= 32));
    Require(ReadConnectionType(payload).has_value() == (payload.size() >= 2));
    Require(ReadWordReply(payload).has_value() == (payload.size() >= 2));
}

template <typename Body>
void MadeOrSError(Body&& body)
{
    // Other exception types pass through and end the run as a crash.
    try {
        body();
    } catch (const SError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // A first byte of 17 gives 17 % 11 = 6, the centre-frequency row. Adding a row changes the
    // remainder, so saved inputs would then reach other queries.
    const Query& query = kQueries[data[0] % std::size(kQueries)];
    const uint16_t replies[] = {query.reply, DeviceSelectors::kError, DeviceSelectors::kWarning};
    const uint16_t reply = replies[data[1] % 3];
    // The payload gets memory of its own, so that a memory checker can see a read past its end.
    const std::vector<uint8_t> payload(data + 2, data + size);
    CheckReaders(payload);
    // The readers have already seen the payload by now; only the nodes are spared lengths above
    // 65520.
    if (payload.size() > 0xFFF0)
        return 0;

    FakeDriverClock clock;
    // Later objects are handed earlier ones, and destruction runs in reverse, so this order keeps
    // what they refer to alive.
    UnitSimulator unit;
    UnitObjectSystem objects(unit);
    SimulatedNodes nodes(unit, objects);
    LoopbackConnection connection(unit, Kel::String(u"LOOP"), Kel::String(u"unit"));
    SMessageControlBlock control(connection, nullptr);
    FuzzUnit context;
    nodes.AnswerWith(query.selector, reply, payload);

    // Stays null when the sampler's construction throws. The nodes below are then given a null
    // sampler and must still end in one of the two ways.
    std::unique_ptr<InSampler> sampler;
    MadeOrSError([&] { sampler = std::make_unique<InSampler>(control, context, nodes.AddSampler()); });
    SimulatedNodes::InputProfile profile;
    MadeOrSError([&] {
        DiffAmp input(control, context, sampler.get(), nodes.AddDiffAmp(profile), 0);
        for (const DiffAmp::Gain& gain : input.Gains())
            Require(gain.rangeIndex >= 0);
    });
    MadeOrSError([&] {
        DigitalInput lines(control, context, sampler.get(), nodes.AddDigitalInput(1), 1);
        Require(lines.InputLines() >= 0 && lines.InputLines() <= DigitalInput::kLines);
    });
    MadeOrSError([&] {
        Splitter splitter(control, context, sampler.get(), false);
        splitter.SetInputInterval(50);
        // A cost must not turn negative: 0x8000 taken as a signed word would be -32768 and trap
        // here.
        Require(splitter.Cost(20000) >= 0);
    });
    MadeOrSError([&] {
        LoPassII4Filter plain(control, context, sampler.get(), 100);
        // Only 0 or the requested 100 may be reported, whatever bytes came back; any other value
        // traps.
        Require(plain.CentreFrequency() == 0 || plain.CentreFrequency() == 100);
    });
    MadeOrSError([&] { LoPassCI2Filter fast(control, context, sampler.get(), 200, 50e-6); });
    MadeOrSError([&] {
        MainsAdaptiveNotch notch(control, context, sampler.get());
        notch.SetCentreFrequency(50);
        Require(notch.CentreFrequency() == 0 || notch.CentreFrequency() == 50);
    });
    // No result is looked at here: reaching the end of SendSettings and leaving with an SError
    // both pass.
    MadeOrSError([&] {
        AbsAverage window(control, context, sampler.get());
        window.SendSettings();
    });
    MadeOrSError([&] {
        Integrator integral(control, context, sampler.get(), Integrator::kAbsolute);
        integral.SendSettings();
    });
    return 0;
}
