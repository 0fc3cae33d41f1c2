// The scan of a unit's front-end bus against the simulated chain, with fake models that are
// supported, usable and input or output as each case needs.
#include "hardware/driver/frontends/AddOnScan.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/errors/Errors.h"
#include "hardware/driver/frontends/AddOnKinds.h"
#include "hardware/driver/iic/IICBus.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/driver/testing/ChainAddOnUnit.h"
#include "hardware/driver/testing/SimulatedIicChain.h"
#include "hardware/frontends/UnknownFrontEnd.h"
#include "hardware/unit/testing/SimulatedUnit.h"

namespace {

// Runs AddOnScan against a simulated bus and checks what it leaves behind in the simulated unit:
// the front ends it keeps, the ones it attaches, the pods, the pod-address table and the records
// sent to inputs and outputs. The Scan fixture records message boxes. Each test first fills the
// models with makers and scripts the slots, then calls one step of the scan or the whole of it.
// Expanders adds slots that answer as pod expanders. The counter here goes up with each fake built
// and down with each destroyed, so a test can tell whether a rejected model was really released.
int g_liveModels = 0;

// The tests fill this by position, in the order supported, usable, input, port: {true, false,
// true, 1} is a supported but unusable input model on port 1. Empty braces give a supported,
// usable input on port 0.
struct ModelTraits {
    bool supported = true;
    bool usable = true;
    bool input = true;
    int32_t port = 0;
};

// Support and direction are answered from the traits on each call, but usability is not: it is
// settled once, in the constructor, through the base class's not-loaded state.
class FakeModel : public FrontEnd {
public:
    FakeModel(DXGlobal* unit, int32_t slot, const char16_t* name, uint8_t kind, ModelTraits traits)
        : FrontEnd(unit, slot, Kel::String(name)), m_kind(kind), m_traits(traits)
    {
        ++g_liveModels;
        // The port comes back as the number under which the unit attaches the model, so a trait
        // port of 2 is later expected as attached[0].number == 2.
        SetPortNumber(traits.port);
        if (!traits.usable)
            SetNotLoaded(Kel::String(u"not usable"));
    }
    ~FakeModel() override { --g_liveModels; }
    bool GetOption(QuickSetCode&) override { return false; }
    uint8_t GetKindCode() override { return m_kind; }
    DXHardware* GetHardware() override { return nullptr; }
    DXHardware* GetInputOrOutput() override { return nullptr; }
    bool IsInput() override { return m_traits.input; }
    bool PrepareForSampling(Kel::String&) override { return true; }
    bool IsSupported() override { return m_traits.supported; }

private:
    uint8_t m_kind;
    ModelTraits m_traits;
};

// Its answers are fixed at construction and it handles no options, so only the scan's own
// decisions can change the outcome.
class FakePod : public Pod {
public:
    FakePod(int32_t slot, int32_t input, bool identified, bool present)
        : m_slot(slot), m_input(input), m_identified(identified), m_present(present)
    {
    }
    int ApplyOption(const QuickSetCode&, IQuickSetCodeSet*) override { return kNotHandled; }
    bool GetOption(QuickSetCode&) override { return false; }
    bool IsIdentified() override { return m_identified; }
    bool IsPresent() override { return m_present; }
    int32_t Slot() const override { return m_slot; }
    int32_t InputNumber() const override { return m_input; }

private:
    int32_t m_slot, m_input;
    bool m_identified, m_present;
};

using ChainUnit = ChainAddOnUnit;

// Holds its own copies of the strings, so they can be compared with literals after the call that
// showed the box has returned.
struct Box {
    std::u16string text;
    std::u16string caption;
    uint32_t id;
};

class Scan : public testing::Test {
protected:
    void SetUp() override
    {
        // The hook captures this fixture, so it must be taken out again in TearDown; left in
        // place, a later box would write into a destroyed object. It answers 0 at once, so no box
        // waits for a user.
        m_previousBox = Kel::SetAppMessageBox([this](const Kel::MessageBoxCall& call) {
            boxes.push_back({call.text.ToU16String(), call.caption.ToU16String(), call.boxId});
            return 0;
        });
    }
    void TearDown() override { Kel::SetAppMessageBox(m_previousBox); }

    // A model maker giving a fake with these traits, counting what it makes.
    FrontEndModels::Maker Maker(const char16_t* name, uint8_t kind, ModelTraits traits)
    {
        // The name is kept as a bare pointer, so callers must pass text that outlives the maker,
        // as literals do. The count is kept per name and runs on through a whole test, whichever
        // scan asks for the model.
        return [this, name, kind, traits](DXGlobal* unit, int32_t slot) {
            ++made[name];
            return std::make_unique<FakeModel>(unit, slot, name, kind, traits);
        };
    }
    // A slot whose address 0 answers with the code, with the addresses that also read.
    void Device(int32_t slot, uint8_t code, std::vector<int32_t> alsoReadable = {})
    {
        // At() also makes the slot answer when selected; tests call it alone for a slot that is
        // present but silent at address 0.
        auto& device = chain.At(slot);
        device.readable[0] = code;
        for (const int32_t address : alsoReadable)
            device.readable[address] = 0;
    }
    // Each call gives a new scan over the same unit and models, so results pile up in the unit
    // while the scan's own state starts afresh. Box number 8 becomes id 0x5008, which shows that
    // ids pass through this function.
    AddOnScan MakeScan() { return AddOnScan(unit, models, [](uint16_t n) { return 0x5000u | n; }); }

    SimulatedIicChain chain;
    // Built from the chain, so it must stay declared after it: members are constructed in
    // declaration order and destroyed in reverse.
    ChainUnit unit{chain};
    FrontEndModels models;
    std::map<std::u16string, int> made;
    std::vector<Box> boxes;
    Kel::AppMessageBoxFunction m_previousBox;
};

TEST(FrontEndKinds, EveryKindHasItsModelAndLabel)
{
    // The low four bits carry the kind: 0x5B is kind 11 and 0x3C is kind 12, whatever the upper
    // bits hold.
    EXPECT_EQ(FrontEndKindOf(0x5B).model, FrontEndModel::kFlowPressure);
    EXPECT_EQ(FrontEndKindLabel(0x5B), Kel::String(u"FlowPressure Amplifier"));
    EXPECT_EQ(FrontEndKindLabel(0xF2), Kel::String(u"unknown"));
    EXPECT_EQ(FrontEndKindLabel(0x3C), Kel::String(u"Biopotential amplifier"));
    for (const uint8_t kind : {0, 1, 14})
        EXPECT_TRUE(FrontEndKindLabel(kind).IsEmpty()) << int(kind);
    // A label does not imply a model: kind 6 has a name to report but maps to kUnknown.
    EXPECT_EQ(FrontEndKindOf(6).model, FrontEndModel::kUnknown);
    EXPECT_EQ(FrontEndKindLabel(6), Kel::String(u"Signal Generator/Calibrator"));
}

TEST_F(Scan, CodesMakeTheirModelsOrUnknownFrontEndsThatAreReported)
{
    models.biopotential = Maker(u"Bio", 12, {true, true, true, 2});
    Device(3, 0x3C);
    Device(4, 0x09);
    Device(5, 0x0D);
    AddOnScan scan = MakeScan();
    // True means a model was made and attached. False does not mean that nothing was kept, as the
    // next two calls show.
    EXPECT_TRUE(scan.CreateFrontEnd(3, 0x3C));
    ASSERT_EQ(unit.attached.size(), 1u);
    EXPECT_TRUE(unit.attached[0].input);
    EXPECT_EQ(unit.attached[0].number, 2);
    EXPECT_TRUE(boxes.empty());

    // No maker is set for kind 9, so an UnknownFrontEnd holding the slot, label and kind is kept
    // in the unit's list but not attached to an input.
    EXPECT_FALSE(scan.CreateFrontEnd(4, 0x09));
    auto* impedance = dynamic_cast<UnknownFrontEnd*>(unit.frontEnds.back().get());
    ASSERT_NE(impedance, nullptr);
    EXPECT_EQ(impedance->GetName(), Kel::String(u"Impedance amplifier"));
    EXPECT_EQ(impedance->GetKindCode(), 9);
    EXPECT_EQ(impedance->ChainPosition(), 4);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"The Impedance amplifier front-end is not supported by this version of KYMAR.");
    EXPECT_EQ(boxes[0].caption, DriverText(19757).ToU16String());
    EXPECT_EQ(boxes[0].id, 0x5008u);

    EXPECT_FALSE(scan.CreateFrontEnd(5, 0x0D));
    ASSERT_EQ(boxes.size(), 2u);
    // Kind 13 is reported by its chain position instead of a label, and under box number 7 where
    // the labelled text uses 8.
    EXPECT_EQ(boxes[1].text, u"The front-end at position 5 of the IIC chain is not supported by this version of KYMAR.");
    EXPECT_EQ(boxes[1].id, 0x5007u);
    // All three calls left a front end in the list, but only the biopotential one was attached.
    EXPECT_EQ(unit.frontEnds.size(), 3u);
    EXPECT_EQ(unit.attached.size(), 1u);
}

TEST_F(Scan, AModelTheProgramHasNoMakerForIsReportedByItsLabel)
{
    Device(2, 0x5B);
    EXPECT_FALSE(MakeScan().CreateFrontEnd(2, 0x5B));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"The FlowPressure Amplifier front-end is not supported by this version of KYMAR.");
    ASSERT_EQ(unit.frontEnds.size(), 1u);
    EXPECT_EQ(unit.frontEnds[0]->GetKindCode(), 11);
}

TEST_F(Scan, KindFiveIsChosenByTheAddressesThatRead)
{
    models.thermometry = Maker(u"Temperature", 5, {});
    models.acidity = Maker(u"Acidity", 5, {});
    struct Case {
        std::vector<int32_t> readable;
        uint8_t subCode;
        bool made;
        const char16_t* model;
    };
    // The sub-code has one bit for each address that reads, with address 0 as bit 0. Addresses 0
    // and 1 give 1 + 2 = 3; 0, 1 and 3 give 1 + 2 + 8 = 11; 0, 1 and 2 give 1 + 2 + 4 = 7. Only 1
    // and 3 lead to a model here.
    const Case cases[] = {
        {{}, 1, true, u"Temperature"},
        {{1}, 3, true, u"Acidity"},
        {{1, 3}, 11, false, nullptr},
        {{1, 2}, 7, false, nullptr},
    };
    int32_t slot = 0;
    for (const Case& c : cases) {
        // Each case takes a new slot, so addresses made readable for one case cannot add bits to
        // the next.
        Device(slot, 0x05, c.readable);
        AddOnScan scan = MakeScan();
        // The sub-code is read directly here, outside CreateFrontEnd, so the test selects the slot
        // itself.
        ASSERT_TRUE(unit.SelectIICSlot(slot));
        EXPECT_EQ(scan.ReadKindSubCode(slot), c.subCode) << slot;
        const size_t before = unit.frontEnds.size();
        EXPECT_EQ(scan.CreateFrontEnd(slot, 0x05), c.made) << slot;
        if (c.model) {
            ASSERT_EQ(unit.frontEnds.size(), before + 1);
            EXPECT_EQ(unit.frontEnds.back()->GetName(), Kel::String(c.model));
        } else {
            // An unmatched sub-code leaves no UnknownFrontEnd either, unlike a kind without a
            // maker.
            EXPECT_EQ(unit.frontEnds.size(), before);
        }
        ++slot;
    }
    // Address 0 silent: no sub-code.
    chain.At(9).answers = true;
    EXPECT_EQ(MakeScan().ReadKindSubCode(9), 0);
}

TEST_F(Scan, AStimulatorNotUsableOnTheFirstPositionIsTriedOnTheSecond)
{
    // With this switch set, output 0 has two positions, and the scan can try a stimulator on each.
    unit.output0Switch = true;
    int tries = 0;
    models.isolatedStimulator = [&](DXGlobal* u, int32_t slot) {
        ++tries;
        // The counter has already gone up, so the first model is unusable and the second usable.
        return std::make_unique<FakeModel>(u, slot, u"Stim", 0, ModelTraits{true, tries == 2, false, 0});
    };
    Device(1, 0x00);
    EXPECT_TRUE(MakeScan().CreateFrontEnd(1, 0x00));
    EXPECT_EQ(tries, 2);
    EXPECT_EQ(g_liveModels, 1); // the first one is gone
    ASSERT_EQ(unit.attached.size(), 1u);
    EXPECT_FALSE(unit.attached[0].input);
    EXPECT_EQ(unit.attached[0].number, 0);
    EXPECT_TRUE(unit.attached[0].second);
    std::vector<uint32_t> switchValues;
    // Other settings may be recorded on the same output, so only the switch records are collected.
    for (const auto& record : unit.outputRecords[0])
        if (record.Code() == QuickSetCode::SelectFrontEnd)
            switchValues.push_back(static_cast<uint32_t>(record.IntValue()));
    // 1 for the first try, 0 for the second, then back to 1. The model was attached while the
    // switch was at 0, which is why it is marked as second.
    EXPECT_EQ(switchValues, (std::vector<uint32_t>{1, 0, 1}));
}

TEST_F(Scan, AStimulatorThatStaysUnusableGoesToTheCommonEnd)
{
    unit.output0Switch = true;
    models.isolatedStimulator = Maker(u"Stim", 0, {true, false, false, 0});
    Device(1, 0x00);
    EXPECT_FALSE(MakeScan().CreateFrontEnd(1, 0x00));
    // Both positions were tried. Only the second model stays in the list, unattached, and the
    // switch ends at 1.
    EXPECT_EQ(made[u"Stim"], 2);
    EXPECT_EQ(unit.frontEnds.size(), 1u);
    EXPECT_TRUE(unit.attached.empty());
    EXPECT_EQ(unit.outputRecords[0].back().IntValue(), 1);
    // Without the switch only one is made and the output is not told anything.
    unit.output0Switch = false;
    // The records of the first run would otherwise still be there and hide whether this run sent
    // any.
    unit.outputRecords[0].clear();
    EXPECT_FALSE(MakeScan().CreateFrontEnd(1, 0x00));
    // The count runs on from the first half: two makes with the switch plus one without.
    EXPECT_EQ(made[u"Stim"], 3);
    EXPECT_TRUE(unit.outputRecords[0].empty());
}

TEST_F(Scan, TheOutputPartStaysOnlyWithItsInputPart)
{
    unit.output0Switch = true;
    bool inputPart = false;
    models.electrochemOutput = Maker(u"EC out", 3, {true, true, false, 0});
    // The input maker is also handed the output part already made. It reads inputPart by
    // reference, so the test can change the result between scans without setting a new maker.
    models.electrochemInput = [&](DXGlobal* u, int32_t slot, FrontEnd&) -> std::unique_ptr<FrontEnd> {
        if (!inputPart)
            return nullptr;
        return std::make_unique<FakeModel>(u, slot, u"EC in", 3, ModelTraits{true, true, true, 1});
    };
    Device(6, 0x03);
    EXPECT_FALSE(MakeScan().CreateFrontEnd(6, 0x03));
    // Without an input part the finished output part is destroyed too, and the output gets no
    // switch record, so a failed pair leaves no trace.
    EXPECT_TRUE(unit.frontEnds.empty());
    EXPECT_EQ(g_liveModels, 0);
    EXPECT_TRUE(unit.outputRecords[0].empty());

    inputPart = true;
    EXPECT_TRUE(MakeScan().CreateFrontEnd(6, 0x03));
    ASSERT_EQ(unit.frontEnds.size(), 2u);
    EXPECT_EQ(unit.frontEnds[0]->GetName(), Kel::String(u"EC out"));
    ASSERT_EQ(unit.attached.size(), 2u);
    EXPECT_FALSE(unit.attached[0].input);
    EXPECT_TRUE(unit.attached[0].second); // attached while the switch was at 0
    EXPECT_TRUE(unit.attached[1].input);
    EXPECT_EQ(unit.attached[1].number, 1);
    // The switch goes to 0 to attach the output part and then returns to 1.
    ASSERT_EQ(unit.outputRecords[0].size(), 2u);
    EXPECT_EQ(unit.outputRecords[0][0].IntValue(), 0);
    EXPECT_EQ(unit.outputRecords[0][1].IntValue(), 1);
}

TEST_F(Scan, UsableAndSupportedDecideAttachingAndReporting)
{
    struct Case {
        ModelTraits traits;
        bool answer;
        bool attached;
        bool reported;
    };
    // The answer is true only when a model is both supported and usable. The box depends on
    // support alone: a supported but unusable model is kept silently, and an unsupported one is
    // reported whether usable or not.
    const Case cases[] = {
        {{true, true, true, 1}, true, true, false},
        {{true, false, true, 1}, false, false, false},
        {{false, true, true, 1}, false, false, true},
        {{false, false, true, 1}, false, false, true},
    };
    for (const Case& c : cases) {
        // A new chain and unit for each case let the counts start at zero. The boxes belong to the
        // fixture and are cleared by hand.
        SimulatedIicChain localChain;
        ChainUnit local(localChain);
        FrontEndModels localModels;
        localModels.biopotential = Maker(u"Bio", 12, c.traits);
        boxes.clear();
        EXPECT_EQ(AddOnScan(local, localModels, [](uint16_t n) { return uint32_t(n); }).CreateFrontEnd(0, 0x0C), c.answer);
        EXPECT_EQ(local.frontEnds.size(), 1u);
        EXPECT_EQ(!local.attached.empty(), c.attached);
        ASSERT_EQ(boxes.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(boxes[0].text, u"The Biopotential amplifier front-end is not supported by this version of KYMAR.");
        }
    }
}

// A candidate slot answers at the expander address; the input follows its test levels.
class Expanders : public Scan {
protected:
    void Candidate(int32_t slot, int32_t input, int16_t high, int16_t low)
    {
        chain.At(slot).readable[SimulatedIicChain::kExpanderAddress] = 0x10;
        chain.SetExpanderInput(input, {slot, high, low});
    }
};

TEST_F(Expanders, TheReadingsDecideWhetherTheInputIsTaken)
{
    struct Case {
        int16_t high, low;
        bool taken;
    };
    // The high reading is taken from 13104 to 17952 inclusive, and one step outside either end is
    // refused. For the low reading both -4800 and 4800 are taken, and 4801 is refused even with a
    // good high reading.
    const Case cases[] = {
        {13104, -4800, true}, {17952, 4800, true}, {13103, 0, false}, {17953, 0, false}, {15000, 4801, false},
    };
    for (const Case& c : cases) {
        SimulatedIicChain localChain;
        ChainUnit local(localChain);
        localChain.At(2).readable[112] = 0x10;
        localChain.SetExpanderInput(1, {2, c.high, c.low});
        AddOnScan scan(local, models, [](uint16_t n) { return uint32_t(n); });
        scan.ProbePodExpanders();
        // The table is indexed by slot and holds the input number, or -1 when the slot has no pod.
        EXPECT_EQ(local.unit.PodAddresses().at(2), c.taken ? 1 : -1) << c.high << " " << c.low;
        EXPECT_EQ(scan.ExpanderInputs(), c.taken ? 1 : 0);
        EXPECT_EQ(localChain.LastWritten(2, 112), c.taken ? 15 : 31);
        EXPECT_EQ(localChain.Selected(), SimulatedIicChain::kNoSlot);
    }
}

TEST_F(Expanders, EachFreeInputIsTriedInTurnAndLaterSlotsKeepTheFind)
{
    Candidate(1, 2, 15000, 0);
    chain.At(3).readable[112] = 0x10; // a candidate with no expander input of its own
    // The presence of the key marks the input as occupied, so a null front end is enough here.
    unit.attachedInputs[0] = nullptr; // input 0 has a front end
    AddOnScan scan = MakeScan();
    scan.ProbePodExpanders();
    EXPECT_EQ(unit.unit.PodAddresses()[1], 2);
    EXPECT_EQ(chain.LastWritten(1, 112), 15);
    // Slot 3 matches no input but still ends with 15, because slot 1's find carries over. A slot
    // ends with 31 when nothing has been found so far.
    EXPECT_EQ(chain.LastWritten(3, 112), 15);
    // Slot 1 tried inputs 1 and 2 (not 0); slot 3 tried inputs 1 and 3 (2 has its pod now).
    EXPECT_EQ(unit.refreshes, (std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {2, 0}, {1, 0}, {3, 0}}));
    // Two tries make four writes: 207 for input 1, whose reading does not fit, then 207 and 95 for
    // input 2, then the closing 15.
    EXPECT_EQ(chain.Written(1, 112), (std::vector<uint8_t>{207, 207, 95, 15}));
}

TEST_F(Expanders, ASlotWithoutAnyExpanderInputGets31AndAStepFailingEndsTheLoop)
{
    chain.At(0).readable[112] = 0x10;
    chain.At(0).failingWrites.insert(112);
    chain.At(4).readable[112] = 0x13; // reads back with low bits set
    // These levels would be accepted, so only the read-back of 0x13 can stop slot 4 from taking
    // input 0.
    chain.SetExpanderInput(0, {4, 15000, 0});
    AddOnScan scan = MakeScan();
    scan.ProbePodExpanders();
    EXPECT_TRUE(unit.refreshes.size() >= 2u);
    EXPECT_EQ(unit.refreshes[0], (std::pair<int32_t, int32_t>{0, 0})); // slot 0: the failed write ends it
    EXPECT_EQ(unit.refreshes[1], (std::pair<int32_t, int32_t>{0, 0})); // slot 4: the read-back ends it
    // One refresh per slot: a failed step gives up the slot's remaining inputs as well as the
    // current one.
    EXPECT_EQ(unit.refreshes.size(), 2u);
    EXPECT_EQ(chain.LastWritten(4, 112), 31);
    EXPECT_EQ(unit.unit.PodAddressCount(), 0);
}

TEST_F(Expanders, ProbingStopsAfterTwoSilentSlotsAbove8)
{
    for (int32_t slot = 0; slot <= 9; ++slot)
        chain.At(slot);
    // The silent slots need not be adjacent: 10 counts, 11 answers without resetting the count,
    // and 12 is the second.
    chain.At(11);
    // 10 and 12 are silent: the probe stops at 12.
    MakeScan().ProbePodExpanders();
    int32_t highestSelected = -1;
    for (const auto& event : chain.log) {
        if (event.operation == IICMessage::kSelect)
            highestSelected = std::max(highestSelected, event.slotOrAddress);
    }
    EXPECT_EQ(highestSelected, 12);
    // The value stored is one past the last slot probed: 12 + 1.
    EXPECT_EQ(unit.highestSlot, 13);
}

TEST_F(Scan, TheWholeScanFindsFrontEndsPodsAndExpanders)
{
    bool configurationLoaded = false;
    models.loadPodConfiguration = [&] { configurationLoaded = true; };
    models.biopotential = Maker(u"Bio", 12, {true, true, true, 3});
    // The fake counts as identified only when the scan passes it an input number, that is, one of
    // 0 or more.
    models.pod = [](int32_t slot, int32_t input, DXGlobal*) {
        return std::make_unique<FakePod>(slot, input, input >= 0, true);
    };
    unit.unit.SetPodAddress(0, 1); // the set-up found a pod address at slot 0 ...
    Device(0, 0x3C);               // ... where a front end answers
    chain.At(2);                   // a pod: address 0 silent
    unit.unit.SetPodAddress(2, 0);
    chain.At(5).readable[112] = 0x10; // an expander for input 2
    chain.SetExpanderInput(2, {5, 15000, 0});
    unit.slotCount = 8;

    MakeScan().ScanAddOnHardware();

    EXPECT_TRUE(configurationLoaded);
    for (const auto& records : unit.inputRecords) {
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].Code(), QuickSetCode::PhysicalGainIndex);
        EXPECT_EQ(records[0].flags, 10);
        EXPECT_EQ(records[0].IntValue(), 5);
    }
    // The unit is told once that a scan starts and once that it has ended.
    EXPECT_EQ(unit.scanFlags, (std::vector<bool>{true, false}));
    const auto& table = unit.unit.PodAddresses();
    EXPECT_EQ(table[0], -1);
    EXPECT_EQ(table[2], 0);
    EXPECT_EQ(table[5], 2);
    // Inputs 0 and 2 are marked from the final table. Input 1 is not, since its address at slot 0
    // was cleared when a front end answered there.
    EXPECT_EQ(unit.hasPod, (std::vector<bool>{true, false, true, false}));
    ASSERT_EQ(unit.pods.size(), 2u); // slots 2 and 5 (the expander's address 0 is silent)
    EXPECT_EQ(unit.attachedPods.count(0), 1u);
    EXPECT_EQ(unit.attachedInputs.count(3), 1u);
    // One reset byte of 255 goes to an accepted front end; a refused one gets a second.
    EXPECT_EQ(chain.Written(0, 0), (std::vector<uint8_t>{255}));
    EXPECT_EQ(unit.highestSlot, 8);
    EXPECT_EQ(chain.Selected(), SimulatedIicChain::kNoSlot);
}

TEST_F(Scan, ASlotWhoseFrontEndIsNotTakenIsResetAgain)
{
    // Kind 9 has no maker here, so the front end is refused after its first reset.
    Device(1, 0x09);
    unit.slotCount = 2;
    MakeScan().ScanAddOnHardware();
    EXPECT_EQ(chain.Written(1, 0), (std::vector<uint8_t>{255, 255}));
}

TEST_F(Scan, AFailingPodMakerShowsTheBoxOncePerFailure)
{
    models.pod = [](int32_t, int32_t, DXGlobal*) -> std::unique_ptr<Pod> { return nullptr; };
    // Slots 1 and 3 answer but are silent at address 0, so both are treated as pods; each failure
    // shows its own box.
    chain.At(1);
    chain.At(3);
    unit.slotCount = 4;
    MakeScan().ScanAddOnHardware();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, DriverText(19753).ToU16String());
    EXPECT_EQ(boxes[0].caption, DriverText(19754).ToU16String());
    EXPECT_EQ(boxes[0].id, 0x5006u);
    EXPECT_FALSE(MakeScan().CreatePod(1));
    EXPECT_TRUE(unit.pods.empty());
}

TEST_F(Scan, ADeviceErrorWhileAModelIsMadeCountsAsNoFrontEnd)
{
    // The scan must catch this itself. Unlike a missing maker, a thrown error leaves no
    // UnknownFrontEnd and shows no box.
    models.biopotential = [](DXGlobal*, int32_t) -> std::unique_ptr<FrontEnd> { throw XKel(Kel::String(u"bus"), E_FAIL); };
    Device(0, 0x0C);
    EXPECT_FALSE(MakeScan().CreateFrontEnd(0, 0x0C));
    EXPECT_TRUE(unit.frontEnds.empty());
    EXPECT_TRUE(boxes.empty());
}

// The unit's slot byte has 255 for "none", and the pod table has the unit's own count.
TEST_F(Scan, SlotCountsBeyondThePodTableOrTheSlotByteAreClamped)
{
    unit.slotCount = 400;
    AddOnScan scan = MakeScan();
    EXPECT_EQ(scan.UsableSlotCount(), 16); // the simulated unit's table
    // Every slot answers, so the rule about silent slots cannot end the probe; only the clamp to
    // 16 can.
    for (int32_t slot = 0; slot < 300; ++slot)
        chain.At(slot);
    scan.ProbePodExpanders();
    for (const auto& event : chain.log) {
        if (event.operation == IICMessage::kSelect) {
            EXPECT_LT(event.slotOrAddress, 16);
        }
    }
}

} // namespace
