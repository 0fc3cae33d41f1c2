// The reference device follows the default printer that the user's profile names.
#include "controls/fonts/ReferenceDC.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/testing/TempFolder.h"
#include "platform/ui/print/Printer.h"

namespace {

class ReferenceDCTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Made());
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            m_saved = old;
        ::setenv("XDG_CONFIG_HOME", m_folder.Path().c_str(), 1);
    }
    void TearDown() override
    {
        if (m_saved)
            ::setenv("XDG_CONFIG_HOME", m_saved->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    void WriteProfile(const std::string& text) { std::ofstream(m_folder / "win.ini", std::ios::binary) << text; }

    TempFolder m_folder;
    std::optional<std::string> m_saved;
};

TEST_F(ReferenceDCTest, TheProfilesDefaultPrinterOrElseTheScreen)
{
    struct Case {
        const char* profile;
        bool printer;
    } const cases[] = {
        {nullptr, false},                                  // no profile at all
        {"[windows]\nload=\n", false},                     // no default printer
        {"[windows]\ndevice=\n", false},                   // an empty one
        {"[windows]\ndevice=PDF file,PDF,FILE:\n", true},  // the printer there is
        {"[Windows]\nDevice=pdf FILE\n", true},            // driver and port left out
        {"[windows]\ndevice=Gone Printer,winspool,LPT1:\n", false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(m_folder / "win.ini");
        if (c.profile)
            WriteProfile(c.profile);
        Kel::ReferenceDC reference;
        EXPECT_EQ(reference.IsPrinter(), c.printer) << (c.profile ? c.profile : "none");
        EXPECT_EQ(reference.GetDeviceCaps(TECHNOLOGY), c.printer ? DT_RASPRINTER : DT_RASDISPLAY);
        // One page width in 0.01 mm is the device's width in pixels.
        TPoint extent = reference.HiMetricToDevice(
            TPoint(reference.GetDeviceCaps(HORZSIZE) * 100, reference.GetDeviceCaps(VERTSIZE) * 100));
        EXPECT_EQ(extent, TPoint(reference.GetDeviceCaps(HORZRES), reference.GetDeviceCaps(VERTRES)));
    }
}

}  // namespace
