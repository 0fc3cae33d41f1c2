// A unit shared by proxies: which proxy's settings are on the unit, sampling and its lock,
// copies, the client, and the front ends' changes reaching every proxy.
#include "app/acquisition_ui/proxy/tests/ProxyFixture.h"

#include <algorithm>

#include "base/errors/Errors.h"

namespace {

using namespace proxy_test;
using acquisition_testing::FakeUnitGlobal;

// A code used as a marker: each proxy stores its own value under it, so the values that reach the
// unit tell whose settings were applied, and in which order.
constexpr int32_t kMarkCode = 60;

// The values of the unit-wide mark records the unit took, in order.
std::vector<uint32_t> Marks(const FakeUnitGlobal& unit)
{
    std::vector<uint32_t> values;
    for (const QuickSetCode& record : unit.Applied("unit"))
        if (record.Code() == kMarkCode)
            values.push_back(record.value);
    return values;
}

// Changes the proxy's stored settings only. The unit sees the value when the settings are applied,
// as at a start.
void Mark(ProxyTorvel& proxy, uint32_t value) { proxy.SettingsForWrite().GetUnitCodesForWrite().Set({kMarkCode, 0, value}); }

TEST_F(ProxyTest, ModelCodeFollowsTheInputCount)
{
    struct Case {
        int32_t inputs;
        int32_t model;
    };
    // The model code goes up by one with each doubling of the inputs: 2 gives 1000, 4 gives 1001,
    // 8 gives 1002 and 16 gives 1003. The order is mixed, so an answer left over from the case
    // before would not fit.
    for (const Case c : {Case{2, 1000}, Case{4, 1001}, Case{16, 1003}, Case{8, 1002}}) {
        // The fakes and the table that points to them are emptied together; a pointer left in the
        // table would bring a destroyed unit into the next class object.
        units.clear();
        table.units.clear();
        AddUnit(c.inputs);
        MakeClass();
        Kel::COMPtr<ProxyTorvel> proxy = Proxy();
        int32_t value = 0;
        EXPECT_EQ(proxy->GetUnitValue(0, &value), S_OK);
        EXPECT_EQ(value, c.model) << c.inputs << " inputs";
        EXPECT_EQ(proxy->GetUnitValue(1, &value), S_OK);
        EXPECT_EQ(value, 2);
        EXPECT_EQ(proxy->GetUnitValue(3, &value), E_FAIL);
        // The proxy lets go of its unit before the class object is released, and both are gone
        // before the next case destroys the unit.
        proxy.Reset();
        ReleaseDravexClass();
    }
}

TEST_F(ProxyTest, TheSecondProxyPutsItsSettingsOnTheUnitUnlessTheFirstSamples)
{
    FakeUnitGlobal& unit = AddUnit(2);
    MakeClass();
    // A run starts only with a client to take its data (declared first: the proxies hold it).
    CountingClient clientA;
    CountingClient clientB;
    Kel::COMPtr<ProxyTorvel> a = Proxy();
    Kel::COMPtr<ProxyTorvel> b = Proxy();
    ASSERT_EQ(a->SetClient(&clientA), S_OK);
    ASSERT_EQ(b->SetClient(&clientB), S_OK);
    Mark(*a, 111);
    Mark(*b, 222);
    events.Watch(*a);

    // B is current at first, so A's start has to take the unit over. That the unit then knows only
    // the mark 111 shows that B's 222 had not been applied by being current.
    EXPECT_TRUE(b->IsOwner());
    ASSERT_EQ(a->StartSampling(0), S_OK);
    EXPECT_TRUE(a->IsOwner());
    EXPECT_TRUE(a->IsSampling());
    EXPECT_EQ(Marks(unit), std::vector<uint32_t>{111});
    // Start is the last entry in the log, so the settings were on the unit before it began to
    // sample.
    EXPECT_EQ(unit.log.back().what, "start");

    // While A samples the unit is locked to it: B is refused and the unit hears nothing.
    EXPECT_FALSE(b->MayDriveHardware());
    // The length of the log is taken before the refused start and compared after it, which catches
    // a call of whatever kind, not just a second start.
    const size_t calls = unit.log.size();
    IAutoKelString* message = nullptr;
    EXPECT_EQ(b->StartSamplingEx(0, &message), E_FAIL);
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(unit.log.size(), calls);
    // A stop is refused as well, so one proxy cannot end another's run.
    EXPECT_EQ(b->StopSampling(), E_FAIL);

    ASSERT_EQ(a->StopSampling(), S_OK);
    EXPECT_FALSE(a->IsSampling());
    ASSERT_EQ(b->StartSampling(0), S_OK);
    // The list grows from 111 to 111, 222: B's start applies B's settings once and does not put
    // A's back first.
    EXPECT_EQ(Marks(unit), (std::vector<uint32_t>{111, 222}));
    EXPECT_EQ(unit.log.back().what, "start");

    // Sampling's start and stop are told with the new flag as the first byte.
    std::vector<uint8_t> states;
    for (const EventLog::Event& event : events.events)
        if (event.number == KymarIds::kDravexSamplingStateEvent)
            states.push_back(event.bytes[0]);
    // Only A is watched, so B's start adds nothing and the list is A's 1 for its start and 0 for
    // its stop.
    EXPECT_EQ(states, (std::vector<uint8_t>{1, 0}));
    b->StopSampling();
    // The clients live on the stack and their reference counts free nothing, so the proxies are
    // made to drop them before the test ends.
    a->RemoveClient(&clientA);
    b->RemoveClient(&clientB);
}

TEST_F(ProxyTest, AFailedStartIsShownOnceWithTheUnitsText)
{
    FakeUnitGlobal& unit = AddUnit(2);
    // An answer other than 0 makes the fake's start fail, and the text set next to it is what the
    // user should see.
    unit.startAnswer = 3;
    unit.startFailure = u"The unit is not connected.";
    MakeClass();
    CountingClient client;
    Kel::COMPtr<ProxyTorvel> proxy = Proxy();
    ASSERT_EQ(proxy->SetClient(&client), S_OK);
    events.Watch(*proxy);
    std::vector<Kel::String> boxes;
    // The replacement box refers to a local vector, so the previous one must be back before this
    // test returns. It is restored straight after the call, with no ASSERT in between that could
    // leave early.
    const Kel::AppMessageBoxFunction previous =
        Kel::SetAppMessageBox([&boxes](const Kel::MessageBoxCall& call) {
            boxes.push_back(call.text);
            return call.defaultAnswer;
        });

    // The unit's words are shown once; the failure then answers the code of a shown failure.
    IAutoKelString* message = nullptr;
    EXPECT_EQ(proxy->StartSamplingEx(0, &message), DataAcquisitionController::kStartRefused);
    Kel::SetAppMessageBox(previous);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Kel::String(u"The unit is not connected."));
    // The caller owns a message it is given, but the failure need not bring one.
    if (message)
        message->Release();
    EXPECT_EQ(events.Count(DravexEvents::kStartFailed), 1u);
    EXPECT_FALSE(proxy->IsSampling());
    // The start's lock has been given back, so the failed attempt leaves the unit open to other
    // proxies.
    EXPECT_EQ(proxy->Hardware().LockCount(), 0);
}

TEST_F(ProxyTest, ATimedStartArmsItsStopAndAPlainOneDoesNot)
{
    AddUnit(2);
    MakeClass();
    CountingClient client;
    Kel::COMPtr<ProxyTorvel> proxy = Proxy();
    ASSERT_EQ(proxy->SetClient(&client), S_OK);
    DataAcquisitionController& controller = *proxy->Hardware().Controller();

    // The argument is a length in seconds. For such a run the proxy switches its trigger setup to
    // UserTriggerOnly, and the stop has to switch it back, or the user's own setting would be
    // lost.
    ASSERT_EQ(proxy->StartSampling(2.5), S_OK);
    EXPECT_DOUBLE_EQ(controller.TimedStopSeconds(), 2.5);
    EXPECT_TRUE(proxy->Settings().GetTriggerSetup().UserTriggerOnly);
    ASSERT_EQ(proxy->StopSampling(), S_OK);
    EXPECT_FALSE(proxy->Settings().GetTriggerSetup().UserTriggerOnly);

    ASSERT_EQ(proxy->StartSampling(0), S_OK);
    // A length of 0 means no timed stop; the 2.5 of the run before must not carry over.
    EXPECT_EQ(controller.TimedStopSeconds(), 0);
    proxy->StopSampling();
    // The run has already been stopped, and a stop without a run is an error rather than a
    // repeated success.
    EXPECT_EQ(proxy->StopSampling(), E_FAIL);
}

TEST_F(ProxyTest, ACopySharesTheSettingsButNothingElse)
{
    AddUnit(4);
    MakeClass();
    CountingClient client;
    CountingClient copyClient;
    Kel::COMPtr<ProxyTorvel> original = Proxy();
    ASSERT_EQ(original->SetClient(&client), S_OK);
    EXPECT_EQ(client.prepared, 1);
    EXPECT_TRUE(client.sourceWasSetup);
    events.Watch(*original);

    Kel::COMPtr<IDravex> made;
    ASSERT_EQ(original->CreateCopy(made.ClearForOutput()), S_OK);
    // The reference is good only as long as the made pointer holds the copy.
    ProxyTorvel& copy = *Of(made);
    EXPECT_EQ(copy.Client(), nullptr);
    EXPECT_FALSE(copy.IsOwner());
    EXPECT_TRUE(original->IsOwner());
    EXPECT_EQ(&copy.Hardware(), &original->Hardware());
    // Original and copy refer to the same channel settings, hence a count of 2. The first write
    // through the copy splits them: its count falls to 1 and the original keeps its own channel
    // name.
    EXPECT_EQ(copy.Settings().GetChannelSettings().ShareCount(), 2);

    // The copy's own events reach nobody who listens to the original.
    const size_t heard = events.events.size();
    // The observer was registered before the copy was made, so this would be heard if the copy had
    // taken over the original's listeners.
    copy.NotifyChannelCount(3);
    EXPECT_EQ(events.events.size(), heard);

    copy.SettingsForWrite().GetChannelSetupForWrite(0).SetName(u"Copy");
    EXPECT_EQ(copy.Settings().GetChannelSettings().ShareCount(), 1);
    EXPECT_TRUE(original->Settings().GetChannelSetup(0).GetName() != Kel::String(u"Copy"));

    // The copy becomes current once it needs the unit.
    ASSERT_EQ(copy.SetClient(&copyClient), S_OK);
    ASSERT_EQ(copy.StartSampling(0), S_OK);
    EXPECT_TRUE(copy.IsOwner());
    copy.StopSampling();
    copy.RemoveClient(&copyClient);
    EXPECT_EQ(original->RemoveClient(&client), S_OK);
    // Removing a client that is no longer set does no harm and is told apart from a real removal
    // by S_FALSE.
    EXPECT_EQ(original->RemoveClient(&client), S_FALSE);
}

TEST_F(ProxyTest, FrontEndChangesReachEveryProxyInOrder)
{
    FakeUnitGlobal& unit = AddUnit(4);
    MakeClass();
    Kel::COMPtr<ProxyTorvel> a = Proxy();
    Kel::COMPtr<ProxyTorvel> b = Proxy();
    events.Watch(*a);
    events.Watch(*b);
    unit.inputs[1]->pendingChange = true;
    unit.inputs[3]->pendingChange = true;

    // The poll answers one bit for each changed input: inputs 1 and 3 set bits 1 and 3, which is
    // 0b1010.
    EXPECT_EQ(a->Hardware().PollFrontEnds(), 0b1010u);
    std::vector<std::pair<ISubject*, int32_t>> told;
    for (const EventLog::Event& event : events.events)
        if (event.number == DravexEvents::kInputChanged)
            told.emplace_back(event.subject, event.word);
    // The log keeps ISubject pointers, so the proxies are converted to that type before they are
    // compared.
    ISubject* first = static_cast<ISubject*>(a.get());
    ISubject* second = static_cast<ISubject*>(b.get());
    // The order is by proxy first and by input second: A hears of 1 and 3 before B hears of
    // either.
    EXPECT_EQ(told, (std::vector<std::pair<ISubject*, int32_t>>{{first, 1}, {first, 3}, {second, 1}, {second, 3}}));
    QuickSetCode marker(ProxyTorvel::kFrontEndChangedCode, 0, 0);
    // Besides the event, the proxy keeps a mark that can be asked for as an input option.
    EXPECT_TRUE(a->GetInputOption(3, marker));

    // A unit that fails during the poll reports no change at all.
    events.events.clear();
    unit.inputs[2]->failPoll = true;
    EXPECT_EQ(a->Hardware().PollFrontEnds(), 0u);
    EXPECT_EQ(events.Count(DravexEvents::kInputChanged), 0u);
}

TEST_F(ProxyTest, ALockedUnitIsNotPolled)
{
    FakeUnitGlobal& unit = AddUnit(2);
    MakeClass();
    Kel::COMPtr<ProxyTorvel> proxy = Proxy();
    unit.inputs[0]->pendingChange = true;
    {
        ProxyTorvel::DialogLock held(*proxy);
        EXPECT_TRUE(proxy->DialogHeld());
        // The poll under the lock leaves the pending change alone, so it is not lost: the poll
        // after the scope reports input 0 as bit 0, which is 1.
        EXPECT_EQ(proxy->Hardware().PollFrontEnds(), 0u);
    }
    EXPECT_FALSE(proxy->DialogHeld());
    EXPECT_EQ(proxy->Hardware().Owner(), nullptr);
    EXPECT_EQ(proxy->Hardware().PollFrontEnds(), 1u);
}

TEST_F(ProxyTest, AttachingRefusesWhatIsNotAUnit)
{
    AddUnit(2);
    AddUnit(4);
    MakeClass();
    Kel::COMPtr<ProxyTorvel> proxy = Proxy(0);
    events.Watch(*proxy);
    // A COM object of another kind: the proxy has to find out by asking it, and a refusal must
    // leave the proxy on its old unit.
    CountingClient notAUnit;
    EXPECT_EQ(proxy->AttachHardware(&notAUnit), E_FAIL);
    EXPECT_EQ(&proxy->Hardware(), GetDravexClassObject()->Unit(0));

    ASSERT_EQ(proxy->AttachHardware(static_cast<IDravexHardware*>(GetDravexClassObject()->Unit(1))), S_OK);
    EXPECT_EQ(&proxy->Hardware(), GetDravexClassObject()->Unit(1));
    EXPECT_TRUE(proxy->IsOwner());
    // A count of 1 after two attempts shows that the refused one told nothing.
    EXPECT_EQ(events.Count(DravexEvents::kAttached), 1u);
    // Moving to a new unit also takes the proxy off the old unit's list; an entry left there would
    // still be told of that unit's changes.
    const auto& previous = GetDravexClassObject()->Unit(0)->Proxies();
    EXPECT_EQ(std::find(previous.begin(), previous.end(), proxy.get()), previous.end());
}

} // namespace
