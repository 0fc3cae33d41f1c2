#pragma once
// The program's clipboard data without formats, for the tests of the clipboard service: it
// counts the question whether it stays when the program ends, tells it, and answers no.
#include <functional>
#include <utility>

#include "app/documents/clipboard/DataObjects.h"
#include "platform/com/ComObject.h"

namespace clipboard_test {

class FormatlessData final : public ComObject<ComInterface<Kymar::IQuonDataObject, IDataObject>> {
public:
    explicit FormatlessData(std::function<void()> asked = {}) : m_asked(std::move(asked)) {}

    HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC*) override { return DV_E_FORMATETC; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC** enumerator) override
    {
        *enumerator = nullptr;
        return E_NOTIMPL;
    }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT KeepOnExit(VARIANT_BOOL* keep) override
    {
        ++questions;
        if (m_asked)
            m_asked();
        *keep = VARIANT_FALSE;
        return S_OK;
    }

    int questions = 0;

private:
    std::function<void()> m_asked;
};

} // namespace clipboard_test
