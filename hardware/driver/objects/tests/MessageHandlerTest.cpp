// Host objects and their requests against the simulated unit's object system, on the fake
// clock: system ids, binding to unit objects, commands and their refusals.
#include "hardware/driver/objects/ClassMessageHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "base/text/MemStreamBuf.h"
#include "hardware/driver/protocol/DriverClock.h"
#include "hardware/driver/protocol/MessageWriteData.h"
#include "hardware/driver/protocol/SMessageControlBlock.h"
#include "hardware/driver/protocol/TorvelError.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/driver/testing/CaughtBootLog.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/LoopbackConnection.h"
#include "hardware/driver/testing/UnitObjectSystem.h"
#include "hardware/unit/SError.h"

namespace {

constexpr FourCharCode kTCon("TCon");
constexpr FourCharCode kFilter("TFil");
constexpr uint16_t kSetCoupling = 2401;

// Counts in the simulator's record of requests, so that a test can also prove that a request was
// never sent.
size_t CountOf(UnitSimulator& unit, uint16_t selector)
{
    size_t count = 0;
    for (const auto& request : unit.Requests())
        count += request.selector == selector;
    return count;
}

class MessageHandlers : public testing::Test {
protected:
    void SetUp() override
    {
        // After the class come creator 1, owner 7 and gestalt 5, the values the proxy tests read
        // back. kFilter gets a class but no instance, so a handler for it has to create one.
        m_root = m_objects.AddInstance(kTCon.value, 1, 7, 5);
        m_objects.AddClass(kFilter.value);
        m_control = std::make_unique<SMessageControlBlock>(m_connection, nullptr);
    }

    // Gives the code of the SError that body raises, or -1 when it returns normally. Exceptions of
    // other types pass through and fail the test. extra is written only when an SError was caught,
    // so callers set it beforehand.
    template <typename Body>
    static int32_t SErrorOf(Body&& body, int32_t* extra = nullptr)
    {
        try {
            body();
        } catch (const SError& error) {
            if (extra)
                *extra = error.Extra();
            return error.Code();
        }
        return -1;
    }

    // The order of these members matters: the object system and the connection are built on
    // m_unit, and the control block on the connection. Destruction runs backwards, so the control
    // block goes first, while the connection and the unit it talks through still exist.
    FakeDriverClock m_clock;
    BootLogCatcher m_bootLog;
    UnitSimulator m_unit;
    UnitObjectSystem m_objects{m_unit};
    LoopbackConnection m_connection{m_unit, Kel::String(u"LOOP"), Kel::String(u"unit")};
    std::unique_ptr<SMessageControlBlock> m_control;
    uint16_t m_root = 0;
};

TEST_F(MessageHandlers, AHandlerHasALocalAndASystemIdAndGivesThemBack)
{
    uint16_t localId = 0;
    {
        SMessageHandler handler(*m_control);
        localId = handler.LocalId();
        EXPECT_FALSE(handler.SystemIdMissing());
        EXPECT_EQ(handler.SystemId(), 0x40);
        Kel::OStringStream text;
        handler.Describe(text);
        // Adding the id to u'0' makes a single digit, so this expectation holds only for local ids
        // below 10. System id 0x40 is printed in decimal, as 64.
        EXPECT_EQ(text.str().ToU16String(), u"Local ID " + std::u16string(1, u'0' + localId) + u" /S ID 64");
    }
    // The inner block has ended, so the destructor has run. The unit saw exactly one request to
    // free an id, sent under the handler's local id.
    EXPECT_EQ(m_objects.FreeThisIdSenders(), std::vector<uint16_t>{localId});
}

TEST_F(MessageHandlers, WithoutASystemIdNothingIsFreedAndSystemIdRaises)
{
    // Has to come before the handler is built, because the constructor already asks for the system
    // id.
    m_objects.AnswerMyId(false);
    {
        SMessageHandler handler(*m_control);
        EXPECT_TRUE(handler.SystemIdMissing());
        EXPECT_EQ(SErrorOf([&] { handler.SystemId(); }), SError::NoMyId);
    }
    EXPECT_TRUE(m_objects.FreeThisIdSenders().empty());
    EXPECT_EQ(CountOf(m_unit, DeviceSelectors::kFreeThisId), 0u);
}

TEST_F(MessageHandlers, ARefusedCommandNamesTheSelectorAndTheDeviceError)
{
    ClassMessageHandler root(*m_control, false, kTCon);
    struct Case {
        uint16_t selector;
        int16_t deviceError;
        int32_t extra;
    };
    // The extra value holds the selector in its upper 16 bits and the device error as 16-bit two's
    // complement in the lower ones: 2401 is 0x0961 and -2011 is 0xF825, which gives 0x0961F825.
    for (const Case& c : {Case{kSetCoupling, -2011, 0x0961F825}, Case{2402, -2023, int32_t(0x0962F819)}}) {
        m_unit.AnswerWithError(c.selector, c.deviceError);
        int32_t extra = 0;
        EXPECT_EQ(SErrorOf([&] { root.CommandInstance(c.selector, uint16_t(1)); }, &extra), SError::SSetupError);
        EXPECT_EQ(extra, c.extra);
    }
    // A reply of another selector is no answer either.
    EXPECT_FALSE(root.AskInstance(DeviceSelectors::kGestalt, DeviceSelectors::kOwner, uint16_t(1)));
}

TEST_F(MessageHandlers, AProxyFindsTheUnitObjectOfItsClass)
{
    auto root = std::make_unique<ClassMessageHandler>(*m_control, false, kTCon);
    EXPECT_EQ(root->InstanceId(), m_root);
    EXPECT_EQ(root->Creator(), 1);
    EXPECT_EQ(root->Owner(), 7);
    EXPECT_EQ(root->Gestalt(), 5);
    EXPECT_FALSE(root->Created());
    Kel::OStringStream text;
    root->Describe(text);
    const std::u16string described = text.str().ToU16String();
    // rfind from position 0 with result 0 is a test for a prefix: the ids at the end of the text
    // are left open. Here the simulated instance has id 256.
    EXPECT_EQ(described.rfind(u"Type is TCon Instance ID is 256, Owner 7, Creator 1, Local ID ", 0), 0u)
        << std::string(described.begin(), described.end());
    // Only found: destroying it frees nothing on the unit.
    root.reset();
    EXPECT_EQ(CountOf(m_unit, DeviceSelectors::kFreeInstance), 0u);
    EXPECT_TRUE(m_objects.Exists(m_root));
}

TEST_F(MessageHandlers, AProxyThatCreatedItsObjectFreesIt)
{
    uint16_t id = 0;
    {
        // With true the proxy creates its unit object instead of looking for one, and only then
        // does its destructor free it.
        ClassMessageHandler filter(*m_control, true, kFilter);
        id = filter.InstanceId();
        EXPECT_TRUE(filter.Created());
        EXPECT_TRUE(m_objects.Exists(id));
        EXPECT_EQ(filter.Gestalt(), 4);
    }
    EXPECT_EQ(m_objects.FreedInstances(), std::vector<uint16_t>{id});
}

TEST_F(MessageHandlers, AnUnknownClassEndsTheSearchAtOnce)
{
    // Time is taken from the fake clock. Staying below one reply timeout tells a search ended by
    // the unit's refusal from one that waited in vain.
    const uint32_t start = m_clock.Milliseconds();
    try {
        ClassMessageHandler stranger(*m_control, false, FourCharCode("TXyz"));
        ADD_FAILURE() << "bound to a class the unit does not know";
    } catch (const TorvelError& error) {
        EXPECT_EQ(error.Text().ToU16String(), DriverText(19787).ToU16String());
    }
    EXPECT_LT(m_clock.Milliseconds() - start, SMessageControlBlock::kReplyTimeout);
    // Creating it fails the same way.
    EXPECT_THROW(ClassMessageHandler(*m_control, true, FourCharCode("TXyz")), TorvelError);
}

TEST_F(MessageHandlers, BindingToAKnownObjectAsksItsCreatorAndOwner)
{
    // m_root is a uint16_t, not a bool, so this picks the constructor that binds to a given
    // instance id and searches for nothing.
    ClassMessageHandler bound(*m_control, m_root, kTCon);
    EXPECT_EQ(bound.InstanceId(), m_root);
    EXPECT_EQ(bound.Owner(), 7);
    EXPECT_EQ(bound.Creator(), 1);
}

TEST_F(MessageHandlers, AcquiringAndTheControlBit)
{
    ClassMessageHandler root(*m_control, false, kTCon);
    root.Acquire();
    // Acquiring replaces owner 7 with the handler's own system id.
    EXPECT_EQ(root.Owner(), root.SystemId());
    root.SetControlBit(true);
    root.SetControlBit(false);
    const auto* instance = m_objects.Find(m_root);
    ASSERT_NE(instance, nullptr);
    // Both requests are recorded in the order sent, four bytes each: the first two are 80 00
    // either way, the last two are 80 00 for on and 00 00 for off.
    EXPECT_EQ(instance->controlBits,
              (std::vector<std::vector<uint8_t>>{{0x80, 0x00, 0x80, 0x00}, {0x80, 0x00, 0x00, 0x00}}));
    // A refused control bit is swallowed.
    m_unit.AnswerWithError(DeviceSelectors::kControlBit, -1);
    EXPECT_NO_THROW(root.SetControlBit(true));
}

TEST_F(MessageHandlers, LogControlSaysWhetherTheUnitTookIt)
{
    SMessageHandler handler(*m_control);
    // The log control request goes to object 1, the system object, so the simulated answer is
    // installed there. The error set further down then takes its place for the second call.
    m_unit.SetHandler(1, DeviceSelectors::kLogControl,
                      [](UnitSimulator&, const UnitSimulator::Message&, UnitSimulator::Replies& replies) {
                          replies.Reply(DeviceSelectors::kNoErrors);
                      });
    EXPECT_TRUE(handler.SendLogControl(TwoInt(1, 2)));
    m_unit.AnswerWithError(DeviceSelectors::kLogControl, -5);
    EXPECT_FALSE(handler.SendLogControl(TwoInt(1, 2)));
}

TEST_F(MessageHandlers, ARestartedUnitIsOpenedAgainAndGivesANewSystemId)
{
    ClassMessageHandler proxy(*m_control, false, kTCon);
    // The id and the reconnect count are taken before the restart, because the test judges how
    // they change and not their absolute values.
    const uint16_t firstId = proxy.SystemId();
    const int reconnects = m_connection.Reconnects();
    proxy.Reconnect();
    EXPECT_EQ(m_objects.Restarts(), 1);
    EXPECT_EQ(m_connection.Reconnects(), reconnects + 1);
    EXPECT_NE(proxy.SystemId(), firstId);
    // The system id is new, yet the proxy still stands for the same unit object.
    EXPECT_EQ(proxy.InstanceId(), m_root);
}

TEST_F(MessageHandlers, ARestartGivesUpAfterTenSecondsOfRefusedOpens)
{
    SMessageHandler handler(*m_control);
    m_unit.FailNextExecutes(ConnectionError::kUnitInUse, 1000000, 12);
    const uint32_t start = m_clock.Milliseconds();
    // Giving up is quiet: RestartUnit returns without raising, although the unit could not be
    // opened again.
    EXPECT_NO_THROW(handler.RestartUnit(m_root));
    EXPECT_GT(m_clock.Milliseconds() - start, SMessageHandler::kRestartGiveUp);
    // The restart itself reaches the unit once, however long the wait for it lasts.
    EXPECT_EQ(m_objects.Restarts(), 1);
    const auto& sleeps = m_clock.Sleeps();
    // A recorded sleep of kRestartPause shows that the wait is spent in pauses and not in a busy
    // loop.
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), SMessageHandler::kRestartPause), sleeps.end());
}

} // namespace
