/*
 * Brings a connected unit from a bare link to a full set of input, output and channel objects, and
 * takes that set down again. Construction runs through SetUp into Build, which opens the control
 * block, makes the root object and the two samplers, and then has Configure create a node for each
 * input and output the samplers report. The nodes live in m_path, while the option objects built
 * beside them are given the same index. Later steps rely on earlier ones, so creation order
 * matters and TearDown keeps an order of its own. Failures of the unit leave SetUp as a
 * TorvelError; optional features are probed, and a failed probe just turns the feature off.
 */
#include "hardware/driver/unit/DXGlobalsS.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/bootlog/BootLog.h"
#include "base/text/FormatStream.h"
#include "base/text/MemStreamBuf.h"
#include "hardware/driver/firmware/ProgramFirmwareUpdater.h"
#include "hardware/driver/links/ConnectionError.h"
#include "hardware/driver/links/TVConnection.h"
#include "hardware/driver/links/usb/USBConnection.h"
#include "hardware/driver/outputs/OutSampler.h"
#include "hardware/driver/outputs/Outputs.h"
#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/protocol/DriverClock.h"
#include "hardware/driver/protocol/TorvelError.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/driver/sampling/DataHandler.h"
#include "hardware/driver/sampling/LiveData.h"
#include "hardware/driver/signalpath/DataStreamTransfer.h"
#include "hardware/driver/signalpath/DigitalFilters.h"
#include "hardware/driver/signalpath/FilterNodes.h"
#include "hardware/driver/signalpath/InSampler.h"
#include "hardware/driver/signalpath/Inputs.h"
#include "hardware/driver/unit/UnitPorts.h"
#include "hardware/frontends/FrontEnd.h"
#include "hardware/unit/SError.h"
#include "platform/ui/frames/SplashWindow.h"

namespace {

constexpr UINT kConfiguringText = 19721;
constexpr UINT kConfiguringChannelsText = 19722;
constexpr UINT kLocatingAddOnsText = 19715;
constexpr UINT kLoadedText = 19718;
constexpr UINT kNoAnalogInputsText = 19796;
constexpr UINT kInputNameText = 19867;
constexpr UINT kInChannelNameText = 19738;
constexpr UINT kOutputNameText = 19739;
constexpr int32_t kLowestMains = 45;
constexpr int32_t kHighestMains = 65;
constexpr uint16_t kErrorReply = 1;
constexpr uint16_t kWarningReply = 2;
// The final IIC writes: a front end's device address 0, a pod's 112, each given 255.
constexpr int32_t kFrontEndResetAddress = 0;
constexpr int32_t kPodResetAddress = 112;
constexpr uint8_t kResetValue = 255;

// Holding the scan in a function-local static means it is constructed on first use, so it can be
// installed even while other static objects are still being initialised.
DXGlobalsS::FrontEndScan& InstalledScan()
{
    static DXGlobalsS::FrontEndScan scan;
    return scan;
}

// The text behind the id is itself the format, and the number fills its slot. Callers pass index +
// 1, so index 0 shows as 1.
Kel::String Numbered(UINT id, int32_t number)
{
    Kel::OFormatStringStream format(DriverText(id));
    format << static_cast<int>(number);
    return format.str();
}

// The instance id of the unit's one object of a class.
uint16_t FindUnitObject(SMessageControlBlock& control, FourCharCode code)
{
    // The handler exists just long enough to look the object up by its class code; only the id
    // outlives the call.
    ClassMessageHandler finder(control, false, code);
    return finder.InstanceId();
}

} // namespace

// Hands back the scan that was installed before, so a caller can put it back later. An empty scan
// is allowed: Configure then skips that step.
DXGlobalsS::FrontEndScan DXGlobalsS::SetFrontEndScan(FrontEndScan scan)
{
    FrontEndScan previous = std::move(InstalledScan());
    InstalledScan() = std::move(scan);
    return previous;
}

DXGlobalsS::DXGlobalsS(TVConnection& link, const Kel::String& name, TSplashWindow* splash)
    : DXGlobalsS(link, name, splash, Startup())
{
}

DXGlobalsS::DXGlobalsS(TVConnection& link, const Kel::String& name, TSplashWindow* splash, const Startup& startup)
    : DXGlobal(name), m_link(link), m_name(name)
{
    try {
        // A constructor that throws never reaches its destructor, so the half-built set is
        // released here, in TearDown's order, before the exception goes on to the caller.
        SetUp(splash, startup);
    } catch (...) {
        TearDown();
        throw;
    }
}

DXGlobalsS::~DXGlobalsS()
{
    // The unit is spoken to only while both the control block and the data handler exist. Sampling
    // stops first, then the last bus writes go out, then the digital outputs drop to 0, and all of
    // this has to happen before TearDown removes the objects that carry the messages.
    if (m_control && m_handler) {
        try {
            Kel::String ignored;
            StopUnitSampling(ignored);
        } catch (...) {
        }
        FinalBusWrites();
        for (size_t k = 0; k < m_digitalOutputs.size(); ++k) {
            // Each output has its own try, so one that fails does not keep the following ones from
            // being set to 0.
            try {
                SetDigitalOutputs(static_cast<int32_t>(k), 0);
            } catch (...) {
            }
        }
    }
    TearDown();
}

// Users go before what they use: live data and handler first, then channels and option objects,
// then the nodes in m_path, then the samplers the nodes were given pointers to, and last the root
// and the control block. Resetting an empty pointer or clearing an empty list does nothing, so
// this also works after a set-up that stopped halfway.
void DXGlobalsS::TearDown() noexcept
{
    try {
        m_live.reset();
        m_handler.reset();
        m_eventManager.reset();
        m_outChannels.clear();
        m_inChannels.clear();
        m_outputs.clear();
        m_inputs.clear();
        m_frontEnds.clear();
        m_addOns.clear();
        m_path.digitalTransfers.clear();
        for (auto& transfer : m_path.transfers)
            transfer.reset();
        m_digitalOutputs.clear();
        m_path.outputs.clear();
        m_path.digitalInputs.clear();
        m_path.inputs.clear();
        m_filters.reset();
        m_path.outSampler.reset();
        m_path.inSampler.reset();
        m_root.reset();
        m_control.reset();
    } catch (...) {
    }
}

void DXGlobalsS::Splash(TSplashWindow* splash, const char16_t* line, UINT text)
{
    // Without a splash window the boot log line is left out too, not only the text on screen.
    if (!splash)
        return;
    BootLogLine(line);
    splash->SetText(DriverText(text).c_str());
}

void DXGlobalsS::SetUp(TSplashWindow* splash, const Startup& startup)
{
    m_boxIds = startup.boxIds;
    // Every failure of the unit while it is set up reaches the scan as a TorvelError with the
    // text to show.
    try {
        Build(splash, startup);
    } catch (const SError& error) {
        // The error is recorded before ErrorText() is called, because that call is given no error
        // of its own to describe.
        RecordError(error);
        throw TorvelError(ErrorText(), error.Extra());
    } catch (const ConnectionError& error) {
        throw TorvelError(error.Text(), error.Kind());
    }
}

void DXGlobalsS::Build(TSplashWindow* splash, const Startup& startup)
{
    m_control = std::make_unique<SMessageControlBlock>(m_link, this);
    // The link has to be open before the root is made, since the Container's constructor already
    // exchanges messages with the unit.
    m_control->Open();
    // A start-up that names an updater replaces the program's own one.
    FirmwareUpdater& updater = startup.updater ? *startup.updater : TheProgramFirmwareUpdater();
    m_root = std::make_unique<Container>(*m_control, splash, updater, startup.boxIds);
    m_communicationRate = m_root->TransferRate();

    // The input sampler comes first because the output sampler is constructed with its sample
    // list.
    m_path.inSampler = std::make_unique<InSampler>(*m_control, *this, FindUnitObject(*m_control, InSampler::kClass));
    m_path.outSampler = std::make_unique<OutSampler>(*m_control, *this, FindUnitObject(*m_control, OutSampler::kClass),
                                                     m_path.inSampler->OutputSampleList());

    const SamplerInfo& inputs = m_path.inSampler->Info();
    const OutputSamplerInfo& outputs = m_path.outSampler->Info();
    // Only room is reserved here; Configure adds the nodes. The analog inputs are capped at
    // kMaxInputs, the same limit Configure applies.
    m_path.inputs.reserve(std::min<size_t>(inputs.analogInputs, kMaxInputs));
    m_path.digitalInputs.reserve(inputs.digitalInputs);
    m_path.outputs.reserve(outputs.analogOutputs);
    m_digitalOutputs.reserve(outputs.digitalOutputs);
    m_path.digitalTransfers.reserve(inputs.digitalInputs);

    m_filters = std::make_unique<FilterNodes>(*m_control, *this);
    // The handler receives m_path while its node lists are still empty, so it must not count on
    // finding nodes there before Configure has run.
    m_handler = std::make_unique<DataHandler>(*m_control, *this, m_path);
    m_live = std::make_unique<LiveData>(*this, *this);
    m_iicSlotCount = 0;

    try {
        // Constructing a marker is the whole test: if it throws, the unit is taken to have no
        // stimulus markers and set-up carries on. The probe is gone again at the end of the block.
        StimulusMarker probe(*m_control, DataStreamTransfer::kMarkerOutput, DataStreamTransfer::kMarkerValue, false);
        m_stimulusMarkers = true;
    } catch (...) {
        m_stimulusMarkers = false;
    }

    Configure(splash);

    const int32_t mains = GetMainsFrequency();
    // Both limits are included, so 50 and 60 pass, while 0 is logged as unusual. Outside the range
    // the unit is not even asked for the filter class.
    if (mains < kLowestMains || mains > kHighestMains) {
        Kel::OStringStream line;
        line << u"Unusual mains frequency " << static_cast<int>(mains) << u" Hz, or frequency not detected.";
        BootLogLine(line.str().View());
        m_hasMainsFilter = false;
    } else {
        m_hasMainsFilter = ProbeClass(FourCharCode("TMCF"));
    }
    m_hasFastLowPass = ProbeClass(FourCharCode("TLCI"));
    m_hasRealTimeEvents = ProbeClass(RealTimeEventManager::kClass);
    if (m_hasRealTimeEvents)
        TestRealTimeEvents();

    if (const auto* usb = dynamic_cast<const USBConnection*>(&m_link)) {
        const uint16_t word = usb->UsbVersion();
        // The version word is binary-coded decimal with the major number in the upper byte. For
        // 0x0110 the digits are 0 and 1, giving major 1 and m_usb1 true; 0x0200 gives 2 and false.
        // On a link that is not USB the flag keeps its earlier value.
        const int major = ((word >> 12) & 0xF) * 10 + ((word >> 8) & 0xF);
        m_usb1 = major == 1;
    }
}

void DXGlobalsS::Configure(TSplashWindow* splash)
{
    // State left from before is cleared first, including the stored error, so what is recorded
    // afterwards belongs to this configuration.
    m_realTimeEventsPending = false;
    m_iicSlotCount = 0;
    m_firstPodWarning = true;
    m_unitReady = true;
    m_storedError = SErrorRecord();

    Splash(splash, u"SplashText: Configuring Dravex", kConfiguringText);
    const SamplerInfo& info = m_path.inSampler->Info();
    // A unit without analog inputs is refused here, before any node is made.
    if (info.analogInputs == 0)
        throw TorvelError(DriverText(kNoAnalogInputsText), 0);

    const int32_t analogInputs = std::min<int32_t>(info.analogInputs, kMaxInputs);
    for (int32_t i = 0; i < analogInputs; ++i) {
        const uint16_t id = info.channelValues[static_cast<size_t>(i)];
        m_path.inputs.push_back(
            std::make_unique<DiffAmp>(*m_control, *this, m_path.inSampler.get(), id, static_cast<int16_t>(i)));
        // The node is already in the list at this point, and the question goes out through it. An
        // input without a pod simply goes on without an address.
        AskPodAddress(*m_path.inputs.back(), i);
        m_inputs.push_back(std::make_unique<DXInputS>(*this, i, DriverText(kInputNameText)));
        m_inputs.back()->BuildOptionLists();
    }

    for (int32_t j = 0; j < SignalPath::kTransfers; ++j)
        m_path.transfers[static_cast<size_t>(j)] = std::make_unique<DataStreamTransfer>(
            *m_control, *this, m_path.inSampler.get(), static_cast<int16_t>(j + 1), false);

    for (int32_t i = 0; i < info.digitalInputs; ++i) {
        // The ids of the digital inputs follow those of the analog ones in the same list: with 4
        // analog inputs, digital input 0 reads entry 4. If the list is too short, the id is 0.
        const size_t at = static_cast<size_t>(analogInputs + i);
        const uint16_t id = at < info.channelValues.size() ? info.channelValues[at] : 0;
        m_path.digitalInputs.push_back(std::make_unique<DigitalInput>(
            *m_control, *this, m_path.inSampler.get(), id, static_cast<int16_t>(analogInputs + i)));
        // One transfer is added per digital input, so both lists can be used with the same index.
        m_path.digitalTransfers.push_back(
            std::make_unique<DataStreamTransfer>(*m_control, *this, m_path.inSampler.get(), int16_t(0), true));
    }
    // The mask the first digital input reports is taken over as the current one. Without digital
    // inputs there is nothing to take over and the call is skipped.
    if (DigitalInput* first = m_path.DigitalInputAt(0))
        SetDigitalTriggerMask(static_cast<int16_t>(first->TriggerMask()));

    const OutputSamplerInfo& outputs = m_path.outSampler->Info();
    for (int32_t k = 0; k < outputs.analogOutputs; ++k) {
        const size_t at = static_cast<size_t>(k);
        const uint16_t id = at < outputs.outputValues.size() ? outputs.outputValues[at] : 0;
        auto node = std::make_unique<StdOutput>(*m_control, *this, m_path.outSampler.get(), id, static_cast<int16_t>(k));
        // The level is set before the move into the list, since node is empty afterwards. Every
        // analog output thus starts at 0.
        node->SetLevel(0);
        m_path.outputs.push_back(std::move(node));
        m_outputs.push_back(std::make_unique<DXOutputS>(*this, k, Numbered(kOutputNameText, k + 1)));
        m_outputs.back()->BuildOptionLists();
    }
    for (int32_t k = 0; k < outputs.digitalOutputs; ++k) {
        // As with the inputs, digital ids come after the analog ones: with 2 analog outputs,
        // digital output 0 reads entry 2. The node itself is given the plain index k, without that
        // offset.
        const size_t at = static_cast<size_t>(outputs.analogOutputs + k);
        const uint16_t id = at < outputs.outputValues.size() ? outputs.outputValues[at] : 0;
        m_digitalOutputs.push_back(
            std::make_unique<DigitalOutput>(*m_control, *this, m_path.outSampler.get(), id, static_cast<int16_t>(k)));
        // Done after the node has joined the list, because the output is addressed by its index.
        // The destructor sets the same 0 at the end.
        SetDigitalOutputs(k, 0);
    }

    // The code follows from the number of analog inputs after the cap: 2, 4 and 16 have codes of
    // their own, and any other count, such as 8, becomes 1002.
    switch (analogInputs) {
    case 2:
        m_modelCode = 1000;
        break;
    case 4:
        m_modelCode = 1001;
        break;
    case 16:
        m_modelCode = 1003;
        break;
    default:
        m_modelCode = 1002;
        break;
    }

    Splash(splash, u"SplashText: Configuring channels", kConfiguringChannelsText);
    // The number of input channels is fixed and does not depend on the inputs found, whereas the
    // output channels below match the analog outputs one to one and share their names.
    for (int32_t n = 0; n < kInChannels; ++n) {
        m_inChannels.push_back(std::make_unique<DXInChannelS>(*this, n, Numbered(kInChannelNameText, n + 1)));
        m_inChannels.back()->BuildOptionLists();
    }
    for (int32_t k = 0; k < outputs.analogOutputs; ++k)
        m_outChannels.push_back(std::make_unique<DXOutChannelS>(*this, k, Numbered(kOutputNameText, k + 1)));

    Splash(splash, u"SplashText: Locating add-on hardware", kLocatingAddOnsText);
    // The scan runs last, when all inputs, outputs and channels are in place for it to use. The
    // flag is true only while it runs and is cleared on both ways out; an exception from the scan
    // still ends the set-up.
    if (InstalledScan()) {
        m_frontEndScanRunning = true;
        try {
            InstalledScan()(*this);
        } catch (...) {
            m_frontEndScanRunning = false;
            throw;
        }
        m_frontEndScanRunning = false;
    }
    Splash(splash, u"SplashText: Loaded Dravex", kLoadedText);
}

void DXGlobalsS::AskPodAddress(Input& node, int32_t input)
{
    try {
        MessageBlock& block = node.Block();
        if (node.AskInstance(kPodDeviceAddress, kPodDeviceAddressReply)) {
            // A first byte of 128 or more is treated as no address, so a reply of FF FF is passed
            // over without a log line, as is one shorter than two bytes.
            if (block.PayloadLength() >= 2 && static_cast<int8_t>(block.Payload()[0]) >= 0) {
                const int32_t address = block.ReadWord(0);
                // The table has to exist before its size can serve as the limit. With 8 slots,
                // address 7 is accepted and address 8 is logged and ignored.
                EnsurePodTable();
                if (address < static_cast<int32_t>(PodAddresses().size())) {
                    SetPodAddress(address, input);
                } else {
                    Kel::OStringStream line;
                    line << u"Pod address " << static_cast<int>(address) << u" of input " << static_cast<int>(input + 1)
                         << u" is beyond the unit's " << static_cast<int>(PodAddresses().size()) << u" slots; ignored";
                    BootLogLine(line.str().View());
                }
            }
        } else if (block.ReplyPresent() && block.Selector() == kErrorReply) {
            const auto code = static_cast<int16_t>(block.ReadWord(0));
            // The pause comes only when the error differs from the last one seen. Repeated
            // refusals with the same code, from further inputs or from ProbeClass, which shares
            // this field, cost no extra wait.
            if (code != m_lastProbeError) {
                m_lastProbeError = code;
                CurrentDriverClock().Sleep(10);
            }
        }
    } catch (...) {
        // The pod address is optional: a unit that cannot tell has no pod there.
    }
}

// Asks the unit's system object for its classes with this one code. The class counts as present
// when either of the first two reply bytes is not zero; a refusal, a short reply or an exception
// all give false, so callers need no error handling.
bool DXGlobalsS::ProbeClass(FourCharCode code)
{
    try {
        MessageBlock* reply = nullptr;
        if (m_root->Ask(SMessageHandler::kSystemObject, kGetClasses, kListOfClasses, code, &reply)) {
            // When the call hands out no separate reply block, the answer is read from the root's
            // own block.
            const MessageBlock& block = reply ? *reply : m_root->Block();
            return block.PayloadLength() >= 2 && (block.Payload()[0] != 0 || block.Payload()[1] != 0);
        }
        MessageBlock& block = m_root->Block();
        if (block.ReplyPresent() && block.Selector() == kErrorReply) {
            const auto error = static_cast<int16_t>(block.ReadWord(0));
            if (error != m_lastProbeError) {
                m_lastProbeError = error;
                CurrentDriverClock().Sleep(10);
            }
        }
    } catch (...) {
    }
    return false;
}

void DXGlobalsS::TestRealTimeEvents()
{
    // Events are started only to learn the two periods, and the manager is dropped again at once.
    // Any result other than S_OK, S_FALSE included, leaves m_periods as it was.
    if (StartRealTimeEvents() == S_OK && m_eventManager) {
        m_periods = {m_eventManager->FirstPeriod(), m_eventManager->SecondPeriod()};
        m_eventManager.reset();
    }
}

// Takes ownership: the add-on lives in m_addOns until TearDown clears the list. A null pointer is
// ignored, so the list never gains an empty entry here.
void DXGlobalsS::AdoptAddOn(std::unique_ptr<OptionsContainer> addOn)
{
    if (addOn)
        m_addOns.push_back(std::move(addOn));
}

// An index outside the list, negative ones included, gives nullptr. The object stays owned by the
// list, so the pointer must not be deleted or kept past TearDown.
DXInputS* DXGlobalsS::InputS(int32_t index) const
{
    return index >= 0 && index < static_cast<int32_t>(m_inputs.size()) ? m_inputs[static_cast<size_t>(index)].get()
                                                                         : nullptr;
}

// Follows the same rules as InputS, for the analog outputs.
DXOutputS* DXGlobalsS::OutputS(int32_t index) const
{
    return index >= 0 && index < static_cast<int32_t>(m_outputs.size()) ? m_outputs[static_cast<size_t>(index)].get()
                                                                          : nullptr;
}
