#pragma once
// Data objects that render each clipboard format only when it is asked for: a data object
// answers IDataObject from its renderers, one per format; the framework's data-object
// service keeps the list of offered formats in an aggregated inner object, puts objects on
// the clipboard and flushes the clipboard when the program ends.
#include <memory>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "framework/interfaces/ClipboardService.h"
#include "framework/interfaces/ObjectFactory.h"
#include "platform/ole/DataObject.h"
#include "platform/ui/Win.h"

namespace Kymar {

struct IQuonDataObject : IDataObject {
    static constexpr IID iid = MakeGuid("E16AFE83-0F0D-4F32-8A36-E1FA3DCE4D00");
    // Whether the data is to stay on the clipboard after the program ends.
    virtual HRESULT KeepOnExit(VARIANT_BOOL* keep) = 0;

protected:
    ~IQuonDataObject() = default;
};

struct IQuonDataObjectInner : IUnknown {
    static constexpr IID iid = MakeGuid("9546B81B-4557-4583-AD8C-DD043FF908B5");
    // Adds a copy to the offered formats.
    virtual HRESULT AddFormat(const FORMATETC* format) = 0;

protected:
    ~IQuonDataObjectInner() = default;
};

// The framework's interface of the service, which the shell calls too: CreateInstance gives
// the inner object of a data object, aggregated into outer; FlushAtExit, when the kept object
// is still the clipboard's, asks it whether to keep its data, then flushes or empties the
// clipboard, and lets the kept object go in any case.
using IQuonDataObjectClass = ::IQuonDataObjectClass;

inline constexpr TQuonId kDataObjectBaseClassId = Quon::kClassClipboardDataObject;

// The format every renderer answers in: no target device, the content aspect, all of it.
FORMATETC RendererFormat(CLIPFORMAT format, DWORD tymed);
// The format DAdvise takes as "any format".
bool IsWildcardFormat(const FORMATETC& format);

class DataObjectBase : public IQuonDataObject {
public:
    // Produces one format of the data object that holds it.
    class RendererBase {
    public:
        RendererBase(CLIPFORMAT format, DWORD tymed, HWND owner) : m_format(RendererFormat(format, tymed)), m_owner(owner) {}
        virtual ~RendererBase() = default;
        RendererBase(const RendererBase&) = delete;
        RendererBase& operator=(const RendererBase&) = delete;

        const FORMATETC& Format() const { return m_format; }
        // The window that owns the renderer's dialogs: the one given, while it exists,
        // else the application's main window.
        HWND OwnerWindow() const;
        // The format, medium and aspect asked for are this renderer's.
        bool Answers(const FORMATETC& asked) const;

    private:
        FORMATETC m_format;
        HWND m_owner;
    };

    // IDataObject
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT QueryGetData(FORMATETC* format) override;
    HRESULT GetCanonicalFormatEtc(FORMATETC* format, FORMATETC* canonical) override;
    HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
    HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator) override;
    HRESULT DAdvise(FORMATETC* format, DWORD advf, IAdviseSink* sink, DWORD* connection) override;
    HRESULT DUnadvise(DWORD connection) override;
    HRESULT EnumDAdvise(IEnumSTATDATA** enumerator) override;
    // IQuonDataObject: true.
    HRESULT KeepOnExit(VARIANT_BOOL* keep) override;

    // Appends the renderer and offers its format.
    void AddRenderer(std::unique_ptr<RendererBase> renderer);
    // Tells the advise sinks that the data changed.
    void NotifyDataChanged();
    size_t RendererCount() const { return m_renderers.size(); }

protected:
    DataObjectBase() = default;
    virtual ~DataObjectBase();
    DataObjectBase(const DataObjectBase&) = delete;
    DataObjectBase& operator=(const DataObjectBase&) = delete;

    // Makes the inner object aggregated into outer (this object's IUnknown): through the
    // data-object service, or directly when the service is not registered.
    void CreateInner(IUnknown* outer);
    // Produces the renderer's medium for the concrete object.
    virtual void RenderWith(RendererBase& renderer, STGMEDIUM& medium) = 0;

private:
    const RendererBase* FindRenderer(const FORMATETC& asked) const;

    std::vector<std::unique_ptr<RendererBase>> m_renderers;
    Kel::COMPtr<IDataAdviseHolder> m_adviseHolder;
    Kel::COMPtr<IUnknown> m_inner;
    IQuonDataObjectInner* m_innerData = nullptr; // not counted: it belongs to m_inner
};

// The renderer of a data object of type T.
template <typename T>
class DataRenderer : public DataObjectBase::RendererBase {
public:
    using RendererBase::RendererBase;
    virtual void Render(T& owner, STGMEDIUM& medium) = 0;
};

// What a medium type holds and where in the STGMEDIUM it goes.
template <DWORD Tymed, typename Handle>
struct MediumTraits {
    static constexpr DWORD kTymed = Tymed;
    using Type = Handle;
    static void Store(STGMEDIUM& medium, Handle handle)
    {
        if constexpr (Tymed == TYMED_HGLOBAL)
            medium.hGlobal = handle;
        else if constexpr (Tymed == TYMED_ISTREAM)
            medium.pstm = handle;
        else if constexpr (Tymed == TYMED_ISTORAGE)
            medium.pstg = handle;
        else
            medium.hEnhMetaFile = handle;
    }
};
using GlobalMedium = MediumTraits<TYMED_HGLOBAL, HGLOBAL>;
using StreamMedium = MediumTraits<TYMED_ISTREAM, IStream*>;
using StorageMedium = MediumTraits<TYMED_ISTORAGE, IStorage*>;
using MetafileMedium = MediumTraits<TYMED_ENHMF, HENHMETAFILE>;

// A renderer of one medium type: Produce makes the handle (null on failure; it reports
// its own failures), which goes into the medium with no release object.
template <typename T, typename Medium>
class Renderer : public DataRenderer<T> {
public:
    Renderer(CLIPFORMAT format, HWND owner) : DataRenderer<T>(format, Medium::kTymed, owner) {}
    void Render(T& owner, STGMEDIUM& medium) override
    {
        medium = STGMEDIUM();
        medium.tymed = Medium::kTymed;
        Medium::Store(medium, Produce(owner));
    }
    virtual typename Medium::Type Produce(T& owner) = 0;
};

template <typename T>
class DataObject : public DataObjectBase {
protected:
    void RenderWith(RendererBase& renderer, STGMEDIUM& medium) override
    {
        static_cast<DataRenderer<T>&>(renderer).Render(static_cast<T&>(*this), medium);
    }
};

// The framework's data-object service (class 0x8000001A, "DataObjectBase").
class DataObjectBaseClass final : public IQuonDataObjectClass {
public:
    DataObjectBaseClass() = default;
    ~DataObjectBaseClass();
    DataObjectBaseClass(const DataObjectBaseClass&) = delete;
    DataObjectBaseClass& operator=(const DataObjectBaseClass&) = delete;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    // The object lives as long as its owner (the application object): counts only.
    ULONG AddRef() override { return ++m_count; }
    ULONG Release() override { return --m_count; }
    HRESULT GetClassId(TQuonId* id) override;
    HRESULT GetCategory(const GUID** category) override;
    HRESULT GetClassName(BSTR* name) override;
    HRESULT CreateInstance(IUnknown* outer, IUnknown** inner) override;
    HRESULT SetClipboard(IDataObject* dataObject) override;
    HRESULT FlushAtExit() override;

    IDataObject* LastOnClipboard() const { return m_last.get(); }

private:
    ULONG m_count = 1;
    Kel::COMPtr<IDataObject> m_last;
};

// The data-object service registered with the framework, or null.
Kel::COMPtr<IQuonDataObjectClass> GetClipboardService();

} // namespace Kymar
