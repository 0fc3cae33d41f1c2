/*
 * Exercises the ordered set of unit settings, from the order of its records up to applying them to
 * a unit. Records go in by code, are held in an order that differs from their numbers, and are
 * shared between copies until one changes. Sets are also written to memory and read back, where
 * the stream version, a damaged count and the per-user computed-input switch decide what survives.
 * A small application, registered with COM while its object lives, supplies that switch, so it is
 * registered before the sets that should see it are made.
 */
#include "hardware/unit/QuickSetCodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "base/errors/Errors.h"
#include "base/persist/BinStream.h"
#include "base/persist/StreamBuffers.h"
#include "framework/appinterfaces/testing/FakeApplication.h"
#include "hardware/unit/OptionsContainer.h"
#include "hardware/unit/SError.h"
#include "hardware/unit/ShowComputedInput.h"
#include "platform/comrt/ClassObjects.h"

namespace {

using C = QuickSetCode;

std::vector<int32_t> Codes(const QuickSetCodes& set)
{
    std::vector<int32_t> codes;
    for (const QuickSetCode& record : set)
        codes.push_back(record.Code());
    return codes;
}

// Each value is ten times its code, so a record can be recognised after a copy or a read: code 4
// carries 40. The order of the arguments does not matter, since the set places the records itself.
QuickSetCodes SetOf(std::initializer_list<int32_t> codes, QuickSetCodes::Tags tags = QuickSetCodes::kChannelSetup)
{
    QuickSetCodes set(QuickSetCodes::kSetupCapacity, QuickSetCodes::kSetupStep, tags);
    for (int32_t code : codes)
        set.Set(QuickSetCode(code, 0, static_cast<uint32_t>(code) * 10));
    return set;
}

std::vector<uint8_t> Written(const QuickSetCodes& set)
{
    Kel::MemoryOutBuf buffer(64);
    {
        // The inner scope ends the stream before the buffer is copied, so nothing the stream might
        // hold back is missed.
        Kel::BinOStream out(&buffer, false);
        set.WriteCodes(&out);
    }
    return std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Size());
}

void ReadInto(QuickSetCodes& set, const std::vector<uint8_t>& bytes, uint32_t version = 1)
{
    Kel::ByteInBuf buffer(bytes.data(), bytes.size());
    Kel::BinIStream in(&buffer, false);
    set.ReadCodes(&in, version);
}

void PutWord(std::vector<uint8_t>& bytes, uint32_t word, int size)
{
    // The lowest byte goes first: 0x0102 with size 2 becomes 02 01.
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

// A stream in the set's form, with the count (and its negation) as given.
std::vector<uint8_t> StreamOf(uint32_t count, uint32_t negation, const std::vector<QuickSetCode>& records)
{
    // The header takes eight bytes and each record eight more: value, code, then flags. The
    // negation is the two's complement of the count, so a sound stream of three records starts
    // with 3 and 0xFFFFFFFD.
    std::vector<uint8_t> bytes;
    PutWord(bytes, count, 4);
    PutWord(bytes, negation, 4);
    for (const QuickSetCode& record : records) {
        PutWord(bytes, record.value, 4);
        PutWord(bytes, record.code, 2);
        PutWord(bytes, record.flags, 2);
    }
    return bytes;
}

HRESULT ReadCode(QuickSetCodes& set, const std::vector<uint8_t>& bytes)
{
    try {
        ReadInto(set, bytes);
    } catch (const XKel& error) {
        return error.Code();
    }
    return S_OK;
}

// The application with per-user settings that hold the computed-input switch when the test
// sets one.
class UserSettings final : public IXMLSettings {
public:
    std::map<std::u16string, bool> booleans;

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IXMLSettings::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    // The counts are fixed because the settings are a plain member or local variable, which no
    // Release may delete.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SetString(IAutoKelString*, IAutoKelString*) override { return E_NOTIMPL; }
    HRESULT GetString(IAutoKelString*, IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT SetInt32(IAutoKelString*, LONG) override { return E_NOTIMPL; }
    HRESULT GetInt32(IAutoKelString*, LONG*) override { return E_NOTIMPL; }
    HRESULT SetDouble(IAutoKelString*, double) override { return E_NOTIMPL; }
    HRESULT GetDouble(IAutoKelString*, double*) override { return E_NOTIMPL; }
    HRESULT SetRect(IAutoKelString*, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetRect(IAutoKelString*, LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT EnumContext(IAutoKelString*, IContextEnum**) override { return E_NOTIMPL; }
    HRESULT Flush() override { return S_OK; }
    HRESULT SetInt64(IAutoKelString*, LONGLONG) override { return E_NOTIMPL; }
    HRESULT GetInt64(IAutoKelString*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT SetBoolean(IAutoKelString*, VARIANT_BOOL) override { return E_NOTIMPL; }
    // A path that was not set fails, which differs from a stored false: ShowComputedInput takes
    // the failure as shown.
    HRESULT GetBoolean(IAutoKelString* path, VARIANT_BOOL* value) override
    {
        const auto found = booleans.find(Kel::String(path).ToU16String());
        if (found == booleans.end())
            return E_FAIL;
        *value = found->second ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
};

class Application final : public app_test::FakeQuonApplication {
public:
    UserSettings settings;
    // The caller gets a pointer to the member without a counted reference, so it is good only
    // while this application lives.
    HRESULT GetUserSettings(IXMLSettings** out) override
    {
        *out = &settings;
        return S_OK;
    }
};

class RegisteredApplication {
public:
    explicit RegisteredApplication(bool showComputedInput)
    {
        // The switch is stored before the object is registered, so whoever looks the application
        // up finds it in place. REGCLS_MULTIPLEUSE lets the one registration serve repeated
        // lookups.
        application.settings.booleans[u"kel\\kymar\\show_comp_input"] = showComputedInput;
        CoRegisterClassObject(Quon::CLSID_QuonApplication, &application, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                              &m_cookie);
    }
    // The destructor body runs before the members are destroyed, so the registration is revoked
    // while the application still exists. A copy would revoke the same cookie again, hence the
    // deleted copy operations.
    ~RegisteredApplication() { CoRevokeClassObject(m_cookie); }
    RegisteredApplication(const RegisteredApplication&) = delete;
    RegisteredApplication& operator=(const RegisteredApplication&) = delete;

    Application application;

private:
    DWORD m_cookie = 0;
};

TEST(QuickSetCodeOrder, SetsHoldTheirRecordsInTheOrderThatAppliesThemAndFindEach)
{
    struct Case {
        std::vector<int32_t> inserted;
        std::vector<int32_t> held;
    };
    // The held order is not numeric. In the first case 2 goes to the front and 1 to the end, with
    // 0x8003 straight after 80 although its number is the largest.
    const Case cases[] = {
        {{1, 0x8003, 80, 68, 2}, {2, 68, 80, 0x8003, 1}},
        {{6, 78, 1}, {1, 78, 6}},
        {{5, 2, 80, 0x8012, 3}, {2, 80, 0x8012, 3, 5}},
        {{4, 78, 3, 1}, {1, 3, 78, 4}},
        // An input set-up: the transducer before the pod type, the pods, then the rest.
        {{9, 0x8021, 80, 4, 78, 46, 0x8010, 6}, {78, 80, 0x8010, 0x8021, 4, 6, 9, 46}},
        {{0, 2, 7}, {0, 2, 7}},
    };
    for (const Case& c : cases) {
        // Capacity 0 leaves the first insertion no room, so the set has to grow, and the
        // eight-record case goes past the step of 4 as well.
        QuickSetCodes set(0, 4, QuickSetCodes::kInputSetup);
        for (int32_t code : c.inserted)
            set.Set(QuickSetCode(code, 0, 1));
        EXPECT_EQ(Codes(set), c.held);
        for (int32_t code : c.inserted) {
            // Lookup must agree with the order used for insertion; otherwise a record that is
            // present could be reported as missing.
            QuickSetCode found;
            EXPECT_TRUE(set.Find(code, found)) << code;
            EXPECT_EQ(found.Code(), code);
        }
        // Setting each again finds it rather than adding a second record.
        for (int32_t code : c.inserted)
            set.Set(QuickSetCode(code, 0, 2));
        EXPECT_EQ(set.Count(), static_cast<int32_t>(c.held.size()));
    }
}

TEST(QuickSetCodeOrder, NoCodeIsLessThanItself)
{
    for (int32_t code : {0, 1, 2, 3, 4, 68, 78, 80, 81, 0x8000, 0xFFFF}) {
        const QuickSetCode record(code, 0, 0);
        // Ordered insertion and search need a strict comparison, in which equal records are those
        // where neither is less than the other.
        EXPECT_FALSE(record < record) << code;
    }
}

TEST(QuickSetCodes, SetOfAPresentCodeChangesOnlyFlagsAndValue)
{
    QuickSetCodes set = SetOf({4, 6, 46});
    set.Set(QuickSetCode(6, 0x22, 77));
    EXPECT_EQ(Codes(set), (std::vector<int32_t>{4, 6, 46}));
    QuickSetCode found;
    ASSERT_TRUE(set.Find(6, found));
    EXPECT_EQ(found.flags, 0x22);
    EXPECT_EQ(found.value, 77u);

    // A failed lookup must leave the caller's record as it was, so the record is filled with
    // values of its own first.
    QuickSetCode untouched(9, 1, 2);
    EXPECT_FALSE(set.Find(9, untouched));
    EXPECT_EQ(untouched.Code(), 9);
    EXPECT_EQ(untouched.value, 2u);
    QuickSetCodes empty = SetOf({});
    EXPECT_FALSE(empty.Find(0, untouched));
}

TEST(QuickSetCodes, SetIfDefaultReplacesOnlyADefaultUnlessDefaultsAreForced)
{
    struct Case {
        uint16_t storedFlags;
        bool force;
        uint32_t kept;
    };
    // 0x122 is 0x22 with bit 0x100 added, the mark of a default. Without force, the unmarked
    // record keeps value 1 and the marked one takes 2; with force both take 2.
    const Case cases[] = {{0x22, false, 1}, {0x122, false, 2}, {0x22, true, 2}, {0x122, true, 2}};
    for (const Case& c : cases) {
        QuickSetCodes set = SetOf({});
        set.Set(QuickSetCode(C::InputLowPassKnee, c.storedFlags, 1));
        set.SetForceDefaults(c.force);
        set.SetIfDefault(QuickSetCode(C::InputLowPassKnee, 0x22, 2));
        QuickSetCode found;
        ASSERT_TRUE(set.Find(C::InputLowPassKnee, found));
        EXPECT_EQ(found.value, c.kept) << c.storedFlags << " " << c.force;
    }
    QuickSetCodes set = SetOf({});
    set.SetIfDefault(QuickSetCode(C::PosGrounded, 2, 2));
    EXPECT_EQ(Codes(set), std::vector<int32_t>{C::PosGrounded});
}

TEST(QuickSetCodes, CopiesShareUntilOneWrites)
{
    QuickSetCodes set = SetOf({4, 6});
    // Force is set on the original to show that a copy starts without it, while the element tree
    // and the tags do go along.
    set.SetForceDefaults(true);
    set.Element().SetName("tree");
    QuickSetCodes copy(set);
    EXPECT_TRUE(copy.SharesBlockWith(set));
    EXPECT_FALSE(copy.ForceDefaults());
    EXPECT_EQ(copy.Element().GetName(), "tree");
    EXPECT_EQ(copy.GetTags().second, QuickSetCodes::kChannelSetup.second);

    // The first write separates this set from the shared block. The copy therefore still has two
    // records, and its code 4 still has the value 40 that SetOf gave it.
    set.Set(QuickSetCode(9, 0, 1));
    set.Set(QuickSetCode(4, 2, 99));
    EXPECT_EQ(Codes(copy), (std::vector<int32_t>{4, 6}));
    QuickSetCode found;
    ASSERT_TRUE(copy.Find(4, found));
    EXPECT_EQ(found.value, 40u);

    QuickSetCodes other(copy);
    other.Clear();
    EXPECT_EQ(other.Count(), 0);
    EXPECT_EQ(other.Capacity(), copy.Capacity());
    EXPECT_EQ(copy.Count(), 2);
}

TEST(QuickSetCodeStream, ASetWrittenAndReadBackIsEqual)
{
    QuickSetCodes set = SetOf({1, 2, 3, 5, 19, 25, 63, 0x8004});
    set.Set(QuickSetCode::FromFloat(C::IntegralTimeConstant, 0, 2.5F));
    // The target starts with code 7, which must be gone afterwards: reading replaces the contents
    // and does not merge into them.
    QuickSetCodes read = SetOf({7});
    ReadInto(read, Written(set));
    ASSERT_EQ(Codes(read), Codes(set));
    for (int32_t i = 0; i < set.Count(); ++i) {
        EXPECT_EQ(read[i].value, set[i].value);
        // A speed index always comes back as affecting the base units.
        EXPECT_EQ(read[i].flags, set[i].Code() == C::SpeedIndex ? uint16_t{C::AffectsBaseUnits} : set[i].flags);
    }
    EXPECT_FALSE(read.ComputedInputDropped());
}

TEST(QuickSetCodeStream, HiddenComputedInputsAreResetOnReadAndTheSourceWrittenAsNoOperation)
{
    QuickSetCodes channel = SetOf({2, 3, 5, 19, 20, 21, 22, 23, 24, 25, 62, 63, 46});
    channel.Set(QuickSetCode(C::InputMode, C::AffectsBaseUnits, C::Differential));
    // These bytes are made before the application below hides computed inputs, so they still hold
    // code 2 and the rest as ordinary records.
    const std::vector<uint8_t> bytes = Written(channel);

    RegisteredApplication hidden(false);
    QuickSetCodes read = SetOf({});
    EXPECT_FALSE(read.ShowsComputedInput());
    ReadInto(read, bytes);
    // Of the fourteen records three remain. The mode stays but is set back to raw data, the speed
    // index and the low-pass knee are kept, and the others are left out.
    EXPECT_EQ(Codes(read), (std::vector<int32_t>{1, 3, 46}));
    QuickSetCode mode;
    ASSERT_TRUE(read.Find(C::InputMode, mode));
    EXPECT_EQ(mode.value, static_cast<uint32_t>(C::RawData));
    EXPECT_EQ(mode.flags, C::AffectsBaseUnits);
    EXPECT_TRUE(read.ComputedInputDropped());
    // Unlike the force switch, the mark for dropped inputs goes along with a copy.
    EXPECT_TRUE(QuickSetCodes(read).ComputedInputDropped());

    // Raw data alone is nothing dropped.
    QuickSetCodes rawData = SetOf({3});
    rawData.Set(QuickSetCode(C::InputMode, C::AffectsBaseUnits, C::RawData));
    QuickSetCodes raw = SetOf({});
    ReadInto(raw, Written(rawData));
    EXPECT_FALSE(raw.ComputedInputDropped());

    // This set is made while the application hides computed inputs, so writing turns code 2 into
    // the no-operation code. The reading set has the switch turned on by hand, which shows that
    // the writer made the change and not the reader.
    QuickSetCodes source = SetOf({2, 3});
    QuickSetCodes back = SetOf({});
    back.SetShowComputedInput(true);
    ReadInto(back, Written(source));
    EXPECT_EQ(Codes(back), (std::vector<int32_t>{3, C::kNoopQuickset}));
}

TEST(QuickSetCodeStream, StimulatorRecordsSurviveOnlyVersionOne)
{
    const std::vector<uint8_t> bytes = Written(SetOf({4, 26, 35, 48, 56, 57, 68}));
    QuickSetCodes first = SetOf({});
    ReadInto(first, bytes, 1);
    EXPECT_EQ(Codes(first), (std::vector<int32_t>{68, 4, 26, 35, 48, 56, 57}));
    QuickSetCodes second = SetOf({});
    // Version 2 leaves out 26, 35, 48 and 56 but keeps 57 and 68. Code 68 comes first through the
    // set's own order, not through its place in the stream.
    ReadInto(second, bytes, 2);
    EXPECT_EQ(Codes(second), (std::vector<int32_t>{68, 4, 57}));
}

TEST(QuickSetCodeStream, ALaterRecordOfACodeReplacesTheEarlierAndSpeedIndexGetsItsFlags)
{
    QuickSetCodes set = SetOf({});
    // The count covers the records in the stream, not the codes left in the set: three records
    // arrive here for two codes.
    ReadInto(set, StreamOf(3, 0u - 3, {QuickSetCode(6, 2, 1), QuickSetCode(3, 0, 12), QuickSetCode(6, 2, 2)}));
    ASSERT_EQ(Codes(set), (std::vector<int32_t>{3, 6}));
    EXPECT_EQ(set[0].flags, C::AffectsBaseUnits);
    EXPECT_EQ(set[1].value, 2u);
}

TEST(QuickSetCodeStream, DamagedCountsAndShortStreamsAreRefusedAndLeaveTheSetEmpty)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        HRESULT code;
    };
    std::vector<uint8_t> cut = StreamOf(2, 0u - 2, {QuickSetCode(4, 2, 5), QuickSetCode(6, 2, 1)});
    // Two records with the header make 24 bytes; cutting three leaves 21, so the second record has
    // five of its eight bytes.
    cut.resize(cut.size() - 3);
    // The huge count has its right negation and must be refused by size: 0x10000000 records of
    // eight bytes would need 2 GiB, and only one is there. The three-byte stream ends inside the
    // count itself and gives the read error instead of the array-size one.
    const Case cases[] = {
        {"count without its negation", StreamOf(2, 2, {QuickSetCode(4, 2, 5), QuickSetCode(6, 2, 1)}),
         Kel::KEL_E_ARRAYSIZE},
        {"count beyond the bytes", StreamOf(0x10000000, 0u - 0x10000000, {QuickSetCode(4, 2, 5)}),
         Kel::KEL_E_ARRAYSIZE},
        {"record cut short", cut, Kel::KEL_E_ARRAYSIZE},
        {"no count", {1, 0, 0}, Kel::KEL_E_MAPSTREAMREAD},
    };
    for (const Case& c : cases) {
        // Records present beforehand show that a refused read drops the old contents too.
        QuickSetCodes set = SetOf({4, 9});
        EXPECT_EQ(ReadCode(set, c.bytes), c.code) << c.what;
        EXPECT_EQ(set.Count(), 0) << c.what;
    }
}

// A container that logs what it is offered, refuses code 6 and cannot take code 8 now.
class Container final : public OptionsContainer {
public:
    std::vector<int32_t> offered;
    int32_t failing = 0;

    int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer) override
    {
        EXPECT_EQ(observer, nullptr);
        offered.push_back(record.Code());
        if (record.Code() == failing)
            throw SError(SError::CommsError);
        // ApplyAll has to go on after this error, whereas the CommsError above must reach its
        // caller.
        if (record.Code() == C::PosGrounded)
            throw SError(SError::StimSetupError);
        return record.Code() == C::InputCoupling ? kOtherValueOrRefused : kApplied;
    }
    bool GetOption(QuickSetCode&) override { return false; }
};

TEST(QuickSetCodes, ApplyAllOffersEveryRecordInOrderAndReportsARefusal)
{
    const QuickSetCodes set = SetOf({4, 6, 8, 9, 46});
    Container container;
    // Code 6 is refused and code 8 throws, yet 9 and 46 are still offered. Only the refusal makes
    // the result false: the accepting container below also throws at 8 and still gives true.
    EXPECT_FALSE(set.ApplyAll(container));
    EXPECT_EQ(container.offered, (std::vector<int32_t>{4, 6, 8, 9, 46}));

    Container accepting;
    EXPECT_TRUE(SetOf({4, 8, 9}).ApplyAll(accepting));

    Container broken;
    broken.failing = 9;
    try {
        set.ApplyAll(broken);
        ADD_FAILURE() << "the unit's error was swallowed";
    } catch (const SError& error) {
        EXPECT_EQ(error.Code(), SError::CommsError);
    }
    // The communication error at 9 ends the run, so 46 is never offered.
    EXPECT_EQ(broken.offered, (std::vector<int32_t>{4, 6, 8, 9}));
}

TEST(QuickSetCodeNames, CodesAndModesHaveTheirNames)
{
    EXPECT_STREQ(QuickSetCode::CodeName(64), "ElectrochemAmpCellMode");
    EXPECT_STREQ(QuickSetCode::CodeName(0), "BadOption");
    EXPECT_STREQ(QuickSetCode::CodeName(82), "kSetAntiAlias");
    // The settings text formatter knows the excitation switch by its short name.
    EXPECT_STREQ(QuickSetCode::CodeName(QuickSetCode::ElectrochemUseExcitation), "EcaUseExcitation");
    EXPECT_STREQ(QuickSetCode::CodeName(83), "");
    EXPECT_STREQ(QuickSetCode::CodeName(-1), "");
    EXPECT_STREQ(QuickSetCode::CodeName(0x8001), "");
    EXPECT_STREQ(QuickSetCode::ModeName(20), "RMSSmoothed");
    EXPECT_STREQ(QuickSetCode::ModeName(22), "");
    for (int32_t mode = 0; mode < QuickSetCode::kModeCount; ++mode)
        EXPECT_FALSE(QuickSetCode::ModeDisplayName(mode).IsEmpty()) << mode;
    EXPECT_TRUE(QuickSetCode::ModeDisplayName(QuickSetCode::kModeCount).IsEmpty());
    // Nine bits are set and five have a word; the rest, 0x80 and 0x100 among them, add nothing to
    // the text.
    EXPECT_EQ(QuickSetCode::FlagWords(0x1FF), "Physical,AffectsBaseUnits,Transient,IsFloat,AmpOnly,");
    EXPECT_EQ(QuickSetCode::FlagWords(0x180), "");
}

TEST(QuickSetCodeNames, ARecordIsRelevantToTheModesThatUseIt)
{
    struct Case {
        QuickSetCode record;
        std::vector<int32_t> modes;
    };
    auto range = [](int32_t first, int32_t last) {
        std::vector<int32_t> modes;
        for (int32_t m = first; m <= last; ++m)
            modes.push_back(m);
        return modes;
    };
    auto join = [](std::vector<int32_t> a, const std::vector<int32_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // A low-pass knee of 0.0005 counts as off and matters in no mode, while 0.002 matters in all
    // 22. A window time of 0 likewise matters nowhere, but 0.5 does in modes 19 and 20. The
    // Disabled flag outweighs the code, so even the input mode then matters in none.
    const Case cases[] = {
        {QuickSetCode(C::ChannelGainIndex, 8, 10060), join(range(2, 5), range(12, 17))},
        {QuickSetCode(C::AveragedSamplesCount, 0, 1), {2, 3, 12}},
        {QuickSetCode(C::RateTriggerLevel, 0, 0), join(range(2, 9), {21})},
        {QuickSetCode(C::IntegralTimeConstant, 0x20, 0), range(13, 16)},
        {QuickSetCode::FromFloat(C::InputLowPassKnee, 0x22, 0.0005F), {}},
        {QuickSetCode::FromFloat(C::InputLowPassKnee, 0x22, 0.002F), range(0, 21)},
        {QuickSetCode::FromFloat(C::SampleWindowTime, 0, 0.0F), {}},
        {QuickSetCode::FromFloat(C::SampleWindowTime, 0, 0.5F), {19, 20}},
        {QuickSetCode(C::PhysicalGainIndex, 10, 5), range(0, 21)},
        {QuickSetCode(C::PhysicalGainIndex, C::Disabled, 5), {}},
        {QuickSetCode(C::InputMode, C::Disabled | 8, 1), {}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> relevant;
        for (int32_t mode = 0; mode < QuickSetCode::kModeCount; ++mode)
            if (QuickSetCode::AppliesToMode(c.record, mode))
                relevant.push_back(mode);
        EXPECT_EQ(relevant, c.modes) << c.record.Code();
    }
}

TEST(QuickSetCodeValue, FloatsAndIntegersReadAsNumbers)
{
    EXPECT_EQ(QuickSetCode(C::SpeedIndex, 8, 0xFFFFFFFF).GetValue(), 4294967295.0);
    EXPECT_EQ(QuickSetCode::FromFloat(C::InputLowPassKnee, 2, -2.75F).GetValue(), -2.75);
    // Conversion cuts toward zero, so -2.75 gives -2 and not -3. NaN and values beyond 64 bits
    // need results of their own, 0 and the largest integer, because C++ leaves such conversions
    // undefined.
    EXPECT_EQ(QuickSetCode::FromFloat(C::InputLowPassKnee, 2, -2.75F).IntValue(), -2);
    EXPECT_EQ(QuickSetCode::FromFloat(C::InputLowPassKnee, 2, std::nanf("")).IntValue(), 0);
    EXPECT_EQ(QuickSetCode::FromFloat(C::InputLowPassKnee, 2, 1e30F).IntValue(), INT64_MAX);
}

TEST(ShowComputedInput, UnsetOrUnreadableMeansShown)
{
    // These calls come before the registration further down, so the first finds no application,
    // the second no settings and the third settings without the path; each falls back to shown.
    EXPECT_TRUE(ShowComputedInput());
    EXPECT_TRUE(ShowComputedInput(nullptr));
    UserSettings settings;
    EXPECT_TRUE(ShowComputedInput(&settings));
    settings.booleans[u"kel\\kymar\\show_comp_input"] = false;
    EXPECT_FALSE(ShowComputedInput(&settings));
    RegisteredApplication hidden(false);
    EXPECT_FALSE(ShowComputedInput());
}

} // namespace
