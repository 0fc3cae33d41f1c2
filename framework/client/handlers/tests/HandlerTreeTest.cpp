/*
 * Tests how handler nodes find the root of their tree, count references to it and pass messages
 * down. Nodes append their names to a shared log as a message reaches them, so the log gives the
 * order of the visit. The fixture keeps a reference to each node it makes and takes the trees
 * apart after each test. Other tests cover disabled senders, a processor hook that consumes
 * messages, and which senders own their targets.
 */
#include <gtest/gtest.h>

#include "framework/client/handlers/tests/TestNodes.h"

namespace handlers_test {

QUON_BEGIN_EVENT_TABLE(Node, QuonEventHandler)
Quon::MessageEntry<&Node::OnMessage>(&TestMessageId, Quon::kMessageAnyInFamily),
QUON_END_EVENT_TABLE(Node, QuonEventHandler)

namespace {

class HandlerTree : public ::testing::Test {
protected:
    void SetUp() override { TestFramework::Get(); }
    // Walks the nodes in reverse order of creation, so a test should create parents before their
    // children. The references in nodes_ keep each node alive while its parent lets go of it.
    void TearDown() override
    {
        // Deeper nodes hold the root: take the trees apart from the leaves up.
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->DetachFromParent();
    }
    // The returned pointer is not counted; it stays valid for the whole test because nodes_ holds
    // the node.
    Node* NewNode(const char* name, bool consumes = false)
    {
        nodes_.push_back(Make<Node>(name, log, consumes));
        return nodes_.back();
    }
    HRESULT SendFrom(QuonMessageSender& sender, ULONG flags)
    {
        auto message = MakeMessage(TestMessageId(), flags);
        // Sending to the sender's own target makes the message enter at the root, not at the
        // sending node.
        HRESULT hr = sender.Send(sender.Target(), message);
        EXPECT_EQ(message->sender, nullptr) << "the sender is kept only while the message is sent";
        return hr;
    }

    Log log;
    std::vector<Kel::COMPtr<Node>> nodes_;
};

TEST_F(HandlerTree, DefaultHandlersFollowTheRootAndOwnOnlyBelowItsChildren)
{
    Node* r = NewNode("R");
    Node* c = NewNode("C");
    Node* g = NewNode("G");

    IMessageHandler* fresh = nullptr;
    ASSERT_EQ(r->GetDefaultHandler(&fresh), S_OK);
    EXPECT_EQ(fresh, static_cast<IMessageHandler*>(r));
    fresh->Release();

    // Taken after the extra reference from GetDefaultHandler is released, so that later
    // differences come from the tree alone.
    const int rootRefs = r->refs;
    r->AddChildHandler(c);
    // C already hangs under R here, so G receives R as its target. R is not G's parent, and G
    // therefore counts it.
    c->AddChildHandler(g);
    EXPECT_EQ(c->Target(), static_cast<IMessageHandler*>(r));
    EXPECT_FALSE(c->OwnsTarget());
    EXPECT_EQ(g->Target(), static_cast<IMessageHandler*>(r));
    EXPECT_TRUE(g->OwnsTarget());
    EXPECT_EQ(r->refs, rootRefs + 1) << "only the grandchild counts the root";

    // What G sends starts at the root and descends.
    EXPECT_EQ(SendFrom(*g, 0), 0);
    EXPECT_EQ(log, (Log{"R", "C", "G"}));

    // Detached, a node is its own root again and gives up the reference.
    c->DetachChildHandler(g);
    EXPECT_EQ(g->Target(), static_cast<IMessageHandler*>(g));
    EXPECT_EQ(r->refs, rootRefs);
}

TEST_F(HandlerTree, SubtreeAttachedLaterKeepsItsOldDefaultHandlers)
{
    Node* r = NewNode("R");
    Node* c = NewNode("C");
    Node* g = NewNode("G");
    // The reverse order of the test above: G asks C while C is still its own root. Moving C under
    // R later re-aims only C, and G does not own C because C is its parent.
    c->AddChildHandler(g);
    r->AddChildHandler(c);
    EXPECT_EQ(c->Target(), static_cast<IMessageHandler*>(r));
    EXPECT_EQ(g->Target(), static_cast<IMessageHandler*>(c));
    EXPECT_FALSE(g->OwnsTarget());
}

TEST_F(HandlerTree, NoEchoFlagSkipsTheSendersSubtreeOnly)
{
    Node* r = NewNode("R");
    Node* c = NewNode("C");
    Node* g = NewNode("G");
    Node* s = NewNode("S");
    r->AddChildHandler(c);
    c->AddChildHandler(g);
    r->AddChildHandler(s);

    // R passes the message on because R did not send it. C recognises its own message and skips it
    // together with G, and S still gets it.
    EXPECT_EQ(SendFrom(*c, Quon::kMsgFlagNoEcho), 0);
    EXPECT_EQ(log, (Log{"R", "S"}));

    log.clear();
    SendFrom(*c, 0);
    EXPECT_EQ(log, (Log{"R", "C", "G", "S"}));

    // Another node's no-echo message passes C.
    log.clear();
    SendFrom(*s, Quon::kMsgFlagNoEcho);
    EXPECT_EQ(log, (Log{"R", "C", "G"}));
}

TEST_F(HandlerTree, FirstConsumingChildEndsTheDispatch)
{
    struct Case {
        HRESULT first, second;
        HRESULT expected;
        Log seen;
    };
    // A failing child does not end the dispatch, and its error is not passed up: with E_FAIL and
    // then 0 both children are asked and the root answers 0.
    const Case cases[] = {
        {1, 1, 1, {"A"}},
        {0, 1, 1, {"A", "B"}},
        {0, 0, 0, {"A", "B"}},
        {E_FAIL, 0, 0, {"A", "B"}},
    };
    for (const Case& c : cases) {
        log.clear();
        auto root = Make<PlainNode>("root", log);
        auto a = Make<PlainNode>("A", log, c.first);
        auto b = Make<PlainNode>("B", log, c.second);
        root->AddChildHandler(a);
        root->AddChildHandler(b);
        auto message = MakeMessage(1, 0);
        EXPECT_EQ(root->DispatchKelMessage(message), c.expected);
        EXPECT_EQ(log, c.seen);
        root->DetachAllChildren();
        EXPECT_EQ(a->Parent(), nullptr);
        // Only the local smart pointer is left, so the child list has given up its reference.
        EXPECT_EQ(a->refs, 1);
    }
}

TEST_F(HandlerTree, DetachingAStrangerFailsButClearsItsParent)
{
    Node* r = NewNode("R");
    Node* other = NewNode("O");
    Node* stranger = NewNode("X");
    other->AddChildHandler(stranger);

    EXPECT_EQ(r->DetachChildHandler(nullptr), S_FALSE);
    // R does not hold X, so the call fails, but X's parent is cleared before the list is checked.
    EXPECT_EQ(r->DetachChildHandler(stranger), E_FAIL);
    EXPECT_EQ(stranger->Parent(), nullptr);
    EXPECT_EQ(stranger->Target(), static_cast<IMessageHandler*>(stranger));
    EXPECT_EQ(other->ChildCount(), 1) << "the real parent still holds it";
    // X no longer knows its parent, so DetachFromParent in TearDown would do nothing for it; the
    // list that still holds it has to be emptied here.
    other->DetachAllChildren();
}

TEST_F(HandlerTree, DisabledSenderRefusesAndLeavesTheMessageUntouched)
{
    Node* r = NewNode("R");
    r->EnableSending(false);
    auto message = MakeMessage(TestMessageId(), 0);
    EXPECT_EQ(r->Send(r, message), E_FAIL);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(message->sender, nullptr);
    // The reference Send takes for the duration of the call is given back on failure too.
    EXPECT_EQ(message->refs, 1u);
}

TEST_F(HandlerTree, ConsumingHookKeepsTheMessageFromTheTree)
{
    Log hookLog;
    auto hook = Make<PlainNode>("hook", hookLog, 1);
    IMessageProcessor& processor = TestFramework::Get().processor;
    ASSERT_EQ(processor.InstallMsgHook(hook), S_OK);
    Node* r = NewNode("R");
    // The hook consumes the message inside the processor, so the result is 1 although no node saw
    // it.
    EXPECT_EQ(SendFrom(*r, 0), 1);
    // The processor is shared between tests, so a hook left installed would take their messages as
    // well and write to a log that no longer exists.
    processor.UnInstallMsgHook(hook);
    EXPECT_EQ(hookLog, (Log{"hook"}));
    EXPECT_TRUE(log.empty());
}

TEST_F(HandlerTree, SenderCopiesAndObjectTargets)
{
    Node* r = NewNode("R");
    Node* c = NewNode("C");
    r->AddChildHandler(c);
    // C does not count R, its parent, so this number holds no reference from the tree.
    const int before = r->refs;
    {
        // From an object: its default handler, owned.
        QuonMessageSender fromObject(static_cast<IUnknown*>(static_cast<IMessageHandler*>(c)));
        EXPECT_EQ(fromObject.Target(), static_cast<IMessageHandler*>(r));
        EXPECT_TRUE(fromObject.OwnsTarget());
        QuonMessageSender unowned(r, false);
        unowned.EnableSending(false);
        QuonMessageSender copy(unowned);
        // The copy owns its target and can send although the sender it came from does neither.
        EXPECT_TRUE(copy.OwnsTarget());
        EXPECT_TRUE(copy.SendingEnabled());
        // One reference each from fromObject and copy; the unowned sender adds none. Both are
        // released when the scope ends.
        EXPECT_EQ(r->refs, before + 2);
    }
    EXPECT_EQ(r->refs, before);
}

} // namespace
} // namespace handlers_test
