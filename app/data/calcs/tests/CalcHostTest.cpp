// The calculation enumeration hosts: made by their class objects, aggregated by a module's
// calculation object, computing a recording's computed channel off line and while it is
// sampled, and finding the channel's automatic scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "app/data/calcs/CalcEnumHosts.h"
#include "app/data/calcs/tests/CalcTestSupport.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/tests/LiveRecording.h"
#include "app/data/recording/tests/SegmentFixture.h"
#include "app/data/testing/CalcFakes.h"
#include "calc/enums/ArithEnums.h"
#include "calc/framework/CalcClass.h"
#include "calc/framework/CalcEnumClassTable.h"
#include "calc/framework/ChannelCalcBase.h"

namespace {

using namespace Kymar;
using calc_test::TestFramework;
using fakes::FakeSettings;

enum class Family { Current, Old };

const char* NameOf(Family family) { return family == Family::Current ? "current" : "older"; }

// What a fake enumerator does and what it was told; its clones share it.
struct EnumScript {
    float factor = 1;
    float constant = 0;
    // Values given after each Start; -1 for all that the sources give.
    int32_t limit = -1;
    bool mayGrow = false;
    // One entry per successful Start, in order and from clones too: 0 for an off-line start and
    // 0xC0000000 for one while sampling, as the tests check.
    std::vector<int32_t> startFlags;
    int clones = 0;
};

// A fake enumerator of either family: the sum of its sources times the factor, plus the
// constant. Self is the concrete class (its clones are made of it), Enum the family's
// enumerator interface.
template <class Self, class Enum, class... Faces>
class FakeEnumFamily : public ComObject<Enum, Faces...> {
public:
    explicit FakeEnumFamily(std::shared_ptr<EnumScript> script) : m_script(std::move(script)) {}

    HRESULT GetClassId(TQuonId*) override { return E_NOTIMPL; }
    HRESULT GetClass(IUnknown**) override { return E_NOTIMPL; }
    // The fixed 5 is a token: Bind looks for it in what the host's SetParams returns, which shows
    // that the host passed the call on to an enumerator and its answer back.
    HRESULT SetParams(IAutoKelString*, int32_t* changeFlags) override
    {
        *changeFlags = 5;
        return S_OK;
    }
    HRESULT GetParams(IAutoKelString**) override { return E_NOTIMPL; }
    // What each family's Clone gives (the slot is the concrete class's: the current family's
    // values face has a Clone of its own).
    HRESULT CloneEnum(Enum** copy)
    {
        // The copy gets the same script but starts with no sources and nothing given. So a factor
        // or limit that a test sets after Bind still reaches a clone the host made earlier.
        ++m_script->clones;
        *copy = new Self(m_script);
        return S_OK;
    }
    // Takes new sources and sets m_given back to 0, so the script's limit counts afresh from here.
    // A source without IEnumFloatEx ends it with E_FAIL before the flags are logged.
    HRESULT Start(int32_t, int32_t count, IUnknown** sources, IAutoKelString**, double, int32_t dataFlags) override
    {
        m_sources.clear();
        for (int32_t i = 0; i < count; ++i) {
            Kel::COMPtr<IEnumFloatEx> values;
            if (FAILED(sources[i]->QueryInterface(IEnumFloatEx::iid, values.ClearForOutputVoid())))
                return E_FAIL;
            m_sources.push_back(values);
        }
        m_script->startFlags.push_back(dataFlags);
        m_given = 0;
        return S_OK;
    }
    HRESULT Stop() override { return S_OK; }
    HRESULT MapSourceChange(int32_t, int32_t flags, int32_t* changeFlags) override
    {
        *changeFlags = flags;
        return S_OK;
    }
    HRESULT InvalidateFrom(int32_t, int32_t, int32_t) override { return S_OK; }
    // The values, on the family's values face.
    HRESULT Next(int32_t count, float* values, int32_t* fetched) override
    {
        // With a limit of 7 and a request for 10, the first call gives 7 values and S_FALSE and a
        // second call gives 0; a limit of -1 leaves the request as it is.
        int32_t n = count;
        if (m_script->limit >= 0)
            n = std::clamp(m_script->limit - m_given, 0, count);
        std::fill(values, values + n, 0.0f);
        std::vector<float> read(static_cast<size_t>(n));
        int32_t got = n;
        for (auto& source : m_sources) {
            int32_t f = 0;
            source->Next(n, read.data(), &f);
            // The source that gives fewest sets the result: if one of two gives 10 and the other
            // 6, got is 6, and the scaling below and the count returned cover just those 6.
            got = std::min(got, f);
            for (int32_t i = 0; i < f; ++i)
                values[i] += read[static_cast<size_t>(i)];
        }
        for (int32_t i = 0; i < got; ++i)
            values[i] = values[i] * m_script->factor + m_script->constant;
        m_given += got;
        *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(int32_t, int32_t*) override { return E_NOTIMPL; }
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT GetPosition(int32_t*) override { return E_NOTIMPL; }
    HRESULT GetRemaining(int32_t*) override { return E_NOTIMPL; }
    // Says through both the flag and the result that output may still come: VARIANT_TRUE with
    // S_FALSE, or VARIANT_FALSE with S_OK.
    HRESULT MayGrow(VARIANT_BOOL* answer) override
    {
        *answer = m_script->mayGrow ? VARIANT_TRUE : VARIANT_FALSE;
        return m_script->mayGrow ? S_FALSE : S_OK;
    }

private:
    std::shared_ptr<EnumScript> m_script;
    std::vector<Kel::COMPtr<IEnumFloatEx>> m_sources;
    int32_t m_given = 0;
};

// Two interfaces here, control on ICalcEnum and values on IEnumFloatEx, each with its own Clone
// overload; the one for ICalcEnum makes a real copy, the values one refuses.
class FakeCalcEnum final : public FakeEnumFamily<FakeCalcEnum, ICalcEnum, IEnumFloatEx> {
public:
    using FakeEnumFamily::FakeEnumFamily;
    HRESULT Clone(ICalcEnum** copy) override { return CloneEnum(copy); }
    HRESULT GetOutputInfo(double*, IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT GetTraits(int32_t*) override { return E_NOTIMPL; }
    HRESULT Clone(IEnumFloatEx**) override { return E_NOTIMPL; }
};

class FakeCalcEnumOld final : public FakeEnumFamily<FakeCalcEnumOld, ICalcEnumFloat> {
public:
    using FakeEnumFamily::FakeEnumFamily;
    HRESULT Clone(ICalcEnumFloat** copy) override { return CloneEnum(copy); }
    HRESULT CloneValues(ICalcEnumFloat**) override { return E_NOTIMPL; }
};

// A module's calculation object: its own faces, and the host it aggregates for the rest.
class FakeCalculation final : public IChannelCalc3 {
public:
    // A new object starts with one reference, which Attach takes over. The host is then created
    // with this object as its outer, and since an outer is given the query must be for IUnknown;
    // other ids are refused by the class object.
    static Kel::COMPtr<FakeCalculation> Make(Family family)
    {
        Kel::COMPtr<FakeCalculation> made;
        made.Attach(new FakeCalculation());
        const TQuonId host = family == Family::Current ? CalcEnumHostClassId() : CalcEnumHostOldClassId();
        EXPECT_EQ(GetObjectFactory()->CreateObject(made.get(), host, IUnknown::iid, made->m_inner.ClearForOutputVoid()),
                  S_OK);
        return made;
    }

    // Answers its own four ids itself and sends the rest to the host's non-delegating unknown. It
    // must be that one: a query on one of the host's faces comes back to this method, so
    // forwarding there would never end.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IUnknown::iid || riid == IChannelCalc::iid || riid == IChannelCalc2::iid ||
            riid == IChannelCalc3::iid) {
            *object = static_cast<IChannelCalc3*>(this);
            AddRef();
            return S_OK;
        }
        // Still empty while Make is creating the host, so a query the host sends to its outer
        // meanwhile is refused.
        if (!m_inner) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return m_inner->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override
    {
        if (--refs > 0)
            return static_cast<ULONG>(refs);
        // Dropping the host can bring an AddRef and Release back to this object; from 0 that pair
        // would reach 0 again and delete twice, from 1 it goes to 2 and back to 1.
        refs = 1; // the host's last calls may count the outer
        m_inner.Reset();
        delete this;
        return 0;
    }

    HRESULT GetUnitsConversion(int32_t, int32_t, IUnknown** conversion, VARIANT_BOOL*) override
    {
        *conversion = nullptr;
        return E_NOTIMPL;
    }
    HRESULT SetSettings(IPersistObject* given, VARIANT_BOOL) override
    {
        settings = given;
        return S_OK;
    }
    HRESULT GetSettings(IPersistObject** out) override
    {
        *out = settings.get();
        if (*out)
            (*out)->AddRef();
        return S_OK;
    }
    // 0x30 differs from the 0 that a host gives without an outer, so a test that reads 0x30
    // through the host's face knows this method answered.
    HRESULT GetCapabilities(int32_t* flags) override
    {
        *flags = 0x30;
        return S_OK;
    }
    HRESULT GetOption(int32_t, int32_t* value) override
    {
        *value = 0;
        return E_NOTIMPL;
    }
    HRESULT GetCalcText(int32_t, IAutoKelString** text) override
    {
        *text = nullptr;
        return E_NOTIMPL;
    }
    HRESULT Detach(int32_t) override
    {
        ++detached;
        return S_OK;
    }

    // Null when neither this object nor the host has the face, since the result of the query is
    // not looked at; otherwise the reference counts this object, also for a face of the host.
    template <typename Face>
    Kel::COMPtr<Face> As()
    {
        Kel::COMPtr<Face> face;
        QueryInterface(Face::iid, face.ClearForOutputVoid());
        return face;
    }

    // Binds the host to the recording's channel over a fake enumerator; the enumerator's
    // live clone is made as a module does, by giving the parameters.
    std::shared_ptr<EnumScript> Bind(Family family, KymarMemData* recording, int32_t channel,
                                     std::vector<CalcEnumSourceInfo> sources, const double* scaling = nullptr)
    {
        auto script = std::make_shared<EnumScript>();
        auto host = As<ICalcEnumHost>();
        IUnknown* context = static_cast<IKymarSetCalcData*>(recording);
        // The host takes an enumerator by SetEnum or SetEnumOld according to family. The local
        // pointer's reference ends with the block, so later calls depend on the references the
        // host keeps.
        if (family == Family::Current) {
            Kel::COMPtr<FakeCalcEnum> enumerator;
            enumerator.Attach(new FakeCalcEnum(script));
            EXPECT_EQ(host->SetEnum(nullptr, channel, context, enumerator.get()), S_OK);
        } else {
            Kel::COMPtr<FakeCalcEnumOld> enumerator;
            enumerator.Attach(new FakeCalcEnumOld(script));
            EXPECT_EQ(host->SetEnumOld(nullptr, channel, context, static_cast<ICalcEnumFloat*>(enumerator.get())),
                      S_OK);
        }
        int32_t changed = 0;
        host->SetParams(nullptr, &changed);
        EXPECT_EQ(changed, 5);
        EXPECT_EQ(host->SetSources(static_cast<int32_t>(sources.size()), sources.data(), scaling), S_OK);
        return script;
    }

    int refs = 1;
    int detached = 0;
    Kel::COMPtr<IPersistObject> settings;

private:
    FakeCalculation() = default;
    ~FakeCalculation() = default;
    // The host's non-delegating unknown, with a count apart from refs: holding it here adds
    // nothing to refs, so this object can still reach 0 and let the host go.
    Kel::COMPtr<IUnknown> m_inner;
};

struct HostTest : ::testing::Test {
    // Make and the tests use GetObjectFactory() without checking for null, so the framework has to
    // be there before a test body runs.
    void SetUp() override { TestFramework::Get(); }
};

// A recording of two channels; channel 0 holds raw segments of the given lengths whose
// sample i is first + i.
struct SourceRecording {
    explicit SourceRecording(const std::vector<uint32_t>& lengths, int16_t first = 0)
        : data(new KymarMemData(2, 128, 0))
    {
        // The bare pointer owns this one reference, given back in the destructor; copying is
        // deleted because a copy would give it back a second time.
        data->AddRef();
        int16_t next = first;
        for (size_t i = 0; i < lengths.size(); ++i) {
            // The values run on over the segments and just the first is marked as a record start:
            // lengths 10 and 6 from 1 give 1 to 10 and 11 to 16 in one record.
            data->AppendSegment(recording_test::SegmentOf(lengths[i], 1, next, i == 0 ? kRecordStart : 0));
            next = static_cast<int16_t>(next + lengths[i]);
        }
        data->RebuildSegmentInfo();
    }
    ~SourceRecording() { data->Release(); }
    SourceRecording(const SourceRecording&) = delete;
    SourceRecording& operator=(const SourceRecording&) = delete;

    // The values of the channel's computed data over the whole recording.
    std::vector<float> Computed(int32_t channel) const
    {
        Kel::COMPtr<IEnumFloatEx> values;
        int32_t segments = 0;
        data->GetNumSegments(&segments);
        EXPECT_EQ(data->CreateRecordQueueEnum(kFlagComputedBlock, 0, segments, channel, nullptr,
                                              values.ClearForOutput()),
                  S_OK);
        // Room for 1000 values, more than the recordings read this way hold; the vector is then
        // cut to what came, and is empty when no enumerator was made.
        std::vector<float> read(1000);
        int32_t got = 0;
        if (values)
            values->Next(static_cast<int32_t>(read.size()), read.data(), &got);
        read.resize(static_cast<size_t>(got));
        return read;
    }

    KymarMemData* data;
};

// Compares bits because a NaN is unequal to everything, itself included, and because another NaN
// must not pass for the marker.
bool IsNoValueMarker(float value) { return std::bit_cast<uint32_t>(value) == kNoValueFloatBits; }

TEST_F(HostTest, ClassObjectsMakeHostsAndRefuseABadAggregation)
{
    for (Family family : {Family::Current, Family::Old}) {
        SCOPED_TRACE(NameOf(family));
        IGenericClassObject& classObject = family == Family::Current ? CalcEnumHostClass() : CalcEnumHostOldClass();
        const TQuonId id = family == Family::Current ? CalcEnumHostClassId() : CalcEnumHostOldClassId();
        EXPECT_EQ(id & 0xFFFF, family == Family::Current ? 0x11u : 0x0Fu);
        Kel::COMPtr<IGenericClassObject> registered;
        ASSERT_EQ(GetObjectFactory()->GetClassObject(id, IGenericClassObject::iid, registered.ClearForOutputVoid()),
                  S_OK);
        EXPECT_EQ(registered.get(), &classObject);

        // An outer object may ask only for the host's own unknown.
        Kel::COMPtr<FakeCalculation> outer = FakeCalculation::Make(family);
        // A non-null start value makes the null check below mean something: CreateInstance clears
        // the pointer before it refuses.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(classObject.CreateInstance(outer.get(), ICalculation::iid, &object), E_INVALIDARG);
        EXPECT_EQ(object, nullptr);

        // On its own the host answers its faces.
        Kel::COMPtr<ICalculation> alone;
        ASSERT_EQ(classObject.CreateInstance(nullptr, ICalculation::iid, alone.ClearForOutputVoid()), S_OK);
        for (const IID& face : {IOnLineDataSink::iid, IOffLineData::iid, ICalcEnumHost::iid, IOnlineDataSource::iid}) {
            Kel::COMPtr<IUnknown> other;
            EXPECT_EQ(alone->QueryInterface(face, other.ClearForOutputVoid()), S_OK);
        }
        Kel::COMPtr<IUnknown> calc;
        // IChannelCalc belongs to the module's object, so a host alone refuses it; and with no
        // outer to ask, its capabilities are 0 rather than the fake's 0x30.
        EXPECT_EQ(alone->QueryInterface(IChannelCalc::iid, calc.ClearForOutputVoid()), E_NOINTERFACE);
        int32_t flags = -1;
        EXPECT_EQ(alone->GetCapabilities(&flags), S_OK);
        EXPECT_EQ(flags, 0);
    }
}

TEST_F(HostTest, TheAggregateIsOneObjectWithTheCalculationsSettings)
{
    for (Family family : {Family::Current, Family::Old}) {
        SCOPED_TRACE(NameOf(family));
        Kel::COMPtr<FakeCalculation> outer = FakeCalculation::Make(family);
        auto calculation = outer->As<ICalculation>();
        ASSERT_TRUE(calculation);
        // One reference is Make's and one the ICalculation face's, which is a face of the host but
        // counts on the outer.
        EXPECT_EQ(outer->refs, 2) << "the host's face counts the outer object";
        Kel::COMPtr<IUnknown> identity;
        calculation->QueryInterface(IUnknown::iid, identity.ClearForOutputVoid());
        // COM identity: a query for IUnknown must give the same pointer from whichever face it
        // starts, here the outer's and not the host's own.
        EXPECT_EQ(identity.get(), static_cast<IUnknown*>(static_cast<IChannelCalc3*>(outer.get())));

        Kel::COMPtr<FakeSettings> given;
        given.Attach(new FakeSettings(7));
        EXPECT_EQ(calculation->SetSettings(given.get(), VARIANT_TRUE), S_OK);
        EXPECT_EQ(outer->settings.get(), given.get());
        Kel::COMPtr<IPersistObject> back;
        EXPECT_EQ(calculation->GetSettings(back.ClearForOutput()), S_OK);
        EXPECT_EQ(back.get(), given.get());
        int32_t capabilities = 0;
        calculation->GetCapabilities(&capabilities);
        EXPECT_EQ(capabilities, 0x30);
    }
}

TEST_F(HostTest, ComputesTheChannelFromItsSourcesOffLine)
{
    struct Case {
        Family family;
        bool scaled;
    };
    for (const Case c : {Case{Family::Current, false}, Case{Family::Current, true}, Case{Family::Old, true}}) {
        SCOPED_TRACE(NameOf(c.family));
        SCOPED_TRACE(c.scaled);
        SourceRecording r({10, 6}, 1);
        Kel::COMPtr<FakeCalculation> outer = FakeCalculation::Make(c.family);
        // The second number is added before the first multiplies: raw 1 becomes (3 * 1 + 1) * 2 =
        // 8 with scaling and 3 without, and the last raw value 16 becomes 98 or 48.
        const double scaling[2] = {2.0, 1.0};
        auto script = outer->Bind(c.family, r.data, 1, {{0, 1}}, c.scaled ? scaling : nullptr);
        script->factor = 3;
        ASSERT_EQ(r.data->SetChannelCalculation(1, 0x40000002, outer.get()), S_OK);
        const std::vector<float> values = r.Computed(1);
        ASSERT_EQ(values.size(), 16u);
        for (size_t i = 0; i < values.size(); ++i) {
            const float raw = 1.0f + static_cast<float>(i);
            const float expected = c.scaled ? (3 * raw + 1) * 2 : 3 * raw;
            EXPECT_EQ(values[i], expected) << i;
        }
        EXPECT_EQ(script->startFlags.front(), 0) << "off line";
        r.data->SetChannelCalculation(1, 0, nullptr);
    }
}

TEST_F(HostTest, ValuesTheEnumeratorDoesNotGiveReadAsNoValue)
{
    SourceRecording r({10});
    Kel::COMPtr<FakeCalculation> outer = FakeCalculation::Make(Family::Current);
    auto script = outer->Bind(Family::Current, r.data, 1, {{0, 1}});
    // The source has 10 samples and the enumerator gives 7 of them, 0 to 6. The computed channel
    // must keep its length of 10, with the last three marked as having no value.
    script->limit = 7;
    ASSERT_EQ(r.data->SetChannelCalculation(1, 0x40000002, outer.get()), S_OK);
    const std::vector<float> values = r.Computed(1);
    ASSERT_EQ(values.size(), 10u);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(values[i], static_cast<float>(i));
    // The block holds the marker itself; a reader may get it as a quiet NaN.
    void* first = nullptr;
    void* end = nullptr;
    // Goes to the stored block of channel 1 in the first segment, past the reading enumerator, to
    // see the exact bits.
    r.data->Segments()[0]->At(1)->m_computedBlock->GetSampleSpan(&first, &end);
    const auto* stored = static_cast<const float*>(first);
    ASSERT_EQ(static_cast<const float*>(end) - stored, 10);
    for (size_t i = 7; i < 10; ++i) {
        EXPECT_TRUE(std::isnan(values[i])) << i;
        EXPECT_TRUE(IsNoValueMarker(stored[i])) << i << " " << std::hex << std::bit_cast<uint32_t>(stored[i]);
    }
    r.data->SetChannelCalculation(1, 0, nullptr);
}

TEST_F(HostTest, RemoveTakesTheCalculationOffItsChannel)
{
    for (Family family : {Family::Current, Family::Old}) {
        SCOPED_TRACE(NameOf(family));
        SourceRecording r({10});
        Kel::COMPtr<FakeCalculation> outer = FakeCalculation::Make(family);
        outer->Bind(family, r.data, 1, {{0, 1}});
        ASSERT_EQ(r.data->SetChannelCalculation(1, 0x40000002, outer.get()), S_OK);
        // With n references here, the recording's among them, the calculation pointer below makes
        // n + 1; n again at the end means that Remove dropped one, the recording's.
        const int held = outer->refs;
        auto calculation = outer->As<ICalculation>();
        int32_t channel = -1;
        calculation->GetChannel(&channel);
        EXPECT_EQ(channel, 1);
        EXPECT_EQ(calculation->Remove(), S_OK);
        Kel::COMPtr<ICalculation> left;
        r.data->GetChannelCalculation(1, left.ClearForOutput());
        EXPECT_FALSE(left);
        EXPECT_EQ(outer->refs, held) << "the recording let go of it";
        // The current host tells its outer through Detach, the older one does not.
        EXPECT_EQ(outer->detached, family == Family::Current ? 1 : 0);
    }
}

TEST_F(HostTest, ChannelNeedFollowsTheBlockEachSourceReads)
{
    Kel::COMPtr<ICalcEnumHost> host;
    ASSERT_EQ(CalcEnumHostClass().CreateInstance(nullptr, ICalcEnumHost::iid, host.ClearForOutputVoid()), S_OK);
    const CalcEnumSourceInfo sources[] = {{0, 1}, {2, 0x40000000}};
    ASSERT_EQ(host->SetSources(2, sources, nullptr), S_OK);
    Kel::COMPtr<IOnLineDataSink> sink;
    host->QueryInterface(IOnLineDataSink::iid, sink.ClearForOutputVoid());
    struct Case {
        int32_t channel, flags, kind, need;
    };
    // In the table the source {0, 1} gives a need of 100 for kind 1 whatever the flags, and {2,
    // 0x40000000} gives it for kind 1 with flags 0 but for kind 2 with flags 1. Channel 1 is no
    // source, so it has no need.
    const int32_t none = kNoSourceNeed;
    for (const Case c : {Case{0, 0, 1, 100}, Case{0, 0, 2, none}, Case{0, 1, 1, 100}, Case{2, 0, 1, 100},
                         Case{2, 0, 2, none}, Case{2, 1, 2, 100}, Case{2, 1, 1, none}, Case{1, 0, 1, none}}) {
        int32_t need = 0;
        EXPECT_EQ(sink->GetChannelNeed(c.channel, c.flags, c.kind, &need), S_OK);
        EXPECT_EQ(need, c.need) << c.channel << " " << c.flags << " " << c.kind;
    }
    CalcEnumSourceInfo source;
    int32_t count = 0;
    EXPECT_EQ(host->GetSource(1, &source, &count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(source.channel, 2);
    EXPECT_EQ(host->GetSource(2, &source, &count), E_INVALIDARG);
    // Null scaling was given above: GetScaling then answers S_FALSE but still fills in the neutral
    // factor, which the zeroed array makes visible.
    double scaling[2] = {};
    EXPECT_EQ(host->GetScaling(scaling), S_FALSE);
    EXPECT_EQ(scaling[0], 1.0);
}

// The end of the scale's message path.
class ScaleCatcher final : public calc_test::MessageCatcher {
public:
    HRESULT DispatchKelMessage(IMessage* message) override
    {
        TQuonId id = 0;
        message->GetId(&id);
        void* data = nullptr;
        message->GetMsgData(&data);
        // Reads the message data by offset: a 4-byte descriptor at 0, the channel at 4, and the
        // two doubles top at 8 and bottom at 16, so the data must be at least 24 bytes long.
        // memcpy makes no demand on alignment.
        auto* bytes = static_cast<unsigned char*>(data);
        uint32_t descriptor = 0;
        std::memcpy(&descriptor, bytes, 4);
        std::memcpy(&channel, bytes + 4, 4);
        std::memcpy(&top, bytes + 8, 8);
        std::memcpy(&bottom, bytes + 16, 8);
        ids.push_back(id);
        descriptors.push_back(descriptor);
        return 1;
    }

    // The lists keep an entry per message, so a test can see that just one came; the fields below
    // hold the last message's values.
    std::vector<TQuonId> ids;
    std::vector<uint32_t> descriptors;
    int32_t channel = -1;
    double top = 0;
    double bottom = 0;
};

TEST_F(HostTest, AutoScaleWidensTheRangeOfTheComputedValues)
{
    constexpr uint32_t kZeroBottom = 0x80000000;
    struct Case {
        Family family;
        bool withData;
        float factor, constant;
        uint32_t flags;
        HRESULT result;
        float maximum, minimum;
    };
    // With data the samples are 0 to 9, and a tenth of the range goes on at each end: 9.9 and
    // -0.9. When the values are equal, a tenth of their size is used instead: -20 gives -18 and
    // -22. 1e30 is treated as 1e20, hence 1.1e20 and 0.9e20. All zeros or no data fall back to 10
    // and -10, though the older host gives 0.5 and -0.5 for zeros. The zero-bottom flag sets the
    // lower end to 0 and the older host ignores it.
    const Case cases[] = {
        {Family::Current, false, 1, 0, 0, S_FALSE, 10, -10},
        {Family::Current, false, 1, 0, kZeroBottom, S_FALSE, 10, 0},
        {Family::Old, false, 1, 0, kZeroBottom, S_FALSE, 10, -10},
        {Family::Current, true, 1, 0, 0, S_OK, 9.9f, -0.9f},
        {Family::Current, true, 1, 0, kZeroBottom, S_OK, 9.9f, 0},
        {Family::Current, true, 0, -20, 0, S_OK, -18, -22},
        {Family::Current, true, 0, 5, 0, S_OK, 5.5f, 4.5f},
        {Family::Current, true, 0, 0, 0, S_OK, 10, -10},
        {Family::Old, true, 0, 0, 0, S_OK, 0.5f, -0.5f},
        {Family::Current, true, 0, 1e30f, 0, S_OK, 1.1e20f, 0.9e20f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << NameOf(c.family) << " " << c.constant << " " << c.flags);
        SourceRecording r(c.withData ? std::vector<uint32_t>{4, 6} : std::vector<uint32_t>{});
        Kel::COMPtr<FakeCalculation> outer = FakeCalculation::Make(c.family);
        auto script = outer->Bind(c.family, r.data, 1, {{0, 1}});
        script->factor = c.factor;
        script->constant = c.constant;
        ScaleCatcher target;
        auto host = outer->As<ICalcEnumHost>();
        float maximum = 0;
        float minimum = 0;
        // The minimum is passed before the maximum, while the cases list the maximum first.
        EXPECT_EQ(host->ComputeRange(&target, PackPosition(0, 0), PackPosition(5, 0), &minimum, &maximum, c.flags),
                  c.result);
        EXPECT_FLOAT_EQ(maximum, c.maximum);
        EXPECT_FLOAT_EQ(minimum, c.minimum);
        // One scale message is sent in the S_FALSE cases too. Its ends are 32000 and -32000
        // whatever the values, except that the current host sends 0 as bottom with the zero-bottom
        // flag.
        ASSERT_EQ(target.ids, std::vector<TQuonId>{kScaleMessageId});
        EXPECT_EQ(target.descriptors.front(), 0x331u);
        EXPECT_EQ(target.channel, 1);
        EXPECT_EQ(target.top, 32000.0);
        EXPECT_EQ(target.bottom, c.family == Family::Current && c.flags ? 0.0 : -32000.0);
    }
}

TEST_F(HostTest, AnAbortedOrUnfinishedRecordIsComputedAgain)
{
    for (Family family : {Family::Current, Family::Old}) {
        SCOPED_TRACE(NameOf(family));
        SourceRecording r({10});
        Kel::COMPtr<FakeCalculation> outer = FakeCalculation::Make(family);
        auto script = outer->Bind(family, r.data, 1, {{0, 1}});
        auto sink = outer->As<IOnLineDataSink>();
        const TimeDate start(0.0, 0.0);
        // Starts at 1 so that the 0 below must have been written by RecordEnded.
        uint32_t changes = 1;
        ASSERT_EQ(sink->RecordStarted(&start, 0, 0, 0, VARIANT_TRUE), S_OK);
        EXPECT_EQ(sink->RecordEnded(&changes), S_OK);
        EXPECT_EQ(changes, 0u);

        // An enumerator that may still grow at the record's end can have more to give, so the
        // current host asks for a recomputation; the older one reports no change.
        script->mayGrow = true;
        sink->RecordStarted(&start, 0, 0, 0, VARIANT_TRUE);
        sink->RecordEnded(&changes);
        EXPECT_EQ(changes, family == Family::Current ? kRecomputeAfterRecord : 0u) << "its output may still grow";
        script->mayGrow = false;

        sink->RecordStarted(&start, 0, 0, 0, VARIANT_TRUE);
        // The notice comes between start and end, and mayGrow is off again, so the abort alone
        // accounts for the flag; here both hosts ask for the recomputation.
        sink->Notify(kNotifyAborted, 0);
        sink->RecordEnded(&changes);
        EXPECT_EQ(changes, kRecomputeAfterRecord);
        EXPECT_EQ(script->startFlags.back(), static_cast<int32_t>(0xC0000000u));
    }
}

TEST_F(HostTest, TheComputedBlocksFillWhileTheRecordIsSampled)
{
    using Kymar::testing::LiveRecording;
    for (Family family : {Family::Current, Family::Old}) {
        SCOPED_TRACE(NameOf(family));
        LiveRecording r(2);
        Kel::COMPtr<FakeCalculation> outer = FakeCalculation::Make(family);
        auto script = outer->Bind(family, r.data, 1, {{0, 1}});
        script->factor = 2;
        ASSERT_EQ(r->SetChannelCalculation(1, 0x40000002, outer.get()), S_OK);
        // A view shows the computed channel, so it is computed on line.
        fakes::Events log;
        auto view = fakes::Make<fakes::FakeSink>("view", log, 1, 100);
        ASSERT_EQ(r->AddOutsideSink(view.get()), S_OK);
        ASSERT_EQ(r.Run(20000, 700), S_OK);
        // Started on line, and never again off line: the values below are the feed's.
        EXPECT_EQ(script->startFlags, std::vector<int32_t>{static_cast<int32_t>(0xC0000000u)});

        const std::vector<int16_t> raw = Kymar::testing::RecordSamples(*r.data, 0, 0);
        ASSERT_EQ(raw.size(), 20000u);
        std::vector<float> computed;
        for (const AllChanRef& segment : r.data->Segments()) {
            IBlockData* block = segment->At(1)->m_computedBlock.get();
            ASSERT_NE(block, nullptr);
            BlockHeader header;
            block->GetHeader(&header);
            // After the run a block must be finished: as many values as its segment is long, the
            // live bit cleared and no lock left on it.
            EXPECT_EQ(header.tickCount, segment->m_info.length);
            EXPECT_EQ(header.flags & kBlockLiveBit, 0u);
            EXPECT_EQ(block->GetLockCount(), 0);
            void* first = nullptr;
            void* end = nullptr;
            block->GetSampleSpan(&first, &end);
            computed.insert(computed.end(), static_cast<float*>(first), static_cast<float*>(end));
        }
        ASSERT_EQ(computed.size(), raw.size());
        // A step of 997 checks 21 of the 20000 values, from index 0 to 19940; the last one is
        // checked by itself.
        for (size_t i = 0; i < raw.size(); i += 997)
            EXPECT_EQ(computed[i], 2.0f * raw[i]) << i;
        EXPECT_EQ(computed.back(), 2.0f * raw.back());
        r->RemoveOutsideSink(view.get());
        r->SetChannelCalculation(1, 0, nullptr);
    }
}

// A module's calculation made with the calculation framework: three times channel 0 through
// the arithmetic enumerator, computed by the program's own host into the recording.
class TripledChannel final : public ChannelCalcBase {
public:
    // Has no content: SetSettings here ignores what it is given, so the class serves just to have
    // an object to pass.
    class Settings final : public ComObject<IPersistObject> {
    public:
        HRESULT Read(IBinInStream*) override { return S_OK; }
        HRESULT Write(IBinOutStream*) override { return S_OK; }
        HRESULT GetObjId(TQuonId* id) override
        {
            *id = 0;
            return S_OK;
        }
    };

    TripledChannel(CalcClassBase& classObject, IUnknown* context, int32_t channel)
        : ChannelCalcBase(classObject, context, channel)
    {
    }
    static HRESULT EditSettings(CalcClassBase&, IUnknown*, IUnknown*, IUnknown*, int32_t, IPersistObject*,
                                IPersistObject**)
    {
        return E_NOTIMPL;
    }

    HRESULT GetUnitsConversion(int32_t, int32_t, IUnknown** conversion, VARIANT_BOOL* flag) override
    {
        *conversion = nullptr;
        *flag = -1;
        return E_NOTIMPL;
    }
    // Prepares the host step by step: the enumerator class, then the source and the parameters,
    // and at the end the recording is given the calculation. The order keeps a half-prepared host
    // off the recording, and an enumerator class that cannot be set ends the call before that.
    HRESULT SetSettings(IPersistObject*, VARIANT_BOOL) override
    {
        TQuonId times = 0;
        ArithEnums::ArithEnumClasses().at(static_cast<size_t>(CalcEnumRow::UnaryOpArith))->GetClassId(&times);
        if (FAILED(SetEnumClass(times)))
            return E_FAIL;
        const CalcEnumSourceInfo source{0, 1};
        Host()->SetSources(1, &source, nullptr);
        int32_t changes = 0;
        Host()->SetParams(Kel::String(u"9 3").Interface(), &changes);
        // The query goes out through the module's own face and comes back with the host's
        // IOffLineData, as the two are one aggregate.
        const auto computed = Kel::Query<IOffLineData>(static_cast<IChannelCalc3*>(this));
        return Context()->SetChannelCalculation(Channel(), 0x40000002, computed.get());
    }
    HRESULT GetSettings(IPersistObject** settings) override
    {
        *settings = new Settings();
        return S_OK;
    }
    HRESULT GetCapabilities(int32_t* flags) override
    {
        *flags = 0x10000000;
        return S_OK;
    }
    HRESULT GetOption(int32_t, int32_t* value) override
    {
        *value = 0;
        return E_NOTIMPL;
    }
};

constexpr GUID kTripledFamily = MakeGuid("5D0E8A61-2B7C-4F31-A9E4-1C6B3D2F7A10");

TEST_F(HostTest, AModulesCalculationComputesItsChannelThroughTheProgramsHost)
{
    SourceRecording r({10, 6}, 1);
    CalcDescriptor descriptor{u"Tripled", u"Three times channel 1", 0, &kTripledFamily, 0, 1};
    CalcClass<TripledChannel> classObject(descriptor);
    // Declared after the recording, the descriptor and the class object, so it is released before
    // them.
    Kel::COMPtr<ICalculation> calculation;
    ASSERT_EQ(classObject.CreateCalculation(1, static_cast<IKymarSetCalcData*>(r.data), calculation.ClearForOutput()),
              S_OK);
    // The host's own face, aggregated by the module's object.
    EXPECT_TRUE(Kel::Query<IOnlineDataSource>(calculation.get()));
    EXPECT_TRUE(Kel::Query<IChannelCalc3>(calculation.get()));
    Kel::COMPtr<IPersistObject> settings;
    settings.Attach(new TripledChannel::Settings());
    // TripledChannel::SetSettings is what puts the calculation on the recording, so the values
    // must be read after it.
    ASSERT_EQ(calculation->SetSettings(settings, VARIANT_TRUE), S_OK);
    const std::vector<float> values = r.Computed(1);
    ASSERT_EQ(values.size(), 16u);
    // Raw 1 to 16 across the two segments, so 3 to 48.
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i], 3.0f * (1.0f + static_cast<float>(i))) << i;
    EXPECT_EQ(calculation->Remove(), S_OK);
}

} // namespace
