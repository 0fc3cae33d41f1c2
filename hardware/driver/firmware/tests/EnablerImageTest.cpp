// Enabler images played into the simulated boot firmware: conditions, records, replies and
// the restart of the unit, over the loopback and over a USB link on an in-memory bus.
#include "hardware/driver/firmware/EnablerImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hardware/driver/firmware/EnablerFiles.h"
#include "hardware/driver/links/usb/Rebooter.h"
#include "hardware/driver/links/usb/USBConnection.h"
#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/testing/BootFirmware.h"
#include "hardware/driver/testing/CaughtBootLog.h"
#include "hardware/driver/testing/EnablerImageWriter.h"
#include "hardware/driver/testing/FakeDriverClock.h"
#include "hardware/driver/testing/LoopbackConnection.h"
#include "hardware/driver/testing/ScriptedUsbBus.h"
#include "platform/testing/ForkBuilder.h"
#include "platform/testing/TempFolder.h"
#include "platform/ui/Application.h"

namespace {

// Images built by EnablerImageWriter are played through UpdateBlue, or from disk through
// ApplyEnablerFile, into a BootFirmware that notes the records, queries and restarts it sees. The
// tests compare these with the status that comes back. Time comes from a fake clock, so delays and
// time limits are checked as exact numbers. Enabler works over a loopback that counts its
// reconnects; UsbEnabler puts a USBConnection on a scripted bus whose callbacks carry bytes to and
// from the same kind of simulated unit. One application object lives through the whole run,
// because the USB test puts up a window.
class UiEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        // The last argument, 0, keeps a platform already chosen in the environment. Qt reads the
        // variable when the application object is built, so it has to be set first.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        m_app = std::make_unique<TApplication>(u"firmware tests");
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<TApplication> m_app;
};
// googletest takes ownership of the environment and deletes it. The pointer is there only so that
// the registration runs during static initialisation, before the tests start.
[[maybe_unused]] testing::Environment* const g_ui = testing::AddGlobalTestEnvironment(new UiEnvironment);

using Writer = EnablerImageWriter;
using Condition = EnablerImageWriter::Condition;
using Record = EnablerImageWriter::Record;

// What the simulated unit answers for "vROM"; the conditions in the tests are chosen to match it
// or to miss it.
constexpr uint32_t kUnitRom = 0x01002001;

// The delay is in milliseconds and runs after the record has been sent. The default payload has an
// even length because an odd one makes a bad record.
Record Plain(uint16_t selector, uint16_t delay = 0, std::vector<uint8_t> payload = {0x12, 0x34})
{
    Record record;
    record.selector = selector;
    record.delay = delay;
    record.payload = std::move(payload);
    return record;
}

// Two blocks: the first for a unit whose "vROM" is the unit's, the second for any other.
Writer TwoBlocks()
{
    Writer writer;
    // The image's own condition only needs an answer for "vROM", whatever its value. The two block
    // conditions are opposites, so exactly one of the blocks is played.
    writer.ImageCondition(Condition::Answers("vROM"))
        .Block(Condition::Equals("vROM", kUnitRom), {Plain(3001, 10), Plain(3002, 20, {1, 2, 3, 4})})
        .Block(Condition::Not(Condition::Equals("vROM", kUnitRom)), {Plain(3003, 30)});
    return writer;
}

class Enabler : public testing::Test {
protected:
    void SetUp() override { m_firmware.SetValue("vROM", kUnitRom); }

    // In order of arrival and over the whole life of m_firmware: a test that applies an image
    // three times sees its selectors three times.
    std::vector<uint16_t> SelectorsReceived() const
    {
        std::vector<uint16_t> selectors;
        for (const auto& record : m_firmware.Records())
            selectors.push_back(record.selector);
        return selectors;
    }

    // Compares whole log lines; a line that merely contains the text does not count.
    bool LogHas(const std::u16string& text) const
    {
        const auto texts = m_bootLog.Texts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    // Plays the image straight from memory. Tests that look at the version, the key or the
    // reconnecting go through ApplyEnablerFile instead.
    int Apply(const std::vector<uint8_t>& image) { return UpdateBlue(image.data(), image.size(), m_link); }

    // The stream closes when the function returns, so the file is complete by the time the caller
    // has its path.
    std::u16string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream out(m_folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return m_folder.PathOf(name);
    }

    FakeDriverClock m_clock;
    BootLogCatcher m_bootLog;
    UnitSimulator m_unit;
    BootFirmware m_firmware{m_unit};
    LoopbackConnection m_link{m_unit, Kel::String(u"LOOP"), Kel::String(u"unit")};
    TempFolder m_folder{"kymar-enabler"};
};

TEST_F(Enabler, OnlyTheBlocksWhoseConditionHoldsArePlayedInOrderWithTheirDelays)
{
    const std::vector<uint8_t> image = TwoBlocks().Version(0x05108001).VersionKey(0x07FF64DA).Bytes();
    EXPECT_EQ(Apply(image), EnablerStatus::kApplied);
    EXPECT_EQ(SelectorsReceived(), (std::vector<uint16_t>{3001, 3002}));
    EXPECT_EQ(m_firmware.Records()[1].payload, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(m_firmware.Records()[1].target, 1);
    // The last record's delay is waited out too: the second record arrives at 10 ms, and 20 ms
    // more pass after it.
    EXPECT_EQ(m_clock.Sleeps(), (std::vector<uint32_t>{10, 20}));
    EXPECT_EQ(m_firmware.RecordTimes(), (std::vector<uint32_t>{0, 10}));
    // Every update message went on connection id 0.
    for (const auto& command : m_unit.Log())
        EXPECT_EQ(command.connection, 0);

    // Through a file, wrapped in a program file or not, with the version and key it reports.
    for (const auto& [name, bytes] : {std::pair{"bare", image}, std::pair{"wrapped", forkbuilder::WrapInImage(image)}}) {
        SCOPED_TRACE(name);
        uint32_t version = 0;
        uint32_t key = 0;
        int status = -1;
        EXPECT_TRUE(ApplyEnablerFile(Kel::String(std::u16string_view(WriteFile(name, bytes))), m_link, version, key,
                                     status));
        EXPECT_EQ(status, EnablerStatus::kApplied);
        EXPECT_EQ(version, 0x05108001u);
        EXPECT_EQ(key, 0x07FF64DAu);
    }
    // One pair from the image in memory, one from the bare file and one from the wrapped file.
    EXPECT_EQ(SelectorsReceived(), (std::vector<uint16_t>{3001, 3002, 3001, 3002, 3001, 3002}));

    // A wrapper that does not fit the layout.
    std::vector<uint8_t> twoSections = forkbuilder::WrapInImage(image);
    // In a program file whose PE header starts at byte 64 the number of sections lies 6 bytes
    // further on, after the four-byte signature and the two-byte machine type. With 2 there the
    // wrapper is refused.
    twoSections[64 + 6] = 2;
    EXPECT_EQ(Apply(twoSections), EnablerStatus::kBadWrapper);
}

TEST_F(Enabler, TheHeaderIsCheckedBeforeAnythingIsSent)
{
    std::vector<uint8_t> image = TwoBlocks().Bytes();
    // One byte is damaged at a time, from the first of the image to the last, so a check value
    // that left out either end would be noticed.
    for (size_t at : {size_t{0}, size_t{13}, size_t{20}, image.size() - 12, image.size() - 1}) {
        std::vector<uint8_t> damaged = image;
        damaged[at] ^= 0x40;
        EXPECT_EQ(Apply(damaged), EnablerStatus::kCrcMismatch) << "byte " << at;
        // With the check value made right again the image applies.
        Writer::FillCrc(damaged);
        // Only a mismatch is ruled out here: with its check value right, the changed bit may still
        // stop the image for another reason.
        EXPECT_NE(Apply(damaged), EnablerStatus::kCrcMismatch) << "byte " << at;
    }
    // An image cut short has no status of its own; it counts as a mismatch.
    EXPECT_EQ(Apply(std::vector<uint8_t>(image.begin(), image.begin() + 20)), EnablerStatus::kCrcMismatch);
    EXPECT_EQ(Apply(TwoBlocks().Format(3).Bytes()), EnablerStatus::kUnknownFormat);
    // One below the unit's value, so the format and the check value are right and only the image's
    // condition fails.
    EXPECT_EQ(Apply(TwoBlocks().ImageCondition(Condition::Equals("vROM", 0x01002000)).Bytes()),
              EnablerStatus::kNotForThisUnit);
    m_unit.ClearLog();
    // The repaired images above may have sent records, so the count is compared with this one and
    // not with zero.
    const size_t before = m_firmware.Records().size();
    // A unit that runs the update already is given nothing.
    m_firmware.SetValue("bUpd", 1);
    EXPECT_EQ(Apply(image), EnablerStatus::kAlreadyUpdated);
    EXPECT_EQ(m_firmware.Records().size(), before);
    // The single request is the query for "bUpd". It comes before the image's condition, so "vROM"
    // is not even asked for.
    EXPECT_EQ(m_unit.Requests().size(), 1u);
}

TEST_F(Enabler, ConditionsCompareSignedEvaluateEveryMemberAndRememberABadOpcode)
{
    // Read as signed this is -1, which is below 0, so 3001 is played and 3002 is not. An unsigned
    // comparison would give the opposite pair.
    m_firmware.SetValue("vNeg", 0xFFFFFFFF);
    const std::vector<uint8_t> image =
        Writer()
            .Block(Condition::UnitBelow("vNeg", 0), {Plain(3001)})
            .Block(Condition::BelowUnit("vNeg", 0), {Plain(3002)})
            .Block(Condition::All({Condition::Equals("vROM", 1), Condition::Answers("vOne")}), {Plain(3003)})
            .Block(Condition::Any({Condition::Equals("vROM", 1), Condition::Differs("vROM", 1)}), {Plain(3004)})
            .Block(Condition::Raw({9}), {Plain(3005)})
            .Block(Condition::Always(), {Plain(3006)})
            .Bytes();
    // The unknown opcode 9 skips its own block but does not end the walk: 3006 is still played,
    // and the bad status is given at the end.
    EXPECT_EQ(Apply(image), EnablerStatus::kBadRecord);
    EXPECT_EQ(SelectorsReceived(), (std::vector<uint16_t>{3001, 3004, 3006}));
    // "vOne" is asked although the member before it had already failed, so All does not stop
    // early. Answers are not kept either: "vROM" is asked three times.
    EXPECT_EQ(m_firmware.Queries(),
              (std::vector<std::string>{"bUpd", "vNeg", "vNeg", "vROM", "vOne", "vROM", "vROM"}));
}

TEST_F(Enabler, ABadRecordEndsTheWalkEvenInABlockNotApplied)
{
    // Well formed but false. The records of such a block are not sent, yet the walk has to step
    // over them and checks them on the way.
    const Condition never = Condition::Not(Condition::Always());
    Record odd = Plain(3001, 0, {1, 2, 3});
    Record topLength = Plain(3001);
    // The payload does have two bytes, so the top bit is the only thing wrong with this length.
    topLength.lengthField = 0x8002;
    Record topSelector = Plain(0x8001);
    Record pastTheEnd = Plain(3001);
    // Far more than the bytes left in the image, while the payload itself stays at two bytes.
    pastTheEnd.lengthField = 200;
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
    };
    const Case cases[] = {
        {"odd length", Writer().Block(never, {Plain(3001), odd}).Bytes()},
        {"length's top bit", Writer().Block(never, {topLength}).Bytes()},
        {"selector's top bit", Writer().Block(never, {topSelector}).Bytes()},
        {"message past the end", Writer().Block(never, {pastTheEnd}).Bytes()},
        {"count past the end", Writer().Block(never, {Plain(3001)}, 2).Bytes()},
        {"condition past the end", Writer().Extra({2, 'v', 'R'}).Bytes()},
        {"text without its end", Writer().Text(std::string(40, 'x')).ImageCondition(Condition::Raw({})).Bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image = c.image;
        // The text loses its end only by cutting the finished image. The check value must then be
        // made again, or kCrcMismatch would come before the text is looked at.
        if (std::string(c.name) == "text without its end") {
            image.resize(16 + 40 + 8);
            Writer::FillCrc(image);
        }
        EXPECT_EQ(Apply(image), EnablerStatus::kBadRecord);
    }
    // The cases with a block stay silent because its condition is false; the others break before
    // there is a record to send.
    EXPECT_TRUE(m_firmware.Records().empty());

    // Conditions nest 32 deep at most.
    Condition deep = Condition::Always();
    for (int i = 0; i < 32; ++i)
        deep = Condition::Not(deep);
    // An even number of negations around a true condition is true, so the record is sent. The 33rd
    // would make it merely false, but it passes the limit and gives kBadRecord instead.
    EXPECT_EQ(Apply(Writer().Block(deep, {Plain(3001)}).Bytes()), EnablerStatus::kApplied);
    EXPECT_EQ(Apply(Writer().Block(Condition::Not(deep), {Plain(3001)}).Bytes()), EnablerStatus::kBadRecord);
    // An empty block: a count of 0 or below.
    EXPECT_EQ(Apply(Writer().Block(Condition::Always(), {}, -5).Block(Condition::Always(), {}).Bytes()),
              EnablerStatus::kApplied);
    // The record of the condition nested 32 deep; the image nested too deep and the empty blocks
    // add none.
    EXPECT_EQ(m_firmware.Records().size(), 1u);
}

TEST_F(Enabler, TheReplyToARecordDecidesHowTheApplicationGoesOn)
{
    struct Case {
        const char* name;
        BootFirmware::Answer answer;
        int32_t code;
        int status;
    };
    // A device error is handed back unchanged as the status, while a code that is none becomes
    // kUnexpectedReply. After a farewell the next record is sent as usual.
    const Case cases[] = {
        {"device error", BootFirmware::Answer::kError, -2033, -2033},
        {"error code that is no device error", BootFirmware::Answer::kError, 8, EnablerStatus::kUnexpectedReply},
        {"error code 0", BootFirmware::Answer::kError, 0, EnablerStatus::kUnexpectedReply},
        {"stray selector", BootFirmware::Answer::kStray, 6005, EnablerStatus::kUnexpectedReply},
        {"farewell", BootFirmware::Answer::kFarewell, 0, EnablerStatus::kApplied},
    };
    const std::vector<uint8_t> image = Writer().Block(Condition::Always(), {Plain(3001), Plain(3002)}).Bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new firmware on the same unit takes over from the one before, so the records of each
        // case are counted from zero.
        BootFirmware firmware(m_unit);
        firmware.AnswerSelector(3001, c.answer, c.code);
        const uint32_t start = m_clock.Milliseconds();
        EXPECT_EQ(Apply(image), c.status);
        // The first record arrives even when it is refused; what the status decides is whether the
        // second one follows.
        EXPECT_EQ(firmware.Records().size(), c.status == EnablerStatus::kApplied ? 2u : 1u);
        if (c.answer == BootFirmware::Answer::kFarewell) {
            // Both records have a delay of 0, so these 100 ms belong to the handling of the
            // farewell itself.
            EXPECT_EQ(m_clock.Milliseconds() - start, 100u);
        }
    }

    // A status that is no status of its own is logged with the device error's name.
    BootFirmware refusing(m_unit);
    refusing.AnswerSelector(3001, BootFirmware::Answer::kError, -2033);
    uint32_t version = 0;
    uint32_t key = 0;
    int status = 0;
    EXPECT_FALSE(ApplyEnablerFile(Kel::String(std::u16string_view(WriteFile("refused", image))), m_link, version, key,
                                  status));
    EXPECT_EQ(status, -2033);
    EXPECT_TRUE(LogHas(u"Unknown UpdateBlue return code -2033(: KelAmbrix::ePatchedAlready?)"));
}

TEST_F(Enabler, ASilentUnitGivesUpAfterTenSeconds)
{
    m_firmware.AnswerSelector(3001, BootFirmware::Answer::kSilent);
    EXPECT_EQ(Apply(Writer().Block(Condition::Always(), {Plain(3001), Plain(3002)}).Bytes()), EnablerStatus::kNoReply);
    EXPECT_EQ(m_clock.Milliseconds(), 10000u);
    EXPECT_TRUE(LogHas(u"GetUpdateReply timed out"));
    // The record without a reply ends the application; 3002 is not tried.
    EXPECT_EQ(m_firmware.Records().size(), 1u);

    // A query that gets no answer gives the status it remembers, not "not for this unit", and
    // the unit is not asked again.
    int asked = 0;
    m_unit.SetHandler(1, 4015, [&asked](UnitSimulator&, const UnitSimulator::Message& request,
                                        UnitSimulator::Replies& replies) {
        ++asked;
        // The first query must be answered, or the application would end before it reaches the
        // image's condition, which is what this part is about.
        if (request.payload == std::vector<uint8_t>{'b', 'U', 'p', 'd'})
            replies.Reply(1, {0xFE, 0xF2});
    });
    const Writer twoKeys = Writer().ImageCondition(Condition::All({Condition::Answers("vROM"), Condition::Answers("vTwo")}));
    EXPECT_EQ(Apply(twoKeys.Bytes()), EnablerStatus::kNoReply);
    // "bUpd" and "vROM". All asks for each member otherwise, but once a reply has failed to come
    // "vTwo" is not asked, which spares another ten seconds.
    EXPECT_EQ(asked, 2);
    // The first message of an application is the query for "bUpd", so the failure hits that one
    // and the log line names sGetDescriptorValue.
    m_unit.FailNextExecutes(7, 1, LinkCommands::kSendMessage);
    EXPECT_EQ(Apply(TwoBlocks().Bytes()), EnablerStatus::kSendFailed);
    const auto texts = m_bootLog.Texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::u16string& text) {
        return text.rfind(u"SendUpdateMessage failed: message ", 0) == 0 && text.find(u"sGetDescriptorValue") != std::u16string::npos;
    }));
}

TEST_F(Enabler, ARestartReconnectsAndAppliesTheImageAgainAtMostThreeTimes)
{
    // The selector that makes the simulated unit restart, with a second's delay and no payload.
    Record restart = Plain(2266, 1000, {});
    const std::vector<uint8_t> image =
        Writer().Block(Condition::Always(), {Plain(3001), restart, Plain(3002)}).Bytes();
    const Kel::String path(std::u16string_view(WriteFile("restart", image)));
    uint32_t version = 0;
    uint32_t key = 0;
    int status = -1;
    EXPECT_TRUE(ApplyEnablerFile(path, m_link, version, key, status));
    // After the reconnect the image is applied from its start, and the unit now says that it runs
    // the update. That counts as success, so 3002 is never sent.
    EXPECT_EQ(status, EnablerStatus::kAlreadyUpdated);
    EXPECT_EQ(m_link.Reconnects(), 1);
    EXPECT_EQ(m_firmware.Restarts(), 1);
    EXPECT_EQ(SelectorsReceived(), (std::vector<uint16_t>{3001, 2266}));
    EXPECT_EQ(m_clock.Sleeps(), std::vector<uint32_t>{1000});

    // A unit that never comes back updated.
    BootFirmware stubborn(m_unit);
    stubborn.SetValue("vROM", kUnitRom);
    // The unit comes back each time without the update, so each new application reaches the
    // restart record again.
    stubborn.SetUpdatedAfterRestart(false);
    EXPECT_FALSE(ApplyEnablerFile(path, m_link, version, key, status));
    EXPECT_EQ(status, EnablerStatus::kNoReply);
    // The first application and three repeats restart the unit once each. No reconnect follows the
    // fourth restart, hence only three more reconnects on the link's running count.
    EXPECT_EQ(stubborn.Restarts(), 4);
    EXPECT_EQ(m_link.Reconnects(), 1 + 3);
}

// A unit on USB whose bus is in memory: what the link writes goes to the boot firmware, what
// it reads comes from it; while the unit restarts it cannot be opened.
class UsbEnabler : public testing::Test {
protected:
    static constexpr char16_t kPath[] = u"\\\\?\\usb#vid_1209&pid_0001#SIM0001#1-1";

    void SetUp() override
    {
        USBConnection::ForgetDisconnectLine();
        m_firmware.SetValue("vROM", kUnitRom);
        // Longer than the restart record's delay of 1000 ms, so the unit is still away when the
        // link first tries to open it again.
        m_firmware.SetRestartTime(1500);
        m_bus.units.push_back({kPath});
        m_bus.opens = [this] { return m_firmware.Up(); };
        // What the link writes becomes a send command for the simulated unit. The bytes are copied
        // because a command's data pointer also serves for receiving and is not const.
        m_bus.sink = [this](const uint8_t* data, uint32_t size) {
            LinkCommand send;
            send.bytes[0] = LinkCommands::kSendMessage;
            std::vector<uint8_t> bytes(data, data + size);
            send.data = bytes.data();
            send.dataLength = size;
            ConnectionError error;
            m_unit.Execute(send, error);
        };
        // Fills one read with as many waiting messages as fit and returns the bytes written, 0
        // when nothing waits.
        m_bus.source = [this](uint8_t* data, uint32_t size) -> uint32_t {
            uint32_t written = 0;
            while (written + 8 <= size) {
                // The unit puts two bytes in front of each message that the USB stream does not
                // carry, so the buffer is two bytes larger than the room left.
                std::vector<uint8_t> delivery(size - written + 2);
                LinkCommand receive;
                receive.bytes[0] = LinkCommands::kReceiveMessage;
                receive.data = delivery.data();
                receive.dataLength = static_cast<uint32_t>(delivery.size());
                ConnectionError error;
                // A delivery below 10 bytes cannot hold the two leading bytes and an 8-byte
                // message. That, a failed command or 0xFFFF at offset 6 ends the read.
                if (!m_unit.Execute(receive, error) || receive.dataLength < 10 ||
                    DeviceBytes::ReadBE16(delivery.data() + 6) == 0xFFFF)
                    break;
                // The two leading bytes are dropped: a delivery of 14 bytes adds 12 to the read.
                std::copy(delivery.begin() + 2, delivery.begin() + receive.dataLength, data + written);
                written += receive.dataLength - 2;
            }
            return written;
        };
        // Built last, because the link opens its handles at once and needs the bus callbacks for
        // that.
        m_link = std::make_unique<USBConnection>(Kel::String(std::u16string_view(kPath)), m_bus);
    }

    // Notes whether the restart window is up and the link's handles open whenever the
    // driver sleeps.
    class WatchingClock : public FakeDriverClock {
    public:
        // The notes are taken before the time moves on, so they show the state in which each sleep
        // begins.
        void Sleep(uint32_t milliseconds) override
        {
            windowUp.push_back(Rebooter::Showing() != nullptr);
            if (handlesOpen)
                handlesAtSleep.push_back(handlesOpen());
            FakeDriverClock::Sleep(milliseconds);
        }
        // Empty until the test sets it, since the clock exists before the link it would ask.
        std::function<bool()> handlesOpen;
        std::vector<bool> windowUp;
        std::vector<bool> handlesAtSleep;
    };

    WatchingClock m_clock;
    BootLogCatcher m_bootLog;
    UnitSimulator m_unit;
    BootFirmware m_firmware{m_unit};
    ScriptedUsbBus m_bus;
    // Declared after the bus it uses, so it is destroyed while the bus is still there.
    std::unique_ptr<USBConnection> m_link;
    TempFolder m_folder{"kymar-usb-enabler"};
};

TEST_F(UsbEnabler, ARestartClosesTheHandlesWaitsAndReconnectsThroughTheRestartWindow)
{
    ASSERT_TRUE(m_link->HandlesOpen());
    const uint16_t firstId = m_link->ApplicationId();
    m_clock.handlesOpen = [this] { return m_link->HandlesOpen(); };
    const std::vector<uint8_t> image =
        Writer().Block(Condition::Always(), {Plain(3001), Plain(2266, 1000, {})}).Bytes();
    std::ofstream(m_folder / "usb.enabler", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    uint32_t version = 0;
    uint32_t key = 0;
    int status = -1;
    // The link was already opened in SetUp, so only the attempts from here on are counted.
    const int opensBefore = m_bus.openAttempts;
    EXPECT_TRUE(ApplyEnablerFile(Kel::String(std::u16string_view(m_folder.PathOf("usb.enabler"))), *m_link, version,
                                 key, status));
    EXPECT_EQ(status, EnablerStatus::kAlreadyUpdated);
    // The image sets no key, so this is the one the writer puts in by default.
    EXPECT_EQ(key, 0x07FF64DAu);
    EXPECT_EQ(m_firmware.Restarts(), 1);
    // The record's second with the handles closed; then the link's wait for the unit, back
    // at 1.5 s: one open that fails with the window up, and one that succeeds a second later.
    ASSERT_EQ(m_clock.Sleeps(), (std::vector<uint32_t>{1000, 1000}));
    EXPECT_EQ(m_clock.handlesAtSleep, (std::vector<bool>{false, false}));
    // The record's own delay passes without a window; it is shown only while the link waits for
    // the unit to come back.
    EXPECT_EQ(m_clock.windowUp, (std::vector<bool>{false, true}));
    EXPECT_EQ(m_bus.openAttempts - opensBefore, 2);
    EXPECT_EQ(Rebooter::Showing(), nullptr);
    EXPECT_TRUE(m_link->HandlesOpen());
    EXPECT_NE(m_link->ApplicationId(), firstId);
    // The second application asked the unit whether it runs the update, and nothing else.
    EXPECT_EQ(m_firmware.Queries(), (std::vector<std::string>{"bUpd", "bUpd"}));
}

} // namespace
