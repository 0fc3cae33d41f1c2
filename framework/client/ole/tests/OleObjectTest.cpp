/*
 * Exercises the OLE object base through a small derived data object, and the observer map through
 * plain COM objects. A recording advise sink receives what the data object announces, which shows
 * that moniker changes and closing travel through the advise holder. Reference counts are checked
 * by hand, so the releases at the end of each test belong to what is tested.
 */
#include "framework/client/ole/OleObject.h"

#include <gtest/gtest.h>

#include "framework/client/ole/ProxyDXEventMap.h"
#include "platform/com/ComObject.h"

namespace {

// Records what it is told. The renamed pointer holds no reference and serves only for comparing
// addresses.
class Sink final : public SingleThreadComObject<IAdviseSink> {
public:
    void OnDataChange(FORMATETC*, STGMEDIUM*) override {}
    void OnViewChange(DWORD, LONG) override {}
    void OnRename(IUnknown* moniker) override { renamed = moniker; }
    void OnSave() override {}
    void OnClose() override { ++closed; }
    IUnknown* renamed = nullptr;
    int closed = 0;
};

// The rest of IOleObject, as a data object would give it.
class DataObject final : public OleObject {
public:
    // Both accepted interfaces lie on the single inheritance chain, so one object address serves
    // for either. The reference is added only after a match.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IOleObject::iid ? this : nullptr;
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        // The count is copied first, because the member is gone after delete this.
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT SetClientSite(IOleClientSite*) override { return E_NOTIMPL; }
    HRESULT GetClientSite(IOleClientSite**) override { return E_NOTIMPL; }
    HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
    HRESULT EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
    HRESULT Update() override { return S_OK; }
    HRESULT IsUpToDate() override { return S_OK; }
    HRESULT GetUserClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT SetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
    HRESULT GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
    HRESULT Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumAdvise(IUnknown**) override { return E_NOTIMPL; }
    HRESULT SetColorScheme(tagLOGPALETTE*) override { return E_NOTIMPL; }
    int updates = 0;

private:
    // Starts at 1: whoever creates the object owns that reference and must release it.
    ULONG m_refs = 1;
    void OnMonikerChanged() override { ++updates; }
    // A class id with no registered user type, so that GetUserType has to fail in the test below.
    CLSID UserClassId() override { return MakeGuid("5D0C3E51-1B7A-4F0E-9E43-2B6A1C9D7E10"); }
};

// Makes an item moniker for the test; the caller owns the returned reference.
IMoniker* Item(const char16_t* name)
{
    IMoniker* moniker = nullptr;
    EXPECT_EQ(CreateItemMoniker(u"!", name, &moniker), S_OK);
    return moniker;
}

TEST(OleObject, MonikersByPlaceAndRenamesToldToTheAdviseSinks)
{
    auto* object = new DataObject;
    IMoniker* out = nullptr;
    // The known places are 1 to 3, so 4 is refused by both methods.
    EXPECT_EQ(object->GetMoniker(0, 4, &out), E_INVALIDARG);
    EXPECT_EQ(object->SetMoniker(4, nullptr), E_INVALIDARG);

    auto* sink = new Sink;
    DWORD connection = 0;
    // The sink must be connected before the first SetMoniker, since an announcement is not
    // repeated for later sinks.
    ASSERT_EQ(object->Advise(sink, &connection), S_OK);
    IMoniker* container = Item(u"container");
    ASSERT_EQ(object->SetMoniker(OLEWHICHMK_CONTAINER, container), S_OK);
    EXPECT_EQ(sink->renamed, static_cast<IUnknown*>(container));
    EXPECT_EQ(object->updates, 1);
    // Only a container moniker: the object's places are empty.
    IMoniker* stale = Item(u"stale");
    // Starts out at a live moniker to show that a failing GetMoniker overwrites the pointer with
    // null. It does not release the old value, so stale is released here.
    out = stale;
    EXPECT_EQ(object->GetMoniker(0, OLEWHICHMK_OBJFULL, &out), E_FAIL);
    stale->Release();
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(object->GetMoniker(0, OLEWHICHMK_CONTAINER, &out), S_OK);
    EXPECT_EQ(out, container);
    out->Release();

    IMoniker* itself = Item(u"range");
    ASSERT_EQ(object->SetMoniker(OLEWHICHMK_OBJREL, itself), S_OK);
    // One stored object moniker answers for both the relative and the full place.
    for (DWORD which : {OLEWHICHMK_OBJREL, OLEWHICHMK_OBJFULL}) {
        ASSERT_EQ(object->GetMoniker(0, which, &out), S_OK);
        EXPECT_EQ(out, itself);
        out->Release();
    }
    // The full place stores nothing but still counts as the last moniker set.
    IMoniker* full = Item(u"full");
    ASSERT_EQ(object->SetMoniker(OLEWHICHMK_OBJFULL, full), S_OK);
    EXPECT_EQ(object->LastMonikerSet(), full);
    EXPECT_EQ(object->ObjectMoniker(), itself);
    // The container and relative places each counted once; the full place did not.
    EXPECT_EQ(object->updates, 2);

    EXPECT_EQ(object->Close(0), S_OK);
    EXPECT_EQ(sink->closed, 1);
    DWORD status = 7;
    EXPECT_EQ(object->GetMiscStatus(1, &status), static_cast<HRESULT>(0x00040000));
    LPOLESTR type = nullptr;
    EXPECT_EQ(object->GetUserType(1, &type), E_FAIL);
    // Freeing the object frees its advise holder and with it the holder's reference to the sink,
    // so the sink's own release comes afterwards.
    object->Release();
    sink->Release();
    for (IMoniker* moniker : {container, itself, full})
        moniker->Release();
}

TEST(ProxyDXEventMap, SameObserverUnderOneKeyKeepsItsIndexAndOneReference)
{
    auto* sink = new Sink;
    {
        ProxyDXEventMap map;
        EXPECT_EQ(map.AddObserver({1, 2}, sink), 0u);
        EXPECT_EQ(map.AddObserver({1, 3}, sink), 0u);
        EXPECT_EQ(map.AddObserver({1, 2}, sink), 0u);
        auto* other = new Sink;
        EXPECT_EQ(map.AddObserver({1, 2}, other), 1u);
        // From here the map alone keeps this observer alive, and it goes when the map does.
        other->Release();
        EXPECT_EQ(map.Observers({1, 2}).size(), 2u);
        EXPECT_TRUE(map.Observers({9, 9}).empty());
        sink->AddRef();
        // The test's own reference, one for key {1, 2} and one for {1, 3} make 3; the repeated
        // registration added none.
        EXPECT_EQ(sink->Release(), 3u);
    }
    sink->AddRef();
    // The map released both of its references at the end of the scope, which leaves the test's
    // own.
    EXPECT_EQ(sink->Release(), 1u);
    sink->Release();
}

} // namespace
