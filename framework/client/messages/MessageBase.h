#pragma once
// The lighter family of the host's persistent messages: id, flag word and a payload
// written behind a common header (version word, id, flags).
#include "base/containers/SmartPtr.h"
#include "framework/client/messages/MsgFlags.h"
#include "framework/interfaces/MessageInterfaces.h"
#include "framework/interfaces/SettingsRegistrar.h"

class AbstractMessageBase : public ISettingsMessage, public IModifyMessageEx, public MsgFlags {
public:
    AbstractMessageBase() = default;
    AbstractMessageBase(TQuonId id, ULONG flags) : MsgFlags(flags), m_id(id) {}
    // A copy keeps only the id: no flags, no sender, no settings key.
    AbstractMessageBase(const AbstractMessageBase& other)
        : ISettingsMessage(), IModifyMessageEx(), MsgFlags(), m_id(other.m_id)
    {
    }
    AbstractMessageBase& operator=(const AbstractMessageBase&) = delete;

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // IPersistObject
    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;
    HRESULT GetObjId(TQuonId* typeId) override;
    // IMessage
    HRESULT GetId(TQuonId* id) override;
    HRESULT GetFlags(ULONG* flags) override;
    HRESULT Clone(IMessage** copy) override;
    HRESULT GetMsgData(void** data) override;
    HRESULT SetSender(IMessageHandler* sender) override;
    HRESULT HasEchoed(IMessageHandler* handler, BOOL* echoed) override;
    // ISettingsMessage
    HRESULT GetSettingsKey(IUnknown** key) override;
    // IModifyMessageEx
    HRESULT SetId(TQuonId id) override;
    HRESULT SetFlags(ULONG bits) override;
    HRESULT ClearFlags(ULONG bits) override;

    TQuonId Id() const { return m_id; }
    // The payload version of the last record read.
    ULONG StoredVersion() const { return m_version; }
    IMessageHandler* Sender() const { return m_sender; }
    // The message's main face as an IMessage.
    IMessage* AsMessage() { return static_cast<ISettingsMessage*>(this); }

    virtual ULONG GetVersion() const { return 0; }
    // A new object of the concrete class copied from this one, with no reference.
    virtual AbstractMessageBase* CreateCopy() const = 0;
    // The header; subclasses call it first, then append their payload.
    virtual HRESULT WriteData(IBinOutStream* stream);
    // The header; subclasses call it first, then read their payload. A failure code
    // (a malformed string, an unknown record version) is returned as is.
    virtual HRESULT ReadData(IBinInStream* stream);
    virtual TQuonId GetClassId() const = 0;

protected:
    virtual ~AbstractMessageBase() = default;
    // The settings key object (one reference taken); null clears it.
    void SetSettingsKeyObject(IUnknown* key) { m_settingsKey = key; }
    IUnknown* SettingsKeyObject() const { return m_settingsKey; }

private:
    static constexpr LONG kDestroying = static_cast<LONG>(0xC0000001);

    TQuonId m_id = 0;
    LONG m_refs = 0;
    IMessageHandler* m_sender = nullptr;
    ULONG m_version = 0;
    Kel::COMPtr<IUnknown> m_settingsKey;
};

// Marks a message that carries only its id.
class IdMessageBase : public AbstractMessageBase {
public:
    using AbstractMessageBase::AbstractMessageBase;
};

// Marks a message addressed to the active document.
class ActiveDocSpecificMessageBase : public AbstractMessageBase {
public:
    using AbstractMessageBase::AbstractMessageBase;
};

// Marks a message addressed to the active view.
class ActiveViewSpecificMessageBase : public AbstractMessageBase {
public:
    using AbstractMessageBase::AbstractMessageBase;
};

// A message for one view: the view type id and instance follow the header.
class ViewSpecificMessageBase : public IViewSpecificMessage, public ActiveDocSpecificMessageBase {
public:
    ViewSpecificMessageBase() = default;
    ViewSpecificMessageBase(TQuonId id, ULONG flags, TQuonId viewTypeId = 0, ULONG viewInstance = 0)
        : ActiveDocSpecificMessageBase(id, flags), m_viewTypeId(viewTypeId), m_viewInstance(viewInstance)
    {
    }
    ViewSpecificMessageBase(const ViewSpecificMessageBase& other)
        : IViewSpecificMessage(), ActiveDocSpecificMessageBase(other), m_viewTypeId(other.m_viewTypeId),
          m_viewInstance(other.m_viewInstance)
    {
    }

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return AbstractMessageBase::AddRef(); }
    ULONG Release() override { return AbstractMessageBase::Release(); }
    HRESULT GetViewId(QuonViewId* view) override;

    HRESULT WriteData(IBinOutStream* stream) override;
    HRESULT ReadData(IBinInStream* stream) override;

    TQuonId ViewTypeId() const { return m_viewTypeId; }
    ULONG ViewInstance() const { return m_viewInstance; }

private:
    TQuonId m_viewTypeId = 0;
    ULONG m_viewInstance = 0;
};
