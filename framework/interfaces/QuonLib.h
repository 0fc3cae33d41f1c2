/*
 * Sets the binary contract through COM-style interfaces without bodies, plus a few plain records.
 * Messages are persistable objects: they write themselves to an output stream, read themselves
 * from an input stream, and are dispatched to handlers that can be linked as parent and children.
 * Events take a second path, from subjects to observers, picked by an event id and delivered with
 * a cookie. The two paths meet in no signature here, but both identify things by TQuonId.
 */
#pragma once
// The interfaces of the framework's type library, in the library's order and slot order.
// Host, framework and every module share them; only the slot order and parameters matter.
#include "framework/interfaces/AutoKelString.h"
#include "framework/interfaces/QuonTypes.h"

// Only pointers to these types appear ahead of their definitions, so incomplete types are enough.
// A base class must be complete, which is why IPersistObject has to stand before IMessage.
struct IBinInStream;
struct IBinOutStream;
struct IMessage;
struct IMessageHandler;
struct IEnumObjects;
struct IObjInfo;
struct ISubject;
struct IObserver;

namespace Quon {
inline constexpr GUID LIBID_QuonLib = MakeGuid("3EAF2262-B19E-11D2-B7FF-008048C36FE8");
inline constexpr CLSID CLSID_QuonFrameWork = MakeGuid("818DA440-8037-11D3-80BC-005004AD3C53");
inline constexpr CLSID CLSID_QuonBootLog = MakeGuid("4AB9F3B6-497C-4C4E-B0AD-8DDD6136FD96");
inline constexpr CLSID CLSID_WindowManager = MakeGuid("9EF30DC2-D4F3-11D2-B827-008048C36FE8");
} // namespace Quon

struct IQuonFrameWork : IUnknown {
    // An interface that derives from another must declare its own iid, as those below do. Without
    // it the name would resolve to the base's value, and a query for the derived type would ask
    // for the base.
    static constexpr IID iid = MakeGuid("E99E1952-6188-11D3-80B1-005004AD3C53");
    virtual HRESULT Initialize() = 0;
    virtual HRESULT Cleanup() = 0;

protected:
    ~IQuonFrameWork() = default;
};

struct IDynamicIdFactory : IUnknown {
    static constexpr IID iid = MakeGuid("E5140871-1524-11D1-8CCE-00C0D1570D74");
    virtual HRESULT GetDynamicId(const GUID* guid, unsigned short* id) = 0;
    // The reverse of GetDynamicId. The 16-bit id is the upper half of a TQuonId: id 0x0012 becomes
    // 0x00120000 through Quon::FromDynId.
    virtual HRESULT GetGuid(unsigned short id, const GUID** ppGuid) = 0;
    virtual HRESULT ConvertQuonIDToString(TQuonId quonid, BSTR* str) = 0;

protected:
    ~IDynamicIdFactory() = default;
};

struct IMessageProcessor : IUnknown {
    static constexpr IID iid = MakeGuid("3AEB28D1-CF32-11D1-B2EC-00600894D72A");
    virtual HRESULT ProcessAndDispatch(IMessage* message, IMessageHandler* handler) = 0;
    virtual HRESULT InstallMsgHook(IMessageHandler* handler) = 0;
    virtual HRESULT UnInstallMsgHook(IMessageHandler* handler) = 0;

protected:
    ~IMessageProcessor() = default;
};

struct IPersistObject : IUnknown {
    static constexpr IID iid = MakeGuid("7B3091F0-7395-11D2-81F7-00C0DFE13362");
    virtual HRESULT Read(IBinInStream* stream) = 0;
    virtual HRESULT Write(IBinOutStream* stream) = 0;
    virtual HRESULT GetObjId(TQuonId* type_id) = 0;

protected:
    ~IPersistObject() = default;
};

// Read, Write and GetObjId keep slots 3 to 5, so the methods added here run from 6 to 11. GetObjId
// and GetId both yield a TQuonId through separate slots, so swapping them compiles without
// complaint.
struct IMessage : IPersistObject {
    static constexpr IID iid = MakeGuid("D0C7F633-2902-11CF-8E78-00C0DF48DF77");
    virtual HRESULT GetId(TQuonId* id) = 0;
    virtual HRESULT GetFlags(ULONG* flags) = 0;
    virtual HRESULT Clone(IMessage** copy) = 0;
    virtual HRESULT GetMsgData(void** data) = 0;
    virtual HRESULT SetSender(IMessageHandler* sender) = 0;
    virtual HRESULT HasEchoed(IMessageHandler* sender, BOOL* echoed) = 0;

protected:
    ~IMessage() = default;
};

struct IBinInStream : IUnknown {
    static constexpr IID iid = MakeGuid("7B3091F1-7395-11D2-81F7-00C0DFE13362");
    // There is no out parameter, so the state can come back only as the HRESULT.
    virtual HRESULT StreamState() = 0;
    virtual HRESULT TellPos(ULONG* pos) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT ReadByte(unsigned char* dataByte) = 0;
    virtual HRESULT ReadWord16(unsigned short* data) = 0;
    virtual HRESULT ReadWord32(ULONG* data) = 0;
    virtual HRESULT ReadFloat(float* data) = 0;
    virtual HRESULT ReadDouble(double* data) = 0;
    // No count of bytes read is returned, so the HRESULT is the only way for a short read to show.
    virtual HRESULT ReadBytes(void* buffer, ULONG nbytes) = 0;
    virtual HRESULT ReadDynId(unsigned short* id) = 0;
    virtual HRESULT ReadQuonId(TQuonId* id) = 0;
    virtual HRESULT ReadObject(IUnknown** obj) = 0;
    // The untyped obj must be the address of a pointer to the interface that riid names; the
    // compiler cannot check that the two agree.
    virtual HRESULT ReadObjectAndQuery(const GUID* riid, void** obj) = 0;
    virtual HRESULT ReadSharedObject(IUnknown** obj) = 0;
    virtual HRESULT ReadSharedObjectAndQuery(const GUID* riid, void** obj) = 0;
    virtual HRESULT ReadKelString(IAutoKelString** str) = 0;
    virtual HRESULT GetVersion(ULONG* version) = 0;
    // The signed and 64-bit reads stand after GetVersion and not beside ReadWord16. Moving them up
    // would renumber the slots in between, such as ReadKelString at 18.
    virtual HRESULT ReadInt16(short* data) = 0;
    virtual HRESULT ReadInt32(LONG* data) = 0;
    virtual HRESULT ReadInt64(int64_t* data) = 0;
    virtual HRESULT ReadUInt64(uint64_t* data) = 0;

protected:
    ~IBinInStream() = default;
};

struct IBinOutStream : IUnknown {
    static constexpr IID iid = MakeGuid("7B3091F2-7395-11D2-81F7-00C0DFE13362");
    virtual HRESULT StreamState() = 0;
    virtual HRESULT TellPos(ULONG* pos) = 0;
    // The input stream has no such method, so the two tables part here: Reset is slot 5 for
    // reading but slot 6 for writing.
    virtual HRESULT SeekPos(ULONG pos) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT WriteByte(unsigned char dataByte) = 0;
    // No signed 16-bit or 32-bit write is declared, so the parameter type converts the value: a
    // short of -1 arrives as 0xFFFF.
    virtual HRESULT WriteWord16(unsigned short data) = 0;
    virtual HRESULT WriteWord32(ULONG data) = 0;
    virtual HRESULT WriteFloat(float data) = 0;
    virtual HRESULT WriteDouble(double data) = 0;
    virtual HRESULT WriteBytes(const void* buffer, ULONG nbytes) = 0;
    virtual HRESULT WriteDynId(unsigned short id) = 0;
    virtual HRESULT WriteQuonId(TQuonId id) = 0;
    virtual HRESULT WriteObject(IPersistObject* obj) = 0;
    virtual HRESULT WriteSharedObject(IPersistObject* obj) = 0;
    // Accepts a plain IUnknown, where WriteObject needs a caller that already holds an
    // IPersistObject.
    virtual HRESULT QueryWriteObject(IUnknown* obj) = 0;
    virtual HRESULT QueryWriteSharedObject(IUnknown* obj) = 0;
    virtual HRESULT WriteKelString(IAutoKelString* str) = 0;
    // The library passes the value by address.
    virtual HRESULT WriteUInt64(const uint64_t* data) = 0;

protected:
    ~IBinOutStream() = default;
};

struct ISimpleMessageHandler : IUnknown {
    static constexpr IID iid = MakeGuid("E10FEA30-B562-11D2-B801-008048C36FE8");
    // 1 means the handler consumed the message.
    virtual HRESULT DispatchKelMessage(IMessage* message) = 0;

protected:
    ~ISimpleMessageHandler() = default;
};

// DispatchKelMessage stays at slot 3, so code that knows only ISimpleMessageHandler can dispatch
// to a full handler. Its result 1 passes SUCCEEDED just as 0 does, so a caller must compare the
// value itself to learn whether the message was consumed.
struct IMessageHandler : ISimpleMessageHandler {
    static constexpr IID iid = MakeGuid("35D41FE2-B563-11D2-B801-008048C36FE8");
    virtual HRESULT AddChildHandler(IMessageHandler* handler) = 0;
    virtual HRESULT DetachChildHandler(IMessageHandler* handler) = 0;
    virtual HRESULT SetParent(IMessageHandler* handler) = 0;
    virtual HRESULT GetDefaultHandler(IMessageHandler** handler) = 0;

protected:
    ~IMessageHandler() = default;
};

struct IObjectServices : IUnknown {
    static constexpr IID iid = MakeGuid("7F2F3772-3B80-11D1-8CF5-00C0D1570D74");
    virtual HRESULT EnummerateObjects(IEnumObjects** enum_objs) = 0;
    virtual HRESULT GetDebugEventSubject(ISubject** subject) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT DumpObjectDetails() = 0;

protected:
    ~IObjectServices() = default;
};

struct IEnumObjects : IUnknown {
    static constexpr IID iid = MakeGuid("7F2F3771-3B80-11D1-8CF5-00C0D1570D74");
    // The array objs needs room for req pointers. By the COM enumerator convention a short batch
    // returns S_FALSE, which SUCCEEDED accepts, so go by the count in obt.
    virtual HRESULT Next(ULONG req, IObjInfo** objs, ULONG* obt) = 0;
    virtual HRESULT Skip(ULONG elements) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumObjects** obj) = 0;

protected:
    ~IEnumObjects() = default;
};

struct IObjInfo : IUnknown {
    static constexpr IID iid = MakeGuid("044AF8D1-3A2E-11D1-8CF3-00C0D1570D74");
    virtual HRESULT GetObjectClassName(BSTR* name) = 0;

protected:
    ~IObjInfo() = default;
};

struct ISubject : IUnknown {
    static constexpr IID iid = MakeGuid("F7D6C0D1-331F-11D1-8CEC-00C0D1570D74");
    // The data has neither size nor type, so sender and observer must agree on its layout for each
    // event id.
    virtual HRESULT NotifyObservers(TQuonId event_id, void* event_data) = 0;
    virtual HRESULT AttachObserver(IObserver* observer) = 0;
    virtual HRESULT DetachObserver(IObserver* observer) = 0;
    // The cookie enters here and IObserver::Notify has a parameter for it, while NotifyObservers
    // has none: the sender of an event cannot supply it.
    virtual HRESULT RegisterEvent(IObserver* observer, TQuonId event_id, ULONG cookie) = 0;

protected:
    ~ISubject() = default;
};

struct IObserver : IUnknown {
    static constexpr IID iid = MakeGuid("F7D6C0D2-331F-11D1-8CEC-00C0D1570D74");
    // Turns the call around: the observer is handed the subject and can then call RegisterEvent on
    // it for the events it wants.
    virtual HRESULT RegisterEvents(ISubject* registrar) = 0;
    virtual HRESULT Notify(ISubject* subject, TQuonId event_id, ULONG cookie, void* event_data) = 0;

protected:
    ~IObserver() = default;
};

// Records of the window manager; declared by the library, used by nothing in the system.
union __MIDL_IWinTypes_0009 {
    LONG hInproc;
    LONG hRemote;
};
struct _RemotableHandle {
    LONG fContext;
    __MIDL_IWinTypes_0009 u;
};
using wireHWND = _RemotableHandle*;
struct IDL_QuonViewId {
    TQuonId mViewTypeId;
    ULONG mViewInstanceNumber;
};
struct WindowContext {
    // A raw pointer that does no counting, so code that keeps a copy of this record beyond the
    // call must manage the reference itself.
    IUnknown* mDocument;
    IDL_QuonViewId mWindowId;
    ULONG mFlags;
};
struct tagRECT_Quon {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
struct WindowPosInfo {
    tagRECT_Quon mPosition;
    ULONG mState;
    ULONG mFlags;
    // The unused members still count towards the record's size and layout, on which both sides of
    // GetInitialAttributes must agree.
    ULONG mUnused2;
    ULONG mUnused3;
};

struct IWindowManager : IUnknown {
    static constexpr IID iid = MakeGuid("9EF30DC1-D4F3-11D2-B827-008048C36FE8");
    virtual HRESULT RegisterWindow(wireHWND hwnd, WindowContext* context) = 0;
    virtual HRESULT GetInitialAttributes(WindowContext* context, WindowPosInfo* info) = 0;

protected:
    ~IWindowManager() = default;
};

struct IQuonEventMap : IUnknown {
    static constexpr IID iid = MakeGuid("2B389B80-64B6-11D3-80B1-005004AD3C53");
    virtual HRESULT RegisterObserver(ISubject* subject, IObserver* registrar) = 0;
    virtual HRESULT UnregisterObserver(ISubject* subject, IObserver* registrar) = 0;
    virtual HRESULT Notify(ISubject* subject, TQuonId event_id, void* event_data) = 0;
    virtual HRESULT AttachEventHook(IObserver* observer) = 0;
    virtual HRESULT DetachEventHook(IObserver* observer) = 0;
    // Matches ISubject::RegisterEvent but names the subject explicitly, so one map can take
    // registrations for many subjects.
    virtual HRESULT RegisterEvent(ISubject* subject, IObserver* observer, TQuonId event_id, ULONG cookie) = 0;
    // Names one party only, as DetachObserver does for the other side, whereas UnregisterObserver
    // needs the pair.
    virtual HRESULT DetachSubject(ISubject* subject) = 0;
    virtual HRESULT DetachObserver(IObserver* observer) = 0;

protected:
    ~IQuonEventMap() = default;
};

struct IQuonBootLog : IUnknown {
    static constexpr IID iid = MakeGuid("EBAD47D0-A398-11D3-80C0-005004AD3C53");
    virtual HRESULT LogString(IAutoKelString* str) = 0;

protected:
    ~IQuonBootLog() = default;
};
