// The SCSI hosts over a sysfs tree of the test's own, and the SG_IO request as built from
// and read back into the pass-through area.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/device/scsi/ScsiPorts.h"
#include "platform/device/scsi/SgRequest.h"

namespace fs = std::filesystem;
using namespace scsidev;

namespace {

// Gives each test a fresh temporary folder with the parts of sysfs and of the device folder that
// the Linux ports are pointed at, and removes it afterwards.
class SysfsTree : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/scsi-sysfs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        fs::create_directories(m_root / "sys" / "class" / "scsi_generic");
        fs::create_directories(m_root / "dev");
    }
    void TearDown() override { fs::remove_all(m_root); }

    // A device at an address with its generic node; the node file exists unless told.
    void AddDevice(const std::string& sg, const std::string& address, int type, bool claimed, bool node = true)
    {
        const fs::path device = m_root / "sys" / "devices" / address;
        fs::create_directories(device);
        std::ofstream(device / "type") << type << "\n";
        // A block folder below the device stands for a disk driver that has taken it; the tests
        // expect such a device to be listed as claimed.
        if (claimed)
            fs::create_directories(device / "block" / "sdz");
        const fs::path entry = m_root / "sys" / "class" / "scsi_generic" / sg;
        fs::create_directories(entry);
        // The address appears in this tree only as the name of the folder the link leads to, such
        // as 5:0:2:0.
        fs::create_directory_symlink(device, entry / "device");
        // The node is a plain empty file: it can be opened, but it does not answer SG_IO.
        if (node)
            std::ofstream(m_root / "dev" / sg) << "";
    }
    void AddScanFile(int host)
    {
        const fs::path folder = m_root / "sys" / "class" / "scsi_host" / ("host" + std::to_string(host));
        fs::create_directories(folder);
        std::ofstream(folder / "scan") << "";
    }
    std::unique_ptr<ScsiPorts> Ports() { return MakeLinuxScsiPorts((m_root / "sys").string(), (m_root / "dev").string()); }

    fs::path m_root;
};

TEST_F(SysfsTree, PortsAreTheHostsWithGenericNodesInHostOrder)
{
    // Host 5 is added first and has the highest node number, yet host 2 must become port 0 and
    // host 5 port 1. A port index is thus a position among the hosts found, not a host number.
    AddDevice("sg3", "5:0:2:0", 3, false);
    AddDevice("sg0", "2:0:1:0", 0, true);
    AddDevice("sg1", "2:1:4:1", 3, false);
    auto ports = Ports();

    auto first = ports->OpenPort(0);
    ASSERT_TRUE(first);
    std::vector<DeviceEntry> devices;
    ASSERT_TRUE(first->InquiryData(devices));
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].targetId, 1);
    EXPECT_TRUE(devices[0].claimed);
    EXPECT_EQ(devices[0].peripheralType, 0);
    EXPECT_EQ(devices[1].pathId, 1);
    EXPECT_EQ(devices[1].targetId, 4);
    EXPECT_EQ(devices[1].lun, 1);
    EXPECT_FALSE(devices[1].claimed);
    EXPECT_EQ(devices[1].peripheralType, 3);

    auto second = ports->OpenPort(1);
    ASSERT_TRUE(second);
    // The vector still holds the two devices of the first port, so a size of 1 also shows that the
    // listing replaces the old contents.
    ASSERT_TRUE(second->InquiryData(devices));
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].targetId, 2);
    EXPECT_FALSE(ports->OpenPort(2));
}

TEST_F(SysfsTree, AHostWhoseNodesCannotBeOpenedIsNoPort)
{
    // The sysfs entry is there but the node file is not.
    AddDevice("sg0", "0:0:3:0", 3, false, false);
    EXPECT_FALSE(Ports()->OpenPort(0));
}

TEST_F(SysfsTree, EntriesWithoutAnAddressAreLeftOut)
{
    // The folder name host0 is not four numbers, so this entry yields no device and its host no
    // port; port 0 is host 1.
    AddDevice("sg0", "host0", 3, false);
    AddDevice("sg1", "1:0:3:0", 3, false);
    auto port = Ports()->OpenPort(0);
    ASSERT_TRUE(port);
    std::vector<DeviceEntry> devices;
    ASSERT_TRUE(port->InquiryData(devices));
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].targetId, 3);
}

TEST_F(SysfsTree, RescanWritesToTheHostsScanFileWhenThereIsOne)
{
    AddDevice("sg0", "4:0:3:0", 3, false);
    auto port = Ports()->OpenPort(0);
    ASSERT_TRUE(port);
    // The same port object fails without the scan file and succeeds once it exists, so the file is
    // looked for at the time of the call, not when the port is opened.
    EXPECT_FALSE(port->RescanBus());
    AddScanFile(4);
    EXPECT_TRUE(port->RescanBus());
    std::ifstream scan(m_root / "sys" / "class" / "scsi_host" / "host4" / "scan");
    std::string text;
    std::getline(scan, text);
    // Three dashes are the kernel's wildcards for channel, target and lun.
    EXPECT_EQ(text, "- - -");
}

TEST_F(SysfsTree, APassThroughOnANodeThatIsNoGenericDeviceFails)
{
    AddDevice("sg0", "0:0:3:0", 3, false);
    auto port = Ports()->OpenPort(0);
    ASSERT_TRUE(port);
    std::vector<DeviceEntry> devices;
    ASSERT_TRUE(port->InquiryData(devices));
    PassThroughArea area;
    area.commandLength = 6;
    // The listed device has a node, but a plain file refuses the request. The second device,
    // target 9, is not in the listing at all.
    EXPECT_EQ(port->PassThroughDirect(devices[0], area), PassThroughResult::kFailed);
    DeviceEntry absent;
    absent.targetId = 9;
    EXPECT_EQ(port->PassThroughDirect(absent, area), PassThroughResult::kFailed);
}

TEST(SgRequest, HeaderFollowsTheArea)
{
    struct Case {
        Direction direction;
        uint32_t length;
        int expected;
    };
    // The last two cases both give no transfer, one for want of a direction and one for a length
    // of 0, although the data pointer is set.
    const Case cases[] = {
        {Direction::kIn, 12, SG_DXFER_FROM_DEV},
        {Direction::kOut, 2, SG_DXFER_TO_DEV},
        {Direction::kUnspecified, 8, SG_DXFER_NONE},
        {Direction::kIn, 0, SG_DXFER_NONE},
    };
    uint8_t data[16] = {};
    for (const Case& c : cases) {
        PassThroughArea area;
        area.direction = c.direction;
        area.transferLength = c.length;
        area.data = data;
        area.commandLength = 10;
        area.command[0] = 0x28;
        area.timeOutSeconds = 5;
        const sg_io_hdr header = BuildSgRequest(area);
        EXPECT_EQ(header.interface_id, 'S');
        EXPECT_EQ(header.dxfer_direction, c.expected);
        EXPECT_EQ(header.cmd_len, 10);
        EXPECT_EQ(header.cmdp, area.command.data());
        EXPECT_EQ(header.mx_sb_len, 28);
        EXPECT_EQ(header.sbp, area.sense.data());
        EXPECT_EQ(header.timeout, 5000u);
        // Without a transfer the length stays 0, even where the area states 8.
        EXPECT_EQ(header.dxfer_len, c.expected == SG_DXFER_NONE ? 0u : c.length);
    }
    PassThroughArea longCommand;
    longCommand.commandLength = 40;
    EXPECT_EQ(BuildSgRequest(longCommand).cmd_len, 16);
}

TEST(SgRequest, ResultsFillTheAreaInTheAdaptersNumbering)
{
    struct Case {
        unsigned host;
        unsigned driver;
        unsigned char status;
        PassThroughResult result;
        uint8_t hostStatus;
    };
    // A device status of 2 still counts as done, because the request itself completed. 0x33 stands
    // for host statuses without a mapping, and the last two rows reach the time-out by the host
    // status and by the driver status.
    const Case cases[] = {
        {0, 0, 0, PassThroughResult::kDone, kHostOk},
        {0, 0, 2, PassThroughResult::kDone, kHostOk},
        {kDidNoConnect, 0, 0, PassThroughResult::kDone, kHostSelectionTimeout},
        {kDidBadTarget, 0, 0, PassThroughResult::kDone, kHostSelectionTimeout},
        {kDidReset, 0, 0, PassThroughResult::kDone, kHostBusReset},
        {kDidParity, 0, 0, PassThroughResult::kDone, kHostParityError},
        {0x33, 0, 0, PassThroughResult::kDone, kHostUnknown},
        {kDidTimeOut, 0, 0, PassThroughResult::kTimedOut, kHostOk},
        {0, kDriverTimeout, 0, PassThroughResult::kTimedOut, kHostOk},
    };
    for (const Case& c : cases) {
        PassThroughArea area;
        // The fill makes the boundary visible: with 3 bytes written, index 2 keeps 0xAA and index
        // 3 must read 0.
        area.sense.fill(0xAA);
        sg_io_hdr header{};
        header.host_status = static_cast<unsigned short>(c.host);
        header.driver_status = static_cast<unsigned short>(c.driver);
        header.status = c.status;
        header.sb_len_wr = 3;
        EXPECT_EQ(ReadSgResult(header, area), c.result) << c.host;
        // After a time-out the statuses are not filled in, so there is nothing to compare.
        if (c.result != PassThroughResult::kDone)
            continue;
        EXPECT_EQ(area.scsiStatus, c.status);
        EXPECT_EQ(area.hostStatus, c.hostStatus) << c.host;
        EXPECT_EQ(area.sense[2], 0xAA);
        EXPECT_EQ(area.sense[3], 0);
    }
}

TEST(SgRequest, TheCallFailsOnADescriptorOfNoGenericDevice)
{
    PassThroughArea area;
    area.commandLength = 6;
    // A negative descriptor is turned away before the call is made; the pipe is a valid
    // descriptor, so there it is the ioctl that fails.
    EXPECT_EQ(SendSgRequest(-1, area), PassThroughResult::kFailed);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    EXPECT_EQ(SendSgRequest(pipeEnds[0], area), PassThroughResult::kFailed);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

TEST(ScsiAddressText, ParsesTheFourNumbersOnly)
{
    ScsiAddress address;
    ASSERT_TRUE(ParseScsiAddress("2:0:13:1", address));
    EXPECT_EQ(address.host, 2u);
    EXPECT_EQ(address.target, 13u);
    EXPECT_EQ(address.lun, 1u);
    // Covers missing and surplus parts, an empty part, a trailing letter, a sign, and a number
    // beyond the 32-bit limit of 4294967295.
    for (const char* bad : {"", "host2", "2:0:13", "2:0:13:1:4", "2::13:1", "2:0:13:1x", "-1:0:0:0",
                            "99999999999:0:0:0", ":0:0:0"})
        EXPECT_FALSE(ParseScsiAddress(bad, address)) << bad;
}

} // namespace
