/*
 * Checks the exact text of the application and system sections of the configuration report. The
 * application section is built from small version tables, one nearly full and one nearly empty, to
 * show which lines depend on which entries. The system text is written from an invented machine,
 * so that units, plurals and processor names can be compared exactly. A last test runs the real
 * section on the machine at hand, and can therefore look only for parts that hold on any Linux
 * system.
 */
#include "app/shell/ConfigSections.h"

#include <gtest/gtest.h>

#include "base/containers/SmartPtr.h"
#include "base/text/MemStreamBuf.h"
#include "platform/com/CodePage.h"

namespace {

using kernel::VersionEntry;

// The result code is checked here as well, so each test that reads a text also proves that GetText
// succeeded.
Kel::String TextOf(IQuonConfigInfo& section, LONG full = 0)
{
    Kel::String text;
    EXPECT_EQ(section.GetText(text.OutArg(), full), S_OK);
    return text;
}

Kel::String NameOf(IQuonConfigInfo& section)
{
    Kel::String name;
    EXPECT_EQ(section.GetName(name.OutArg()), S_OK);
    return name;
}

// Closes the application section whatever the version table holds. Its first line end finishes the
// "Compiled" line, which is why the expected texts stop without one.
constexpr char16_t kAcknowledgement[] =
    u"\r\n\r\nThe Data Pad's spreadsheet is built with the Qt toolkit,\r\n"
    u"used under the terms of the GNU Lesser General Public License version 3.\r\n\r\n";

TEST(ApplicationConfig, DescribesTheProgramFromItsVersionTable)
{
    const VersionEntry entries[] = {
        {kernel::kVersionProductName, u"Kymar"},
        {kernel::kVersionProductVersion, u"5.3.0.1024"},
        {kernel::kVersionLegalCopyright, u"Copyright Kelvane"},
        {kernel::kVersionOriginalFilename, u"kymar"},
        {kernel::kVersionFileVersion, u"6.1.3.520"},
        {kernel::kVersionBuildDate, u"2024-05-01 10:00"},
        {kernel::kVersionFileFlags, u"0x0B"},
    };
    Kel::COMPtr<IQuonConfigInfo> section;
    section.Attach(new ApplicationConfig(kernel::VersionTable(entries)));
    EXPECT_EQ(NameOf(*section), Kel::String(u"Kymar")); // the OEM name of the token KYMAR
    LONG tab = 0;
    ASSERT_EQ(section->GetTab(&tab), S_OK);
    EXPECT_EQ(tab, 20);
    std::u16string expected = u"Kymar 5.3.0.1024 \r\n"
                              u"Copyright Kelvane\r\n"
                              u"Original file name: kymar\r\n"
                              u"File version: 6.1.3 Beta 8\r\n"
                              u"Product version: 5.3\r\n"
                              u"Compiled: 2024-05-01 10:00, Debugging version, Pre-release, Private build";
    expected += kAcknowledgement;
    EXPECT_EQ(Utf16ToUtf8(TextOf(*section).View()), Utf16ToUtf8(expected));
}

TEST(ApplicationConfig, LeavesOutWhatTheTableDoesNotHold)
{
    const VersionEntry entries[] = {{kernel::kVersionFileVersion, u"5.5.0.1024"}, {kernel::kVersionSpecialBuild, u"Lab"}};
    Kel::COMPtr<IQuonConfigInfo> section;
    section.Attach(new ApplicationConfig(kernel::VersionTable(entries)));
    std::u16string expected = u"\r\nFile version: 5.5\r\nCompiled: ";
    expected += kAcknowledgement;
    EXPECT_EQ(Utf16ToUtf8(TextOf(*section).View()), Utf16ToUtf8(expected));
}

TEST(SystemConfig, DescribesTheMachine)
{
    MachineDescription machine;
    machine.computerName = u"bench-7";
    machine.userName = u"ana";
    machine.processorCount = 2;
    machine.processorType = 8664;
    machine.pageSize = 4096;
    // Sizes are in bytes and the report picks the unit: 16 << 30 is 16 GB, and 3 << 29 is half of
    // 3 GB, shown as 1.5 GB. Zero is written as 0 KB.
    machine.totalPhysical = 16ull << 30;
    machine.availablePhysical = 3ull << 29;
    machine.totalSwap = 0;
    machine.availableSwap = 0;
    machine.drives = {Kel::String(u"/"), Kel::String(u"/home/")};
    // Matched to `drives` by index and counted in KB. Drives are always shown in MB here: 2048 KB
    // is 2 MB, and 1 << 30 KB is 1048576 MB and not 1 TB.
    machine.freeKB = {2048, 1u << 30};
    Kel::OStringStream text;
    SystemConfig::WriteSystemText(text, machine);
    EXPECT_EQ(Utf16ToUtf8(text.str().View()), "Unknown operating system.\r\n"
                                               "Computer name: bench-7\r\n"
                                               "User name: ana\r\n"
                                               "2 unknown processors\r\n"
                                               "Memory page size: 4 KB\r\n"
                                               "Total physical memory: 16 GB\r\n"
                                               "Available physical memory: 1.5 GB\r\n"
                                               "Total virtual swap space: 0 KB\r\n"
                                               "Available virtual swap space: 0 KB\r\n"
                                               "Local fixed disks:\r\n"
                                               "  / has 2 MB free\r\n"
                                               "  /home/ has 1048576 MB free\r\n");

    // Without a processor name the type number decides the words, and a type that is not known,
    // such as 8664, gives "unknown". The count decides the plural.
    const std::tuple<uint32_t, uint32_t, const char*> processors[] = {
        {1, 386, "1 80386 processor"}, {1, 486, "1 80486 processor"},   {1, 586, "1 Pentium processor"},
        {1, 8664, "1 unknown processor"}, {4, 386, "4 80386 processors"}, {3, 586, "3 Pentium processors"},
    };
    // One drive is left, so the heading must change to "Local fixed disk:". The free space list
    // still has two entries; the second has no drive and must not be printed.
    machine.drives.resize(1);
    for (auto [count, type, line] : processors) {
        machine.processorCount = count;
        machine.processorType = type;
        Kel::OStringStream out;
        SystemConfig::WriteSystemText(out, machine);
        const std::string written = Utf16ToUtf8(out.str().View());
        // The line ends on both sides make this match a whole line, so "1 80386 processor" cannot
        // be found inside a longer one.
        EXPECT_NE(written.find(std::string("\r\n") + line + "\r\n"), std::string::npos) << written;
        EXPECT_NE(written.find("Local fixed disk:\r\n  / has 2 MB free\r\n"), std::string::npos) << written;
    }

    // Where the system names itself and its processors, the report says what it said.
    machine.operatingSystem = Kel::String(u"Debian GNU/Linux 12 (bookworm), Linux 6.1.0 x86_64");
    // The type is still 586 from the loop above, yet no line may say Pentium: a processor name
    // takes the place of the type. Likewise the system's own name replaces the "Unknown operating
    // system." line, without a full stop.
    for (auto [count, line] : {std::pair<uint32_t, const char*>{1, "1 processor: Xeon E5"}, {8, "8 processors: Xeon E5"}}) {
        machine.processorName = Kel::String(u"Xeon E5");
        machine.processorCount = count;
        Kel::OStringStream out;
        SystemConfig::WriteSystemText(out, machine);
        const std::string written = Utf16ToUtf8(out.str().View());
        EXPECT_EQ(written.rfind("Debian GNU/Linux 12 (bookworm), Linux 6.1.0 x86_64\r\nComputer name: bench-7\r\n", 0),
                  0u) << written;
        EXPECT_NE(written.find(std::string("\r\n") + line + "\r\n"), std::string::npos) << written;
    }
}

TEST(SystemConfig, TheSectionDescribesThisMachine)
{
    Kel::COMPtr<IQuonConfigInfo> section;
    section.Attach(new SystemConfig);
    EXPECT_EQ(NameOf(*section), Kel::String(u"System"));
    LONG tab = 0;
    ASSERT_EQ(section->GetTab(&tab), S_OK);
    EXPECT_EQ(tab, 10);
    const std::string text = Utf16ToUtf8(TextOf(*section, 1).View());
    // uname always answers here.
    EXPECT_EQ(text.find("Unknown operating system"), std::string::npos) << text;
    EXPECT_NE(text.find("Linux"), std::string::npos) << text;
    EXPECT_NE(text.find("Memory page size: "), std::string::npos);
    // A null output pointer is answered with an error code and must not be written through.
    EXPECT_EQ(section->GetText(nullptr, 0), E_POINTER);
}

} // namespace
