// Arbitrary answers to the outputs' queries (sGainList, sBitDstDesc, sOSamplerInfo and the
// real-time timer's periods): the readers keep to the payload they are given, and the output
// sampler, the outputs and the timer built against a unit that answers so end made or with an
// SError, never with a crash or a read past the payload. The first byte picks the query, the
// second the reply's selector (the expected one, sError or sWarning), the rest is the payload.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "hardware/driver/outputs/OutSampler.h"
#include "hardware/driver/outputs/Outputs.h"
#include "hardware/driver/protocol/MessageWriteData.h"
#include "hardware/driver/protocol/SMessageControlBlock.h"
#include "hardware/driver/signalpath/NodeReplies.h"
#include "hardware/driver/signalpath/UnitContext.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/LoopbackConnection.h"
#include "hardware/driver/testing/SimulatedNodes.h"
#include "hardware/unit/SError.h"

namespace {

// Gives one payload to the output readers directly and then, through a simulated unit, to an
// output sampler, two kinds of output and the timer. The readers run first and on any length; the
// nodes follow only up to 65520 bytes, once AnswerWith has set the reply to the chosen query. The
// outputs are handed the sampler, while the timer works from control alone, so a sampler that
// failed to build does not affect what the timer is given.
void Require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

class OutputFuzzUnit : public UnitContext {
public:
    std::string_view ProcessorName() const override { return "PPC403GCX"; }
    bool IsSampling() const override { return false; }
    bool MainsFilterSupported() const override { return false; }
    int DigitalInputCount() const override { return 0; }
    // False is returned with the word left as it was, so a caller must not use it.
    bool GetDigitalInputWord(int, int16_t&) const override { return false; }
    bool StimulusMarkersSupported() const override { return false; }
    bool DigitalStreamOn() const override { return false; }
    int TriggerEffectiveSource() const override { return 0; }
    bool IsRising() const override { return true; }
    double GetTriggerSpan() const override { return 0.1; }
    int OutputCount() const override { return 2; }
    int InputCount() const override { return 0; }
    Input* InputAt(int) override { return nullptr; }
    DigitalInput* FirstDigitalInput() override { return nullptr; }
    FilterMaker* Filters() override { return nullptr; }
};

struct OutputQuery {
    uint16_t selector;
    uint16_t reply;
};
// The bit query has the same selector as for the inputs but expects kBitDstDesc back.
constexpr OutputQuery kOutputQueries[] = {{NodeQuery::kGetGains, NodeQuery::kGainList},
                                          {NodeQuery::kDescribeBits, OutputSelectors::kBitDstDesc},
                                          {NodeQuery::kGetOSamplerInfo, NodeQuery::kOSamplerInfo},
                                          {RealTimeEventManager::kGetPeriods, RealTimeEventManager::kPeriods}};

template <typename Body>
void MadeOrSError(Body&& body)
{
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
    // The remainder keeps the index inside the table: 6 % 4 = 2 picks the output sampler's
    // information.
    const OutputQuery& query = kOutputQueries[data[0] % std::size(kOutputQueries)];
    const uint16_t replies[] = {query.reply, DeviceSelectors::kError, DeviceSelectors::kWarning};
    // A remainder of 0 sends the expected selector, 1 an error and 2 a warning, each with the same
    // payload.
    const uint16_t reply = replies[data[1] % 3];
    const std::vector<uint8_t> payload(data + 2, data + size);
    try {
        // Even a list without gains needs its two leading bytes: for a one-byte payload 2 + 0
        // exceeds 1, so the reader has to throw, and with CommsError.
        Require(2 + 4 * ReadGainList(payload).size() <= payload.size());
    } catch (const SError& error) {
        Require(error.Code() == SError::CommsError);
    }
    Require(ReadOutputSamplerInfo(payload).has_value() == (payload.size() >= OutputSamplerInfo::kHeaderSize));
    // Seven bytes must give nothing and eight must give the periods, whatever they contain.
    Require(ReadEventPeriods(payload).has_value() == (payload.size() >= 8));
    if (payload.size() > 0xFFF0)
        return 0;

    FakeDriverClock clock;
    UnitSimulator unit;
    UnitObjectSystem objects(unit);
    SimulatedNodes nodes(unit, objects);
    LoopbackConnection connection(unit, Kel::String(u"LOOP"), Kel::String(u"unit"));
    SMessageControlBlock control(connection, nullptr);
    OutputFuzzUnit context;
    nodes.AnswerWith(query.selector, reply, payload);

    // Declared before the sampler that is given it, so it is destroyed after it.
    LongAndChanList samples(0);
    std::unique_ptr<OutSampler> sampler;
    MadeOrSError([&] { sampler = std::make_unique<OutSampler>(control, context, nodes.AddOutSampler(), samples); });
    MadeOrSError([&] {
        StdOutput output(control, context, sampler.get(), nodes.AddStdOutput({}), 0);
        for (const StdOutput::Gain& gain : output.Gains())
            Require(gain.rangeIndex >= 0);
        // The value 3 is sent whatever the reply held: a ten-byte gain list has room for two
        // gains, indices 0 and 1, and the output must cope with the gap.
        output.ApplyOption(QuickSetCode(QuickSetCode::PhysicalGainIndex, 0, 3));
    });
    MadeOrSError([&] {
        DigitalOutput lines(control, context, sampler.get(), nodes.AddDigitalOutput(1), 1);
        Require(lines.OutputLines() >= 0 && lines.OutputLines() <= DigitalOutput::kLines);
    });
    MadeOrSError([&] {
        RealTimeEventManager timer(control);
        // A period must not come out negative, even when the payload is all 0xFF bytes.
        Require(timer.FirstPeriod() >= 0 && timer.SecondPeriod() >= 0);
    });
    return 0;
}
