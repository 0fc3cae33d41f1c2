/*
 * Runs the search for the port a front end is plugged into against a simulated unit, and judges it
 * by port number, log lines, bus writes and output levels. For inputs, the front end switches its
 * identification output through register 0 while the unit samples an input. For outputs, the unit
 * raises an output while the front end is read back over the bus. The search runs inside the
 * constructor unless its last argument is true, so devices, signals and faults must be in place
 * before construction. Afterwards the slot must be deselected, whatever the result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hardware/frontends/tests/FrontEndRig.h"

namespace {

using namespace frontend_testing;
using unit_testing::BusEvent;
using unit_testing::SignalContext;

constexpr int32_t kSlot = 0;
// Sample values run at 3200 counts per volt, which is how the log lines get their figures: 16000 /
// 3200 = 5 and 320 / 3200 = 0.1.
constexpr int16_t kHigh = 16000; // 5 V
constexpr int16_t kLow = 320;    // 0.1 V

// The input follows the identification output of the device it is connected to.
unit_testing::SignalModel Follows(int16_t high, int16_t low)
{
    // The levels are captured by value because the returned model outlives this call.
    return [high, low](const SignalContext& context) -> double {
        // An input with no device behind it reads 0 V, which is too low to pass as a high level.
        if (!context.device)
            return 0;
        const auto reg = context.device->registers.find(0);
        // A register 0 that was never written counts as low, so a search that sampled before its
        // first write would see no high level.
        return reg != context.device->registers.end() && reg->second == InputFrontEnd::kIdentifyHigh ? high : low;
    };
}

// The bytes written to address 0 of the slot, in order.
std::vector<uint8_t> Writes(const SimulatedUnit& unit, int32_t slot = kSlot)
{
    std::vector<uint8_t> bytes;
    // Only answered writes count. A write to a silent address leaves no byte here, which the fault
    // tests rely on.
    for (const BusEvent& event : unit.busLog)
        if (event.kind == BusEvent::kWrite && event.slot == slot && event.address == 0 && event.answered)
            bytes.insert(bytes.end(), event.bytes.begin(), event.bytes.end());
    return bytes;
}

// The whole search has finished by the time this returns. Callers set up the unit first and only
// look at results afterwards.
std::unique_ptr<TestInputFrontEnd> Search(SimulatedUnit& unit, int32_t slot = kSlot)
{
    return std::make_unique<TestInputFrontEnd>(&unit, slot, nullptr, "Bridge");
}

std::u16string Line(const char* text) { return Kel::String(text).ToU16String(); }

} // namespace

TEST(InputSearch, FindsTheInputThatFollowsTheIdentificationOutput)
{
    LogCatcher log;
    SimulatedUnit unit;
    // Addresses 0, 2 and 3 answer, so the model code checked below is 1 + 4 + 8 = 13.
    PlaceFrontEnd(unit, kSlot, {0, 2, 3});
    unit.ConnectInput(2, kSlot);
    unit.SetSignal(2, Follows(kHigh, kLow));

    const auto frontEnd = Search(unit);
    // Port numbers count from 0 while the log counts inputs from 1, so port 2 appears as "input 3"
    // in the text.
    EXPECT_EQ(frontEnd->PortNumber(), 2);
    EXPECT_TRUE(frontEnd->DriverLoaded());
    EXPECT_FALSE(frontEnd->ProbeHigh());
    EXPECT_EQ(frontEnd->ModelCode(), 13);
    EXPECT_EQ(frontEnd->GetHardware(), unit.GetInput(2));
    ASSERT_FALSE(log.Texts().empty());
    // The successful input is logged last, after one line for each input that failed before it.
    EXPECT_EQ(log.Texts().back(), Line("FrontEnd 0 found on input 3. High = 5, low = 0.1"));
    // Inputs 1 and 2 give 0 V: the identification output stays high for the next input.
    EXPECT_EQ(log.Texts()[0], Line("FrontEnd 0 not found on input 1. Low = -1000, high = 0"));
    EXPECT_EQ(log.Texts()[1], Line("FrontEnd 0 not found on input 2. Low = -1000, high = 0"));
    // Input 3 gets no 0xEF of its own: the output is still high from input 2.
    const std::vector<uint8_t> expected = {0xEF, 0x7F, 0xEF, 0x7F, 0xEF, 0x7F, 0xEF, 0x7F, 0x2F};
    // One 0xEF serves the first high sample of all three inputs. Input 3 then runs four probes,
    // giving four 0x7F with three more 0xEF between them, and 0x2F ends the successful search.
    EXPECT_EQ(Writes(unit), expected);
    // The reset reaches every input of the unit, including input 4, which the search never had to
    // probe.
    for (int32_t i = 0; i < unit.GetInputCount(); ++i)
        EXPECT_EQ(unit.Input(i).resets, 1) << i;
    EXPECT_EQ(unit.SelectedSlot(), SimulatedUnit::kNoSlot);
    EXPECT_EQ(unit.busLog.back().kind, BusEvent::kRelease);
}

// Input 1 misbehaves in one way per case and input 2 is good, so each case must give exactly one
// failure line followed by one success line.
TEST(InputSearch, AFailedProbeLogsItsOwnValuesAndTheNextInputIsTried)
{
    struct Case {
        const char* name;
        int16_t high;
        // The low of the third probe.
        int16_t thirdLow;
        const char* line;
    };
    // The values sit just outside the accepted ranges. High must lie within 3.5 to 6 V: 10880 /
    // 3200 = 3.4 and 19201 / 3200 = 6.00031. Low must lie within -1.2 to 1.2 V: 4160 / 3200 = 1.3
    // and -3843 / 3200 = -1.20094. A high that fails leaves the low at its starting value of
    // -1000.
    const Case cases[] = {
        {"high too low", 10880, kLow, "FrontEnd 0 not found on input 1. Low = -1000, high = 3.4"},
        {"high too high", 19201, kLow, "FrontEnd 0 not found on input 1. Low = -1000, high = 6.00031"},
        {"third low too high", kHigh, 4160, "FrontEnd 0 not found on input 1. Low = 1.3, high = 5"},
        {"third low too negative", kHigh, -3843, "FrontEnd 0 not found on input 1. Low = -1.20094, high = 5"},
    };
    for (const Case& c : cases) {
        LogCatcher log;
        SimulatedUnit unit;
        PlaceFrontEnd(unit, kSlot, {0});
        // Both inputs see the same device, so only the signal models decide which of them passes.
        unit.ConnectInput(0, kSlot);
        unit.ConnectInput(1, kSlot);
        int lowReads = 0;
        unit.SetSignal(0, [&](const SignalContext& context) -> double {
            // Register 0 must have been written before the first sample, since at() throws on a
            // missing key.
            const bool high = context.device->registers.at(0) == InputFrontEnd::kIdentifyHigh;
            if (high)
                return c.high;
            // The first two lows are good and only the third is bad, which shows that one good
            // probe is not enough. The counter starts again for each case.
            return ++lowReads == 3 ? c.thirdLow : kLow;
        });
        unit.SetSignal(1, Follows(kHigh, kLow));

        const auto frontEnd = Search(unit);
        EXPECT_EQ(frontEnd->PortNumber(), 1) << c.name;
        ASSERT_EQ(log.Texts().size(), 2u) << c.name;
        EXPECT_EQ(log.Texts()[0], Line(c.line)) << c.name;
        EXPECT_EQ(log.Texts()[1], Line("FrontEnd 0 found on input 2. High = 5, low = 0.1")) << c.name;
    }
}

// The limits themselves are accepted. 11200 and 3840 are 3.5 V and 1.2 V, the lowest high and the
// highest low; 19200 and -3840 are 6 V and -1.2 V, the opposite ends.
TEST(InputSearch, LevelsOnTheLimitsPass)
{
    LogCatcher log;
    // One input and no outputs, so a level that was refused would leave the port at -1 instead of
    // moving on to another input.
    SimulatedUnit unit(1, 0);
    PlaceFrontEnd(unit, kSlot, {0});
    unit.ConnectInput(0, kSlot);
    unit.SetSignal(0, Follows(11200, 3840));
    EXPECT_EQ(Search(unit)->PortNumber(), 0);
    EXPECT_EQ(log.Texts().back(), Line("FrontEnd 0 found on input 1. High = 3.5, low = 1.2"));

    SimulatedUnit upper(1, 0);
    PlaceFrontEnd(upper, kSlot, {0});
    upper.ConnectInput(0, kSlot);
    upper.SetSignal(0, Follows(19200, -3840));
    EXPECT_EQ(Search(upper)->PortNumber(), 0);
}

TEST(InputSearch, InputsWithAFrontEndAreSkippedAndTheFirstPassingInputWins)
{
    LogCatcher log;
    SimulatedUnit unit;
    SimulatedUnit other;
    // This front end belongs to another unit and skips its search, so it adds neither bus traffic
    // to the unit under test nor lines to the log.
    TestInputFrontEnd attached(&other, kSlot, nullptr, "Other", true);
    unit.Input(0).frontEnd = &attached;
    PlaceFrontEnd(unit, kSlot, {0});
    int reads[4] = {};
    for (int32_t i = 0; i < 4; ++i) {
        unit.ConnectInput(i, kSlot);
        // The index is captured by value because the loop variable is gone when the search samples
        // the input. All four inputs would pass, so the read counts show which of them were tried.
        unit.SetSignal(i, [&reads, i](const SignalContext& context) -> double {
            ++reads[i];
            return Follows(kHigh, kLow)(context);
        });
    }

    const auto frontEnd = Search(unit);
    EXPECT_EQ(frontEnd->PortNumber(), 1);
    EXPECT_EQ(reads[0], 0);
    // A passing input is sampled twice per probe, once high and once low. The later inputs stay at
    // zero reads because the search stops at the first success.
    EXPECT_EQ(reads[1], 2 * InputFrontEnd::kProbeCount);
    EXPECT_EQ(reads[2], 0);
    EXPECT_EQ(reads[3], 0);
    // A skipped input leaves no log line, so the success on input 2 is the only entry.
    EXPECT_EQ(log.Texts(), std::vector<std::u16string>{Line("FrontEnd 0 found on input 2. High = 5, low = 0.1")});
    // Every input is reset, the attached one too.
    EXPECT_EQ(unit.Input(0).resets, 1);
}

TEST(InputSearch, WithoutAPassingInputTheDriverStaysUnloaded)
{
    LogCatcher log;
    SimulatedUnit unit;
    // The front end answers in slot 5, but no input is connected to it, so every input reads 0 V
    // and fails on its first high sample.
    PlaceFrontEnd(unit, 5, {0});

    const auto frontEnd = Search(unit, 5);
    EXPECT_EQ(frontEnd->PortNumber(), -1);
    EXPECT_FALSE(frontEnd->DriverLoaded());
    EXPECT_EQ(frontEnd->DriverFailureText().ToU16String(), Text(FrontEndTextIds::kNotOnAnyInput));
    // The unit has four inputs and each failure logs one line.
    EXPECT_EQ(log.Texts().size(), 4u);
    EXPECT_EQ(log.Texts()[3], Line("FrontEnd 5 not found on input 4. Low = -1000, high = 0"));
    ASSERT_FALSE(Writes(unit, 5).empty());
    // The last byte tells the front end that the search failed, so it must come after all the
    // probes.
    EXPECT_EQ(Writes(unit, 5).back(), InputFrontEnd::kSearchFailed);
    EXPECT_EQ(unit.SelectedSlot(), SimulatedUnit::kNoSlot);

    // A front end that never answers is not loaded either, and leaves nothing selected.
    SimulatedUnit empty;
    const auto absent = Search(empty, 2);
    EXPECT_FALSE(absent->DriverLoaded());
    EXPECT_EQ(empty.SelectedSlot(), SimulatedUnit::kNoSlot);
}

TEST(InputSearch, ASkippedSearchLeavesTheFrontEndLoadedAndUnconnected)
{
    LogCatcher log;
    SimulatedUnit unit;
    PlaceFrontEnd(unit, kSlot, {0});
    // The last argument skips the search. The driver still counts as loaded, because only a failed
    // search unloads it.
    TestInputFrontEnd frontEnd(&unit, kSlot, nullptr, "Bridge", true);
    EXPECT_TRUE(frontEnd.DriverLoaded());
    EXPECT_EQ(frontEnd.PortNumber(), -1);
    EXPECT_TRUE(Writes(unit).empty());
    EXPECT_TRUE(log.Texts().empty());
}

// Each bus access and each sample read of a probe failing in turn, on a unit of one input.
TEST(InputSearch, AFailedAccessFailsTheProbeWithItsValuesLogged)
{
    enum class Fault { kSilentAfterRead, kSampleRead };
    struct Case {
        const char* name;
        Fault fault;
        // kSilentAfterRead: address 0 stops answering after this many sample reads;
        // kSampleRead: this sample read fails (0 the first).
        int at;
        const char* line;
    };
    // Each probe samples high and then low, so sample reads 0 and 1 belong to the first probe and
    // read 7 is the low of the fourth. Going silent after 4 reads lets two probes finish and
    // breaks the high write of the third. The log shows the last values that were read, or -1000
    // for a level never read.
    const Case cases[] = {
        {"first high write", Fault::kSilentAfterRead, 0, "FrontEnd 0 not found on input 1. Low = -1000, high = -1000"},
        {"first high read", Fault::kSampleRead, 0, "FrontEnd 0 not found on input 1. Low = -1000, high = -1000"},
        {"first low write", Fault::kSilentAfterRead, 1, "FrontEnd 0 not found on input 1. Low = -1000, high = 5"},
        {"first low read", Fault::kSampleRead, 1, "FrontEnd 0 not found on input 1. Low = -1000, high = 5"},
        {"third high write", Fault::kSilentAfterRead, 4, "FrontEnd 0 not found on input 1. Low = 0.1, high = 5"},
        {"fourth low read", Fault::kSampleRead, 7, "FrontEnd 0 not found on input 1. Low = 0.1, high = 5"},
    };
    for (const Case& c : cases) {
        LogCatcher log;
        SimulatedUnit unit(1, 0);
        SimulatedDevice& device = PlaceFrontEnd(unit, kSlot, {0});
        unit.ConnectInput(0, kSlot);
        int reads = 0;
        const auto follows = Follows(kHigh, kLow);
        unit.SetSignal(0, [&](const SignalContext& context) -> double {
            // The value is taken before the device goes silent, so the sample that triggers the
            // fault still succeeds and the next write is the first access to fail.
            const double value = follows(context);
            if (c.fault == Fault::kSilentAfterRead && ++reads == c.at)
                device.answering.erase(0);
            return value;
        });
        // The counter in the signal model is at least 1 when compared, so a device silent from the
        // start has to be set up here.
        if (c.fault == Fault::kSilentAfterRead && c.at == 0)
            device.answering.erase(0);
        if (c.fault == Fault::kSampleRead)
            unit.failSampleReadIn = c.at;

        const auto frontEnd = Search(unit);
        EXPECT_FALSE(frontEnd->DriverLoaded()) << c.name;
        EXPECT_EQ(frontEnd->PortNumber(), -1) << c.name;
        ASSERT_EQ(log.Texts().size(), 1u) << c.name;
        EXPECT_EQ(log.Texts()[0], Line(c.line)) << c.name;
        EXPECT_EQ(unit.SelectedSlot(), SimulatedUnit::kNoSlot) << c.name;
        // With no answered write at all, 0 stands in for the last byte, because back() on an empty
        // vector is undefined.
        EXPECT_NE(Writes(unit).empty() ? 0 : Writes(unit).back(), InputFrontEnd::kSearchDone) << c.name;
    }
}

namespace {

// A device whose bit 7 of address 0 is set until its output is raised to 0x7FFF; it answers
// reads at every address.
SimulatedDevice& PlaceOutputFrontEnd(SimulatedUnit& unit, int32_t output)
{
    SimulatedDevice& device = PlaceFrontEnd(unit, kSlot, {0});
    device.reader = [output](const SimulatedUnit& u, int32_t address) -> std::optional<uint8_t> {
        if (address != 0)
            return std::nullopt;
        // An output that was never set has no entry and counts as not raised, so bit 7 stays set.
        // The two bytes returned below differ only in that bit.
        const auto level = u.outputLevels.find(output);
        const bool raised = level != u.outputLevels.end() && level->second == OutputFrontEnd::kRaisedLevel;
        return static_cast<uint8_t>(raised ? 0x0E : 0x8E);
    };
    return device;
}

std::unique_ptr<TestOutputFrontEnd> SearchOutput(SimulatedUnit& unit)
{
    return std::make_unique<TestOutputFrontEnd>(&unit, kSlot, nullptr, "Stimulator");
}

using Levels = std::vector<std::pair<int32_t, int32_t>>;

} // namespace

TEST(OutputSearch, FindsTheOutputThatClearsTheIdentifyBitAndLeavesItAtRest)
{
    SimulatedUnit unit(4, 2);
    PlaceOutputFrontEnd(unit, 1);

    const auto frontEnd = SearchOutput(unit);
    EXPECT_EQ(frontEnd->PortNumber(), 1);
    EXPECT_TRUE(frontEnd->DriverLoaded());
    EXPECT_EQ(frontEnd->ModelCode(), 1);
    EXPECT_EQ(frontEnd->GetHardware(), unit.GetOutput(1));
    // Each output goes to rest, up, and back to rest. Output 0 changes nothing on the front end,
    // so it is lowered before output 1 is tried and two outputs are never raised together.
    EXPECT_EQ(unit.outputLog, (Levels{{0, 0}, {0, 0x7FFF}, {0, 0}, {1, 0}, {1, 0x7FFF}, {1, 0}}));
    for (int32_t i = 0; i < 2; ++i) {
        // Each output tried gets exactly one record that sets its range before any level is put
        // out.
        ASSERT_EQ(unit.Output(i).applied.size(), 1u);
        const QuickSetCode& range = unit.Output(i).applied[0];
        EXPECT_EQ(range.Code(), QuickSetCode::PhysicalGainIndex);
        EXPECT_EQ(range.flags, 0x0A);
        EXPECT_EQ(range.value, 5u);
    }
    // One start write goes out per output tried, here two.
    EXPECT_EQ(Writes(unit), (std::vector<uint8_t>{0xEF, 0xEF}));
    EXPECT_EQ(unit.SelectedSlot(), SimulatedUnit::kNoSlot);
}

TEST(OutputSearch, AnOutputRefusingTheSearchRangeIsSkippedWithoutTheBus)
{
    SimulatedUnit unit(4, 2);
    PlaceOutputFrontEnd(unit, 1);
    // The refusal comes before the first level and the first bus write, so output 0 appears in
    // neither log.
    unit.Output(0).answers[QuickSetCode::PhysicalGainIndex] = OptionsContainer::kNotPossible;

    const auto frontEnd = SearchOutput(unit);
    EXPECT_EQ(frontEnd->PortNumber(), 1);
    EXPECT_EQ(unit.outputLog, (Levels{{1, 0}, {1, 0x7FFF}, {1, 0}}));
    EXPECT_EQ(Writes(unit), std::vector<uint8_t>{0xEF});
}

TEST(OutputSearch, WithoutAFollowingOutputTheDriverStaysUnloaded)
{
    SimulatedUnit unit(4, 2);
    // The unit has outputs 0 and 1 only. A front end that follows output 7 never clears its bit.
    PlaceOutputFrontEnd(unit, 7);

    const auto frontEnd = SearchOutput(unit);
    EXPECT_EQ(frontEnd->PortNumber(), -1);
    EXPECT_FALSE(frontEnd->DriverLoaded());
    EXPECT_EQ(frontEnd->DriverFailureText().ToU16String(), Text(FrontEndTextIds::kNotOnAnyOutput));
    EXPECT_EQ(Writes(unit).back(), OutputFrontEnd::kSearchFailed);
    // Both outputs must end at level 0, since a failed search may not leave one raised.
    EXPECT_EQ(unit.outputLevels, (std::map<int32_t, int32_t>{{0, 0}, {1, 0}}));
    EXPECT_EQ(unit.SelectedSlot(), SimulatedUnit::kNoSlot);
}

// The front end follows output 1; each access while output 0 is tried fails in turn.
TEST(OutputSearch, AFailedAccessEndsTheSearchAtOnce)
{
    enum class Fault { kStartWrite, kRestLevel, kFirstRead, kRaise, kSecondRead, kLowerAgain };
    struct Case {
        const char* name;
        Fault fault;
        Levels levels;
    };
    // The levels list what output 0 was actually set to. A refused setting is not logged, so
    // "raise" ends after the first rest level and "back to rest" ends with the output still up.
    const Case cases[] = {
        {"start write", Fault::kStartWrite, {}},
        {"output to rest", Fault::kRestLevel, {}},
        {"first read", Fault::kFirstRead, {{0, 0}}},
        {"raise", Fault::kRaise, {{0, 0}}},
        // The raised output is put to rest on the way out.
        {"second read", Fault::kSecondRead, {{0, 0}, {0, 0x7FFF}, {0, 0}}},
        {"back to rest", Fault::kLowerAgain, {{0, 0}, {0, 0x7FFF}}},
    };
    for (const Case& c : cases) {
        SimulatedUnit unit(4, 2);
        // The reader receives the unit as const, so switching on the output fault needs a pointer
        // of its own.
        SimulatedUnit* mutableUnit = &unit;
        SimulatedDevice& device = PlaceOutputFrontEnd(unit, 1);
        // The original reader is copied first, because the lambda below replaces it and would
        // otherwise call itself.
        const auto follows = device.reader;
        int reads = 0;
        device.reader = [&, follows](const SimulatedUnit& u, int32_t address) -> std::optional<uint8_t> {
            const std::optional<uint8_t> value = follows(u, address);
            // The identification read of address 0 comes first.
            if (address == 0 && ++reads == 2 && c.fault == Fault::kRaise)
                mutableUnit->outputFails = true;
            if (address == 0 && reads == 3 && c.fault == Fault::kLowerAgain)
                mutableUnit->outputFails = true;
            return value;
        };
        if (c.fault == Fault::kStartWrite)
            device.answering.clear();
        if (c.fault == Fault::kRestLevel)
            unit.outputFails = true;
        std::unique_ptr<TestOutputFrontEnd> frontEnd;
        if (c.fault == Fault::kFirstRead || c.fault == Fault::kSecondRead) {
            // Construct without the search so that the identification reads are not counted.
            frontEnd = std::make_unique<TestOutputFrontEnd>(&unit, kSlot, nullptr, "Stimulator", true);
            // The value counts the bus reads that still succeed: 0 fails the read at rest and 1
            // the read with the output raised.
            unit.failBusReadIn = c.fault == Fault::kFirstRead ? 0 : 1;
            EXPECT_FALSE(frontEnd->FindOutput(kSlot)) << c.name;
        } else {
            frontEnd = SearchOutput(unit);
            EXPECT_FALSE(frontEnd->DriverLoaded()) << c.name;
            EXPECT_EQ(frontEnd->DriverFailureText().ToU16String(), Text(FrontEndTextIds::kNotOnAnyOutput)) << c.name;
        }
        EXPECT_EQ(frontEnd->PortNumber(), -1) << c.name;
        EXPECT_EQ(unit.outputLog, c.levels) << c.name;
        // Output 1 would have matched. That it never received a range record shows that an access
        // error ends the search instead of moving on.
        EXPECT_TRUE(unit.Output(1).applied.empty()) << c.name;
        const std::vector<uint8_t> writes = Writes(unit);
        // The failure byte belongs to a search that ran through all outputs; one broken off by an
        // access error does not send it.
        EXPECT_EQ(std::count(writes.begin(), writes.end(), OutputFrontEnd::kSearchFailed), 0) << c.name;
        EXPECT_EQ(unit.SelectedSlot(), SimulatedUnit::kNoSlot) << c.name;
    }
}
