#pragma once
// The automation selection: a range of packed positions and, per channel index ever
// addressed, a vertical extent and a selected flag. COMKymarSelectionBase holds the data
// and answers IAutoKymarSelection; COMKymarSelection is its free, persistent copy.
#include <vector>

#include "base/bootlog/ComDebugClass.h"
#include "framework/interfaces/QuonLib.h"
#include "platform/ole/Dispatch.h"
#include "platform/ole/ExternalConnection.h"

#pragma pack(push, 1)
// One element of the selection, as the enumerator hands it out (22 bytes).
struct ChannelSelectionInfo {
    double top = 0;
    double bottom = 0;
    LONG channel = 0;
    VARIANT_BOOL selected = VARIANT_FALSE;
};
#pragma pack(pop)
static_assert(sizeof(ChannelSelectionInfo) == 22);

// A channel's vertical extent; a channel given one is selected when top and bottom differ.
struct ChannelExtent {
    double top = 0;
    double bottom = 0;
};

struct IEnumSelectedChannels : IUnknown {
    static constexpr IID iid = MakeGuid("CA723213-20F1-11D2-B337-008048C36FE8");
    virtual HRESULT Next(ULONG count, ChannelSelectionInfo* buffer, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumSelectedChannels** copy) = 0;

protected:
    ~IEnumSelectedChannels() = default;
};

struct IAutoKymarSelection : IDispatch {
    static constexpr IID iid = MakeGuid("93E2140E-1C77-11D2-B333-008048C36FE8");
    virtual HRESULT HasSelectedChannels(VARIANT_BOOL* any) = 0;
    virtual HRESULT IsChannelSelected(LONG index, VARIANT_BOOL* selected) = 0;
    virtual HRESULT GetFirstSelectedChannel(LONG* index) = 0;
    virtual HRESULT GetLastSelectedChannel(LONG* index) = 0;
    virtual HRESULT GetRange(ULONG* start, ULONG* end) = 0;
    virtual HRESULT IsRange(VARIANT_BOOL* range) = 0;
    virtual HRESULT IsPoint(VARIANT_BOOL* point) = 0;
    virtual HRESULT HasSelection(VARIANT_BOOL* any) = 0;
    virtual HRESULT EnumSelectedChannels(IEnumSelectedChannels** channels) = 0;
    virtual HRESULT GetChannelInfo(LONG index, double* top, double* bottom) = 0;
    virtual HRESULT Clone(IAutoKymarSelection** copy) = 0;
    virtual HRESULT GetChannelMask(ULONG* mask) = 0;
    virtual HRESULT GetSelectedChannelCount(LONG* count) = 0;
    virtual HRESULT IsEqual(IAutoKymarSelection* other, VARIANT_BOOL* equal) = 0;
    virtual HRESULT Clear() = 0;
    virtual HRESULT DeselectChannel(LONG index) = 0;
    virtual HRESULT CopyFrom(IAutoKymarSelection* other) = 0;
    virtual HRESULT SelectChannel(LONG index, const ChannelExtent* extent) = 0;
    virtual HRESULT SetRange(ULONG a, ULONG b) = 0;
    virtual HRESULT SetAllChannels(LONG count, ULONG a, ULONG b) = 0;
    virtual HRESULT BeginUpdate() = 0;
    virtual HRESULT EndUpdate(VARIANT_BOOL notify) = 0;
    virtual HRESULT GetDurationSeconds(double* seconds) = 0;

protected:
    ~IAutoKymarSelection() = default;
};

// The selection data and its interface; the object's IUnknown is the subclass's.
class COMKymarSelectionBase : public IAutoKymarSelection, public ExternalConnection {
public:
    static constexpr USHORT kVersion = 1;
    static constexpr ULONG kNoPosition = 0xFFFF0000;
    static constexpr double kDefaultTop = 32000.0;
    static constexpr double kDefaultBottom = -32000.0;
    // More elements than any recording has channels mean a damaged record or a bad index.
    static constexpr ULONG kMaxEntries = 0x10000;

    // IDispatch
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    HRESULT Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argumentError) override;
    // IAutoKymarSelection
    HRESULT HasSelectedChannels(VARIANT_BOOL* any) override;
    HRESULT IsChannelSelected(LONG index, VARIANT_BOOL* selected) override;
    HRESULT GetFirstSelectedChannel(LONG* index) override;
    HRESULT GetLastSelectedChannel(LONG* index) override;
    HRESULT GetRange(ULONG* start, ULONG* end) override;
    HRESULT IsRange(VARIANT_BOOL* range) override;
    HRESULT IsPoint(VARIANT_BOOL* point) override;
    HRESULT HasSelection(VARIANT_BOOL* any) override;
    HRESULT EnumSelectedChannels(IEnumSelectedChannels** channels) override;
    HRESULT GetChannelInfo(LONG index, double* top, double* bottom) override;
    HRESULT Clone(IAutoKymarSelection** copy) override;
    HRESULT GetChannelMask(ULONG* mask) override;
    HRESULT GetSelectedChannelCount(LONG* count) override;
    HRESULT IsEqual(IAutoKymarSelection* other, VARIANT_BOOL* equal) override;
    HRESULT Clear() override;
    HRESULT DeselectChannel(LONG index) override;
    HRESULT CopyFrom(IAutoKymarSelection* other) override;
    HRESULT SelectChannel(LONG index, const ChannelExtent* extent) override;
    HRESULT SetRange(ULONG a, ULONG b) override;
    HRESULT SetAllChannels(LONG count, ULONG a, ULONG b) override;
    HRESULT BeginUpdate() override;
    HRESULT EndUpdate(VARIANT_BOOL notify) override;
    HRESULT GetDurationSeconds(double* seconds) override;

    // The selection record: the elements of the selected channels only.
    HRESULT Write(IBinOutStream* stream) const;
    // Versions other than 1 (record or element) and a count whose check word is not its
    // negation: 0x80048204; an element count or index the record cannot hold: 0x80048203.
    // A record that fails leaves the selection as it was.
    HRESULT Read(IBinInStream* stream);

    ULONG start = kNoPosition;
    ULONG end = kNoPosition;
    std::vector<ChannelSelectionInfo> channels;

protected:
    // No channel, start = end = 0.
    COMKymarSelectionBase();
    COMKymarSelectionBase(const COMKymarSelectionBase& other);
    COMKymarSelectionBase& operator=(const COMKymarSelectionBase&) = delete;
    ~COMKymarSelectionBase();

private:
    bool AnySelected() const;
    // Grows the array so that it holds index; new elements carry their index.
    void Grow(size_t count);
};

// A free selection: persistent, its own plain count, counted from 0 when made by its class
// object and from 1 when made by Create.
class COMKymarSelection final : public IPersistObject, public COMKymarSelectionBase, public COMDebugClass {
public:
    COMKymarSelection() = default;
    explicit COMKymarSelection(const COMKymarSelectionBase& source) : COMKymarSelectionBase(source) {}

    // A new selection with one reference: empty, or a copy of source.
    static COMKymarSelection* Create(const COMKymarSelectionBase* source = nullptr);
    static TQuonId StaticClassId();

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;
    // IPersistObject
    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;
    HRESULT GetObjId(TQuonId* typeId) override;
    const char16_t* DebugClassName() const override { return u"COMKymarSelection"; }

private:
    ~COMKymarSelection() override = default;

    ULONG m_refs = 0;
};
