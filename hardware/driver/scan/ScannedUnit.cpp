/*
 * Builds a unit object around the connection it owns and answers questions about its link, front
 * ends and configuration. For the report, the base class writes first. The link, the root and the
 * signal path then fill one UnitReportFacts record, which WriteUnitReportExtension receives
 * together with callbacks for the hardware parts. MakeScannedUnit wraps construction with the
 * default start-up settings, so it can serve as the scan's unit maker.
 */
#include "hardware/driver/scan/ScannedUnit.h"

#include "base/text/MemStreamBuf.h"
#include "hardware/driver/links/usb/USBConnection.h"
#include "hardware/driver/outputs/OutSampler.h"
#include "hardware/driver/outputs/Outputs.h"
#include "hardware/driver/report/UnitReports.h"
#include "hardware/driver/signalpath/InSampler.h"
#include "hardware/driver/signalpath/Inputs.h"

// The connection moves into OwnedLink first, because DXGlobalsS takes it by reference as *link.
// This needs a connection that is not null.
ScannedUnit::ScannedUnit(std::unique_ptr<TVConnection> connection, const Kel::String& name, TSplashWindow* splash,
                         const Startup& startup)
    : OwnedLink(std::move(connection)), DXGlobalsS(*link, name, splash, startup)
{
}

bool ScannedUnit::GetLinkDescription(Kel::String& text) const
{
    text = link->Description();
    return true;
}

// An index outside the list gives nullptr. With two front ends, 0 and 1 give an entry, while -1
// and 2 give nullptr.
FrontEnd* ScannedUnit::GetFoundFrontEnd(int32_t index)
{
    const auto& frontEnds = FrontEnds();
    return index >= 0 && index < static_cast<int32_t>(frontEnds.size()) ? frontEnds[static_cast<size_t>(index)]
                                                                         : nullptr;
}

void ScannedUnit::WriteConfigurationReport(Kel::WOStream& stream, bool verbose)
{
    DXGlobal::WriteConfigurationReport(stream, verbose);
    UnitReportFacts facts;
    // The cast yields null for a link of another kind, so the USB fields then keep their defaults.
    if (const auto* usb = dynamic_cast<const USBConnection*>(link.get())) {
        facts.usbLink = true;
        facts.usbVersionWord = usb->UsbVersion();
    }
    facts.usb2Capable = IsUSB2Capable();
    facts.mostCompatible = IsMostCompatibleUSB();
    facts.communicationRate = CommunicationRate();
    Kel::OStringStream root;
    Root().DescribeFirmware(root, verbose);
    facts.rootDescription = root.str();
    SignalPath& path = Path();
    // Without an input sampler the sampling facts keep their defaults.
    if (path.inSampler) {
        facts.minimumSamplingIntervalNs = path.inSampler->MinimumIntervalNs();
        facts.adcBits = path.inSampler->Info().adcBits;
        facts.analogInputs = path.inSampler->Info().analogInputs;
        facts.digitalInputs = path.inSampler->Info().digitalInputs;
    }
    // The callbacks hold path by reference and write nothing until they are called.
    facts.writeOutputSampler = [&path](Kel::WOStream& out) {
        if (path.outSampler)
            path.outSampler->DescribeHardware(out);
    };
    // Nodes are written in a fixed order: inputs, digital inputs, outputs, digital outputs. Empty
    // slots are skipped.
    facts.writeNodes = [this, &path](Kel::WOStream& out) {
        for (const auto& node : path.inputs)
            if (node)
                node->DescribeHardware(out);
        for (const auto& node : path.digitalInputs)
            if (node)
                node->DescribeHardware(out);
        for (const auto& node : path.outputs)
            if (node)
                node->DescribeHardware(out);
        for (const auto& node : DigitalOutputNodes())
            if (node)
                node->DescribeHardware(out);
    };
    WriteUnitReportExtension(*this, stream, verbose, facts);
}

std::unique_ptr<DXGlobal> MakeScannedUnit(std::unique_ptr<TVConnection> connection, const Kel::String& name,
                                          TSplashWindow* splash)
{
    return std::make_unique<ScannedUnit>(std::move(connection), name, splash);
}
