// Stand-ins for the program's tests that need the documents' headers (kept apart from the
// test's system headers): data on the clipboard.
#include <functional>
#include <string>

#include "app/documents/clipboard/DataObjects.h"

namespace {

// Data of the program without formats, which tells when it is asked whether to stay.
class FakeClipboardData final : public Kymar::IQuonDataObject {
public:
    explicit FakeClipboardData(std::function<void(const std::string&)> report) : m_report(std::move(report)) {}

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IDataObject::iid || riid == Kymar::IQuonDataObject::iid ? this : nullptr;
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_count; }
    ULONG Release() override
    {
        const ULONG left = --m_count;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
    HRESULT QueryGetData(FORMATETC*) override { return DV_E_FORMATETC; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC** formats) override
    {
        *formats = nullptr;
        return E_NOTIMPL;
    }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
    HRESULT KeepOnExit(VARIANT_BOOL* keep) override
    {
        m_report("clipboard data asked to stay");
        *keep = VARIANT_FALSE;
        return S_OK;
    }

private:
    ULONG m_count = 1;
    std::function<void(const std::string&)> m_report;
};

} // namespace

bool PutFakeDataOnClipboard(std::function<void(const std::string&)> report)
{
    Kel::COMPtr<IQuonDataObjectClass> service = Kymar::GetClipboardService();
    if (!service)
        return false;
    auto* data = new FakeClipboardData(std::move(report));
    const HRESULT hr = service->SetClipboard(data);
    data->Release();
    return SUCCEEDED(hr);
}
