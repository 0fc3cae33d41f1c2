// Objects of the program driven from another process over the session bus: a python3-dbus
// client calls the members of a small application and its documents, made here.
#include "platform/dbus/AutomationBus.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "platform/testing/ChildProcess.h"

namespace {

using dbus::DispatchMember;
using dbus::ValueKind;
using Kind = DispatchMember::Kind;
using namespace std::chrono_literals;

constexpr char16_t kService[] = u"com.kelvane.KymarTest";
constexpr HRESULT kParamNotFound = ToHResult(0x80020004);

QCoreApplication& Toolkit()
{
    static int argc = 1;
    static char name[] = "platform_dbus_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

std::string Python()
{
    const char* configured = std::getenv("KYMAR_PYTHON");
    return configured && *configured ? configured : "/usr/bin/python3";
}

// An automation object whose members the test writes as functions of their arguments.
class FakeObject : public IDispatch {
public:
    using Body = std::function<HRESULT(const std::vector<VARIANT*>& args, VARIANT* result)>;

    explicit FakeObject(const char16_t* typeName) { type.name = typeName; }

    void Add(const char16_t* name, Kind kind, std::vector<ValueKind> parameters, ValueKind result, Body body,
             size_t optional = 0)
    {
        DispatchMember member;
        member.name = name;
        member.id = DISPID(type.members.size() + 1);
        member.kind = kind;
        member.parameters = std::move(parameters);
        member.optionalCount = optional;
        member.result = result;
        bodies[member.id] = {kind, std::move(body)};
        type.members.push_back(std::move(member));
    }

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
        invokeThreads.push_back(std::this_thread::get_id());
        auto found = bodies.find(member);
        if (found == bodies.end())
            return DISP_E_MEMBERNOTFOUND;
        const WORD expected = found->second.first == Kind::Method ? 1 : found->second.first == Kind::PropertyGet ? 2 : 4;
        if (flags != expected)
            return DISP_E_MEMBERNOTFOUND;
        std::vector<VARIANT*> args;
        for (UINT i = params->cArgs; i > 0; --i)
            args.push_back(&params->rgvarg[i - 1]);
        return found->second.second(args, result);
    }

    dbus::DispatchType type;
    std::map<DISPID, std::pair<Kind, Body>> bodies;
    std::atomic<int> count = 0;
    static inline std::vector<std::thread::id> invokeThreads;

protected:
    virtual ~FakeObject() = default;
};

HRESULT Give(VARIANT* out, LONG value)
{
    out->vt = VT_I4;
    out->lVal = value;
    return S_OK;
}
HRESULT Give(VARIANT* out, bool value)
{
    out->vt = VT_BOOL;
    out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
HRESULT Give(VARIANT* out, const char16_t* text)
{
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocString(text);
    return S_OK;
}
std::u16string TextOf(const VARIANT* value) { return std::u16string(value->bstrVal, SysStringLen(value->bstrVal)); }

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

class FakeApplication final : public FakeObject {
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
                describedObject = a[1]->punkVal;
                return Give(out, LONG(a[0]->vt));
            });
        Add(u"Quit", Kind::Method, {V::Bool}, V::None, [this](const std::vector<VARIANT*>& a, VARIANT*) {
            quitDiscarding = a[0]->boolVal != VARIANT_FALSE;
            quit = true;
            return S_OK;
        });
    }
    ~FakeApplication() override
    {
        if (active)
            active->Release();
    }

    FakeDocument* active = nullptr;
    bool visible = true;
    VARTYPE described = VT_EMPTY;
    IUnknown* describedObject = nullptr;
    bool quit = false;
    bool quitDiscarding = false;
};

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
        if (outer)
            return ToHResult(0x80040110);
        auto* document = new FakeDocument;
        document->AddRef();
        const HRESULT result = document->QueryInterface(riid, object);
        document->Release();
        return result;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

bool ReadFakeType(IDispatch* object, dbus::DispatchType& type)
{
    auto* fake = dynamic_cast<FakeObject*>(object);
    if (!fake)
        return false;
    type = fake->type;
    return true;
}

class AutomationBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs a session bus (dbus-run-session, Debian package dbus-bin)";
        Toolkit();
        m_application = new FakeApplication;
        m_application->AddRef();
        m_bus = std::make_unique<dbus::AutomationBus>(kService, ReadFakeType);
        ASSERT_TRUE(m_bus->Start()) << m_bus->Error();
        ASSERT_TRUE(m_bus->Publish(u"/Application", m_application));
        ASSERT_TRUE(m_bus->PublishClass(u"/Document", &m_class));
    }
    void TearDown() override
    {
        m_bus.reset();
        if (m_application)
            m_application->Release();
    }

    // Runs the client with the steps while this thread serves the bus; its output lines.
    std::vector<std::string> Client(const std::string& steps, const std::function<void()>& whileServing = {})
    {
        std::vector<std::string> lines;
        std::atomic<bool> done = false;
        std::thread client([&] {
            ChildProcess python(Python(), {KYMAR_SOURCE_DIR "/platform/dbus/tests/bus_client.py", "com.kelvane.KymarTest",
                                           steps});
            std::string line;
            while (python.ReadLine(line))
                lines.push_back(line);
            python.Wait();
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (whileServing)
                whileServing();
        }
        client.join();
        return lines;
    }

    static std::string HResultError(const std::string& message)
    {
        return R"({"error": "com.kelvane.KymarTest.Error.HResult", "message": ")" + message + R"("})";
    }

    FakeApplication* m_application = nullptr;
    FakeDocumentClass m_class;
    std::unique_ptr<dbus::AutomationBus> m_bus;
};

TEST_F(AutomationBusTest, ClientDrivesTheApplicationAndItsActiveDocument)
{
    m_application->active = new FakeDocument;
    m_application->active->AddRef();
    const std::vector<std::string> lines = Client(R"([
        {"path": "/Application", "member": "Name"},
        {"path": "/Application", "member": "ActiveDocument"},
        {"path": "$1", "member": "StartSampling"},
        {"path": "$1", "member": "StopSampling"},
        {"path": "$1", "member": "SetSelectionRange", "args": [1, 250, 2, 40]},
        {"path": "$1", "member": "SelectionStartRecord"},
        {"path": "$1", "member": "SelectionStartOffset"},
        {"path": "$1", "member": "SelectionEndRecord"},
        {"path": "$1", "member": "SelectionEndOffset"},
        {"path": "$1", "member": "Saved"},
        {"path": "$1", "member": "AppendComment", "args": ["Drug A, 5 mg"], "signature": "s"},
        {"path": "$1", "member": "AppendComment", "args": ["Washout", 2]},
        {"path": "$1", "member": "Saved"},
        {"path": "/Application", "member": "ActiveDocument"}
    ])");
    const std::vector<std::string> expected = {
        R"({"ok": "Kelvane Kymar Application"})",
        R"({"ok": "/objects/1"})",
        HResultError("0x80004005: Unspecified error"),
        R"({"ok": null})",
        R"({"ok": null})",
        R"({"ok": 1})",
        R"({"ok": 250})",
        R"({"ok": 2})",
        R"({"ok": 40})",
        R"({"ok": true})",
        R"({"ok": null})",
        R"({"ok": null})",
        R"({"ok": false})",
        // The same document is the same bus object.
        R"({"ok": "/objects/1"})",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(m_application->active->comments, (std::vector<std::u16string>{u"Drug A, 5 mg", u"Washout"}));
    // A left-off optional argument reaches the object as "not given".
    EXPECT_EQ(m_application->active->channels, (std::vector<LONG>{-1, 2}));
    // Every call ran on this thread, the user-interface thread of a program.
    for (std::thread::id thread : FakeObject::invokeThreads)
        EXPECT_EQ(thread, std::this_thread::get_id());
}

TEST_F(AutomationBusTest, ClassObjectMakesNewDocumentsThatGoWithTheirClient)
{
    const int before = FakeDocument::living;
    const std::vector<std::string> lines = Client(R"([
        {"path": "/Document", "member": "CreateInstance"},
        {"path": "/Document", "member": "CreateInstance"},
        {"path": "$0", "member": "AppendComment", "args": ["first"], "signature": "s"},
        {"path": "$1", "member": "Saved"},
        {"path": "/Application", "member": "Describe", "args": [7, "$0"], "signature": "vo"}
    ])");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], R"({"ok": "/objects/1"})");
    EXPECT_EQ(lines[1], R"({"ok": "/objects/2"})");
    EXPECT_EQ(lines[3], R"({"ok": true})") << "each document is its own";
    EXPECT_EQ(m_application->described, VT_I4);
    // The client left the bus: what it was handed goes.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (m_bus->HandedOutCount() > 0 && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(m_bus->HandedOutCount(), 0u);
    EXPECT_EQ(FakeDocument::living, before);
}

TEST_F(AutomationBusTest, BadCallsGetErrorRepliesAndChangeNothing)
{
    const std::vector<std::string> lines = Client(R"([
        {"path": "/Application", "member": "ActiveDocument"},
        {"path": "/Application", "member": "SetVisible", "args": ["yes"], "signature": "s"},
        {"path": "/Application", "member": "SetVisible", "args": [true, true], "signature": "bb"},
        {"path": "/Application", "member": "Describe", "args": [1, "/nowhere"], "signature": "vo"},
        {"path": "/Application", "member": "Explode"},
        {"path": "/Application", "member": "SetVisible", "args": [false]}
    ])");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], HResultError("0x80004005: Unspecified error")) << "no active document";
    const std::string invalidArgs = R"({"error": "org.freedesktop.DBus.Error.InvalidArgs")";
    EXPECT_EQ(lines[1].rfind(invalidArgs, 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind(invalidArgs, 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind(invalidArgs, 0), 0u) << lines[3];
    EXPECT_EQ(lines[4].rfind(R"({"error": "org.freedesktop.DBus.Error.UnknownMethod")", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5], R"({"ok": null})");
    EXPECT_FALSE(m_application->visible);
    EXPECT_EQ(m_application->described, VT_EMPTY);
}

TEST_F(AutomationBusTest, NameLeavesTheBusWhenTheProgramStops)
{
    const std::vector<std::string> lines = Client(R"([
        {"do": "has-name"},
        {"path": "/Application", "member": "Quit", "args": [true]},
        {"do": "wait-gone"}
    ])",
                                                  [this] {
                                                      if (m_application->quit)
                                                          m_bus.reset();
                                                  });
    EXPECT_EQ(lines, (std::vector<std::string>{R"({"ok": true})", R"({"ok": null})", R"({"ok": true})"}));
    EXPECT_TRUE(m_application->quitDiscarding);
}

TEST(HResultMessageTest, NamesTheCodeAndItsMeaning)
{
    EXPECT_EQ(dbus::HResultMessage(E_INVALIDARG), u"0x80070057: One or more arguments are invalid");
    EXPECT_EQ(dbus::HResultMessage(ToHResult(0x80048210)), u"0x80048210: Error");
}

} // namespace
