#pragma once
// DataStreamFilter: a node of a channel's signal path on the unit, the proxy of one unit
// object that takes samples from a source node and sends them on to one output: a transfer,
// a fan-out node, or a filter put in series. DataStreamRawFilter is the family of nodes
// whose output is raw samples (inputs and digital filters).
#include <cstdint>

#include "hardware/driver/objects/ClassMessageHandler.h"
#include "hardware/unit/QuickSetCode.h"

class DataStreamTransfer;
class InSampler;
class Input;
class Splitter;
class UnitContext;

// What a node is, as flags.
namespace NodeKind {
inline constexpr uint32_t kInput = 1;
inline constexpr uint32_t kFilter = 2;
inline constexpr uint32_t kSplitter = 4;
inline constexpr uint32_t kRawSamples = 8;
inline constexpr uint32_t kComputed = 16;
inline constexpr uint32_t kReducesRate = 32;
inline constexpr uint32_t kDigital = 64;
inline constexpr uint32_t kInverter = 128;

// What each class of node answers.
inline constexpr uint32_t kOfInput = kInput | kRawSamples;
inline constexpr uint32_t kOfDigitalInput = kInput | kRawSamples | kDigital;
inline constexpr uint32_t kOfDigitalFilter = kFilter | kRawSamples;
inline constexpr uint32_t kOfInverter = kFilter | kRawSamples | kInverter;
inline constexpr uint32_t kOfDigitalMarker = kRawSamples;
inline constexpr uint32_t kOfSplitter = kSplitter | kRawSamples;
inline constexpr uint32_t kOfDigitalSplitter = kSplitter | kRawSamples | kDigital;
inline constexpr uint32_t kOfComputedFilter = kComputed;
inline constexpr uint32_t kOfRateReducer = kComputed | kReducesRate;
} // namespace NodeKind

// The results of ApplyOption.
namespace OptionResult {
inline constexpr int kNotHandled = 0;
inline constexpr int kNotPossible = 1;
inline constexpr int kApplied = 2;
inline constexpr int kChanged = 3;
inline constexpr int kOutOfRange = 4;
inline constexpr int kRefused = 6;
} // namespace OptionResult

namespace NodeSelectors {
inline constexpr uint16_t kSetTarget = 2000;
inline constexpr uint16_t kAbandon = 2002;
inline constexpr uint16_t kSetTargets = 2700;
inline constexpr uint16_t kGetCost = 4010;
inline constexpr uint16_t kSampleCost = 6020;
} // namespace NodeSelectors

// An interval not set, or no limit.
inline constexpr uint32_t kNoInterval = 0xFFFFFFFFu;

class DataStreamFilter : public ClassMessageHandler {
public:
    // Creates a unit object of the class.
    DataStreamFilter(SMessageControlBlock& control, UnitContext& unit, InSampler* owner, FourCharCode classCode);
    // Binds to an existing unit object.
    DataStreamFilter(SMessageControlBlock& control, UnitContext& unit, InSampler* owner, uint16_t instanceId,
                     FourCharCode classCode);

    // The operations every node answers, in their fixed order.
    void Describe(Kel::WOStream& out) const override;
    // Leaves its output (deleting it when no other node feeds it) and frees the unit object.
    ~DataStreamFilter() override;
    // The instance id an upstream node sends its output to.
    virtual uint16_t GetEntryId();
    // 0 not handled, 1 not possible, 2 applied, 3 applied otherwise or refused, 4 out of
    // range, 6 refused by the unit.
    virtual int ApplyOption(const QuickSetCode& option);
    virtual bool GetOption(QuickSetCode& option);
    virtual uint32_t GetKind() const = 0;
    virtual int GetADCBits();
    virtual Input* GetSourceInput();
    virtual const Input* GetSourceInput() const;
    virtual void AttachOutputTransfer(DataStreamTransfer& transfer, bool digital);
    virtual void AttachOutputFilter(DataStreamFilter& node, bool digital);
    virtual uint32_t GetInterval();
    virtual void SetInputInterval(uint32_t microseconds);
    virtual void SetInterval(uint32_t microseconds);
    // Request 2000 with the id; SError 19 with 2000 and the unit's code when refused.
    virtual void SetTarget(uint16_t instanceId);
    // The fraction of the unit's time the node and what follows it take at a rate.
    virtual double Cost(double samplesPerSecond);
    virtual int GetInputIndex();
    virtual int SendSettings();
    virtual void Connect();

    DataStreamFilter* Source() const { return m_source; }
    DataStreamTransfer* OutputTransfer() const { return m_outputTransfer; }
    // The output node: a fan-out node or a filter in series.
    DataStreamFilter* OutputNode() const { return m_outputNode; }
    int32_t SourceLinks() const { return m_sourceLinks; }
    uint32_t Interval() const { return m_interval; }
    InSampler* Owner() const { return m_owner; }
    UnitContext& Unit() const { return m_unit; }

    // Graph links. A node fed by this one counts this one among its sources; when the last
    // leaves, the node goes.
    void LinkOutputNode(DataStreamFilter* node);
    void LinkOutputTransfer(DataStreamTransfer* transfer);
    void SetSource(DataStreamFilter* source) { m_source = source; }
    void AddSourceLink(DataStreamFilter* source);
    // One source let go; the node deletes itself when none is left.
    static void ReleaseLink(DataStreamFilter* node, DataStreamFilter* source);
    // Drops the output node (deleted when unused) and the output transfer.
    void ReleaseOutputs();
    // Takes a node out of the graph: its source forgets it and lets it go.
    static void Unhook(DataStreamFilter* node);
    // Lets go of a node this one feeds, directly or through its fan-out node; the node goes
    // when nothing else feeds it.
    void LetGoOf(DataStreamFilter& node);
    // Takes the output node out of the series: its outputs become this node's, and it goes
    // when nothing else feeds it.
    void TakeOutOfSeries(DataStreamFilter& node);
    // A transfer or node that goes away leaves the graph.
    virtual void ForgetTransfer(DataStreamTransfer& transfer);
    virtual void ForgetNode(DataStreamFilter& node);
    // The transfer that made this node for its channel and is told when it goes.
    void SetMaker(DataStreamTransfer* transfer) { m_maker = transfer; }
    // Outputs handed over from another node: no source link is added or lost.
    virtual void AdoptTransfer(DataStreamTransfer& transfer);
    virtual void AdoptNode(DataStreamFilter& node);

protected:
    void StoreInterval(uint32_t microseconds) { m_interval = microseconds; }
    // The transfer's interval as the graph counts it: 1,000 above one second.
    static uint32_t CountedInterval(uint32_t interval);
    // The unit's cost figure times the rate, plus what follows at the node's own rate.
    double OwnCost(double samplesPerSecond);
    double OutputCostAtOwnRate();
    // Moves the current outputs onto a new fan-out node, which becomes the only output.
    Splitter& InsertSplitter(bool digital);
    // Hands the current outputs to a node, which becomes the only output.
    void PutInSeries(DataStreamFilter& node);
    void HandOutputsTo(DataStreamFilter& node);

private:
    UnitContext& m_unit;
    DataStreamFilter* m_source = nullptr;
    DataStreamTransfer* m_outputTransfer = nullptr;
    DataStreamFilter* m_outputNode = nullptr;
    int32_t m_sourceLinks = 0;
    uint32_t m_interval = kNoInterval;
    InSampler* m_owner;
    DataStreamTransfer* m_maker = nullptr;
};

class DataStreamRawFilter : public DataStreamFilter {
public:
    using DataStreamFilter::DataStreamFilter;

    // Raw samples go on to a node of raw samples that follows; otherwise a fan-out node is
    // put in between.
    void AttachOutputTransfer(DataStreamTransfer& transfer, bool digital) override;
    // An input or filter is put in series; anything else is fanned out.
    void AttachOutputFilter(DataStreamFilter& node, bool digital) override;
};
