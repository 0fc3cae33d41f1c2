/*
 * Fans one node's samples out to filters and transfers, held in two lists of raw pointers.
 * Intervals travel both ways: GetInterval gathers the shortest one the outputs ask for and stores
 * it, while SetInputInterval passes one down to them. Connect connects the outputs and then sends
 * the unit their entry ids. Disabled transfers stay listed but are left out of all three, and
 * walks over the lists allow for null entries.
 */
#include "hardware/driver/signalpath/Splitter.h"

#include <algorithm>

#include "hardware/driver/protocol/MessageWriteData.h"
#include "hardware/driver/signalpath/DataStreamTransfer.h"

Splitter::Splitter(SMessageControlBlock& control, UnitContext& unit, InSampler* owner, bool digital)
    : DataStreamFilter(control, unit, owner, kClass), m_digital(digital)
{
    m_filters.reserve(kGrowth);
    m_transfers.reserve(kGrowth);
}

Splitter::~Splitter()
{
    // Emptying the members first means that a call back into ForgetTransfer or ForgetNode erases
    // from an empty list, not from the one being walked.
    std::vector<DataStreamTransfer*> transfers;
    transfers.swap(m_transfers);
    for (DataStreamTransfer* transfer : transfers)
        if (transfer)
            transfer->ForgetHead(*this);
    std::vector<DataStreamFilter*> filters;
    filters.swap(m_filters);
    for (DataStreamFilter* filter : filters)
        ReleaseLink(filter, this);
}

template <typename T>
void Splitter::Append(std::vector<T*>& list, T* item)
{
    // Asks for two more slots when full, say from 2 to 4, instead of leaving the growth to
    // push_back.
    if (list.size() == list.capacity())
        list.reserve(list.capacity() + kGrowth);
    list.push_back(item);
}

void Splitter::Describe(Kel::WOStream& out) const
{
    if (m_digital)
        out << u"Digital ";
    out << u"Splitter, ";
    DataStreamFilter::Describe(out);
}

uint32_t Splitter::GetKind() const
{
    return m_digital ? NodeKind::kOfDigitalSplitter : NodeKind::kOfSplitter;
}

void Splitter::AttachOutputTransfer(DataStreamTransfer& transfer, bool)
{
    Append(m_transfers, &transfer);
    transfer.SetHeadNode(this);
}

void Splitter::AttachOutputFilter(DataStreamFilter& node, bool)
{
    Append(m_filters, &node);
    node.AddSourceLink(this);
}

void Splitter::AdoptTransfer(DataStreamTransfer& transfer)
{
    Append(m_transfers, &transfer);
    transfer.SetHeadNode(this);
}

void Splitter::AdoptNode(DataStreamFilter& node)
{
    Append(m_filters, &node);
    node.SetSource(this);
}

uint32_t Splitter::GetInterval()
{
    uint32_t interval = kNoInterval;
    bool nullEntry = false;
    for (DataStreamTransfer* transfer : m_transfers) {
        if (!transfer) {
            nullEntry = true;
            continue;
        }
        if (transfer->Enabled())
            interval = std::min(interval, CountedInterval(transfer->Interval()));
    }
    for (DataStreamFilter* filter : m_filters) {
        if (!filter) {
            nullEntry = true;
            continue;
        }
        interval = std::min(interval, filter->GetInterval());
    }
    // One null entry discards the shortest interval found. Otherwise filters asking for 100 and
    // 250 give 100, and without filters or enabled transfers the starting kNoInterval stands.
    if (nullEntry)
        interval = kNoInterval;
    StoreInterval(interval);
    // A digital splitter tells its filters the common interval, so they share one; an analog
    // splitter sends nothing back from here.
    if (m_digital)
        for (DataStreamFilter* filter : m_filters)
            if (filter)
                filter->SetInputInterval(interval);
    return interval;
}

void Splitter::SetInputInterval(uint32_t microseconds)
{
    StoreInterval(microseconds);
    for (DataStreamTransfer* transfer : m_transfers)
        if (transfer && transfer->Enabled())
            transfer->SetInterval(microseconds);
    for (DataStreamFilter* filter : m_filters)
        if (filter)
            filter->SetInputInterval(microseconds);
}

double Splitter::Cost(double samplesPerSecond)
{
    // An interval of 100 microseconds gives 10000 samples a second; 0 is kept out of the division,
    // and kNoInterval counts as no samples. The filters are costed at this rate, the node itself
    // at the caller's.
    const double ownRate = Interval() == kNoInterval || Interval() == 0 ? 0 : 1e6 / Interval();
    double cost = 0;
    for (DataStreamFilter* filter : m_filters)
        if (filter)
            cost += filter->Cost(ownRate);
    return cost + OwnCost(samplesPerSecond);
}

int Splitter::SendSettings()
{
    int result = 0;
    for (DataStreamFilter* filter : m_filters)
        if (filter)
            result = filter->SendSettings();
    return result;
}

void Splitter::Connect()
{
    std::vector<InstanceList::Entry> targets;
    for (DataStreamFilter* filter : m_filters) {
        if (!filter)
            continue;
        targets.push_back({filter->GetEntryId(), 0});
        filter->Connect();
    }
    // A channel that is off keeps its transfer on the input but takes no part in the run.
    for (DataStreamTransfer* transfer : m_transfers) {
        if (!transfer || !transfer->Enabled())
            continue;
        targets.push_back({transfer->GetEntryId(), 0});
        transfer->TailConnect();
    }
    // The list goes out last, once the outputs have been connected; without outputs it is still
    // sent, empty.
    CommandInstance(NodeSelectors::kSetTargets, InstanceList(targets));
}

void Splitter::ForgetTransfer(DataStreamTransfer& transfer)
{
    // Removes every entry for this transfer, since Append does not check for duplicates.
    std::erase(m_transfers, &transfer);
}

void Splitter::ForgetNode(DataStreamFilter& node)
{
    std::erase(m_filters, &node);
}
