#pragma once
// The live selection of a recording document: the selection data with the data-oriented
// faces, ranges checked against the recording, and one announcement per batch of changes.
#include <cstdint>

#include "app/data/interfaces/IKymarData.h"
#include "app/documents/automation/AutomationFaces.h"
#include "framework/client/QuonSubject.h"
#include "framework/client/messages/Selection.h"

namespace Kymar {

// The selection as the data sees it: extremes, middle, ticks and the channels with data.
struct IKymarDataSelection : IUnknown {
    static constexpr IID iid = MakeGuid("39138841-3892-11D2-B795-008048C36FE8");
    // kind 0 the smallest value's position, 1 the largest's, 2 the start, 3 the end.
    virtual HRESULT GetChannelExtreme(LONG kind, LONG channel, ULONG* position, double* value) = 0;
    virtual HRESULT Reserved() = 0;
    virtual HRESULT GetMiddlePosition(ULONG* position) = 0;
    virtual HRESULT IsWithinOneRecord(VARIANT_BOOL* within) = 0;
    virtual HRESULT GetTickRange(LONG* start, LONG* end) = 0;
    virtual HRESULT GetLengthInTicks(LONG* length) = 0;
    virtual HRESULT FindChannelWithData(LONG* channel) = 0;

protected:
    ~IKymarDataSelection() = default;
};

class COMKymarDocumentSelection final : public COMKymarSelectionBase,
                                        public IKymarDataSelection,
                                        public Kel::IRecordDataSelection,
                                        public QuonSubject {
public:
    // The count of a selection that is gone.
    static constexpr ULONG kDestroyedMark = 0xC0000001;

    // A new selection of the recording (not counted: the document holds both), with one
    // reference.
    static COMKymarDocumentSelection* Create(IKymarData2* recording);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // The changes, announced or kept for the end of the update.
    HRESULT Clear() override;
    HRESULT DeselectChannel(LONG index) override;
    HRESULT SelectChannel(LONG index, const ChannelExtent* extent) override;
    HRESULT SetRange(ULONG a, ULONG b) override;
    HRESULT SetAllChannels(LONG count, ULONG a, ULONG b) override;
    HRESULT BeginUpdate() override;
    HRESULT EndUpdate(VARIANT_BOOL notify) override;
    HRESULT GetDurationSeconds(double* seconds) override;

    // Shared by the selection faces.
    HRESULT IsRange(VARIANT_BOOL* range) override { return COMKymarSelectionBase::IsRange(range); }
    HRESULT IsPoint(VARIANT_BOOL* point) override { return COMKymarSelectionBase::IsPoint(point); }
    HRESULT HasSelectedChannels(VARIANT_BOOL* any) override { return COMKymarSelectionBase::HasSelectedChannels(any); }
    HRESULT GetChannelMask(ULONG* mask) override { return COMKymarSelectionBase::GetChannelMask(mask); }
    HRESULT HasSelection(VARIANT_BOOL* any) override { return COMKymarSelectionBase::HasSelection(any); }
    HRESULT IsChannelSelected(LONG index, VARIANT_BOOL* selected) override
    {
        return COMKymarSelectionBase::IsChannelSelected(index, selected);
    }
    HRESULT CopyFrom(IAutoKymarSelection* other) override { return COMKymarSelectionBase::CopyFrom(other); }
    using COMKymarSelectionBase::IsEqual;

    // IKymarDataSelection
    HRESULT GetChannelExtreme(LONG kind, LONG channel, ULONG* position, double* value) override;
    HRESULT Reserved() override { return E_NOTIMPL; }
    HRESULT GetMiddlePosition(ULONG* position) override;
    HRESULT IsWithinOneRecord(VARIANT_BOOL* within) override;
    HRESULT GetTickRange(LONG* start, LONG* end) override;
    HRESULT GetLengthInTicks(LONG* length) override;
    HRESULT FindChannelWithData(LONG* channel) override;

    // IRecordDataSelection
    HRESULT GetRangeRecordTicks(RecordTick* start, RecordTick* end) override;
    HRESULT SetRangeRecordTicks(const RecordTick* start, const RecordTick* end) override;
    HRESULT GetSelectedChannelSpan(LONG* first, LONG* end) override;
    HRESULT IsEqual(Kel::IRecordDataSelection* other, VARIANT_BOOL* equal) override;
    HRESULT SetAllChannelsRecordTicks(LONG count, const RecordTick* start, const RecordTick* end) override;

private:
    explicit COMKymarDocumentSelection(IKymarData2* recording) : m_recording(recording) {}
    ~COMKymarDocumentSelection() override = default;

    void Changed();
    bool Selected() const;
    // The global ticks of the two ends; false when the recording cannot say.
    bool Ticks(int32_t& first, int32_t& last) const;
    // The first position of the smallest (kind 0) or largest value in the range.
    HRESULT ScanExtreme(bool largest, LONG channel, ULONG* position) const;

    ULONG m_refs = 0;
    IKymarData2* m_recording;
    int32_t m_updateDepth = 0;
    bool m_pending = false;
};

} // namespace Kymar
