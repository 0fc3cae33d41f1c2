/*
 * Runs eight checks of bus and port behaviour against any DXGlobal as GoogleTest cases. Each check
 * is a free function that arranges the bus through the rig, calls the unit, and compares the
 * results and often the count of messages sent. RegisterUnitContract turns each row of the case
 * table into a test; when GoogleTest runs it, the test asks the maker for a rig and hands it to
 * its check. The checks share only constants, so they are independent as long as the maker returns
 * a new rig each time.
 */
#include "hardware/unit/testing/UnitContract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace unit_testing {
namespace {

constexpr int32_t kSlot = 1;
constexpr int32_t kOtherSlot = 2;
// No check places a device here, so selecting it has to fail.
constexpr int32_t kEmptySlot = 5;
constexpr int32_t kRegister = 0;

void SelectingTheSelectedPositionSendsNothing(UnitContractRig& rig)
{
    DXGlobal& unit = rig.Unit();
    rig.PlaceDevice(kSlot, {kRegister}, 0x11);
    rig.PlaceDevice(kOtherSlot, {kRegister}, 0x22);
    ASSERT_TRUE(unit.SelectIICSlot(kSlot));
    // Counted after the first select, so the numbers below cover only what follows it.
    const size_t sent = rig.BusMessages();
    EXPECT_TRUE(unit.SelectIICSlot(kSlot));
    uint8_t byte = 0;
    EXPECT_TRUE(unit.IICReadByte(kSlot, kRegister, byte));
    EXPECT_EQ(byte, 0x11);
    EXPECT_EQ(rig.BusMessages(), sent + 1) << "a read of the selected position sends the read alone";

    EXPECT_TRUE(unit.IICReadByte(kOtherSlot, kRegister, byte));
    EXPECT_EQ(byte, 0x22);
    // Moving to another position costs two messages, its select and the read. With the one read
    // before, that makes sent + 3, which leaves no room for a separate release.
    EXPECT_EQ(rig.BusMessages(), sent + 3);
    EXPECT_FALSE(unit.SelectIICSlot(kEmptySlot));
}

void ReleasingSendsOnlyWhenAPositionIsSelected(UnitContractRig& rig)
{
    DXGlobal& unit = rig.Unit();
    rig.PlaceDevice(kSlot, {kRegister}, 0);
    const size_t before = rig.BusMessages();
    unit.ReleaseIICSlot();
    EXPECT_EQ(rig.BusMessages(), before);
    ASSERT_TRUE(unit.SelectIICSlot(kSlot));
    unit.ReleaseIICSlot();
    // One select and one release; the release before them and the one after add nothing.
    EXPECT_EQ(rig.BusMessages(), before + 2);
    unit.ReleaseIICSlot();
    EXPECT_EQ(rig.BusMessages(), before + 2);
    // Released, the position is selected again before it is reached.
    EXPECT_TRUE(unit.IICWriteByte(kSlot, kRegister, 3));
    EXPECT_EQ(rig.BusMessages(), before + 4);
}

void TheSingleByteCallsRefuseTheMemoryAddress(UnitContractRig& rig)
{
    DXGlobal& unit = rig.Unit();
    // The device answers at the refused address too, so a false below comes from the unit's rule
    // and not from a silent device.
    rig.PlaceDevice(kSlot, {kRegister, DXGlobal::kRefusedByteAddress}, 0x33);
    const size_t before = rig.BusMessages();
    uint8_t byte = 0;
    EXPECT_FALSE(unit.IICWriteByte(kSlot, DXGlobal::kRefusedByteAddress, 1));
    EXPECT_FALSE(unit.IICReadByte(kSlot, DXGlobal::kRefusedByteAddress, byte));
    // The refusal comes before any bus traffic: not even the select of the position is sent.
    EXPECT_EQ(rig.BusMessages(), before);
    uint8_t block[2] = {};
    EXPECT_TRUE(unit.IICRead(kSlot, DXGlobal::kRefusedByteAddress, block, 2));
}

void BytesGoToTheirAddressesAndSilentAddressesFail(UnitContractRig& rig)
{
    DXGlobal& unit = rig.Unit();
    rig.PlaceDevice(kSlot, {kRegister, 3}, 0x5A);
    uint8_t byte = 0;
    EXPECT_TRUE(unit.IICReadByte(kSlot, 3, byte));
    EXPECT_EQ(byte, 0x5A);
    // Address 4 was not among those placed, so the position is there but the address is silent.
    EXPECT_FALSE(unit.IICReadByte(kSlot, 4, byte));
    EXPECT_FALSE(unit.IICWriteByte(kSlot, 4, 9));
    EXPECT_TRUE(unit.IICWriteByte(kSlot, 3, 0xEF));
    EXPECT_EQ(rig.LastWrite(kSlot, 3), std::vector<uint8_t>{0xEF});
    const uint8_t block[] = {1, 2, 3};
    EXPECT_TRUE(unit.IICWrite(kSlot, kRegister, block, 3));
    // The block has to arrive as one write to one address; three single writes would leave only
    // {3} as the last.
    EXPECT_EQ(rig.LastWrite(kSlot, kRegister), (std::vector<uint8_t>{1, 2, 3}));
}

void AMemoryReadReturnsTheStoredImage(UnitContractRig& rig)
{
    DXGlobal& unit = rig.Unit();
    std::vector<uint8_t> image(256);
    // Byte i and byte i + 128 always differ by 128 (byte 0 is 1, byte 128 is 897 mod 256 = 129),
    // so a read that ignores its offset cannot pass.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7 + 1);
    rig.PlaceMemory(kSlot, image);
    std::vector<uint8_t> page(128);
    ASSERT_TRUE(unit.ReadIICEE(kSlot, DXGlobal::kPodMemoryAddress, 0, page.data(), 128));
    EXPECT_EQ(page, std::vector<uint8_t>(image.begin(), image.begin() + 128));
    ASSERT_TRUE(unit.ReadIICEE(kSlot, DXGlobal::kPodMemoryAddress, 128, page.data(), 128));
    EXPECT_EQ(page, std::vector<uint8_t>(image.begin() + 128, image.end()));
}

void AFailedPositionMakesEveryCallOnItFalse(UnitContractRig& rig)
{
    DXGlobal& unit = rig.Unit();
    rig.PlaceDevice(kOtherSlot, {kRegister}, 1);
    rig.PlaceMemory(kOtherSlot, std::vector<uint8_t>(128, 1));
    // Failed only after the device and memory are in place, so the calls below fail because of the
    // fault and not because the position is empty.
    rig.FailPosition(kOtherSlot);
    uint8_t byte = 0;
    uint8_t block[4] = {};
    EXPECT_FALSE(unit.SelectIICSlot(kOtherSlot));
    EXPECT_FALSE(unit.IICWriteByte(kOtherSlot, kRegister, 1));
    EXPECT_FALSE(unit.IICReadByte(kOtherSlot, kRegister, byte));
    EXPECT_FALSE(unit.IICWrite(kOtherSlot, kRegister, block, 4));
    EXPECT_FALSE(unit.IICRead(kOtherSlot, kRegister, block, 4));
    EXPECT_FALSE(unit.ReadIICEE(kOtherSlot, DXGlobal::kPodMemoryAddress, 0, block, 4));
}

void BlockTransfersNeedAUnitThatCanBlockThem(UnitContractRig& rig)
{
    DXGlobal& unit = rig.Unit();
    rig.PlaceDevice(kSlot, {kRegister}, 0);
    rig.SetBlocksTransfers(false);
    const uint8_t bytes[] = {4, 5};
    uint8_t read[2] = {};
    EXPECT_FALSE(unit.IICWrite(kSlot, kRegister, bytes, 2));
    EXPECT_FALSE(unit.IICRead(kSlot, kRegister, read, 2));
    EXPECT_TRUE(unit.IICWriteByte(kSlot, kRegister, 4));
    rig.SetBlocksTransfers(true);
    // The same call that failed above now succeeds, which ties the failure to the blocking setting
    // alone.
    EXPECT_TRUE(unit.IICWrite(kSlot, kRegister, bytes, 2));
}

void PortsExistOnlyWithinTheirCounts(UnitContractRig& rig)
{
    DXGlobal& unit = rig.Unit();
    const int32_t inputs = unit.GetInputCount();
    const int32_t outputs = unit.GetOutputCount();
    ASSERT_GT(inputs, 0);
    // Stops here without outputs, since outputs - 1 below would be -1.
    ASSERT_GT(outputs, 0);
    EXPECT_LE(inputs, DXGlobal::kMaxInChannels);
    EXPECT_NE(unit.GetInput(0), nullptr);
    EXPECT_NE(unit.GetOutput(outputs - 1), nullptr);
    EXPECT_EQ(unit.GetInput(inputs), nullptr);
    EXPECT_EQ(unit.GetInput(-1), nullptr);
    EXPECT_EQ(unit.GetOutput(outputs), nullptr);
    EXPECT_EQ(unit.GetOutChannel(outputs), nullptr);
    EXPECT_EQ(unit.GetInChannel(unit.GetInChannelCount()), nullptr);
    const DXGlobal& readOnly = unit;
    EXPECT_EQ(readOnly.GetInput(0), unit.GetInput(0));
    // Up to 7 inputs count double, more count once, and the channel count caps the result: 4
    // inputs give 8, 10 give 10. Inputs are above 0 here, so 0 arises only from a channel count of
    // 0, and then 8 is expected.
    int32_t expected = inputs <= 7 ? inputs * 2 : inputs;
    expected = std::min(expected, unit.GetInChannelCount());
    EXPECT_EQ(unit.GetDefaultChannelCount(), expected == 0 ? 8 : expected);
}

struct ContractCase {
    const char* name;
    void (*run)(UnitContractRig&);
};
// A check runs only if it has a row here; the name becomes the test's name.
constexpr ContractCase kCases[] = {
    {"SelectingTheSelectedPositionSendsNothing", SelectingTheSelectedPositionSendsNothing},
    {"ReleasingSendsOnlyWhenAPositionIsSelected", ReleasingSendsOnlyWhenAPositionIsSelected},
    {"TheSingleByteCallsRefuseTheMemoryAddress", TheSingleByteCallsRefuseTheMemoryAddress},
    {"BytesGoToTheirAddressesAndSilentAddressesFail", BytesGoToTheirAddressesAndSilentAddressesFail},
    {"AMemoryReadReturnsTheStoredImage", AMemoryReadReturnsTheStoredImage},
    {"AFailedPositionMakesEveryCallOnItFalse", AFailedPositionMakesEveryCallOnItFalse},
    {"BlockTransfersNeedAUnitThatCanBlockThem", BlockTransfersNeedAUnitThatCanBlockThem},
    {"PortsExistOnlyWithinTheirCounts", PortsExistOnlyWithinTheirCounts},
};

class ContractTest : public testing::Test {
public:
    ContractTest(const UnitContractRigMaker& maker, void (*run)(UnitContractRig&)) : m_maker(maker), m_run(run) {}
    void TestBody() override
    {
        // The rig lives for this one test and is destroyed even when a failed ASSERT makes the
        // check return early.
        std::unique_ptr<UnitContractRig> rig = m_maker();
        ASSERT_NE(rig, nullptr);
        m_run(*rig);
    }

private:
    UnitContractRigMaker m_maker;
    void (*m_run)(UnitContractRig&);
};

} // namespace

void RegisterUnitContract(const char* prefix, UnitContractRigMaker maker)
{
    const std::string suite = std::string(prefix) + "UnitContract";
    for (const ContractCase& c : kCases) {
        // The factory runs after this function has returned, so it captures copies of the maker
        // and the function pointer. Its stated return type makes testing::Test the fixture class
        // of every case, as GoogleTest wants one fixture class per suite.
        testing::RegisterTest(suite.c_str(), c.name, nullptr, nullptr, __FILE__, __LINE__,
                              [maker, run = c.run]() -> testing::Test* { return new ContractTest(maker, run); });
    }
}

} // namespace unit_testing
