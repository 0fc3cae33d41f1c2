/*
 * Ends a channel's signal path and holds the options it is recorded with. StoreOption collects the
 * options, and Prepare replays them through ApplyOption, which picks the input and attaches the
 * channel to it, with a mode node in between where the mode needs one; Prepare then makes the
 * marker stages. SetInterval takes the interval of the arriving samples and decides whether a
 * decimator is needed. TailConnect chains these stages towards the transfer's own id. Nodes and
 * transfer point at each other, so a side that goes away must first be forgotten by the other.
 */
#include "hardware/driver/signalpath/DataStreamTransfer.h"

#include <algorithm>
#include <cmath>

#include "base/bootlog/BootLog.h"
#include "base/number/NumberText.h"
#include "base/text/MemStreamBuf.h"
#include "hardware/driver/signalpath/DataStreamFilter.h"
#include "hardware/driver/signalpath/Inputs.h"
#include "hardware/driver/signalpath/RateChangers.h"
#include "hardware/unit/SError.h"

namespace {

using Spec = ModeNodeSpec;

constexpr uint16_t kPhysicalFlags = 3;
constexpr uint32_t kCounterWrapCount = 20000;

QuickSetCode PhysicalAction() { return QuickSetCode(QuickSetCode::DoPhysicalAction, kPhysicalFlags, 0); }

bool IsIntegral(int64_t mode) { return mode >= QuickSetCode::Integral && mode <= QuickSetCode::IntegralNegative; }

} // namespace

InputModeRow InputModeTable(int64_t mode)
{
    struct Row {
        Spec::Kind kind;
        int32_t parameter;
    };
    // Indexed directly by mode code, so a row must stay at the position of its code: mode 5 gives
    // kRate with parameter 1.
    static constexpr Row kRows[QuickSetCode::kModeCount] = {
        {Spec::kNone, 0},           {Spec::kNone, 0},           {Spec::kRate, 40},         {Spec::kRate, 24},
        {Spec::kRate, 2},           {Spec::kRate, 1},           {Spec::kRate, 5},          {Spec::kRate, 7},
        {Spec::kRate, 3},           {Spec::kRate, 4},           {Spec::kMaxMin, 0},        {Spec::kMaxMin, 1},
        {Spec::kDifferentiator, 0}, {Spec::kIntegrator, 0},     {Spec::kIntegrator, 1},    {Spec::kIntegrator, 2},
        {Spec::kIntegrator, 3},     {Spec::kRate, 6},           {Spec::kRate, 256},        {Spec::kAbsAverage, 0},
        {Spec::kRMSimator, 0},      {Spec::kRate, 56},
    };
    InputModeRow row;
    if (mode < QuickSetCode::RawData || mode >= QuickSetCode::kModeCount)
        return row;
    row.known = true;
    row.node.kind = kRows[mode].kind;
    row.node.parameter = kRows[mode].parameter;
    row.node.takesThreshold = mode == QuickSetCode::Baseline;
    row.scaled = (mode >= QuickSetCode::RateMeter && mode <= QuickSetCode::Counter) || mode == QuickSetCode::Differential;
    return row;
}

DataStreamTransfer::DataStreamTransfer(SMessageControlBlock& control, UnitContext& unit, InSampler* owner,
                                       int16_t channelNumber, bool digital)
    : SMessageHandler(control), m_unit(unit), m_owner(owner), m_channel(channelNumber), m_digital(digital)
{
}

DataStreamTransfer::~DataStreamTransfer()
{
    m_decimator.reset();
    m_marker1.reset();
    m_marker2.reset();
    DropDigitalMarker();
    ReleaseModeNode();
    // Needed when the head is not the mode node, such as an input feeding the transfer directly;
    // that head would otherwise keep a pointer to a deleted transfer.
    DetachFromHead();
}

void DataStreamTransfer::Describe(Kel::WOStream& out) const
{
    out << u"Xfer channel " << (m_digital ? u"digital " : u"analog ") << m_channel << u" ("
        << (m_enabled ? u"en" : u"dis") << u"abled), ";
    SMessageHandler::Describe(out);
}

void DataStreamTransfer::StoreOption(const QuickSetCode& option)
{
    // One record is kept per code: a repeated option overwrites flags and value in place. A new
    // one goes in at its upper bound, so the list stays sorted, and Prepare applies it in that
    // order.
    const auto same = std::find_if(m_options.begin(), m_options.end(),
                                   [&](const QuickSetCode& stored) { return stored.code == option.code; });
    if (same != m_options.end()) {
        same->flags = option.flags;
        same->value = option.value;
        return;
    }
    m_options.insert(std::upper_bound(m_options.begin(), m_options.end(), option), option);
}

bool DataStreamTransfer::StoredIn(const std::vector<QuickSetCode>& list, int32_t code, QuickSetCode& out)
{
    // The code comes by value because GetOption passes the same object as request and result. When
    // nothing matches, out is left untouched.
    for (const QuickSetCode& stored : list)
        if (stored.Code() == code) {
            out = stored;
            return true;
        }
    return false;
}

void DataStreamTransfer::PhysicalActionWhileSampling()
{
    if (m_unit.IsSampling() && m_head)
        m_head->ApplyOption(PhysicalAction());
}

int DataStreamTransfer::ApplyToHead(const QuickSetCode& option, int withoutHead)
{
    return m_head ? m_head->ApplyOption(option) : withoutHead;
}

// Channel 1 owns input 0, since m_inputIndex + 1 must equal m_channel. Channel 3 recording input 0
// reports a physical option as applied without passing it on.
int DataStreamTransfer::ApplyOption(const QuickSetCode& option)
{
    // An input's own settings are taken only from the input's own channel.
    if (option.Has(QuickSetCode::Physical) && m_channel != m_inputIndex + 1)
        return OptionResult::kApplied;
    switch (option.Code()) {
    case QuickSetCode::kSourceInput:
    case QuickSetCode::kKludgySourceInput:
        if (option.IntValue() < 0 || option.IntValue() >= m_unit.InputCount())
            return OptionResult::kChanged;
        m_inputIndex = static_cast<int16_t>(option.IntValue());
        return OptionResult::kApplied;
    case QuickSetCode::InputMode:
        return ApplyInputMode(option);
    case QuickSetCode::SpeedIndex: {
        // Clamped before narrowing to int: 4,294,967,296 would otherwise turn into index 0.
        const double rate = RateTableValue(static_cast<int>(std::clamp<int64_t>(option.IntValue(), -1000, 1000)));
        if (!(rate > 0))
            return OptionResult::kOutOfRange;
        // Rounded to the nearest whole interval: a rate of 30,000 gives 33. Going through nsSpeed
        // also records it in m_speed and updates the digital marker.
        const auto interval = static_cast<uint32_t>(1e6 / rate + 0.5);
        ApplyOption(QuickSetCode(QuickSetCode::nsSpeed, 0, interval));
        return OptionResult::kApplied;
    }
    case QuickSetCode::PhysicalGainIndex:
        PhysicalActionWhileSampling();
        return OptionResult::kNotHandled;
    case QuickSetCode::ChannelGainIndex:
    case QuickSetCode::IntegralResetMode:
    case QuickSetCode::IntegralTimeConstant:
        // The latest record is kept even without a head: GetOption reports it, and ApplyInputMode
        // gives the reset mode and time constant to a newly made integrating node.
        if (option.Code() == QuickSetCode::ChannelGainIndex) {
            m_channelGain = option;
            m_haveChannelGain = true;
        } else if (option.Code() == QuickSetCode::IntegralResetMode) {
            m_resetMode = option;
            m_haveResetMode = true;
        } else {
            m_timeConstant = option;
            m_haveTimeConstant = true;
        }
        PhysicalActionWhileSampling();
        return ApplyToHead(option, OptionResult::kApplied);
    case QuickSetCode::nsSpeed:
        m_speed = option;
        m_haveSpeed = true;
        m_interval = static_cast<uint32_t>(option.IntValue());
        if (m_digitalMarker)
            m_digitalMarker->SetInterval(m_interval);
        PhysicalActionWhileSampling();
        return OptionResult::kApplied;
    case QuickSetCode::SelectFrontEnd:
        return OptionResult::kNotHandled;
    default:
        return ApplyToHead(option, OptionResult::kOutOfRange);
    }
}

int DataStreamTransfer::ApplyInputMode(const QuickSetCode& option)
{
    const InputModeRow row = InputModeTable(option.IntValue());
    if (!row.known)
        return OptionResult::kChanged;
    m_inputMode = option.IntValue();
    m_scaled = row.scaled;
    Input* input = m_unit.InputAt(m_inputIndex);
    if (!input)
        return OptionResult::kApplied;
    // The old path must go before a new one is attached; otherwise the former head would go on
    // holding this transfer as its output.
    DetachFromHead();
    ReleaseModeNode();
    if (row.node.kind == ModeNodeSpec::kNone) {
        input->AttachOutputTransfer(*this, m_digital);
        return OptionResult::kApplied;
    }
    FilterMaker* maker = m_unit.Filters();
    DataStreamFilter* node = maker ? maker->MakeModeNode(row.node, *this) : nullptr;
    if (!node) {
        // The unit cannot compute the mode: the channel records its input as it stands.
        input->AttachOutputTransfer(*this, m_digital);
        return OptionResult::kNotPossible;
    }
    input->AttachOutputFilter(*node, m_digital);
    node->AttachOutputTransfer(*this, m_digital);
    m_modeNode = node;
    // Lets the node's destructor report through NodeGone, so m_modeNode does not dangle when the
    // graph deletes the node first.
    node->SetMaker(this);
    if (m_inputMode == QuickSetCode::Counter)
        node->ApplyOption(QuickSetCode(QuickSetCode::SetCounterWrapCount, 0, kCounterWrapCount));
    if (IsIntegral(m_inputMode)) {
        if (m_haveResetMode)
            node->ApplyOption(m_resetMode);
        if (m_haveTimeConstant)
            node->ApplyOption(m_timeConstant);
    }
    return OptionResult::kApplied;
}

bool DataStreamTransfer::GetOption(QuickSetCode& option)
{
    if (StoredIn(m_options, option.Code(), option))
        return true;
    // A value can be current without being in m_options: a speed given as SpeedIndex is found here
    // as nsSpeed.
    const struct {
        const QuickSetCode& record;
        bool present;
    } records[] = {{m_channelGain, m_haveChannelGain},
                   {m_resetMode, m_haveResetMode},
                   {m_timeConstant, m_haveTimeConstant},
                   {m_speed, m_haveSpeed}};
    for (const auto& entry : records)
        if (entry.present && entry.record.Code() == option.Code()) {
            option = entry.record;
            return true;
        }
    if (m_head && m_head->GetOption(option))
        return true;
    QuickSetCode source;
    // Read from the stored option, not from m_inputIndex, so the input can answer before Prepare
    // has applied anything.
    if (StoredIn(m_options, QuickSetCode::kSourceInput, source))
        if (Input* input = m_unit.InputAt(static_cast<int>(source.IntValue())))
            return input->GetOption(option);
    return false;
}

uint16_t DataStreamTransfer::GetEntryId()
{
    // Returns the first stage present in sample order: decimator, marker 2, marker 1, digital
    // marker, transfer. This must match the chain TailConnect builds, since the upstream node
    // sends to this id.
    if (m_decimator)
        return m_decimator->EntryId();
    if (m_marker2)
        return m_marker2->EntryId();
    if (m_marker1)
        return m_marker1->EntryId();
    if (m_digitalMarker)
        return m_digitalMarker->GetEntryId();
    return SystemId();
}

void DataStreamTransfer::SetInterval(uint32_t inputInterval)
{
    // Zero would divide by zero below, and kNoInterval means no interval is set; both leave the
    // earlier programming in place.
    if (inputInterval == 0 || inputInterval == kNoInterval)
        return;
    // Whole division: an m_interval of 120 with samples every 50 gives ratio 2, so 100 is logged
    // and a ratio of 2 is asked for. An m_interval of 30 gives ratio 0, and the channel runs
    // undecimated at 50.
    const uint32_t ratio = m_interval / inputInterval;
    if (m_interval % inputInterval != 0) {
        // The unit keeps whole samples: the channel's time base follows what it delivers.
        Kel::OStringStream line;
        line << u"Channel " << m_channel << u" interval " << m_interval << u" programmed as "
             << inputInterval * std::max<uint32_t>(ratio, 1);
        BootLogLine(line.str().View());
    }
    if (m_interval == inputInterval || ratio <= 1) {
        m_decimator.reset();
        m_programmedInterval = inputInterval;
        return;
    }
    const auto stageRatio = static_cast<int32_t>(std::min<uint32_t>(ratio, 0x7FFFFFFF));
    if (m_decimator) {
        m_decimator->SetRatio(stageRatio);
    } else {
        const bool digital = m_head && (m_head->GetKind() & NodeKind::kDigital);
        const Input* source = m_head ? m_head->GetSourceInput() : nullptr;
        const bool antiAlias = source && source->AntiAliasMode() != 0;
        m_decimator = std::make_unique<Decimator>(ControlBlock(), stageRatio, static_cast<int>(m_inputMode), digital,
                                                  antiAlias);
    }
    // Worked from the decimator's ProgrammedRatio, not from the ratio asked for. The product is
    // formed in 64 bits and held below kNoInterval, so a very long interval does not read as one
    // not set.
    const uint64_t programmed = uint64_t(inputInterval) * uint64_t(m_decimator->ProgrammedRatio());
    m_programmedInterval = static_cast<uint32_t>(std::min<uint64_t>(programmed, kNoInterval - 1));
    m_decimator->SetOutputInterval(m_programmedInterval);
}

void DataStreamTransfer::Prepare(bool stimulusMarker, bool digitalMarker, bool externalTriggerInput)
{
    const std::vector<QuickSetCode> options = m_options;
    // The source option has to be applied before the input mode, because ApplyInputMode attaches
    // to the input that m_inputIndex names at that moment.
    for (const QuickSetCode& option : options)
        ApplyOption(option);
    if (!m_head)
        throw SError(SError::SNoHost);
    m_adcBits = m_head->GetADCBits();
    if (m_adcBits == 0)
        throw SError(SError::NoADCBits);

    FilterMaker* maker = m_unit.Filters();
    const bool markersWanted =
        stimulusMarker || (externalTriggerInput && m_unit.DigitalInputCount() > 0) ||
        (digitalMarker && m_unit.DigitalInputCount() > 0);
    // Tested before the old markers are dropped, and needed because maker is used unchecked below.
    if (markersWanted && !maker)
        throw SError(SError::ProgramBug);
    m_marker1.reset();
    m_marker2.reset();
    DropDigitalMarker();
    if (stimulusMarker)
        m_marker1 = maker->MakeStimulusMarker(kMarkerOutput, kMarkerValue, false);
    if (m_unit.DigitalInputCount() > 0 && externalTriggerInput) {
        int16_t word = 0;
        m_unit.GetDigitalInputWord(m_inputIndex, word);
        const bool extra = m_unit.StimulusMarkersSupported() &&
                           (m_unit.DigitalStreamOn() || m_unit.TriggerEffectiveSource() == -1);
        m_marker2 = maker->MakeStimulusMarker(kMarkerOutput, static_cast<uint16_t>(word), extra);
    }
    if (digitalMarker && m_unit.DigitalInputCount() > 0)
        if (DigitalInput* lines = m_unit.FirstDigitalInput()) {
            DataStreamFilter* marker =
                maker->MakeDigitalMarker(*this, lines->TriggerMask(), kMarkerValue, m_unit.IsRising(), m_interval);
            if (marker) {
                marker->SetInterval(m_interval);
                // The digital lines feed the marker through the graph, but its output is not
                // linked there: TailConnect points it at the transfer by id.
                lines->AttachOutputFilter(*marker, true);
                lines->SetConnected(true);
                m_digitalMarker = marker;
                marker->SetMaker(this);
            }
        }
    m_seen = false;
    m_began = false;
    m_ended = false;
}

void DataStreamTransfer::TailConnect()
{
    if (!m_enabled)
        throw SError(SError::ProgramBug);
    // Built from the end backwards: id starts as the transfer's own, and each marker present
    // targets id and then replaces it. With marker 1 and a decimator, marker 1 sends to the
    // transfer and the decimator sends to marker 1.
    uint16_t id = SystemId();
    if (m_digitalMarker) {
        m_digitalMarker->SetTarget(id);
        id = m_digitalMarker->InstanceId();
    }
    if (m_marker1) {
        m_marker1->SetTarget(id);
        id = m_marker1->EntryId();
    }
    if (m_marker2) {
        m_marker2->SetTarget(id);
        id = m_marker2->EntryId();
    }
    if (m_decimator)
        m_decimator->SetTarget(id);
}

void DataStreamTransfer::SetScale(DataStreamFilter* node, double factor)
{
    // The transfer the node's samples end in: along its outputs in series, else up its sources.
    for (DataStreamFilter* at = node; at; at = at->OutputNode()) {
        if (at->OutputTransfer()) {
            at->OutputTransfer()->m_scale = factor;
            return;
        }
        // A splitter can have several outputs, so no single transfer follows it; the search then
        // climbs from the node's source.
        if (at->GetKind() & NodeKind::kSplitter)
            break;
    }
    for (DataStreamFilter* at = node ? node->Source() : nullptr; at; at = at->Source())
        if (at->OutputTransfer()) {
            at->OutputTransfer()->m_scale = factor;
            return;
        }
}

void DataStreamTransfer::ForgetHead(DataStreamFilter& node)
{
    // Compared first, so that an old node letting go cannot clear a head set since.
    if (m_head == &node)
        m_head = nullptr;
}

void DataStreamTransfer::NodeGone(DataStreamFilter& node)
{
    if (m_modeNode == &node)
        m_modeNode = nullptr;
    if (m_digitalMarker == &node)
        m_digitalMarker = nullptr;
    ForgetHead(node);
}

void DataStreamTransfer::DetachFromHead()
{
    if (DataStreamFilter* head = m_head) {
        m_head = nullptr;
        head->ForgetTransfer(*this);
    }
}

void DataStreamTransfer::ReleaseModeNode()
{
    if (DataStreamFilter* node = m_modeNode) {
        m_modeNode = nullptr;
        // With the maker cleared, deleting the node in Unhook does not call NodeGone on this
        // transfer, which may itself be in its destructor.
        node->SetMaker(nullptr);
        // A node that still has another source survives Unhook, and it must not keep this transfer
        // as its output.
        if (m_head == node)
            DetachFromHead();
        DataStreamFilter::Unhook(node);
    }
}

void DataStreamTransfer::DropDigitalMarker()
{
    if (DataStreamFilter* marker = m_digitalMarker) {
        m_digitalMarker = nullptr;
        marker->SetMaker(nullptr);
        // Takes the marker away from the digital lines and deletes it unless another source link
        // remains.
        DataStreamFilter::Unhook(marker);
    }
}
