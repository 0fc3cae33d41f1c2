/*
 * Stands in for a document selection in tests and records what is done to it. Channel state is
 * left to COMKymarSelectionBase, while the range sits in public fields that a test can set or read
 * directly. Channel selections are also logged before they are passed on.
 */
#pragma once
#include <utility>
#include <vector>

#include "app/documents/automation/AutomationFaces.h"

namespace automation_test {

// A document selection that keeps its range in records and ticks, as the editing layer's
// selection does; offersRange: it answers the record-and-tick face.
class FakeSelection final : public COMKymarSelectionBase, public Kel::IRecordDataSelection {
public:
    // Starts with one reference, which the creator must release; the private destructor rules out
    // an object on the stack. With false, QueryInterface refuses IRecordDataSelection, so a test
    // can take the path without a range.
    explicit FakeSelection(bool offersRange = true) : m_offersRange(offersRange) {}

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IID_IUnknown || riid == IDispatch::iid || riid == IAutoKymarSelection::iid)
            *object = static_cast<IAutoKymarSelection*>(this);
        else if (riid == Kel::IRecordDataSelection::iid && m_offersRange)
            *object = static_cast<Kel::IRecordDataSelection*>(this);
        else
            return *object = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        if (--m_refs == 0) {
            delete this;
            return 0;
        }
        return m_refs;
    }

    HRESULT GetRangeRecordTicks(RecordTick* start, RecordTick* end) override
    {
        *start = rangeStart;
        *end = rangeEnd;
        return S_OK;
    }
    // Stores both ends as given, without checking their order or limits, so a test sees exactly
    // what the caller passed.
    HRESULT SetRangeRecordTicks(const RecordTick* start, const RecordTick* end) override
    {
        rangeStart = *start;
        rangeEnd = *end;
        return S_OK;
    }
    HRESULT IsRange(VARIANT_BOOL* range) override { return COMKymarSelectionBase::IsRange(range); }
    HRESULT IsPoint(VARIANT_BOOL* point) override { return COMKymarSelectionBase::IsPoint(point); }
    HRESULT HasSelectedChannels(VARIANT_BOOL* any) override { return COMKymarSelectionBase::HasSelectedChannels(any); }
    HRESULT GetChannelMask(ULONG* mask) override { return COMKymarSelectionBase::GetChannelMask(mask); }
    HRESULT GetSelectedChannelSpan(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT HasSelection(VARIANT_BOOL* any) override { return COMKymarSelectionBase::HasSelection(any); }
    HRESULT IsChannelSelected(LONG channel, VARIANT_BOOL* selected) override
    {
        return COMKymarSelectionBase::IsChannelSelected(channel, selected);
    }
    HRESULT Clear() override { return COMKymarSelectionBase::Clear(); }
    HRESULT DeselectChannel(LONG channel) override { return COMKymarSelectionBase::DeselectChannel(channel); }
    using COMKymarSelectionBase::IsEqual;
    // The using-declaration above is needed because this overload would otherwise hide the base's
    // IsEqual.
    HRESULT IsEqual(Kel::IRecordDataSelection*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT CopyFrom(IAutoKymarSelection* other) override { return COMKymarSelectionBase::CopyFrom(other); }
    HRESULT SelectChannel(LONG channel, const ChannelExtent* extent) override
    {
        // Logged before the base runs, so a call that fails there is still seen. SelectChannel(2,
        // nullptr) adds {2, false}.
        selectCalls.push_back({channel, extent != nullptr});
        return COMKymarSelectionBase::SelectChannel(channel, extent);
    }
    HRESULT SetAllChannelsRecordTicks(LONG, const RecordTick*, const RecordTick*) override { return E_NOTIMPL; }

    // The four default numbers all differ, so code that mixes up start and end, or record and
    // tick, gives a visibly wrong value.
    RecordTick rangeStart{3, 1};
    RecordTick rangeEnd{9, 2};
    // (channel, deselect) of each select call.
    std::vector<std::pair<LONG, bool>> selectCalls;

private:
    ~FakeSelection() = default;
    bool m_offersRange;
    ULONG m_refs = 1;
};

} // namespace automation_test
