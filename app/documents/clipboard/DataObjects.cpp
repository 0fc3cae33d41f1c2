/*
 * A request for data goes to the first renderer that answers it, and otherwise to an aggregated
 * inner object that keeps the list of offered formats. AddRenderer feeds both sides, so
 * CreateInner has to run before the first renderer is added, or that format is missing from the
 * enumeration. The inner object comes from the data-object service or, failing that, is made
 * directly. The service also remembers the last object it put on the clipboard and decides at exit
 * whether its data is flushed or removed.
 */
#include "app/documents/clipboard/DataObjects.h"

#include <new>

#include "base/winops/MainWindow.h"
#include "framework/client/QuonAccess.h"
#include "platform/com/Aggregation.h"
#include "platform/ui/Window.h"
#include "platform/ui/clipboard/Clipboard.h"

namespace Kymar {
namespace {

constexpr DWORD kAllAspects = 0xFFFFFFFF;
constexpr DWORD kAllMedia = 0xFFFFFFFF;

// Walks the offered list as it stands; holding the data object keeps the list alive.
class FormatEtcEnumerator final : public SingleThreadComObject<IEnumFORMATETC> {
public:
    FormatEtcEnumerator(const std::vector<FORMATETC>& formats, IUnknown* owner, size_t position = 0)
        : m_formats(formats), m_owner(owner), m_position(position)
    {
    }

    HRESULT Next(ULONG count, FORMATETC* formats, ULONG* fetched) override
    {
        // COM lets the caller omit the fetched count only when asking for exactly one element.
        if (!formats || (count != 1 && !fetched))
            return E_POINTER;
        ULONG copied = 0;
        // With 5 formats, position 3 and a count of 4, two are copied, fetched becomes 2 and the
        // result is S_FALSE.
        for (; copied < count && m_position < m_formats.size(); ++copied)
            formats[copied] = m_formats[m_position++];
        if (fetched)
            *fetched = copied;
        return copied == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        // The min keeps the unsigned subtraction from wrapping. With 5 formats at position 3, left
        // is 2, so Skip(3) moves to the end and returns S_FALSE.
        const size_t left = m_formats.size() - std::min(m_position, m_formats.size());
        if (count > left) {
            m_position = m_formats.size();
            return S_FALSE;
        }
        m_position += count;
        return S_OK;
    }
    HRESULT Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    // The copy starts at the current position, shares the same list and holds its own reference to
    // the owner.
    HRESULT Clone(IEnumFORMATETC** copy) override
    {
        if (!copy)
            return E_POINTER;
        *copy = new (std::nothrow) FormatEtcEnumerator(m_formats, m_owner.get(), m_position);
        return *copy ? S_OK : E_OUTOFMEMORY;
    }

private:
    // A reference to the inner object's vector, not a copy: formats added later show up in a
    // running enumeration, and m_owner must outlive its use.
    const std::vector<FORMATETC>& m_formats;
    Kel::COMPtr<IUnknown> m_owner;
    size_t m_position;
};

// The inner object of every data object: the list of offered formats.
class DataObjectAggBase final : public Aggregated<IQuonDataObjectInner, IDataObject> {
public:
    explicit DataObjectAggBase(IUnknown* outer) : Aggregated(outer) {}

    HRESULT AddFormat(const FORMATETC* format) override
    {
        if (!format)
            return E_INVALIDARG;
        // An exception must not leave a COM method, so running out of memory becomes an HRESULT.
        try {
            m_formats.push_back(*format);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        // Only the structure was copied; a target device pointer would still belong to the caller
        // and could dangle.
        m_formats.back().ptd = nullptr;
        return S_OK;
    }

    // Reached when no renderer matched, hence the "format not supported" code rather than
    // E_NOTIMPL.
    HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator) override
    {
        if (!enumerator)
            return E_POINTER;
        *enumerator = nullptr;
        // Only formats for reading are listed; the enumerator is already null on this path.
        if (direction == DATADIR_SET)
            return E_FAIL;
        *enumerator = new (std::nothrow) FormatEtcEnumerator(m_formats, Controlling());
        return *enumerator ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

private:
    std::vector<FORMATETC> m_formats;
};

// Leaves *inner untouched on failure, so CreateInstance nulls it beforehand. The pointer handed
// out is the inner's own IUnknown, whose count belongs to the inner object and not to outer.
HRESULT MakeInner(IUnknown* outer, IUnknown** inner)
{
    auto* made = new (std::nothrow) DataObjectAggBase(outer);
    if (!made)
        return E_OUTOFMEMORY;
    *inner = made->InnerUnknown();
    (*inner)->AddRef();
    return S_OK;
}

} // namespace

FORMATETC RendererFormat(CLIPFORMAT format, DWORD tymed) { return {format, nullptr, DVASPECT_CONTENT, -1, tymed}; }

bool IsWildcardFormat(const FORMATETC& format)
{
    return format.cfFormat == 0 && !format.ptd && format.dwAspect == kAllAspects && format.lindex == -1 &&
           format.tymed == kAllMedia;
}

HWND DataObjectBase::RendererBase::OwnerWindow() const
{
    // The document's window may have gone since the copy.
    if (m_owner && IsWindow(m_owner))
        return m_owner;
    return Kel::GetAppMainWindow();
}

// For example, asking for TYMED_HGLOBAL | TYMED_ISTREAM (1 | 4 = 5) matches a stream renderer, as
// 5 & 4 is not zero. The target device and lindex take no part in the match.
bool DataObjectBase::RendererBase::Answers(const FORMATETC& asked) const
{
    // The medium asked for is a set of acceptable ones.
    return asked.cfFormat == m_format.cfFormat && (asked.tymed & m_format.tymed) && asked.dwAspect == m_format.dwAspect;
}

DataObjectBase::~DataObjectBase() = default;

void DataObjectBase::CreateInner(IUnknown* outer)
{
    if (Kel::COMPtr<IQuonDataObjectClass> service = GetClipboardService())
        service->CreateInstance(outer, m_inner.ClearForOutput());
    // Covers both a missing service and one that failed to create the object.
    if (!m_inner)
        MakeInner(outer, m_inner.ClearForOutput());
    // The query adds a count to outer. Kept, it would make the object hold itself alive for good.
    // Outer must already have a count of its own here, or this Release could bring it down to
    // zero.
    if (m_inner && SUCCEEDED(m_inner->QueryInterface(IQuonDataObjectInner::iid, reinterpret_cast<void**>(&m_innerData))))
        outer->Release(); // the inner's faces count on this object, which holds the inner
}

// The first match wins, so the order of AddRenderer calls decides between renderers that answer
// the same request.
const DataObjectBase::RendererBase* DataObjectBase::FindRenderer(const FORMATETC& asked) const
{
    for (const auto& renderer : m_renderers)
        if (renderer->Answers(asked))
            return renderer.get();
    return nullptr;
}

HRESULT DataObjectBase::GetData(FORMATETC* format, STGMEDIUM* medium)
{
    if (!format || !medium)
        return E_INVALIDARG;
    if (const RendererBase* renderer = FindRenderer(*format)) {
        // A renderer that fails reports it itself; the medium then carries nothing.
        RenderWith(const_cast<RendererBase&>(*renderer), *medium);
        return S_OK;
    }
    // Fetched for this call only: kept as a member, its count would fall on this object and
    // prevent its destruction.
    Kel::COMPtr<IDataObject> inner;
    if (m_inner && SUCCEEDED(m_inner->QueryInterface(IDataObject::iid, inner.ClearForOutputVoid())))
        return inner->GetData(format, medium);
    return DV_E_FORMATETC;
}

HRESULT DataObjectBase::GetDataHere(FORMATETC* format, STGMEDIUM* medium)
{
    Kel::COMPtr<IDataObject> inner;
    if (m_inner && SUCCEEDED(m_inner->QueryInterface(IDataObject::iid, inner.ClearForOutputVoid())))
        return inner->GetDataHere(format, medium);
    return E_NOTIMPL;
}

HRESULT DataObjectBase::QueryGetData(FORMATETC* format)
{
    if (!format)
        return E_INVALIDARG;
    // Only matches the request against the renderers; nothing is rendered.
    return FindRenderer(*format) ? S_OK : DV_E_FORMATETC;
}

HRESULT DataObjectBase::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* canonical)
{
    // No format is rewritten into another, and the interface wants a null target device along with
    // DATA_S_SAMEFORMATETC.
    if (canonical)
        canonical->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
}

HRESULT DataObjectBase::SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release)
{
    Kel::COMPtr<IDataObject> inner;
    if (m_inner && SUCCEEDED(m_inner->QueryInterface(IDataObject::iid, inner.ClearForOutputVoid())))
        return inner->SetData(format, medium, release);
    return E_NOTIMPL;
}

HRESULT DataObjectBase::EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator)
{
    Kel::COMPtr<IDataObject> inner;
    if (m_inner && SUCCEEDED(m_inner->QueryInterface(IDataObject::iid, inner.ClearForOutputVoid())))
        return inner->EnumFormatEtc(direction, enumerator);
    if (enumerator)
        *enumerator = nullptr;
    return E_UNEXPECTED;
}

HRESULT DataObjectBase::DAdvise(FORMATETC* format, DWORD advf, IAdviseSink* sink, DWORD* connection)
{
    if (!format || !sink || !connection)
        return E_INVALIDARG;
    *connection = 0;
    // The wildcard names no single format, so no renderer would match it; it is let through
    // explicitly.
    if (!IsWildcardFormat(*format) && !FindRenderer(*format))
        return DV_E_FORMATETC;
    // The holder is created with the first connection. Until then DUnadvise has nothing to remove
    // and NotifyDataChanged does nothing.
    if (!m_adviseHolder)
        if (HRESULT hr = CreateDataAdviseHolder(m_adviseHolder.ClearForOutput()); FAILED(hr))
            return hr;
    return m_adviseHolder->Advise(this, format, advf, sink, connection);
}

HRESULT DataObjectBase::DUnadvise(DWORD connection)
{
    return m_adviseHolder ? m_adviseHolder->Unadvise(connection) : E_UNEXPECTED;
}

HRESULT DataObjectBase::EnumDAdvise(IEnumSTATDATA** enumerator)
{
    Kel::COMPtr<IDataObject> inner;
    if (m_inner && SUCCEEDED(m_inner->QueryInterface(IDataObject::iid, inner.ClearForOutputVoid())))
        return inner->EnumDAdvise(enumerator);
    return E_NOTIMPL;
}

HRESULT DataObjectBase::KeepOnExit(VARIANT_BOOL* keep)
{
    if (!keep)
        return E_POINTER;
    *keep = VARIANT_TRUE;
    return S_OK;
}

void DataObjectBase::AddRenderer(std::unique_ptr<RendererBase> renderer)
{
    if (!renderer)
        return;
    // Must come before the move below, which empties the pointer. Without an inner object the
    // renderer still answers GetData, but its format is not enumerated.
    if (m_innerData)
        m_innerData->AddFormat(&renderer->Format());
    m_renderers.push_back(std::move(renderer));
}

void DataObjectBase::NotifyDataChanged()
{
    // For sinks that did not ask for ADVF_NODATA, the holder calls GetData on this object first,
    // so a notification can run renderers.
    if (m_adviseHolder)
        m_adviseHolder->SendOnDataChange(this, 0, 0);
}

// ---- DataObjectBaseClass --------------------------------------------------------------

DataObjectBaseClass::~DataObjectBaseClass() = default;

HRESULT DataObjectBaseClass::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // One pointer serves all three interfaces because they form a single inheritance chain.
    if (riid == IID_IUnknown || riid == IQuonClassObject::iid || riid == IQuonDataObjectClass::iid) {
        *object = static_cast<IQuonDataObjectClass*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT DataObjectBaseClass::GetClassId(TQuonId* id)
{
    if (!id)
        return E_POINTER;
    *id = kDataObjectBaseClassId;
    return S_OK;
}

// There is no category: the answer is null with S_OK, and a null argument is accepted.
HRESULT DataObjectBaseClass::GetCategory(const GUID** category)
{
    if (category)
        *category = nullptr;
    return S_OK;
}

HRESULT DataObjectBaseClass::GetClassName(BSTR* name)
{
    if (!name)
        return E_POINTER;
    *name = SysAllocString(u"DataObjectBase");
    return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT DataObjectBaseClass::CreateInstance(IUnknown* outer, IUnknown** inner)
{
    if (!inner)
        return E_POINTER;
    *inner = nullptr;
    // The inner object lives only inside a data object.
    if (!outer)
        return CLASS_E_NOAGGREGATION;
    return MakeInner(outer, inner);
}

HRESULT DataObjectBaseClass::SetClipboard(IDataObject* dataObject)
{
    const HRESULT hr = OleSetClipboard(dataObject);
    // A failed call also drops the object remembered from an earlier copy.
    m_last = SUCCEEDED(hr) ? dataObject : nullptr;
    return hr;
}

HRESULT DataObjectBaseClass::FlushAtExit()
{
    // Moving the member out first means the reference is let go on every return path, and a second
    // call finds nothing to do.
    Kel::COMPtr<IDataObject> kept = std::move(m_last);
    // If another program has copied something since, the clipboard is no longer ours and is left
    // alone.
    if (!kept || OleIsCurrentClipboard(kept.get()) != S_OK)
        return S_OK;
    // Stays false for an object without IQuonDataObject, whose data is then removed from the
    // clipboard.
    VARIANT_BOOL keep = VARIANT_FALSE;
    Kel::COMPtr<IQuonDataObject> own;
    if (SUCCEEDED(kept->QueryInterface(IQuonDataObject::iid, own.ClearForOutputVoid())))
        own->KeepOnExit(&keep);
    // Flushing asks the object to render its formats now, so its renderers must still be able to
    // work when this runs.
    return keep ? OleFlushClipboard() : OleSetClipboard(nullptr);
}

Kel::COMPtr<IQuonDataObjectClass> GetClipboardService()
{
    // Stays null without a factory or a registered class; CreateInner and CopySelection then do
    // the work without the service.
    Kel::COMPtr<IQuonDataObjectClass> service;
    if (IObjectFactory* factory = GetObjectFactory())
        factory->GetClassObject(kDataObjectBaseClassId, IQuonDataObjectClass::iid, service.ClearForOutputVoid());
    return service;
}

} // namespace Kymar
