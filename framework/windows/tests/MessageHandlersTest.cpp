/*
 * Checks which handlers a message reaches below a document, and in what order. Deliver hands the
 * message to the document, whose own table comes first and whose views follow in order of
 * creation. Each handler adds its name to one shared log and returns 1, so the log tells who was
 * reached and no handler here stops a message early. The active view and active document are
 * static state of the handler classes, so tests read them without an object.
 */
#include "framework/windows/MessageHandlers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/windows/tests/HandlerTestSupport.h"

namespace {

using windows_test::MakeAddressed;

constexpr DynId kFamily = 0x9002;
// A function because the event tables take its address. Its family differs from the one
// RecordingRoot records, so these messages show in the log alone.
TQuonId TestId() { return Quon::MakeQuonId(kFamily, 1); }
constexpr TQuonId kTypeA = 0x90030001;
constexpr TQuonId kTypeB = 0x90030002;

using Log = std::vector<std::string>;

// A view whose table logs every message of the test family it is offered.
class TestView final : public ViewMessageHandler {
    QUON_DECLARE_EVENT_TABLE()
public:
    TestView(DocumentMessageHandler* document, TQuonId type, std::string name, Log& log)
        : ViewMessageHandler(document, type), m_name(std::move(name)), m_log(log)
    {
    }
    // Makes activation a direct call, so the tests need no window with focus.
    void Activate() override { MakeActive(); }
    long OnMessage(IMessage*)
    {
        m_log.push_back(m_name);
        return 1; // seen, passed on
    }

private:
    std::string m_name;
    Log& m_log;
};

QUON_BEGIN_EVENT_TABLE(TestView, ViewMessageHandler)
Quon::MessageEntry<&TestView::OnMessage>(&TestId, Quon::kMessageAnyInFamily),
QUON_END_EVENT_TABLE(TestView, ViewMessageHandler)

class TestDocument final : public DocumentMessageHandler {
    QUON_DECLARE_EVENT_TABLE()
public:
    TestDocument(IMessageHandler* parent, Log& log) : DocumentMessageHandler(parent), m_log(log) {}
    long OnMessage(IMessage*)
    {
        m_log.push_back("doc");
        return 1;
    }
    // Counts changes from inactive to active; a second view of the same document does not raise
    // it.
    void OnBecameActive() override { ++becameActive; }
    int becameActive = 0;

private:
    Log& m_log;
};

QUON_BEGIN_EVENT_TABLE(TestDocument, DocumentMessageHandler)
Quon::MessageEntry<&TestDocument::OnMessage>(&TestId, Quon::kMessageAnyInFamily),
QUON_END_EVENT_TABLE(TestDocument, DocumentMessageHandler)

class HostHandlers : public testing::Test {
protected:
    void SetUp() override { windows_test::UseTestFramework(); }
    // Offered at the document, as the tree passes it down.
    Log Deliver(ULONG flags, TQuonId type = 0, ULONG instance = 0)
    {
        // Cleared first, so the returned copy holds this delivery alone. The type and instance
        // matter just when the flags include kMsgFlagViewSpecific.
        log.clear();
        auto message = MakeAddressed(TestId(), flags, type, instance);
        document.DispatchKelMessage(message);
        return log;
    }

    // The document takes references to the log and the root, so both are declared before it and
    // destroyed after it. Views are locals of a test and go earlier still.
    Log log;
    windows_test::RecordingRoot root;
    TestDocument document{root.HandlerFace(), log};
};

TEST_F(HostHandlers, ViewsOfATypeAreNumberedInOrderAndRenumberedWhenOneGoes)
{
    // On the heap, so that it can go while the later views live.
    auto a1 = std::make_unique<TestView>(&document, kTypeA, "a1", log);
    TestView b1(&document, kTypeB, "b1", log);
    TestView a2(&document, kTypeA, "a2", log);
    TestView a3(&document, kTypeA, "a3", log);
    EXPECT_EQ(a1->InstanceNumber(), 1);
    EXPECT_EQ(a2.InstanceNumber(), 2);
    EXPECT_EQ(a3.InstanceNumber(), 3);
    EXPECT_EQ(b1.InstanceNumber(), 1);

    // The remaining views of type A move from 2 and 3 to 1 and 2. The view of type B is counted
    // separately and stays 1.
    a1.reset();
    EXPECT_EQ(a2.InstanceNumber(), 1);
    EXPECT_EQ(a3.InstanceNumber(), 2);
    EXPECT_EQ(b1.InstanceNumber(), 1);
    // Address 1 now means a2: an address follows the current number and not the view that once had
    // it.
    EXPECT_EQ(Deliver(Quon::kMsgFlagViewSpecific, kTypeA, 1), (Log{"doc", "a2"}));

    // An excluded view keeps its number and the others close up.
    a2.SetExcludedFromNumbering(true);
    EXPECT_EQ(a3.InstanceNumber(), 1);
    // Exclusion changes the numbering and not the membership, so a2, a3 and b1 are still listed.
    EXPECT_EQ(document.Views().size(), 3u);
}

TEST_F(HostHandlers, AViewSpecificMessageReachesOnlyTheViewItNames)
{
    TestView a1(&document, kTypeA, "a1", log);
    TestView a2(&document, kTypeA, "a2", log);
    TestView b1(&document, kTypeB, "b1", log);
    a2.SetInstance(2); // the instance word's high half stays
    struct Case {
        TQuonId type;
        ULONG instance;
        Log reached;
    };
    // The single view of type B is number 1, so asking for 2 reaches the document alone. 0x10002
    // misses a2 although its low half is 2.
    const Case cases[] = {
        {kTypeA, 2, {"doc", "a2"}},
        {kTypeA, 1, {"doc", "a1"}},
        {kTypeB, 2, {"doc"}},
        {kTypeA, 0x10002, {"doc"}}, // the whole instance word counts
    };
    for (const Case& c : cases)
        EXPECT_EQ(Deliver(Quon::kMsgFlagViewSpecific, c.type, c.instance), c.reached) << c.instance;
    EXPECT_EQ(Deliver(0), (Log{"doc", "a1", "a2", "b1"})) << "an unaddressed message reaches every view";
}

TEST_F(HostHandlers, ActiveViewMessagesReachOnlyTheActiveView)
{
    auto a1 = std::make_unique<TestView>(&document, kTypeA, "a1", log);
    TestView a2(&document, kTypeA, "a2", log);
    EXPECT_EQ(Deliver(Quon::kMsgFlagActiveView), (Log{"doc"})) << "no active view yet; the document does not test";

    // Activating a view makes its document active as well, which the next checks read from the
    // static state.
    a2.Activate();
    EXPECT_EQ(ViewMessageHandler::ActiveView(), &a2);
    EXPECT_EQ(DocumentMessageHandler::ActiveDocument(), &document);
    EXPECT_EQ(document.becameActive, 1);
    EXPECT_EQ(Deliver(Quon::kMsgFlagActiveView), (Log{"doc", "a2"}));

    a1->Activate();
    EXPECT_EQ(document.becameActive, 1) << "the document was active already";
    // The active view itself is destroyed here; a static pointer that was not cleared would
    // dangle.
    a1.reset();
    EXPECT_EQ(ViewMessageHandler::ActiveView(), nullptr) << "a destroyed view is no longer the active one";
}

TEST_F(HostHandlers, AnEchoSkipsTheSendersOwnTableButReachesItsChildren)
{
    TestView a1(&document, kTypeA, "a1", log);
    auto message = MakeAddressed(TestId(), Quon::kMsgFlagNoEcho);
    // The message names the document as its sender, so the no-echo flag passes over that table
    // while the views below still see it.
    message->SetSender(document.SenderIdentity());
    document.DispatchKelMessage(message);
    EXPECT_EQ(log, (Log{"a1"}));

    log.clear();
    message->flags = 0; // without the flag the sender's table sees its own message
    document.DispatchKelMessage(message);
    EXPECT_EQ(log, (Log{"doc", "a1"}));
}

TEST_F(HostHandlers, DocumentsClearTheirFlagAndViewsForgetAGoneDocument)
{
    // Carries a second bit, 0x1, to show that the document clears its own flag and leaves the
    // rest.
    auto message = MakeAddressed(TestId(), Quon::kMsgFlagClearedByDocument | 0x1);
    document.DispatchKelMessage(message);
    EXPECT_EQ(message->flags, 0x1u);

    // Compared relative to this number, so the fixture's own document does not matter.
    const int living = DocumentMessageHandler::LivingDocuments();
    auto other = std::make_unique<TestDocument>(root.HandlerFace(), log);
    EXPECT_EQ(DocumentMessageHandler::LivingDocuments(), living + 1);
    TestView orphan(other.get(), kTypeA, "orphan", log);
    orphan.Activate();
    // Ends the document while its view lives on. The view must drop its pointer, or Document()
    // would return a dead object.
    other.reset();
    EXPECT_EQ(orphan.Document(), nullptr);
    EXPECT_EQ(DocumentMessageHandler::ActiveDocument(), nullptr) << "a destroyed document is not active";
    EXPECT_EQ(DocumentMessageHandler::LivingDocuments(), living);
}

} // namespace
