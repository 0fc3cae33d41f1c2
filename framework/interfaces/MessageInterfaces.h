#pragma once
// The message interfaces of the type library, in slot order: the faces of the messages
// themselves, the message collections, the message class objects and recorded macros.
#include "framework/interfaces/ObjectFactory.h"
#include "framework/interfaces/StaticClassIds.h"

class TimeDate;

struct IModifyMessage : IUnknown {
    static constexpr IID iid = MakeGuid("DDEB6100-B63A-11D2-B801-008048C36FE8");
    virtual HRESULT SetId(TQuonId id) = 0;
    // ORs the bits into the flag word.
    virtual HRESULT SetFlags(ULONG bits) = 0;

protected:
    ~IModifyMessage() = default;
};

struct IModifyMessageEx : IModifyMessage {
    static constexpr IID iid = MakeGuid("79F4F09A-4F6D-47EA-8B83-14C47FC04EE2");
    virtual HRESULT ClearFlags(ULONG bits) = 0;

protected:
    ~IModifyMessageEx() = default;
};

using QuonViewId = IDL_QuonViewId;

struct IViewSpecificMessage : IUnknown {
    static constexpr IID iid = MakeGuid("D24434F0-6C8A-11D3-80B4-005004AD3C53");
    virtual HRESULT GetViewId(QuonViewId* id) = 0;

protected:
    ~IViewSpecificMessage() = default;
};

struct IMessageDescription : IUnknown {
    static constexpr IID iid = MakeGuid("0CF2A672-D3ED-11D1-B2ED-00600894D72A");
    // A narrow text; `length` holds the buffer's size in characters and receives the
    // length needed when the buffer is too small.
    virtual HRESULT GetDescription(char* buffer, ULONG* length) = 0;

protected:
    ~IMessageDescription() = default;
};

struct IEnumMessages : IUnknown {
    static constexpr IID iid = MakeGuid("4A47F2F1-35FE-11D1-8CEF-00C0D1570D74");
    virtual HRESULT Next(ULONG count, IMessage** messages, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMessages** copy) = 0;

protected:
    ~IEnumMessages() = default;
};

// An enumerator that lends the messages it has left in place, without a reference each:
// they stay alive and in order for as long as the enumerator does. Lending moves the
// enumerator to its end. Readers of long lists use it to skip a count per message.
struct ILendMessages : IUnknown {
    static constexpr IID iid = MakeGuid("53C743BA-16AE-42CA-87A2-4B66C954E136");
    virtual HRESULT LendRest(IMessage* const** first, ULONG* count) = 0;

protected:
    ~ILendMessages() = default;
};

struct IMessageContainer : IUnknown {
    static constexpr IID iid = MakeGuid("DD900E50-FD62-11D0-8CB9-00C0D1570D74");
    virtual HRESULT EnumMessages(IEnumMessages** messages) = 0;
    virtual HRESULT AddMessage(IMessage* message) = 0;
    virtual HRESULT RemoveAll() = 0;
    // The copy's own (non-delegating) unknown, aggregated into `outer`.
    virtual HRESULT CloneAggregated(IUnknown** copy, IUnknown* outer) = 0;
    virtual HRESULT Clone(IMessageContainer** copy) = 0;
    virtual HRESULT GetCount(ULONG* count) = 0;

protected:
    ~IMessageContainer() = default;
};

struct IMessageSet : IUnknown {
    static constexpr IID iid = MakeGuid("E0D94721-35FB-11D1-8CEF-00C0D1570D74");
    virtual HRESULT AddMessage(IMessage* message) = 0;
    virtual HRESULT DispatchAll(ISimpleMessageHandler* handler) = 0;
    virtual HRESULT AddAllTo(IMessageContainer* container) = 0;

protected:
    ~IMessageSet() = default;
};

struct IMessageClass : IPersistClassObject {
    static constexpr IID iid = MakeGuid("B3FD47E0-B561-11D2-B801-008048C36FE8");
    virtual HRESULT CreateMessage(TQuonId id, ULONG flags, IMessage** message) = 0;

protected:
    ~IMessageClass() = default;
};

struct ICompositeMessage : IUnknown {
    static constexpr IID iid = MakeGuid("5FBC10D9-53FB-447C-AA4E-DFF7269033DC");
    virtual HRESULT GetCompositeId(TQuonId* id) = 0;

protected:
    ~ICompositeMessage() = default;
};

struct ICompositeMessageClass : IPersistClassObject {
    static constexpr IID iid = MakeGuid("21AA9ECA-84CC-4FDE-8884-48AF5A06DE6D");
    virtual HRESULT CreateCompositeMessage(TQuonId id, ULONG flags, TQuonId compositeId, IMessage** message) = 0;

protected:
    ~ICompositeMessageClass() = default;
};

// The first five arguments of every creation slot address the message: id, flags, view
// type id and instance (a view type id makes it view-specific), and an optional data object.
struct IStandardMsgFactory : IPersistClassObject {
    static constexpr IID iid = MakeGuid("3AEB28D2-CF32-11D1-B2EC-00600894D72A");
    virtual HRESULT CreateMessage(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance,
                                  IPersistObject* dataObject, const void* record, IMessage** message) = 0;
    virtual HRESULT CreateBlobMessage(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance,
                                      IPersistObject* dataObject, ULONG length, const void* bytes,
                                      IMessage** message) = 0;
    virtual HRESULT CreateIdMessage(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance,
                                    IPersistObject* dataObject, IMessage** message) = 0;
    virtual HRESULT CreateUint32Message(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance,
                                        IPersistObject* dataObject, ULONG value, IMessage** message) = 0;
    virtual HRESULT CreateInt32Message(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance,
                                       IPersistObject* dataObject, LONG value, IMessage** message) = 0;
    virtual HRESULT CreateUint32PairMessage(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance,
                                            IPersistObject* dataObject, ULONG value1, ULONG value2,
                                            IMessage** message) = 0;
    virtual HRESULT CreateDoubleMessage(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance,
                                        IPersistObject* dataObject, double value, IMessage** message) = 0;
    virtual HRESULT CreateUint32DoubleMessage(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance,
                                              IPersistObject* dataObject, ULONG value1, double value2,
                                              IMessage** message) = 0;
    virtual HRESULT CreateStringMessage(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance,
                                        IPersistObject* dataObject, IAutoKelString* text, IMessage** message) = 0;
    virtual HRESULT CreateUint32StringMessage(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance,
                                              IPersistObject* dataObject, ULONG value, IAutoKelString* text,
                                              IMessage** message) = 0;
    virtual HRESULT CreateUint32Uint32StringMessage(TQuonId id, ULONG flags, TQuonId viewTypeId,
                                                    ULONG viewInstance, IPersistObject* dataObject, ULONG value1,
                                                    ULONG value2, IAutoKelString* text, IMessage** message) = 0;

protected:
    ~IStandardMsgFactory() = default;
};

struct IMacro : IUnknown {
    static constexpr IID iid = MakeGuid("9D8EE343-FD65-11D0-8CB9-00C0D1570D74");
    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT GetText2(BSTR* text) = 0;
    virtual HRESULT GetMenu(BSTR* path, BSTR* itemText) = 0;
    virtual HRESULT Reserved6(ULONG* value) = 0;
    // Flags in the low 16 bits, key in the high 16 bits.
    virtual HRESULT GetShortcut(ULONG* packed) = 0;
    virtual HRESULT GetMessageCount(ULONG* count) = 0;
    virtual HRESULT GetStoredSize(ULONG* size) = 0;
    virtual HRESULT GetCommandId(TQuonId* id) = 0;
    // S_FALSE when the macro carries no recording time.
    virtual HRESULT GetRecordingTime(ULONG ignored, TimeDate* time) = 0;

protected:
    ~IMacro() = default;
};

struct IModifyMacro : IUnknown {
    static constexpr IID iid = MakeGuid("D0C7F63B-2902-11CF-8E78-00C0DF48DF77");
    virtual HRESULT SetName(const OLECHAR* name) = 0;
    virtual HRESULT SetText2(const OLECHAR* text) = 0;
    virtual HRESULT SetMenu(const OLECHAR* path, const OLECHAR* itemText) = 0;
    virtual HRESULT SetShortcut(ULONG packed) = 0;
    virtual HRESULT Reserved7() = 0;
    virtual HRESULT SetCommandId(TQuonId id) = 0;
    virtual HRESULT SetRecordingTime(double seconds, double zoneOffset) = 0;

protected:
    ~IModifyMacro() = default;
};
