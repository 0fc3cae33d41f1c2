// The reference device follows the default printer that the user's profile names.
#include "controls/fonts/ReferenceDC.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/ScratchProfile.h"
#include "platform/ui/print/Printer.h"

namespace {

class ReferenceDCTest : public ScratchProfileTest {};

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
