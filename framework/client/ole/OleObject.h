#pragma once
// The minimal IOleObject of the program's clipboard data objects: monikers, the user type,
// the advise holder and the do-nothing verbs. The derived data object supplies the rest.
#include "base/containers/SmartPtr.h"
#include "platform/ole/OleObject.h"

class OleObject : public IOleObject {
public:
    HRESULT DoVerb(LONG verb, tagMSG* message, IOleClientSite* site, LONG index, HWND__* parent,
                   const RECT* position) override;
    HRESULT GetUserType(DWORD form, LPOLESTR* userType) override;
    HRESULT GetMiscStatus(DWORD aspect, DWORD* status) override;
    HRESULT Close(DWORD saveOption) override;
    HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
    HRESULT SetMoniker(DWORD which, IMoniker* moniker) override;
    HRESULT Advise(IAdviseSink* sink, DWORD* connection) override;

    IMoniker* ObjectMoniker() const { return m_objectMoniker.get(); }
    IMoniker* ContainerMoniker() const { return m_containerMoniker.get(); }
    IMoniker* LastMonikerSet() const { return m_lastMoniker.get(); }

protected:
    OleObject() = default;
    ~OleObject() = default;
    // What the data object does when one of its monikers changed.
    virtual void OnMonikerChanged() {}
    // The class whose user type GetUserType reports.
    virtual CLSID UserClassId() = 0;

private:
    Kel::COMPtr<IMoniker> m_objectMoniker;
    Kel::COMPtr<IMoniker> m_containerMoniker;
    Kel::COMPtr<IMoniker> m_lastMoniker;
    Kel::COMPtr<IOleAdviseHolder> m_adviseHolder;
};
