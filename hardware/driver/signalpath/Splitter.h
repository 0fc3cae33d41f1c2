#pragma once
// Splitter: the unit's fan-out node ("TSpN"). It sends one node's samples to several filters
// and transfers; the filters are its own, the transfers are not.
#include <cstdint>
#include <vector>

#include "hardware/driver/signalpath/DataStreamFilter.h"

class Splitter : public DataStreamFilter {
public:
    static constexpr FourCharCode kClass{"TSpN"};
    static constexpr size_t kGrowth = 2;

    Splitter(SMessageControlBlock& control, UnitContext& unit, InSampler* owner, bool digital);
    // Lets its filters go (a filter fed by no other node goes with it).
    ~Splitter() override;

    void Describe(Kel::WOStream& out) const override;
    uint32_t GetKind() const override;
    void AttachOutputTransfer(DataStreamTransfer& transfer, bool digital) override;
    void AttachOutputFilter(DataStreamFilter& node, bool digital) override;
    uint32_t GetInterval() override;
    void SetInputInterval(uint32_t microseconds) override;
    double Cost(double samplesPerSecond) override;
    int SendSettings() override;
    void Connect() override;
    void ForgetTransfer(DataStreamTransfer& transfer) override;
    void ForgetNode(DataStreamFilter& node) override;
    void AdoptTransfer(DataStreamTransfer& transfer) override;
    void AdoptNode(DataStreamFilter& node) override;
    // The host context of the fan-out node: its unit.
    UnitContext& HostContext() const { return Unit(); }

    bool Digital() const { return m_digital; }
    const std::vector<DataStreamFilter*>& OutputFilters() const { return m_filters; }
    const std::vector<DataStreamTransfer*>& OutputTransfers() const { return m_transfers; }

private:
    template <typename T>
    static void Append(std::vector<T*>& list, T* item);

    bool m_digital;
    std::vector<DataStreamFilter*> m_filters;
    std::vector<DataStreamTransfer*> m_transfers;
};
