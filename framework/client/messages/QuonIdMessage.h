#pragma once
// The framework-style message family: id, flags, an optional view address and an
// optional settings key object; a message stored as a setting is its own registrar key
// (kind 1, keyed by its id). Block messages add an aggregated list of messages.
#include <ostream>

#include "base/bootlog/ComDebugClass.h"
#include "base/containers/SmartPtr.h"
#include "framework/client/messages/MsgFlags.h"
#include "framework/interfaces/MessageInterfaces.h"
#include "framework/interfaces/SettingsRegistrar.h"

class QuonIdMessage : public IMessageDescription,
                      public IModifyMessage,
                      public ISettingsMessage,
                      public ISettingsRegistrarKey_PersistID,
                      public IViewSpecificMessage,
                      public COMDebugClass,
                      public MsgFlags {
public:
    static constexpr USHORT kRecordVersion = 1;
    static constexpr ULONG kKeyKindPersistId = 1;

    QuonIdMessage() = default;
    // A view type id adds flag 0x40, a key flag 0x20; the key is referenced.
    QuonIdMessage(TQuonId id, ULONG flags, TQuonId viewTypeId = 0, ULONG viewInstance = 0,
                  IUnknown* settingsKey = nullptr);
    // Copies id, flags, sender, key (referenced) and view address; the count starts at 0.
    QuonIdMessage(const QuonIdMessage& other);
    QuonIdMessage& operator=(const QuonIdMessage&) = delete;

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // IMessageDescription
    HRESULT GetDescription(char* buffer, ULONG* length) override;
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
    // IModifyMessage
    HRESULT SetId(TQuonId id) override;
    HRESULT SetFlags(ULONG bits) override;
    // ISettingsRegistrarKey_PersistID
    HRESULT GetKeyKind(ULONG* kind) override;
    HRESULT GetKeyText(IAutoKelString** text) override;
    HRESULT GetCategory(unsigned short* dynId) override;
    HRESULT GetPersistID(TQuonId* id) override;
    // IViewSpecificMessage
    HRESULT GetViewId(QuonViewId* view) override;
    // IObjInfo
    HRESULT GetObjectClassName(BSTR* name) override { return COMDebugClass::GetObjectClassName(name); }

    // "Id: 0x" the id in lower-case hexadecimal, and a blank.
    virtual void Describe(std::ostream& out) const;
    // A new object of the concrete class, with no reference.
    virtual QuonIdMessage* CreateCopy() const = 0;
    virtual TQuonId GetClassId() const = 0;

    TQuonId Id() const { return m_id; }
    IMessageHandler* Sender() const { return m_sender; }
    TQuonId ViewTypeId() const { return m_viewTypeId; }
    ULONG ViewInstance() const { return m_viewInstance; }
    IUnknown* SettingsKeyObject() const { return m_settingsKey; }
    // The message's main face as an IMessage.
    IMessage* AsMessage() { return static_cast<ISettingsMessage*>(this); }

protected:
    ~QuonIdMessage() override;
    // The answers of the message without the block's container.
    HRESULT QueryMessageInterface(REFIID riid, void** object);
    // The count shared by every face; a block message counts on its own.
    virtual ULONG AddRefMessage();
    virtual ULONG ReleaseMessage();

    void SetSettingsKeyObject(IUnknown* key) { m_settingsKey = key; }

private:
    TQuonId m_id = 0;
    LONG m_refs = 0;
    IMessageHandler* m_sender = nullptr;
    Kel::COMPtr<IUnknown> m_settingsKey;
    TQuonId m_viewTypeId = 0;
    ULONG m_viewInstance = 0;
};

// A message that carries further messages in an aggregated framework message container.
class BlockMessageBase : public QuonIdMessage {
public:
    // Both create the inner container.
    BlockMessageBase();
    BlockMessageBase(TQuonId id, ULONG flags);
    // Keeps the source's id and flags and carries a copy of its container (the sender,
    // key and view address are not copied).
    BlockMessageBase(const BlockMessageBase& other);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;

    // The inner container's list, without a reference; null when the framework gave none.
    IMessageContainer* Messages() const { return m_messages; }

protected:
    ~BlockMessageBase() override;
    ULONG AddRefMessage() override;
    ULONG ReleaseMessage() override;

private:
    void CreateContainer();
    // The outer unknown handed to the inner container.
    IUnknown* Outer() { return static_cast<IMessageDescription*>(this); }

    LONG m_blockRefs = 0;
    IUnknown* m_inner = nullptr;
    // Fetched from the inner object once; held without a reference (aggregation).
    IMessageContainer* m_messages = nullptr;
    IPersistObject* m_innerPersist = nullptr;
};
