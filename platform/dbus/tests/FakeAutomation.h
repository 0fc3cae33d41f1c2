/*
 * Builds automation objects out of lambdas, so that a test can see what reached them. Add stores a
 * member's description in the list that ReadFakeType copies out for the bus, and its body under
 * the same dispatch id, where Invoke finds it. The document and the application add their members
 * in their constructors, and the bodies work on plain fields that tests set and read directly.
 * FakeDocumentClass creates further documents on request. Reference counts start at zero, so
 * whoever creates an object must AddRef it before passing it on.
 */
#pragma once
// Automation objects of a small application and its documents, for tests that drive them
// over the session bus: each member is a function of its arguments, and the type the bus
// reads is the list the object was built with.
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "platform/dbus/AutomationBus.h"

namespace dbus_test {

using dbus::DispatchMember;
using dbus::ValueKind;
using Kind = DispatchMember::Kind;

// A left-off optional argument arrives as a VT_ERROR value with this code, not as a shorter
// argument list.
inline constexpr HRESULT kParamNotFound = ToHResult(0x80020004);

// An automation object whose members the test writes as functions of their arguments.
class FakeObject : public IDispatch {
public:
    using Body = std::function<HRESULT(const std::vector<VARIANT*>& args, VARIANT* result)>;

    explicit FakeObject(const char16_t* typeName) { type.name = typeName; }

    // Optional counts parameters from the end of the list. Members have to be added before the bus
    // reads the type, because ReadFakeType hands out a copy.
    void Add(const char16_t* name, Kind kind, std::vector<ValueKind> parameters, ValueKind result, Body body,
             size_t optional = 0)
    {
        DispatchMember member;
        member.name = name;
        // Ids follow the order of adding, from 1, so the first member gets 1 and the second 2.
        // Zero stays free, as automation reserves it for an object's default member.
        member.id = DISPID(type.members.size() + 1);
        member.kind = kind;
        member.parameters = std::move(parameters);
        member.optionalCount = optional;
        member.result = result;
        bodies[member.id] = {kind, std::move(body)};
        type.members.push_back(std::move(member));
    }

    // The out pointer is set to null on failure, and on success the caller gets a reference of its
    // own.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IDispatch::iid ? static_cast<IDispatch*>(this) : nullptr;
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ULONG(++count); }
    ULONG Release() override
    {
        // The count is copied first because the object may be gone by the time it is returned.
        const int left = --count;
        if (left == 0)
            delete this;
        return ULONG(left);
    }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override
    {
        // Noted before the lookup, so refused calls are recorded too.
        invokeThreads.push_back(std::this_thread::get_id());
        auto found = bodies.find(member);
        if (found == bodies.end())
            return DISP_E_MEMBERNOTFOUND;
        // The flags are 1 for a method, 2 for a property get and 4 for a property put. They must
        // match exactly: a method called with 3, method and get together, is refused.
        const WORD expected = found->second.first == Kind::Method ? 1 : found->second.first == Kind::PropertyGet ? 2 : 4;
        if (flags != expected)
            return DISP_E_MEMBERNOTFOUND;
        std::vector<VARIANT*> args;
        // Automation passes arguments last to first. Walking backwards gives the bodies their
        // declared order: of four arguments, rgvarg[3] becomes args[0].
        for (UINT i = params->cArgs; i > 0; --i)
            args.push_back(&params->rgvarg[i - 1]);
        // The bodies index args without checking, so the caller must pass one value for each
        // declared parameter, left-off ones included.
        return found->second.second(args, result);
    }

    dbus::DispatchType type;
    std::map<DISPID, std::pair<Kind, Body>> bodies;
    std::atomic<int> count = 0;
    static inline std::vector<std::thread::id> invokeThreads;

protected:
    // Virtual because Release deletes derived objects through this class.
    virtual ~FakeObject() = default;
};

inline HRESULT Give(VARIANT* out, LONG value)
{
    out->vt = VT_I4;
    out->lVal = value;
    return S_OK;
}
inline HRESULT Give(VARIANT* out, bool value)
{
    out->vt = VT_BOOL;
    out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
// The new string belongs to whoever clears the VARIANT.
inline HRESULT Give(VARIANT* out, const char16_t* text)
{
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocString(text);
    return S_OK;
}
// Uses the length stored with the BSTR, so zeros inside the text survive and a null string gives
// an empty one.
inline std::u16string TextOf(const VARIANT* value) { return std::u16string(value->bstrVal, SysStringLen(value->bstrVal)); }

// A recording as scripts see it: sampling, a selection, comments and the saved flag.
class FakeDocument final : public FakeObject {
public:
    FakeDocument() : FakeObject(u"IKelKymarDocument")
    {
        using V = ValueKind;
        Add(u"StartSampling", Kind::Method, {V::Double, V::Bool}, V::None,
            [](auto&, VARIANT*) { return E_FAIL; }, 2);
        Add(u"StopSampling", Kind::Method, {}, V::None, [](auto&, VARIANT*) { return S_OK; });
        Add(u"SetSelectionRange", Kind::Method, {V::Int32, V::Int32, V::Int32, V::Int32}, V::None,
            [this](const std::vector<VARIANT*>& a, VARIANT*) {
                for (size_t i = 0; i < 4; ++i)
                    selection[i] = a[i]->lVal;
                return S_OK;
            });
        const char16_t* const reads[] = {u"SelectionStartRecord", u"SelectionStartOffset", u"SelectionEndRecord",
                                         u"SelectionEndOffset"};
        const size_t order[] = {0, 1, 2, 3};
        // Each lambda copies its i, so the four getters keep reading their own slot after the loop
        // ends.
        for (size_t i : order)
            Add(reads[i], Kind::Method, {}, V::Int32, [this, i](auto&, VARIANT* out) { return Give(out, selection[i]); });
        Add(u"AppendComment", Kind::Method, {V::String, V::Int32}, V::None,
            [this](const std::vector<VARIANT*>& a, VARIANT*) {
                comments.push_back(TextOf(a[0]));
                channels.push_back(a[1]->vt == VT_ERROR && a[1]->scode == kParamNotFound ? -1 : a[1]->lVal);
                saved = false;
                return S_OK;
            },
            1);
        Add(u"Saved", Kind::PropertyGet, {}, V::Bool, [this](auto&, VARIANT* out) { return Give(out, saved); });
        ++living;
    }
    ~FakeDocument() override { --living; }

    LONG selection[4] = {};
    std::vector<std::u16string> comments;
    std::vector<LONG> channels;
    bool saved = true;
    static inline int living = 0;
};

class FakeApplication : public FakeObject {
public:
    FakeApplication() : FakeObject(u"IKelKymarApplication")
    {
        using V = ValueKind;
        Add(u"Name", Kind::PropertyGet, {}, V::String,
            [](auto&, VARIANT* out) { return Give(out, u"Kelvane Kymar Application"); });
        Add(u"ActiveDocument", Kind::PropertyGet, {}, V::Object, [this](auto&, VARIANT* out) {
            if (!active)
                return E_FAIL;
            out->vt = VT_DISPATCH;
            out->punkVal = active;
            // The caller receives its own reference; the application keeps the one it had.
            active->AddRef();
            return S_OK;
        });
        Add(u"Visible", Kind::PropertyPut, {V::Bool}, V::None, [this](const std::vector<VARIANT*>& a, VARIANT*) {
            visible = a[0]->boolVal != VARIANT_FALSE;
            return S_OK;
        });
        Add(u"Describe", Kind::Method, {V::Variant, V::Object}, V::Variant,
            [this](const std::vector<VARIANT*>& a, VARIANT* out) {
                described = a[0]->vt;
                // Kept without a reference, so it serves to compare identity and not to call the
                // object later.
                describedObject = a[1]->punkVal;
                return Give(out, LONG(a[0]->vt));
            });
        Add(u"Quit", Kind::Method, {V::Bool}, V::None, [this](const std::vector<VARIANT*>& a, VARIANT*) {
            // Both fields are set before onQuit runs, so the handler already sees them.
            quitDiscarding = a[0]->boolVal != VARIANT_FALSE;
            quit = true;
            if (onQuit)
                onQuit(quitDiscarding);
            return S_OK;
        });
    }
    ~FakeApplication() override
    {
        // Gives back the reference that the test took when it set active.
        if (active)
            active->Release();
    }

    FakeDocument* active = nullptr;
    bool visible = true;
    VARTYPE described = VT_EMPTY;
    IUnknown* describedObject = nullptr;
    bool quit = false;
    bool quitDiscarding = false;
    // What the application does on Quit (the argument: discard every change).
    std::function<void(bool discard)> onQuit;
};

// Meant to live as a plain member or local, so its reference counts are constants and Release
// never deletes it.
class FakeDocumentClass final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IClassFactory::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        // Aggregation is not supported, so any outer object is refused.
        if (outer)
            return ToHResult(0x80040110);
        auto* document = new FakeDocument;
        // This reference covers the query. On success the count goes from 1 to 2 and Release
        // leaves 1, the caller's; on failure Release brings it to 0 and the document is deleted.
        document->AddRef();
        const HRESULT result = document->QueryInterface(riid, object);
        document->Release();
        return result;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

inline bool ReadFakeType(IDispatch* object, dbus::DispatchType& type)
{
    // Also gives null for a null object, which then counts as not a fake.
    auto* fake = dynamic_cast<FakeObject*>(object);
    if (!fake)
        return false;
    type = fake->type;
    return true;
}

} // namespace dbus_test
