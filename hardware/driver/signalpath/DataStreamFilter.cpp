/*
 * Links nodes into the path samples follow from an input to the transfers, and programs that path
 * on the unit. A node feeds one output, a node or a transfer; room for more is made by inserting a
 * splitter. Options and input queries climb through m_source, while intervals, costs and Connect
 * run down through the output. Lifetime rests on m_sourceLinks: linking adds one, ReleaseLink
 * takes one off and deletes the node at zero, and handing outputs over leaves the count alone.
 * Intervals must be settled before Cost, which reads the stored m_interval.
 */
#include "hardware/driver/signalpath/DataStreamFilter.h"

#include <algorithm>
#include <vector>

#include "hardware/driver/signalpath/DataStreamTransfer.h"
#include "hardware/driver/signalpath/Splitter.h"
#include "hardware/driver/signalpath/UnitContext.h"
#include "hardware/unit/SError.h"

namespace {

constexpr uint32_t kLongestCountedInterval = 1000000;
constexpr uint32_t kSlowChannelInterval = 1000;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

bool ProcessorFamilyIs(std::string_view processor, std::string_view model)
{
    // Only the first three letters count, with ASCII case ignored, so "mc68000" matches "MC68340".
    // A name shorter than three letters matches nothing.
    constexpr size_t kFamilyLetters = 3;
    if (processor.size() < kFamilyLetters || model.size() < kFamilyLetters)
        return false;
    for (size_t i = 0; i < kFamilyLetters; ++i)
        if (LowerAscii(processor[i]) != LowerAscii(model[i]))
            return false;
    return true;
}

bool IsMC68340(std::string_view processor) { return processor == "MC68340"; }

DataStreamFilter::DataStreamFilter(SMessageControlBlock& control, UnitContext& unit, InSampler* owner,
                                   FourCharCode classCode)
    : ClassMessageHandler(control, true, classCode), m_unit(unit), m_owner(owner)
{
}

DataStreamFilter::DataStreamFilter(SMessageControlBlock& control, UnitContext& unit, InSampler* owner,
                                   uint16_t instanceId, FourCharCode classCode)
    : ClassMessageHandler(control, instanceId, classCode), m_unit(unit), m_owner(owner)
{
}

DataStreamFilter::~DataStreamFilter()
{
    // The maker clears its pointers first, so it keeps no way to reach a node that is being torn
    // down.
    if (m_maker)
        m_maker->NodeGone(*this);
    ReleaseOutputs();
    if (m_source)
        m_source->ForgetNode(*this);
}

void DataStreamFilter::Describe(Kel::WOStream& out) const { ClassMessageHandler::Describe(out); }

uint16_t DataStreamFilter::GetEntryId() { return InstanceId(); }

int DataStreamFilter::ApplyOption(const QuickSetCode& option)
{
    return m_source ? m_source->ApplyOption(option) : OptionResult::kNotHandled;
}

bool DataStreamFilter::GetOption(QuickSetCode& option) { return m_source && m_source->GetOption(option); }

int DataStreamFilter::GetADCBits() { return m_source ? m_source->GetADCBits() : 0; }

Input* DataStreamFilter::GetSourceInput() { return m_source ? m_source->GetSourceInput() : nullptr; }

const Input* DataStreamFilter::GetSourceInput() const
{
    // m_source points to a non-const node even in a const method; the const local makes the call
    // below pick the const overload.
    const DataStreamFilter* source = m_source;
    return source ? source->GetSourceInput() : nullptr;
}

void DataStreamFilter::AttachOutputTransfer(DataStreamTransfer& transfer, bool digital)
{
    if (!m_outputNode && !m_outputTransfer)
        LinkOutputTransfer(&transfer);
    else if (m_outputNode)
        m_outputNode->AttachOutputTransfer(transfer, digital);
    else
        InsertSplitter(digital).AttachOutputTransfer(transfer, digital);
}

void DataStreamFilter::AttachOutputFilter(DataStreamFilter& node, bool digital)
{
    // Unlike a transfer, a new node is passed on only to a splitter. Beside any other output it
    // gets a new splitter, so it receives this node's samples and not the output node's results.
    if (!m_outputNode && !m_outputTransfer)
        LinkOutputNode(&node);
    else if (m_outputNode && (m_outputNode->GetKind() & NodeKind::kSplitter))
        m_outputNode->AttachOutputFilter(node, digital);
    else
        InsertSplitter(digital).AttachOutputFilter(node, digital);
}

uint32_t DataStreamFilter::CountedInterval(uint32_t interval)
{
    // 2,000,000 counts as 1,000, while exactly 1,000,000 stays as it is. kNoInterval passes
    // through, so "no limit" is not taken for a slow channel.
    return interval > kLongestCountedInterval && interval != kNoInterval ? kSlowChannelInterval : interval;
}

uint32_t DataStreamFilter::GetInterval()
{
    uint32_t interval = kNoInterval;
    if (m_outputNode)
        interval = m_outputNode->GetInterval();
    else if (m_outputTransfer)
        interval = CountedInterval(m_outputTransfer->Interval());
    m_interval = interval;
    return interval;
}

void DataStreamFilter::SetInputInterval(uint32_t microseconds)
{
    m_interval = microseconds;
    if (m_outputNode)
        m_outputNode->SetInputInterval(microseconds);
    else if (m_outputTransfer)
        m_outputTransfer->SetInterval(microseconds);
}

void DataStreamFilter::SetInterval(uint32_t microseconds) { m_interval = microseconds; }

void DataStreamFilter::SetTarget(uint16_t instanceId) { CommandInstance(NodeSelectors::kSetTarget, instanceId); }

double DataStreamFilter::OwnCost(double samplesPerSecond)
{
    // A refused request or a reply under two bytes counts as no cost. Otherwise the word is scaled
    // by the rate: 5 at 20,000 samples per second gives 5 * 20,000 * 1e-6 = 0.1.
    if (!AskInstance(NodeSelectors::kGetCost, NodeSelectors::kSampleCost) || Block().PayloadLength() < 2)
        return 0;
    return Block().ReadWord(0) * samplesPerSecond * 1e-6;
}

double DataStreamFilter::OutputCostAtOwnRate()
{
    if (!m_outputNode)
        return 0;
    // An interval of 50 gives 20,000 per second. An unset or zero interval gives rate 0 and avoids
    // the division.
    const double rate = m_interval == kNoInterval || m_interval == 0 ? 0 : 1e6 / m_interval;
    return m_outputNode->Cost(rate);
}

double DataStreamFilter::Cost(double samplesPerSecond) { return OwnCost(samplesPerSecond) + OutputCostAtOwnRate(); }

int DataStreamFilter::GetInputIndex() { return m_source ? m_source->GetInputIndex() : -1; }

int DataStreamFilter::SendSettings() { return m_outputNode ? m_outputNode->SendSettings() : 0; }

void DataStreamFilter::Connect()
{
    if (m_outputNode) {
        SetTarget(m_outputNode->GetEntryId());
        m_outputNode->Connect();
    } else if (m_outputTransfer) {
        // The transfer's entry id depends on which decimator and marker stages exist, so those
        // must be made before Connect runs.
        SetTarget(m_outputTransfer->GetEntryId());
        m_outputTransfer->TailConnect();
    }
}

void DataStreamFilter::LinkOutputNode(DataStreamFilter* node)
{
    m_outputNode = node;
    if (node)
        node->AddSourceLink(this);
}

void DataStreamFilter::LinkOutputTransfer(DataStreamTransfer* transfer)
{
    m_outputTransfer = transfer;
    if (transfer)
        transfer->SetHeadNode(this);
}

void DataStreamFilter::AddSourceLink(DataStreamFilter* source)
{
    // Each link is counted, but only the first source is remembered; options and input queries
    // climb to that one.
    ++m_sourceLinks;
    if (!m_source)
        m_source = source;
}

void DataStreamFilter::ReleaseLink(DataStreamFilter* node, DataStreamFilter* source)
{
    if (!node)
        return;
    // Clearing m_source before the delete keeps the node's destructor from calling back into the
    // source that is letting it go.
    if (node->m_source == source)
        node->m_source = nullptr;
    if (--node->m_sourceLinks <= 0)
        delete node;
}

void DataStreamFilter::Unhook(DataStreamFilter* node)
{
    if (!node)
        return;
    DataStreamFilter* source = node->m_source;
    if (!source) {
        if (node->m_sourceLinks <= 0)
            delete node;
        return;
    }
    source->ForgetNode(*node);
    ReleaseLink(node, source);
}

void DataStreamFilter::LetGoOf(DataStreamFilter& node)
{
    if (m_outputNode == &node) {
        m_outputNode = nullptr;
        ReleaseLink(&node, this);
        return;
    }
    if (!m_outputNode || !(m_outputNode->GetKind() & NodeKind::kSplitter))
        return;
    auto* splitter = static_cast<Splitter*>(m_outputNode);
    const std::vector<DataStreamFilter*>& filters = splitter->OutputFilters();
    // A node the splitter does not feed is left alone; releasing it would take off a link held by
    // another source.
    if (std::find(filters.begin(), filters.end(), &node) == filters.end())
        return;
    splitter->ForgetNode(node);
    ReleaseLink(&node, splitter);
}

void DataStreamFilter::TakeOutOfSeries(DataStreamFilter& node)
{
    if (m_outputNode != &node)
        return;
    m_outputNode = nullptr;
    // The outputs move before the release. Otherwise the node's destructor would let go of them
    // and could delete the nodes further down.
    node.HandOutputsTo(*this);
    ReleaseLink(&node, this);
}

void DataStreamFilter::ReleaseOutputs()
{
    if (DataStreamTransfer* transfer = m_outputTransfer) {
        m_outputTransfer = nullptr;
        transfer->ForgetHead(*this);
    }
    if (DataStreamFilter* node = m_outputNode) {
        m_outputNode = nullptr;
        ReleaseLink(node, this);
    }
}

void DataStreamFilter::ForgetTransfer(DataStreamTransfer& transfer)
{
    if (m_outputTransfer == &transfer)
        m_outputTransfer = nullptr;
}

void DataStreamFilter::ForgetNode(DataStreamFilter& node)
{
    if (m_outputNode == &node)
        m_outputNode = nullptr;
}

void DataStreamFilter::AdoptTransfer(DataStreamTransfer& transfer)
{
    m_outputTransfer = &transfer;
    transfer.SetHeadNode(this);
}

void DataStreamFilter::AdoptNode(DataStreamFilter& node)
{
    m_outputNode = &node;
    // One source takes the place of another, so a node with one link still has one.
    node.m_source = this;
}

void DataStreamFilter::HandOutputsTo(DataStreamFilter& node)
{
    DataStreamTransfer* transfer = m_outputTransfer;
    DataStreamFilter* output = m_outputNode;
    m_outputTransfer = nullptr;
    m_outputNode = nullptr;
    if (transfer)
        node.AdoptTransfer(*transfer);
    if (output)
        node.AdoptNode(*output);
}

Splitter& DataStreamFilter::InsertSplitter(bool digital)
{
    auto* splitter = new Splitter(ControlBlock(), m_unit, m_owner, digital);
    // Linking the splitter first would make it the current output, and it would then be handed to
    // itself. LinkOutputNode gives it its first link, and ReleaseLink deletes it when the last one
    // goes.
    HandOutputsTo(*splitter);
    LinkOutputNode(splitter);
    return *splitter;
}

void DataStreamFilter::PutInSeries(DataStreamFilter& node)
{
    HandOutputsTo(node);
    LinkOutputNode(&node);
}

// DataStreamRawFilter

void DataStreamRawFilter::AttachOutputTransfer(DataStreamTransfer& transfer, bool digital)
{
    if (!OutputNode() && !OutputTransfer()) {
        LinkOutputTransfer(&transfer);
        return;
    }
    // Splitters carry kRawSamples too, so they take the transfer as well. Beside a computed node a
    // splitter is inserted instead, which gives the transfer the raw samples and not the computed
    // ones.
    if (OutputNode() && (OutputNode()->GetKind() & NodeKind::kRawSamples)) {
        OutputNode()->AttachOutputTransfer(transfer, digital);
        return;
    }
    InsertSplitter(digital).AttachOutputTransfer(transfer, digital);
}

void DataStreamRawFilter::AttachOutputFilter(DataStreamFilter& node, bool digital)
{
    constexpr uint32_t kInSeries = NodeKind::kInput | NodeKind::kFilter;
    // The digital lines feed filters as a second source: never in series with their data.
    if (!digital && OutputNode() && (OutputNode()->GetKind() & kInSeries)) {
        OutputNode()->AttachOutputFilter(node, digital);
        return;
    }
    // The filter goes in front of the outputs already here. An input that feeds a splitter becomes
    // input, filter, splitter, so the channels behind the splitter get filtered samples.
    if (!digital && (node.GetKind() & kInSeries)) {
        PutInSeries(node);
        return;
    }
    if (!OutputNode() && !OutputTransfer()) {
        LinkOutputNode(&node);
        return;
    }
    if (OutputNode() && (OutputNode()->GetKind() & NodeKind::kSplitter)) {
        OutputNode()->AttachOutputFilter(node, digital);
        return;
    }
    InsertSplitter(digital).AttachOutputFilter(node, digital);
}
