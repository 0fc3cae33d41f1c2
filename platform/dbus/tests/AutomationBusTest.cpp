// Objects of the program driven from another process over the session bus: a python3-dbus
// client calls the members of a small application and its documents, made here.
#include "platform/dbus/AutomationBus.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/dbus/tests/FakeAutomation.h"
#include "platform/ole/DispatchBinding.h"
#include "platform/testing/ChildProcess.h"

namespace {

using namespace dbus_test;
using namespace std::chrono_literals;

// The same name is spelled out again in Client, as its argument to the script, and in
// HResultError, as the prefix of the error name, so all three have to change together.
constexpr char16_t kService[] = u"com.kelvane.KymarTest";

// An object that describes itself through a type library, as the program's objects do.
struct IFakeMeter : IDispatch {
    static constexpr IID iid = MakeGuid("0D5C2B71-4A6E-4F3B-9C8D-7E6F5A4B3C21");
    virtual HRESULT Label(BSTR* label) = 0;
    virtual HRESULT Scale(double factor, LONG* scaled) = 0;
    virtual HRESULT Mark(BSTR text, LONG channel, VARIANT_BOOL loud) = 0;
    virtual HRESULT Owner(IDispatch** owner) = 0;
    virtual HRESULT Money(LONG* cents) = 0;

protected:
    // Protected and not virtual, so nobody can delete a meter through this interface; its life
    // ends through Release.
    ~IFakeMeter() = default;
};

// Builds the type library in memory on the first call and keeps the interface's description in a
// static, so later calls give the same pointer. It is null if the library could not be made or the
// interface was not found in it.
ITypeInfo* FakeMeterTypeInfo()
{
    using namespace typelib;
    static ITypeInfo* info = [] {
        Library library;
        library.name = u"FakeMeterLib";
        library.libid = MakeGuid("0D5C2B71-4A6E-4F3B-9C8D-7E6F5A4B3C22");
        // The order of the members matters: the type information test reads them back by position,
        // with Label at 0, Mark at 2 and Owner at 3. The numbers 1 to 5 are the dispatch ids and
        // must stay unique.
        library.interfaces.push_back(
            {u"IFakeMeter",
             IFakeMeter::iid,
             u"A meter",
             {
                 Property<&IFakeMeter::Label>(1, u"Label", VT_BSTR),
                 Method<&IFakeMeter::Scale>(2, u"Scale", {In(u"factor", VT_R8), Result(VT_I4)}),
                 Method<&IFakeMeter::Mark>(3, u"Mark",
                                           {In(u"text", VT_BSTR), Optional(u"channel", VT_I4, DefaultInteger(-1)),
                                            Optional(u"loud", VT_BOOL, DefaultBool(false))}),
                 Property<&IFakeMeter::Owner>(4, u"Owner", VT_DISPATCH),
                 // A currency does not cross the bus.
                 Property<&IFakeMeter::Money>(5, u"Money", VT_CY),
             }});
        ITypeLib* made = nullptr;
        ITypeInfo* found = nullptr;
        if (SUCCEEDED(CreateTypeLib(library, &made)) && made)
            made->GetTypeInfoOfGuid(IFakeMeter::iid, &found);
        return found;
    }();
    return info;
}

// Not a FakeObject, so ReadFakeType turns it down and the bus has to learn its members from
// FakeMeterTypeInfo. That makes it the subject for the type library path.
class FakeMeter final : public ComObject<ComInterface<DispatchImpl<IFakeMeter, &FakeMeterTypeInfo>, IDispatch, IFakeMeter>> {
public:
    HRESULT Label(BSTR* label) override
    {
        *label = SysAllocString(u"meter");
        return S_OK;
    }
    // Rounds to the nearest whole number: 2.26 gives 22.6 and so 23, where cutting off the
    // fraction would give 22.
    HRESULT Scale(double factor, LONG* scaled) override
    {
        *scaled = LONG(std::lround(factor * 10));
        return S_OK;
    }
    HRESULT Mark(BSTR text, LONG channel, VARIANT_BOOL loud) override
    {
        // Packs all three arguments into one text. The channel is shifted by one so that the
        // default -1 shows as the digit 0: ("a", -1, false) becomes "a@0" and ("b", 2, true)
        // becomes "b@3!". The single digit holds for channels -1 to 8, and a null text counts as
        // empty.
        marks.push_back(std::u16string(text ? text : u"") + u"@" + char16_t(u'0' + (channel + 1)) + (loud ? u"!" : u""));
        return S_OK;
    }
    // Fails on purpose, so that a client can be shown to receive the HRESULT of a member as an
    // error reply.
    HRESULT Owner(IDispatch** owner) override
    {
        *owner = nullptr;
        return E_ACCESSDENIED;
    }
    // Present only because the type library lists it with a currency type; a client that asks for
    // it gets an unknown method error and the body does not run.
    HRESULT Money(LONG* cents) override
    {
        *cents = 0;
        return S_OK;
    }

    std::vector<std::u16string> marks;
};

// The fakes tell their type themselves; other objects by their type information.
bool ReadAnyType(IDispatch* object, dbus::DispatchType& type)
{
    // The order lets a FakeObject answer from its own list, which it must, since its GetTypeInfo
    // is not implemented. A FakeMeter fails the first test and goes on to the second.
    return ReadFakeType(object, type) || dbus::ReadTypeInformation(object, type);
}

// Makes the process's one application object on first use and keeps it to the end, because the bus
// needs Qt's event handling in each test.
QCoreApplication& Toolkit()
{
    // QCoreApplication keeps referring to argc and argv for as long as it lives, so they are
    // static and not locals.
    static int argc = 1;
    static char name[] = "platform_dbus_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

std::string Python()
{
    // An empty variable counts as unset, so both lead to the system's python3.
    const char* configured = std::getenv("KYMAR_PYTHON");
    return configured && *configured ? configured : "/usr/bin/python3";
}

// Gives each test a fresh application, document class and running bus. After a skip in SetUp the
// test body does not run but TearDown still does, so TearDown has to cope with null members.
class AutomationBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs a session bus (dbus-run-session, Debian package dbus-daemon)";
        Toolkit();
        m_application = new FakeApplication;
        // A FakeObject starts with a count of zero. This is the fixture's own reference, given
        // back in TearDown, and it lets a test read the application's fields after the bus is
        // gone.
        m_application->AddRef();
        m_bus = std::make_unique<dbus::AutomationBus>(kService, ReadAnyType);
        ASSERT_TRUE(m_bus->Start()) << m_bus->Error();
        ASSERT_TRUE(m_bus->Publish(u"/Application", m_application));
        ASSERT_TRUE(m_bus->PublishClass(u"/Document", &m_class));
    }
    void TearDown() override
    {
        // The bus goes first, while the application and m_class that it publishes still exist. The
        // application's pointer is null if SetUp skipped before making it.
        m_bus.reset();
        if (m_application)
            m_application->Release();
    }

    // Runs the client with the steps while this thread serves the bus; its output lines.
    std::vector<std::string> Client(const std::string& steps, const std::function<void()>& whileServing = {})
    {
        // Filled by the client thread alone until the join, and read only after it, so it needs no
        // lock.
        std::vector<std::string> lines;
        std::atomic<bool> done = false;
        // The child's output is read on a second thread because ReadLine waits, while the bus can
        // answer only when this thread handles events. Doing both on one thread would leave the
        // client without replies.
        std::thread client([&] {
            ChildProcess python(Python(), {KYMAR_SOURCE_DIR "/platform/dbus/tests/bus_client.py", "com.kelvane.KymarTest",
                                           steps});
            std::string line;
            while (python.ReadLine(line))
                lines.push_back(line);
            python.Wait();
            done = true;
        });
        // Bounds how long the bus is served, not how long the client may run: the join below still
        // waits for the child to end.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            // Handles events for at most 20 ms a round, so that done, the deadline and
            // whileServing get their turn. whileServing runs between rounds, outside any bus call,
            // and may therefore destroy the bus.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (whileServing)
                whileServing();
        }
        client.join();
        return lines;
    }

    static std::string HResultError(const std::string& message)
    {
        // The message goes into the JSON text unescaped, so it must hold no quotes or backslashes.
        // The result is compared with the client's whole output line.
        return R"({"error": "com.kelvane.KymarTest.Error.HResult", "message": ")" + message + R"("})";
    }

    FakeApplication* m_application = nullptr;
    FakeDocumentClass m_class;
    // Declared after m_class, so even without TearDown it would be destroyed before the class it
    // publishes.
    std::unique_ptr<dbus::AutomationBus> m_bus;
};

TEST_F(AutomationBusTest, ClientDrivesTheApplicationAndItsActiveDocument)
{
    // The AddRef below takes the reference that FakeApplication's destructor gives back.
    m_application->active = new FakeDocument;
    m_application->active->AddRef();
    // "$1" stands for the result of step 1, counted from zero, here the path that ActiveDocument
    // returned. StartSampling may be called bare since both its parameters are optional, and its
    // fake body always fails. The two AppendComment steps differ in leaving out or giving the
    // channel.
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
    // One line for each step, in order. Saved turns from true to false because AppendComment ran
    // between the two reads.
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
    // The counter belongs to the whole process, so the test compares with its value at the start
    // and not with zero.
    const int before = FakeDocument::living;
    // The program hears of each object its last holder left, while it still lives.
    int abandoned = 0;
    m_bus->SetAbandonedHandler([&abandoned](IDispatch* object) {
        // AddRef returns the new count. If the bus still holds the object the count goes from 1 to
        // 2 and the call is counted; a result of 1 would mean that nobody held it any more.
        LONG refs = static_cast<LONG>(object->AddRef());
        object->Release();
        abandoned += refs > 1 ? 1 : 0;
    });
    // The last step passes a handed-out path back as an object argument, next to a 7 wrapped in a
    // variant.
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
    // The 7 arrived inside its variant as a 32-bit integer.
    EXPECT_EQ(m_application->described, VT_I4);
    // The client left the bus: what it was handed goes.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The client's departure is one more bus event, which may still be waiting when Client
    // returns, so events are handled until the count drops or ten seconds pass.
    while (m_bus->HandedOutCount() > 0 && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(m_bus->HandedOutCount(), 0u);
    // The bus held the last reference to both documents, so letting go of them destroyed them.
    EXPECT_EQ(FakeDocument::living, before);
    EXPECT_EQ(abandoned, 2);
}

TEST_F(AutomationBusTest, BadCallsGetErrorRepliesAndChangeNothing)
{
    // In turn: no document to return, text where a bool belongs, one argument too many, an object
    // path that nothing is published at, and an unknown member. The good call at the end shows
    // that the bus still serves after them. SetVisible is the bus name of the property put that
    // FakeApplication adds as Visible.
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
    // Only the start of the line is compared, since rfind with position 0 matches nowhere else;
    // the wording of the message is left open.
    const std::string invalidArgs = R"({"error": "org.freedesktop.DBus.Error.InvalidArgs")";
    EXPECT_EQ(lines[1].rfind(invalidArgs, 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind(invalidArgs, 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind(invalidArgs, 0), 0u) << lines[3];
    EXPECT_EQ(lines[4].rfind(R"({"error": "org.freedesktop.DBus.Error.UnknownMethod")", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5], R"({"ok": null})");
    // True at the start, so the false can only come from the last step.
    EXPECT_FALSE(m_application->visible);
    // Still the initial value, which shows that the call with the unknown path never reached the
    // body of Describe.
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
                                                      // The bus is destroyed here, after the event round,
                                                      // and not from within Quit, where it would vanish in
                                                      // the middle of its own call. Later rounds reset an
                                                      // empty pointer, which does nothing.
                                                      if (m_application->quit)
                                                          m_bus.reset();
                                                  });
    EXPECT_EQ(lines, (std::vector<std::string>{R"({"ok": true})", R"({"ok": null})", R"({"ok": true})"}));
    EXPECT_TRUE(m_application->quitDiscarding);
}

TEST(ReadTypeInformationTest, MembersComeFromTheTypeLibraryAndOnlyThoseThatCross)
{
    FakeMeter* meter = new FakeMeter;
    dbus::DispatchType type;
    const bool read = dbus::ReadTypeInformation(meter, type);
    // No AddRef came before this, unlike with a FakeObject: it gives back the reference the meter
    // starts with. It stands before the assertion because a failed ASSERT returns at once and
    // would leave the meter behind.
    meter->Release();
    ASSERT_TRUE(read);
    EXPECT_EQ(type.name, u"IFakeMeter");
    ASSERT_EQ(type.members.size(), 4u) << "Money, a currency, is left out";
    const dbus::DispatchMember& label = type.members[0];
    EXPECT_EQ(label.name, u"Label");
    EXPECT_EQ(label.kind, DispatchMember::Kind::PropertyGet);
    EXPECT_EQ(label.result, ValueKind::String);
    EXPECT_TRUE(label.parameters.empty());
    const dbus::DispatchMember& mark = type.members[2];
    // The dispatch id from the library, not the position in the list, which is 2.
    EXPECT_EQ(mark.id, 3);
    EXPECT_EQ(mark.kind, DispatchMember::Kind::Method);
    EXPECT_EQ(mark.parameters, (std::vector<ValueKind>{ValueKind::String, ValueKind::Int32, ValueKind::Bool}));
    EXPECT_EQ(mark.parameterNames, (std::vector<std::u16string>{u"text", u"channel", u"loud"}));
    // Counts the parameters at the end that may be left off, here channel and loud; text must be
    // given.
    EXPECT_EQ(mark.optionalCount, 2u);
    EXPECT_EQ(mark.result, ValueKind::None);
    EXPECT_EQ(type.members[3].result, ValueKind::Object);

    // An object without type information tells nothing.
    FakeDocument* plain = new FakeDocument;
    plain->AddRef();
    dbus::DispatchType none;
    // FakeObject answers E_NOTIMPL to the type information calls, so there is nothing to read.
    EXPECT_FALSE(dbus::ReadTypeInformation(plain, none));
    plain->Release();
    EXPECT_FALSE(dbus::ReadTypeInformation(nullptr, none));
}

TEST_F(AutomationBusTest, ADescribedObjectAnswersThroughItsTypeInformation)
{
    FakeMeter* meter = new FakeMeter;
    // The result is kept and checked only after the Release, so a failure does not leak the meter.
    const bool published = m_bus->Publish(u"/Meter", meter);
    meter->Release(); // the bus holds it
    ASSERT_TRUE(published);
    const std::vector<std::string> lines = Client(R"([
        {"path": "/Meter", "member": "Label"},
        {"path": "/Meter", "member": "Scale", "args": [2.26]},
        {"path": "/Meter", "member": "Mark", "args": ["a"], "signature": "s"},
        {"path": "/Meter", "member": "Mark", "args": ["b", 2, true]},
        {"path": "/Meter", "member": "Owner"},
        {"path": "/Meter", "member": "Money"}
    ])");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], R"({"ok": "meter"})");
    EXPECT_EQ(lines[1], R"({"ok": 23})");
    EXPECT_EQ(lines[2], R"({"ok": null})");
    EXPECT_EQ(lines[3], R"({"ok": null})");
    EXPECT_EQ(lines[4], HResultError("0x80070005: Access denied"));
    EXPECT_EQ(lines[5].rfind(R"({"error": "org.freedesktop.DBus.Error.UnknownMethod")", 0), 0u) << lines[5];
    // Reading the meter here relies on the bus's reference, which lasts until TearDown.
    EXPECT_EQ(meter->marks, (std::vector<std::u16string>{u"a@0", u"b@3!"})) << "left-off arguments take their defaults";
}

TEST(HResultMessageTest, NamesTheCodeAndItsMeaning)
{
    EXPECT_EQ(dbus::HResultMessage(E_INVALIDARG), u"0x80070057: One or more arguments are invalid");
    // A code without a known text still shows its eight hex digits, followed by a plain "Error".
    EXPECT_EQ(dbus::HResultMessage(ToHResult(0x80048210)), u"0x80048210: Error");
}

} // namespace
