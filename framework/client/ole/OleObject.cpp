/*
 * Keeps the monikers of an OLE data object and tells its advise sinks about renames and closing.
 * SetMoniker stores by place, calls the derived object's OnMonikerChanged, and then reports the
 * rename through the advise holder; GetMoniker reads the same places back. The holder is created
 * by the first Advise, so notifications before that go nowhere.
 */
#include "framework/client/ole/OleObject.h"

HRESULT OleObject::DoVerb(LONG, tagMSG*, IOleClientSite*, LONG, HWND__*, const RECT*) { return S_OK; }

HRESULT OleObject::GetUserType(DWORD form, LPOLESTR* userType)
{
    if (!userType)
        return E_INVALIDARG;
    return SUCCEEDED(OleRegGetUserType(UserClassId(), form, userType)) ? S_OK : E_FAIL;
}

HRESULT OleObject::GetMiscStatus(DWORD, DWORD* status)
{
    // The status is the result itself; the out value is left as it is.
    (void)status;
    return static_cast<HRESULT>(OLEMISC_CANTLINKINSIDE);
}

HRESULT OleObject::Close(DWORD)
{
    if (m_adviseHolder)
        m_adviseHolder->SendOnClose();
    return S_OK;
}

HRESULT OleObject::GetMoniker(DWORD, DWORD which, IMoniker** moniker)
{
    if (!moniker)
        return E_INVALIDARG;
    *moniker = nullptr;
    // The out pointer is already null, so the failing paths below leave no stale moniker with the
    // caller.
    IMoniker* held = nullptr;
    switch (which) {
    case OLEWHICHMK_CONTAINER:
        held = m_containerMoniker.get();
        break;
    case OLEWHICHMK_OBJREL:
    case OLEWHICHMK_OBJFULL:
        held = m_objectMoniker.get();
        break;
    default:
        return E_INVALIDARG;
    }
    if (!held)
        return E_FAIL;
    // The caller gets its own reference and must release it.
    held->AddRef();
    *moniker = held;
    return S_OK;
}

HRESULT OleObject::SetMoniker(DWORD which, IMoniker* moniker)
{
    switch (which) {
    case OLEWHICHMK_CONTAINER:
        m_containerMoniker = moniker;
        OnMonikerChanged();
        break;
    case OLEWHICHMK_OBJREL:
        m_objectMoniker = moniker;
        OnMonikerChanged();
        break;
    // Nothing is stored and the derived object is not told, yet the moniker still becomes the last
    // one set and is announced as a rename.
    case OLEWHICHMK_OBJFULL:
        break;
    default:
        return E_INVALIDARG;
    }
    m_lastMoniker = moniker;
    if (m_adviseHolder)
        m_adviseHolder->SendOnRename(moniker);
    return S_OK;
}

HRESULT OleObject::Advise(IAdviseSink* sink, DWORD* connection)
{
    if (!m_adviseHolder) {
        const HRESULT hr = CreateOleAdviseHolder(m_adviseHolder.ClearForOutput());
        if (FAILED(hr))
            return hr;
    }
    return m_adviseHolder->Advise(sink, connection);
}
