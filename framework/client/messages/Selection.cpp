/*
 * Keeps a selection as a time range plus a list of channels, in which the position in the list is
 * the channel number, and offers it through COM interfaces. COMKymarSelectionBase holds start, end
 * and the list and does the work of querying, changing, comparing and storing them.
 * COMKymarSelection adds the reference count, the interface lookup and the null checks on streams.
 * Selecting a channel lengthens the list as needed, while deselecting and clearing only reset
 * elements, so the list's length says nothing about how many channels are selected.
 */
#include "framework/client/messages/Selection.h"

#include <algorithm>
#include <new>
#include <utility>

#include "base/errors/ResultCodes.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/client/messages/MessageClassObjects.h"
#include "framework/client/messages/PayloadCodec.h"
#include "platform/com/ComObject.h"
#include "platform/com/Enumerator.h"

namespace {

QuonClass<COMKymarSelection> gSelectionClass;

// Stands where the next channel index would be and closes the entries of a stored selection.
constexpr ULONG kEntryListEnd = 0xFFFFFFFF;

VARIANT_BOOL AsBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }
// Both answers are success codes, S_OK for true and S_FALSE for false. A caller that tests only
// SUCCEEDED cannot tell them apart and has to read the out value or compare with S_OK.
HRESULT Answer(VARIANT_BOOL* out, bool value)
{
    if (!out)
        return E_POINTER;
    *out = AsBool(value);
    return value ? S_OK : S_FALSE;
}

// A snapshot of the selection's channels: the enumerator stays sound when the selection
// changes or goes before it.
using SelectedChannelsEnum = Enumerator<IEnumSelectedChannels, ChannelSelectionInfo>;

} // namespace

// Does nothing when run. When the code is linked from a static library, a call to it brings in
// this object file and with it gSelectionClass.
void LinkSelectionClasses() {}

// COMKymarSelectionBase

COMKymarSelectionBase::COMKymarSelectionBase()
{
    // Room for 32 channels is reserved, but the list stays empty; Clear then only sets start and
    // end to 0. Called from a constructor, Clear runs this class's version even if a derived class
    // overrides it.
    channels.reserve(32);
    Clear();
}

COMKymarSelectionBase::COMKymarSelectionBase(const COMKymarSelectionBase& other)
    : IAutoKymarSelection(), ExternalConnection(other), start(other.start), end(other.end), channels(other.channels)
{
}

COMKymarSelectionBase::~COMKymarSelectionBase() = default;

bool COMKymarSelectionBase::AnySelected() const
{
    return std::any_of(channels.begin(), channels.end(), [](const ChannelSelectionInfo& c) { return c.selected; });
}

// Lengthens the list to count elements and never shortens it. Each new element gets its own
// position as channel number: growing from 2 to 5 appends channels 2, 3 and 4.
void COMKymarSelectionBase::Grow(size_t count)
{
    for (size_t i = channels.size(); i < count; ++i) {
        ChannelSelectionInfo element;
        element.channel = static_cast<LONG>(i);
        channels.push_back(element);
    }
}

// The four IDispatch methods answer E_NOTIMPL, so the selection can be used through its
// interface's own methods but not by late binding.
HRESULT COMKymarSelectionBase::GetTypeInfoCount(UINT* count)
{
    if (count)
        *count = 0;
    return E_NOTIMPL;
}

HRESULT COMKymarSelectionBase::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

HRESULT COMKymarSelectionBase::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT COMKymarSelectionBase::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return E_NOTIMPL;
}

HRESULT COMKymarSelectionBase::HasSelectedChannels(VARIANT_BOOL* any) { return Answer(any, AnySelected()); }

HRESULT COMKymarSelectionBase::IsChannelSelected(LONG index, VARIANT_BOOL* selected)
{
    // An index outside the list counts as not selected and gives S_FALSE, not an error.
    return Answer(selected, index >= 0 && static_cast<size_t>(index) < channels.size() && channels[index].selected);
}

HRESULT COMKymarSelectionBase::GetFirstSelectedChannel(LONG* index)
{
    if (!index)
        return E_POINTER;
    auto found = std::find_if(channels.begin(), channels.end(), [](const ChannelSelectionInfo& c) { return c.selected; });
    *index = found == channels.end() ? -1 : static_cast<LONG>(found - channels.begin());
    return *index < 0 ? S_FALSE : S_OK;
}

HRESULT COMKymarSelectionBase::GetLastSelectedChannel(LONG* index)
{
    if (!index)
        return E_POINTER;
    *index = -1;
    // The test compares before it decrements, so the body sees size - 1 down to 0. An empty list
    // ends the loop at once, and the unsigned index is not used after it wraps.
    for (size_t i = channels.size(); i-- > 0;)
        if (channels[i].selected) {
            *index = static_cast<LONG>(i);
            break;
        }
    return *index < 0 ? S_FALSE : S_OK;
}

HRESULT COMKymarSelectionBase::GetRange(ULONG* first, ULONG* last)
{
    if (!first || !last)
        return E_POINTER;
    *first = start;
    *last = end;
    return S_OK;
}

// A range and a point both need a selected channel. With none selected, IsRange and IsPoint both
// answer false, whatever start and end are.
HRESULT COMKymarSelectionBase::IsRange(VARIANT_BOOL* range) { return Answer(range, start != end && AnySelected()); }

HRESULT COMKymarSelectionBase::IsPoint(VARIANT_BOOL* point) { return Answer(point, start == end && AnySelected()); }

HRESULT COMKymarSelectionBase::HasSelection(VARIANT_BOOL* any) { return HasSelectedChannels(any); }

// The whole channel list goes in, unselected channels included, so a consumer tests selected on
// each element, as CopyFrom does. The caller releases the enumerator.
HRESULT COMKymarSelectionBase::EnumSelectedChannels(IEnumSelectedChannels** out)
{
    if (!out)
        return E_POINTER;
    *out = SelectedChannelsEnum::Create(channels);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT COMKymarSelectionBase::GetChannelInfo(LONG index, double* top, double* bottom)
{
    if (!top || !bottom)
        return E_POINTER;
    *top = 0;
    *bottom = 0;
    if (index < 0 || static_cast<size_t>(index) >= channels.size())
        return S_FALSE;
    *top = channels[index].top;
    *bottom = channels[index].bottom;
    // An unselected channel still gives its stored extent, but with S_FALSE. An index outside the
    // list gives S_FALSE with both values 0.
    return channels[index].selected ? S_OK : S_FALSE;
}

HRESULT COMKymarSelectionBase::Clone(IAutoKymarSelection** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    // Create returns the copy with one reference, which passes to the caller.
    COMKymarSelection* made = COMKymarSelection::Create(this);
    if (!made)
        return E_OUTOFMEMORY;
    *copy = made;
    return S_OK;
}

HRESULT COMKymarSelectionBase::GetChannelMask(ULONG* mask)
{
    if (!mask)
        return E_POINTER;
    *mask = 0;
    // The mask has one bit for each list position, so the length of the list counts here and not
    // the selection: 33 channels fail even if only channel 0 is selected. With channels 0 and 2
    // selected the mask is 5.
    if (channels.size() > 32)
        return E_FAIL;
    for (size_t i = 0; i < channels.size(); ++i)
        if (channels[i].selected)
            *mask |= 1u << i;
    return S_OK;
}

HRESULT COMKymarSelectionBase::GetSelectedChannelCount(LONG* count)
{
    if (!count)
        return E_POINTER;
    *count = static_cast<LONG>(
        std::count_if(channels.begin(), channels.end(), [](const ChannelSelectionInfo& c) { return c.selected; }));
    return S_OK;
}

HRESULT COMKymarSelectionBase::IsEqual(IAutoKymarSelection* other, VARIANT_BOOL* equal)
{
    if (!equal)
        return E_POINTER;
    *equal = VARIANT_FALSE;
    // The comparison needs the other object's fields, so a null pointer or another implementation
    // of the interface gives E_FAIL with equal set to false.
    const auto* that = dynamic_cast<const COMKymarSelectionBase*>(other);
    if (!that)
        return E_FAIL;
    // The list lengths count too: a selection of eight channels after Clear differs from a newly
    // made one, although neither has anything selected. Extents are compared for unselected
    // channels as well.
    bool same = start == that->start && end == that->end && channels.size() == that->channels.size();
    for (size_t i = 0; same && i < channels.size(); ++i) {
        const ChannelSelectionInfo& a = channels[i];
        const ChannelSelectionInfo& b = that->channels[i];
        same = a.top == b.top && a.bottom == b.bottom && (a.selected != 0) == (b.selected != 0);
    }
    return Answer(equal, same);
}

// Resets the elements but keeps the list's length.
HRESULT COMKymarSelectionBase::Clear()
{
    for (ChannelSelectionInfo& element : channels) {
        element.selected = VARIANT_FALSE;
        element.top = 0;
        element.bottom = 0;
    }
    start = 0;
    end = 0;
    return S_OK;
}

HRESULT COMKymarSelectionBase::DeselectChannel(LONG index)
{
    if (index < 0)
        return E_FAIL;
    // The extent stays in place, and GetChannelInfo still returns it. An index past the end
    // succeeds without change, because such a channel already counts as not selected.
    if (static_cast<size_t>(index) < channels.size())
        channels[index].selected = VARIANT_FALSE;
    return S_OK;
}

// Uses only the other object's interface, so the source may be another implementation. The range
// and the enumerator are fetched before anything is cleared: a failure there leaves this selection
// as it was, and copying a selection onto itself works because its enumerator holds a snapshot.
HRESULT COMKymarSelectionBase::CopyFrom(IAutoKymarSelection* other)
{
    if (!other)
        return E_FAIL;
    ULONG first = 0, last = 0;
    HRESULT hr = other->GetRange(&first, &last);
    if (FAILED(hr))
        return hr;
    IEnumSelectedChannels* elements = nullptr;
    if (FAILED(hr = other->EnumSelectedChannels(&elements)))
        return hr;
    // The base answers E_NOTIMPL to BeginUpdate and EndUpdate, so their results are ignored here.
    BeginUpdate();
    Clear();
    SetRange(first, last);
    ChannelSelectionInfo element;
    while (elements->Next(1, &element, nullptr) == S_OK) {
        if (!element.selected)
            continue;
        const ChannelExtent extent{element.top, element.bottom};
        SelectChannel(element.channel, &extent);
    }
    elements->Release();
    EndUpdate(VARIANT_TRUE);
    return S_OK;
}

HRESULT COMKymarSelectionBase::SelectChannel(LONG index, const ChannelExtent* extent)
{
    if (index < 0)
        return E_FAIL;
    // Checked before Grow, because the index sets how many elements are allocated.
    if (static_cast<ULONG>(index) >= kMaxEntries)
        return E_INVALIDARG;
    Grow(static_cast<size_t>(index) + 1);
    ChannelSelectionInfo& element = channels[index];
    element.top = extent ? extent->top : kDefaultTop;
    element.bottom = extent ? extent->bottom : kDefaultBottom;
    // An extent without height deselects the channel: top and bottom both 0.5 store the extent but
    // set selected to false. Without an extent the default top and bottom are used.
    element.selected = AsBool(element.top != element.bottom);
    return S_OK;
}

// Puts the two positions in order, so callers may pass them either way: 500 and 200 give start 200
// and end 500. Equal positions make a point.
HRESULT COMKymarSelectionBase::SetRange(ULONG a, ULONG b)
{
    start = std::min(a, b);
    end = std::max(a, b);
    return S_OK;
}

HRESULT COMKymarSelectionBase::SetAllChannels(LONG count, ULONG a, ULONG b)
{
    if (count < 0 || static_cast<ULONG>(count) > kMaxEntries)
        return E_INVALIDARG;
    // Unlike Grow, this can also shorten the list, which ends up with exactly count channels, all
    // selected. A count of 0 leaves no channel, and then neither IsRange nor IsPoint holds.
    channels.resize(static_cast<size_t>(count));
    for (size_t i = 0; i < channels.size(); ++i)
        channels[i] = ChannelSelectionInfo{kDefaultTop, kDefaultBottom, static_cast<LONG>(i), VARIANT_TRUE};
    return SetRange(a, b);
}

HRESULT COMKymarSelectionBase::BeginUpdate() { return E_NOTIMPL; }
HRESULT COMKymarSelectionBase::EndUpdate(VARIANT_BOOL) { return E_NOTIMPL; }

HRESULT COMKymarSelectionBase::GetDurationSeconds(double* seconds)
{
    if (seconds)
        *seconds = 0;
    return E_NOTIMPL;
}

// Stores the list's length and the range, then an entry for each selected channel only, led by its
// index. Extents of unselected channels are not stored.
HRESULT COMKymarSelectionBase::Write(IBinOutStream* stream) const
{
    const ULONG count = static_cast<ULONG>(channels.size());
    stream->WriteWord16(kVersion);
    stream->WriteWord32(count);
    // The unsigned negation makes the two words add up to 0: a count of 3 is followed by
    // 0xFFFFFFFD.
    stream->WriteWord32(0u - count);
    KelMsg::WritePosition(stream, start);
    KelMsg::WritePosition(stream, end);
    for (ULONG i = 0; i < count; ++i) {
        const ChannelSelectionInfo& element = channels[i];
        if (!element.selected)
            continue;
        stream->WriteWord32(i);
        stream->WriteWord16(kVersion);
        stream->WriteWord16(1);
        stream->WriteDouble(element.top);
        stream->WriteDouble(element.bottom);
    }
    stream->WriteWord32(kEntryListEnd);
    return KelMsg::StreamResult(stream);
}

HRESULT COMKymarSelectionBase::Read(IBinInStream* stream)
{
    USHORT version = 0;
    stream->ReadWord16(&version);
    // A stream that ended early can also leave a version that does not match, so its state decides
    // between a failed read and a version this code does not know.
    if (version != kVersion)
        return KelMsg::StreamGood(stream) ? Kel::KEL_E_NEWERVERSION : E_FAIL;
    ULONG count = 0, check = 0;
    stream->ReadWord32(&count);
    stream->ReadWord32(&check);
    if (!KelMsg::StreamGood(stream))
        return E_FAIL;
    // The count comes with its negation: a record whose two words disagree is damaged.
    if (check != 0u - count)
        return Kel::KEL_E_NEWERVERSION;
    // Bounds the list before the loop below allocates elements from a number taken out of the
    // stream.
    if (count > kMaxEntries)
        return Kel::KEL_E_ARRAYSIZE;
    // Read aside: a record that fails part way leaves the selection as it was.
    std::vector<ChannelSelectionInfo> read = channels;
    for (size_t i = read.size(); i < count; ++i) {
        ChannelSelectionInfo element;
        element.channel = static_cast<LONG>(i);
        read.push_back(element);
    }
    const ULONG first = KelMsg::ReadPosition(stream);
    const ULONG last = KelMsg::ReadPosition(stream);
    for (;;) {
        ULONG index = 0;
        stream->ReadWord32(&index);
        if (!KelMsg::StreamGood(stream))
            return E_FAIL;
        // Tested before the range check, which would otherwise refuse the closing mark as an index
        // that is too large.
        if (index == kEntryListEnd)
            break;
        if (index >= read.size())
            return Kel::KEL_E_ARRAYSIZE;
        USHORT entryVersion = 0, selected = 0;
        stream->ReadWord16(&entryVersion);
        if (entryVersion != kVersion)
            return KelMsg::StreamGood(stream) ? Kel::KEL_E_NEWERVERSION : E_FAIL;
        stream->ReadWord16(&selected);
        double top = 0, bottom = 0;
        stream->ReadDouble(&top);
        stream->ReadDouble(&bottom);
        if (!KelMsg::StreamGood(stream))
            return E_FAIL;
        read[index] = ChannelSelectionInfo{top, bottom, static_cast<LONG>(index), AsBool(selected != 0)};
    }
    // Nothing after this point can fail, so the channels and the range change together or not at
    // all.
    channels = std::move(read);
    start = first;
    end = last;
    return S_OK;
}

// COMKymarSelection

TQuonId COMKymarSelection::StaticClassId() { return KymarClassId<7>::ClassId(); }

// Copies the source, or makes an empty selection when source is null. The object is returned with
// one reference owned by the caller; null means that it could not be allocated.
COMKymarSelection* COMKymarSelection::Create(const COMKymarSelectionBase* source)
{
    COMKymarSelection* made = source ? new (std::nothrow) COMKymarSelection(*source)
                                     : new (std::nothrow) COMKymarSelection();
    if (made)
        made->AddRef();
    return made;
}

HRESULT COMKymarSelection::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // Each branch casts to the interface asked for, because the base classes can lie at different
    // addresses within the object. IUnknown is answered with the IAutoKymarSelection face, so its
    // pointer stays the same for every request, as COM identity demands.
    if (riid == IUnknown::iid || riid == IAutoKymarSelection::iid)
        *object = static_cast<IAutoKymarSelection*>(this);
    else if (riid == IPersistObject::iid)
        *object = static_cast<IPersistObject*>(this);
    else if (riid == IExternalConnection::iid)
        *object = static_cast<IExternalConnection*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG COMKymarSelection::Release()
{
    // The count is kept in a local because m_refs is gone once the object has deleted itself.
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

// The null check is made here because the base version uses the stream at once; Write does the
// same.
HRESULT COMKymarSelection::Read(IBinInStream* stream)
{
    if (!stream)
        return E_POINTER;
    return COMKymarSelectionBase::Read(stream);
}

HRESULT COMKymarSelection::Write(IBinOutStream* stream)
{
    if (!stream)
        return E_POINTER;
    return COMKymarSelectionBase::Write(stream);
}

HRESULT COMKymarSelection::GetObjId(TQuonId* typeId)
{
    if (!typeId)
        return E_POINTER;
    *typeId = StaticClassId();
    return S_OK;
}
