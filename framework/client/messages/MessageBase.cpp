/*
 * Gives messages their COM identity, reference count and stored header. Read and Write are the
 * entry points: they check the stream, call the virtual ReadData or WriteData, and finally ask the
 * stream itself whether all went well. A derived class extends the data methods by calling its
 * base first, so the header of version, id and flags comes ahead of its own fields. View-specific
 * messages add a view type and instance after it in the same way.
 */
#include "framework/client/messages/MessageBase.h"

#include <new>

#include "framework/client/messages/MessageParts.h"
#include "framework/client/messages/PayloadCodec.h"

HRESULT AbstractMessageBase::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // One pointer answers all four interfaces, so a query for IUnknown gives a stable address,
    // which COM clients compare to tell objects apart.
    if (riid == IUnknown::iid || riid == IMessage::iid || riid == ISettingsMessage::iid ||
        riid == IPersistObject::iid)
        *object = static_cast<ISettingsMessage*>(this);
    else if (riid == IModifyMessage::iid || riid == IModifyMessageEx::iid)
        *object = static_cast<IModifyMessageEx*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG AbstractMessageBase::AddRef() { return static_cast<ULONG>(++m_refs); }

ULONG AbstractMessageBase::Release()
{
    // Copied out first, because the member is overwritten below and gone after the delete.
    LONG left = --m_refs;
    if (left == 0) {
        // Calls made while the object is destroyed cannot bring the count to 0 again.
        m_refs = kDestroying;
        delete this;
    }
    return static_cast<ULONG>(left);
}

HRESULT AbstractMessageBase::Read(IBinInStream* stream)
{
    if (!stream)
        return E_POINTER;
    HRESULT hr = ReadData(stream);
    if (FAILED(hr))
        return hr;
    // ReadData does not check all of its field reads and can return S_OK after a failed one; the
    // stream's own result catches that.
    return KelMsg::StreamResult(stream);
}

HRESULT AbstractMessageBase::Write(IBinOutStream* stream)
{
    if (!stream)
        return E_POINTER;
    HRESULT hr = WriteData(stream);
    if (FAILED(hr))
        return hr;
    return KelMsg::StreamResult(stream);
}

HRESULT AbstractMessageBase::GetObjId(TQuonId* typeId) { return KelMsg::Give(typeId, GetClassId()); }

HRESULT AbstractMessageBase::GetId(TQuonId* id) { return KelMsg::Give(id, m_id); }

HRESULT AbstractMessageBase::GetFlags(ULONG* flags) { return KelMsg::Give(flags, Flags()); }

HRESULT AbstractMessageBase::Clone(IMessage** copy) { return KelMsg::CloneMessage(*this, copy); }

HRESULT AbstractMessageBase::GetMsgData(void** data) { return KelMsg::NoMessageData(data); }

HRESULT AbstractMessageBase::SetSender(IMessageHandler* sender)
{
    m_sender = sender;
    return S_OK;
}

HRESULT AbstractMessageBase::HasEchoed(IMessageHandler* handler, BOOL* echoed)
{
    return KelMsg::Echoed(handler, m_sender, echoed);
}

HRESULT AbstractMessageBase::GetSettingsKey(IUnknown** key)
{
    if (!key)
        return E_POINTER;
    *key = m_settingsKey;
    // The caller owns the added reference. A message without a key returns null and still reports
    // S_OK.
    if (*key)
        (*key)->AddRef();
    return S_OK;
}

HRESULT AbstractMessageBase::SetId(TQuonId id)
{
    m_id = id;
    return S_OK;
}

HRESULT AbstractMessageBase::SetFlags(ULONG bits)
{
    AddFlags(bits);
    return S_OK;
}

HRESULT AbstractMessageBase::ClearFlags(ULONG bits)
{
    RemoveFlags(bits);
    return S_OK;
}

HRESULT AbstractMessageBase::WriteData(IBinOutStream* stream)
{
    // ReadData takes these three back in the same order, and derived classes append after them, so
    // a change here shifts all that follows.
    stream->WriteWord32(GetVersion());
    stream->WriteQuonId(m_id);
    stream->WriteWord32(Flags());
    return S_OK;
}

HRESULT AbstractMessageBase::ReadData(IBinInStream* stream)
{
    ULONG version = 0;
    stream->ReadWord32(&version);
    m_version = version;
    HRESULT hr = stream->ReadQuonId(&m_id);
    if (FAILED(hr))
        return hr;
    ULONG flags = 0;
    stream->ReadWord32(&flags);
    // Added to the present flags instead of replacing them, so those set by the constructor
    // remain.
    AddFlags(flags);
    return S_OK;
}

HRESULT ViewSpecificMessageBase::QueryInterface(REFIID riid, void** object)
{
    // With a null object pointer the test fails and the base call returns E_POINTER.
    if (object && riid == IViewSpecificMessage::iid) {
        *object = static_cast<IViewSpecificMessage*>(this);
        AddRef();
        return S_OK;
    }
    return AbstractMessageBase::QueryInterface(riid, object);
}

HRESULT ViewSpecificMessageBase::GetViewId(QuonViewId* view)
{
    if (!view)
        return E_POINTER;
    // The view is identified by its type and an instance number together, and both are filled in
    // one call.
    view->mViewTypeId = m_viewTypeId;
    view->mViewInstanceNumber = m_viewInstance;
    return S_OK;
}

HRESULT ViewSpecificMessageBase::WriteData(IBinOutStream* stream)
{
    ActiveDocSpecificMessageBase::WriteData(stream);
    stream->WriteQuonId(m_viewTypeId);
    stream->WriteWord32(m_viewInstance);
    return S_OK;
}

HRESULT ViewSpecificMessageBase::ReadData(IBinInStream* stream)
{
    HRESULT hr = ActiveDocSpecificMessageBase::ReadData(stream);
    if (FAILED(hr))
        return hr;
    hr = stream->ReadQuonId(&m_viewTypeId);
    if (FAILED(hr))
        return hr;
    // The result is not tested here; when the call comes through AbstractMessageBase::Read, its
    // final check of the stream reports a failure.
    stream->ReadWord32(&m_viewInstance);
    return S_OK;
}
