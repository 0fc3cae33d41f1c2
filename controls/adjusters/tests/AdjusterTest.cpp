/*
 * Checks the double and the log adjuster through a listener that is both site and observer, so one
 * object records what either channel is told. The fixture builds a fresh adjuster per test, links
 * it to the listener both ways and detaches it afterwards; the classic locale makes text
 * comparisons independent of the machine. Tests that compare whole records clear them first,
 * because SetLimits sends events of its own. Expected values rest on the grid cutting downwards,
 * so 9.96 with quantum 0.1 becomes 9.9.
 */
#include "controls/adjusters/Adjuster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/number/NumberText.h"
#include "controls/adjusters/tests/EventFramework.h"
#include "framework/client/QuonAccess.h"
#include "framework/quon/server/EventMap.h"
#include "platform/locale/UserLocale.h"

namespace {

constexpr TQuonId kValueEvent = 0x90770001;

// Records what the site and the observers are told.
class Listener final : public AdjusterSite, public IObserver {
public:
    struct Event {
        TQuonId id;
        uint32_t flag;
        bool operator==(const Event&) const = default;
    };
    std::vector<bool> siteCalls;
    std::vector<Event> events;

    void AdjusterChanged(Adjuster*, bool flag) override { siteCalls.push_back(flag); }
    HRESULT QueryInterface(REFIID, void** ppv) override { return *ppv = nullptr, E_NOINTERFACE; }
    // The listener is a member of the fixture, so references are not counted and a Release cannot
    // destroy it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT RegisterEvents(ISubject* subject) override
    {
        for (TQuonId id : {kValueEvent, Quon::kAdjusterLimitsChanged, Quon::kAdjusterTextChanged})
            subject->RegisterEvent(this, id, 0);
        return S_OK;
    }
    HRESULT Notify(ISubject*, TQuonId id, ULONG, void* data) override
    {
        // Null data is recorded as 0xFFFFFFFF, which tells a limits or text event apart from a
        // value event with flag 0.
        events.push_back({id, data ? *static_cast<uint32_t*>(data) : 0xFFFFFFFFu});
        return S_OK;
    }
    void Clear()
    {
        siteCalls.clear();
        events.clear();
    }
};

template <typename T>
class Adjusters : public ::testing::Test {
protected:
    void SetUp() override
    {
        adjuster_test::EventFramework::Install();
        locale::SetUserLocaleOverride(locale::ClassicLocale());
        LocaleInfo::Rebuild();
        adjuster.Attach(new T(7, kValueEvent));
        // Attach takes the pointer without counting it and a new adjuster starts at zero, so this
        // gives the COMPtr the one reference it later releases.
        adjuster->AddRef();
        site.Add(adjuster);
        adjuster->AttachObserver(&site);
    }
    // Members die in reverse order, the listener before the adjuster, so the adjuster must let go
    // of it here.
    void TearDown() override { adjuster->DetachObserver(&site); }

    Kel::COMPtr<T> adjuster;
    Listener site;
};

class DoubleAdjusters : public Adjusters<DoubleAdjuster> {};
class LogAdjusters : public Adjusters<LogAdjuster> {};

TEST_F(DoubleAdjusters, ValuesAreClampedAndSnappedToTheQuantum)
{
    adjuster->SetLimits(0, 10, 0.1);
    struct Case {
        double in, out;
    };
    // 0.3 / 0.1 comes out just under 3 in binary, so the last case shows that a value already on
    // the grid is not cut down to 0.2.
    for (const Case& c : {Case{3.14159, 3.1}, Case{12, 10}, Case{-1, 0}, Case{9.96, 9.9}, Case{0.3, 0.3}}) {
        adjuster->SetValue(c.in, 0);
        EXPECT_NEAR(adjuster->GetValue(), c.out, 1e-12) << c.in;
    }
    EXPECT_FALSE(adjuster->CanStepUp() && adjuster->GetValue() == 10);
    EXPECT_EQ(site.Find(7), adjuster.get());
    EXPECT_EQ(site.Find(8), nullptr);
}

TEST_F(DoubleAdjusters, AChangeIsAnnouncedOnce)
{
    adjuster->SetLimits(0, 10, 0.1);
    site.Clear();
    EXPECT_FALSE(adjuster->SetValue(4, 1));
    EXPECT_TRUE(adjuster->SetValue(4, 1)) << "the same value again: already announced";
    EXPECT_EQ(site.siteCalls, (std::vector<bool>{true}));
    EXPECT_EQ(site.events, (std::vector<Listener::Event>{{kValueEvent, 1}}));

    // With site calls suspended only the observers hear of it, until the site is told.
    site.Clear();
    adjuster->SuspendSite();
    adjuster->SetValue(5, 0);
    EXPECT_TRUE(site.siteCalls.empty());
    EXPECT_EQ(site.events.size(), 1u);
    // Also lifts the suspension; the site gets the flag 1 given here, not the 0 of the change it
    // missed.
    adjuster->NotifySite(1);
    EXPECT_EQ(site.siteCalls, (std::vector<bool>{true}));

    // Cleared, the unchanged value is announced again.
    adjuster->ClearChanged();
    EXPECT_FALSE(adjuster->SetValue(5, 2));
    EXPECT_EQ(site.events.back(), (Listener::Event{kValueEvent, 2}));
}

TEST_F(DoubleAdjusters, LimitsSetResolutionAndStepUnlessFixed)
{
    site.Clear();
    adjuster->SetLimits(0, 100, 0.01);
    EXPECT_DOUBLE_EQ(adjuster->Resolution(), 0.1);
    EXPECT_DOUBLE_EQ(adjuster->Step(), 1.0);
    EXPECT_EQ(site.events.back(), (Listener::Event{Quon::kAdjusterLimitsChanged, 0xFFFFFFFFu}));

    // Step 2 is below 5 * 0.5 and is raised to 2.5; the fixed mark then keeps the next SetLimits
    // from deriving a resolution of 1 from the span of 1000.
    adjuster->SetResolution(0.5, 2, true);
    adjuster->SetLimits(0, 1000, 0.01);
    EXPECT_DOUBLE_EQ(adjuster->Resolution(), 0.5) << "a fixed step keeps its resolution";
    EXPECT_DOUBLE_EQ(adjuster->Step(), 2.5) << "at least five resolutions";

    adjuster->SetText(Kel::String(u"Gain"));
    EXPECT_EQ(site.events.back().id, Quon::kAdjusterTextChanged);
    EXPECT_EQ(adjuster->Text(), Kel::String(u"Gain"));
}

TEST_F(DoubleAdjusters, StepCountFollowsTheLeadingDigitsOfTheSpan)
{
    struct Case {
        double upper;
        int count;
    };
    // The cases cover the four formulas: 1 gives 10 * 1 + 1, 2.5 gives 4 * 2.5 + 1, 5 gives 2 * 5
    // + 1 and 8 gives 8 + 1. For 20 the leading digit is 2, hence 4 * 2 + 1 = 9.
    for (const Case& c : {Case{1, 11}, Case{2.5, 11}, Case{5, 11}, Case{8, 9}, Case{20, 9}, Case{15, 16}, Case{300, 7}}) {
        adjuster->SetLimits(0, c.upper, 0.1);
        EXPECT_EQ(adjuster->StepCount(), c.count) << c.upper;
    }
    adjuster->SetLimits(0, 0.05, 0.1);
    EXPECT_EQ(adjuster->StepCount(), 1) << "a span below the quantum";
    adjuster->SetLimits(0, 8, 0.1);
    EXPECT_DOUBLE_EQ(adjuster->StepFraction(3), 3.0 / 9);
}

TEST_F(DoubleAdjusters, FractionsStepsAndText)
{
    adjuster->SetLimits(2, 12, 0.1);
    adjuster->SetFraction(0.25, 0, true);
    EXPECT_NEAR(adjuster->GetValue(), 4.5, 1e-12);
    EXPECT_NEAR(adjuster->GetPosition(), 0.25, 1e-12);
    adjuster->StepUp(1, 0);
    EXPECT_NEAR(adjuster->GetValue(), 5.5, 1e-12);
    adjuster->StepDown(10, 0);
    EXPECT_NEAR(adjuster->GetValue(), 2, 1e-12);
    EXPECT_FALSE(adjuster->CanStepDown());
    EXPECT_TRUE(adjuster->CanStepUp());

    adjuster->SetUnits(Kel::String(u"s"));
    EXPECT_EQ(adjuster->GetText(), Kel::String(u"2.0 s"));
    adjuster->SetFromText(Kel::String(u"7.25"), 0);
    EXPECT_NEAR(adjuster->GetValue(), 7.2, 1e-12);
    adjuster->SetFromText(Kel::String(u"volts"), 0);
    EXPECT_NEAR(adjuster->GetValue(), 2, 1e-12) << "no number: 0, clamped";

    // With prefixes: 0.005 V reads as 5 mV.
    adjuster->SetLimits(0, 1, 0.001);
    adjuster->SetUnits(Kel::String(u"V"));
    adjuster->SetUsePrefixes(true);
    // The higher prefix comes first here; the exponents are put in order, giving -9 and 9.
    adjuster->SetPrefixRange(u'G', u'n');
    EXPECT_EQ(adjuster->LowestPrefixExponent(), -9);
    EXPECT_EQ(adjuster->HighestPrefixExponent(), 9);
    adjuster->SetValue(0.005, 0);
    EXPECT_EQ(adjuster->GetText(), Kel::String(u"5 mV"));
    adjuster->SetFromText(Kel::String(u"250 m"), 0);
    EXPECT_NEAR(adjuster->GetValue(), 0.25, 1e-12);

    Kel::COMPtr<DoubleAdjuster> other;
    other.Attach(new DoubleAdjuster(8, kValueEvent));
    other->AddRef();
    other->SetLimits(0, 1, 0.001);
    // 0.2505 is off the grid of 0.001 and half a quantum from 0.25, close enough for IsEqual.
    other->SetValue(0.2505, 0);
    EXPECT_TRUE(adjuster->IsEqual(*other));
    other->SetValue(0.3, 0);
    EXPECT_FALSE(adjuster->IsEqual(*other));
}

TEST_F(LogAdjusters, MapsPositionsLogarithmically)
{
    ASSERT_EQ(adjuster->SetLimits(1, 1000, 0.01), S_OK);
    // log10(1000) is 3, and 5 * 3 = 15. The call also stores the count that StepFraction(15) below
    // depends on.
    EXPECT_EQ(adjuster->StepCount(), 15);
    EXPECT_NEAR(adjuster->GetFraction(10), 1.0 / 3, 1e-12);
    EXPECT_EQ(adjuster->GetFraction(0.5), 0.0);
    EXPECT_EQ(adjuster->GetFraction(2000), 1.0);
    EXPECT_NEAR(adjuster->StepFraction(15), 1.0, 1e-12);
    adjuster->SetFraction(2.0 / 3, 0, true);
    EXPECT_NEAR(adjuster->GetValue(), 100, 1e-9);

    struct Case {
        double lower, upper;
        int count;
    };
    // Together with 1..1000 above, these cases reach each formula of the count: the ratio 10
    // itself, 2 * 6, 15 decades as they are, and 25 decades capped at 20.
    for (const Case& c : {Case{1, 10, 10}, Case{1, 1e6, 12}, Case{1, 1e15, 15}, Case{1, 1e25, 20}}) {
        adjuster->SetLimits(c.lower, c.upper, 0.01);
        EXPECT_EQ(adjuster->StepCount(), c.count) << c.upper;
    }
}

TEST_F(LogAdjusters, RefusesNonPositiveOrInvertedLimits)
{
    adjuster->SetLimits(1, 1000, 0.01);
    for (auto [lower, upper] : {std::pair{0.0, 10.0}, std::pair{-1.0, 10.0}, std::pair{10.0, 5.0}})
        EXPECT_EQ(adjuster->SetLimits(lower, upper, 0.01), E_FAIL) << lower << ".." << upper;
    EXPECT_EQ(adjuster->Lower(), 1);
    EXPECT_EQ(adjuster->Upper(), 1000);
}

TEST_F(LogAdjusters, StepsMoveAtLeastOneQuantumAndStayInside)
{
    adjuster->SetLimits(1, 1000, 0.01);
    adjuster->SetValue(10, 0);
    // 10 sits at a third of the scale, so another third leads to 100, and two thirds down from
    // there lead to 1.
    adjuster->StepUp(1.0 / 3, 0);
    EXPECT_NEAR(adjuster->GetValue(), 100, 1e-6);
    adjuster->StepDown(2.0 / 3, 0);
    EXPECT_NEAR(adjuster->GetValue(), 1, 1e-9);

    // A tiny step still moves one quantum.
    adjuster->SetValue(2, 0);
    site.Clear();
    adjuster->StepUp(1e-9, 3);
    EXPECT_NEAR(adjuster->GetValue(), 2.01, 1e-12);
    // A single event shows that the silent SetFraction inside StepUp and the forced quantum are
    // announced together.
    EXPECT_EQ(site.events, (std::vector<Listener::Event>{{kValueEvent, 3}}));

    adjuster->SetValue(1000, 0);
    // The fraction 1.5 is clamped to the top, the forced quantum makes 1000.01, and the limit
    // brings it back to exactly 1000.
    adjuster->StepUp(0.5, 0);
    EXPECT_EQ(adjuster->GetValue(), 1000);
    site.Clear();
    adjuster->StepUp(0, 0);
    EXPECT_TRUE(site.events.empty()) << "a zero step does nothing";
}

} // namespace

// A copy is a subject of its own: it keeps the settings and the site but none of the
// original's observers, and changing one leaves the other alone.
TEST_F(LogAdjusters, ACopyKeepsTheSettingsButNotTheObservers)
{
    adjuster->SetLimits(0.001, 10, 0.0001);
    adjuster->SetValue(0.5, 0);
    adjuster->SetUnits(Kel::String(u"s"));
    adjuster->SetPrefixRange(u'm', 0);
    adjuster->SetText(Kel::String(u"Step width"));
    site.Clear();

    // This copy lives on the stack and is not released; its count stays at zero and the end of the
    // scope destroys it.
    LogAdjuster copy(*adjuster);
    EXPECT_EQ(copy.AdjusterId(), 7u);
    EXPECT_EQ(copy.EventId(), kValueEvent);
    // The copy was not added to the site but still points at it, so without SuspendSite below its
    // change would reach the listener.
    EXPECT_EQ(copy.Site(), &site);
    EXPECT_EQ(copy.Text(), Kel::String(u"Step width"));
    EXPECT_EQ(copy.UnitsText(), Kel::String(u"s"));
    EXPECT_DOUBLE_EQ(copy.GetValue(), 0.5);
    EXPECT_DOUBLE_EQ(copy.Lower(), 0.001);
    EXPECT_DOUBLE_EQ(copy.Upper(), 10);
    EXPECT_DOUBLE_EQ(copy.Quantum(), 0.0001);
    EXPECT_EQ(copy.LowestPrefixExponent(), adjuster->LowestPrefixExponent());
    EXPECT_EQ(copy.StepFixed(), adjuster->StepFixed());
    EXPECT_EQ(copy.Changed(), adjuster->Changed());
    EXPECT_EQ(copy.RefCountValue(), 0);

    copy.SuspendSite();
    copy.SetValue(2, 0);
    EXPECT_DOUBLE_EQ(adjuster->GetValue(), 0.5);
    EXPECT_TRUE(site.events.empty()) << "the original's observer heard the copy";
}
