// The document and application automation objects, called as a script calls them: through
// IDispatch by name, with optional arguments left out.
#include <gtest/gtest.h>

#include "app/data/units/UnitConversion.h"
#include "app/documents/automation/DKymarDocumentWrapper.h"
#include "app/documents/automation/KymarDocClassFactory.h"
#include "app/documents/automation/tests/AutomationFakes.h"
#include "platform/com/ErrorInfo.h"
#include "app/documents/clipboard/SelectedData.h"
#include "base/moniker/SelectionMoniker.h"
#include "framework/client/handlers/tests/TestFramework.h"
#include "framework/client/messages/DocumentMessages.h"
#include "platform/com/TaskMemory.h"
#include "platform/comrt/ClassObjects.h"
#include "platform/ole/ActiveObject.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialog.h"

namespace {

using namespace automation_test;
using Kel::DKymarDocumentWrapper;
using Kel::IAutomationClientsLeft;
using Kel::IKelKymarDocument;
using Kel::KymarDocClassFactory;

VARIANT Long(LONG value)
{
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// The string is freed by Call, so each value serves for a single call.
VARIANT Text(const char16_t* text)
{
    VARIANT v{};
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    return v;
}

// VARIANT_TRUE is -1, not 1, hence the explicit choice instead of a cast.
VARIANT Bool(bool value)
{
    VARIANT v{};
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

// Calls the member by name with the arguments in their written order.
HRESULT Call(IDispatch* object, const char16_t* name, WORD flags, std::vector<VARIANT> arguments = {},
             VARIANT* result = nullptr)
{
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    // An unknown name ends here with the lookup's own error, before Invoke; the arguments are then
    // not cleared.
    if (HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id); FAILED(hr))
        return hr;
    // IDispatch takes its arguments last to first: a written 0, 5, 0, 7 is passed as 7, 0, 5, 0.
    std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
    DISPPARAMS params;
    params.rgvarg = reversed.data();
    params.cArgs = static_cast<UINT>(reversed.size());
    EXCEPINFO exception;
    UINT argumentError = 0;
    const HRESULT hr = object->Invoke(id, IID_NULL, 0, flags, &params, result, &exception, &argumentError);
    // Invoke leaves the arguments to its caller. The copies share their strings with the values
    // the test passed in, so those strings are gone after this loop.
    for (VARIANT& v : reversed)
        VariantClear(&v);
    // Read before the structure is cleared on the next line.
    const HRESULT failure = exception.scode;
    ClearExcepInfo(&exception);
    // A method's own failure travels in the exception record; handing it back lets tests compare
    // with E_INVALIDARG and the like instead of DISP_E_EXCEPTION.
    return hr == DISP_E_EXCEPTION ? failure : hr;
}

// Clears the value after copying, so the text can be read once. Anything but a non-null string
// gives empty text.
std::u16string TextOf(VARIANT& v)
{
    std::u16string text = v.vt == VT_BSTR && v.bstrVal ? v.bstrVal : u"";
    VariantClear(&v);
    return text;
}

class AutomationTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite; the framework it brings up is the one whose
    // object factory the arithmetic test registers with.
    static void SetUpTestSuite()
    {
        UnitConvert::InstallUnitsLibrary();
        handlers_test::TestFramework::Get();
    }
    void SetUp() override { m_manager.application = &m_application; }

    // A wrapper of a new document, bound by the document, as the document makes it.
    COMPtr<DKymarDocumentWrapper> Bound(FakeDocument& document)
    {
        COMPtr<DKymarDocumentWrapper> wrapper(new DKymarDocumentWrapper(&m_manager));
        document.AttachWrapper(static_cast<IKelKymarDocument*>(wrapper.get()));
        return wrapper;
    }
    // The wrapper has several COM interfaces, so the path to IDispatch has to be named; a direct
    // conversion would be ambiguous.
    IDispatch* Dispatch(DKymarDocumentWrapper* wrapper) { return static_cast<IKelKymarDocument*>(wrapper); }

    // Declared before the manager and so destroyed after it: the application outlives the
    // documents the manager owns.
    FakeApplication m_application;
    FakeDocManager m_manager;
};

// The wrapper starts without a document. The first call that needs one asks the manager for it,
// and later calls reuse it, which is why the number of documents is checked again at the end of
// the first part.
TEST_F(AutomationTest, ADocumentMadeByTheClassFactoryGetsANewDocumentOnItsFirstCall)
{
    COMPtr<KymarDocClassFactory> factory;
    // Attach takes over the creation reference without adding another.
    factory.Attach(new KymarDocClassFactory(&m_application, &m_manager));
    COMPtr<IDispatch> document;
    ASSERT_EQ(factory->CreateInstance(nullptr, IDispatch::iid, document.ClearForOutputVoid()), S_OK);
    // This downcast relies on the factory handing out the IDispatch that belongs to
    // IKelKymarDocument.
    auto* wrapper = static_cast<DKymarDocumentWrapper*>(static_cast<IKelKymarDocument*>(document.get()));
    EXPECT_EQ(m_application.counted->Count(), 2u); // the wrapper holds the application
    // A null out is refused before anything is bound.
    EXPECT_EQ(wrapper->Name(nullptr), E_INVALIDARG);
    EXPECT_TRUE(m_manager.documents.empty());

    VARIANT saved{};
    // This call makes the document; being unchanged, it counts as saved.
    ASSERT_EQ(Call(document.get(), u"Saved", DISPATCH_PROPERTYGET, {}, &saved), S_OK);
    EXPECT_EQ(saved.vt, VT_BOOL);
    EXPECT_EQ(saved.boolVal, VARIANT_TRUE);
    ASSERT_EQ(m_manager.documents.size(), 1u);
    // Comparing the whole vector also proves that a single request was made.
    EXPECT_EQ(m_manager.createFlags, std::vector<uint32_t>{0x40000000});
    EXPECT_EQ(m_manager.documents[0]->attaches, 1);
    EXPECT_EQ(wrapper->Document(), m_manager.documents[0].get());
    VARIANT name{};
    ASSERT_EQ(Call(document.get(), u"Name", DISPATCH_PROPERTYGET, {}, &name), S_OK);
    EXPECT_EQ(TextOf(name), u"run");
    VARIANT folder{};
    ASSERT_EQ(Call(document.get(), u"Path", DISPATCH_PROPERTYGET, {}, &folder), S_OK);
    // Path gives the folder with its closing slash and without the file name: /data/run.kelkym
    // becomes /data/.
    EXPECT_EQ(TextOf(folder), u"/data/");
    EXPECT_EQ(m_manager.documents.size(), 1u);

    // A manager that makes no document: every call is refused.
    m_manager.canCreate = false;
    COMPtr<IDispatch> orphan;
    ASSERT_EQ(factory->CreateInstance(nullptr, IDispatch::iid, orphan.ClearForOutputVoid()), S_OK);
    VARIANT nothing{};
    EXPECT_EQ(Call(orphan.get(), u"Name", DISPATCH_PROPERTYGET, {}, &nothing), E_FAIL);
    // Saved differs from Name here: with no document there is nothing unsaved, and it answers true
    // with S_OK.
    ASSERT_EQ(Call(orphan.get(), u"Saved", DISPATCH_PROPERTYGET, {}, &saved), S_OK);
    EXPECT_EQ(saved.boolVal, VARIANT_TRUE);

    IUnknown* aggregated = nullptr;
    // A non-null outer object asks for aggregation, which the factory turns down, and the out
    // pointer is null afterwards.
    EXPECT_EQ(factory->CreateInstance(document.get(), IID_IUnknown, reinterpret_cast<void**>(&aggregated)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(aggregated, nullptr);
}

// Exercises what a wrapper does with a document it had made for itself once the outside programs
// have let go. The outcome hangs on two things: whether the document is dirty and whether it was
// activated.
TEST_F(AutomationTest, WhenItsProgramsLeaveADocumentMadeForThemClosesUnlessChangedOrShown)
{
    COMPtr<KymarDocClassFactory> factory;
    factory.Attach(new KymarDocClassFactory(&m_application, &m_manager));
    // Reading Saved forces the document into being, so the manager's documents stand in the order
    // of these calls: 0 unchanged, 1 changed, 2 shown. A failed ASSERT leaves just the lambda, and
    // the size check below then stops the test.
    auto make = [&](COMPtr<IDispatch>& object) {
        ASSERT_EQ(factory->CreateInstance(nullptr, IDispatch::iid, object.ClearForOutputVoid()), S_OK);
        VARIANT saved{};
        ASSERT_EQ(Call(object.get(), u"Saved", DISPATCH_PROPERTYGET, {}, &saved), S_OK);
    };
    // Tells the wrapper directly that its clients have left, while the test itself still holds a
    // reference.
    auto left = [](IDispatch* object) {
        COMPtr<IAutomationClientsLeft> told;
        ASSERT_EQ(object->QueryInterface(IAutomationClientsLeft::iid, told.ClearForOutputVoid()), S_OK);
        told->ClientsLeft();
    };
    COMPtr<IDispatch> unchanged, changed, shown;
    make(unchanged);
    make(changed);
    make(shown);
    ASSERT_EQ(m_manager.documents.size(), 3u);
    m_manager.documents[1]->dirty = true;
    // Activating through the script is what marks this document as shown to the user.
    ASSERT_EQ(Call(shown.get(), u"Activate", DISPATCH_METHOD, {}, nullptr), S_OK);
    for (IDispatch* object : {unchanged.get(), changed.get(), shown.get()})
        left(object);
    // The unchanged one closes, discarded; the changed one is shown; the shown one stays.
    ASSERT_EQ(m_manager.closed.size(), 1u);
    EXPECT_EQ(m_manager.closed[0], m_manager.documents[0].get());
    EXPECT_TRUE(m_manager.documents[0]->discarded);
    // The test never activated this one, so the single activation came from ClientsLeft.
    EXPECT_EQ(m_manager.documents[1]->activations, 1);
    EXPECT_FALSE(m_manager.documents[1]->discarded);
    EXPECT_FALSE(m_manager.documents[2]->discarded);
}

TEST_F(AutomationTest, OptionalArgumentsTakeTheirDefaults)
{
    FakeDocument document;
    COMPtr<DKymarDocumentWrapper> wrapper = Bound(document);
    IDispatch* object = Dispatch(wrapper.get());
    ASSERT_EQ(Call(object, u"AppendComment", DISPATCH_METHOD, {Text(u"all")}), S_OK);
    ASSERT_EQ(Call(object, u"AppendComment", DISPATCH_METHOD, {Text(u"one"), Long(1)}), S_OK);
    ASSERT_EQ(document.comments.size(), 2u);
    // Left-out channel and position both arrive as -1; in the second comment just the position is
    // left out.
    EXPECT_EQ(document.comments[0].channel, -1);
    EXPECT_EQ(document.comments[0].position, -1);
    EXPECT_EQ(std::u16string(document.comments[0].text.View()), u"all");
    EXPECT_EQ(document.comments[1].channel, 1);

    struct Case {
        std::vector<VARIANT> arguments;
        int32_t kind;
        uint32_t flags;
        int32_t format;
    };
    // The last three values of a case are what FakeDocument::SaveAs should record. For x.CSV the
    // lookup finds csv with id 3, whose 0x8 leads to flags 0x1; in the last case the third
    // argument replaces that with 0x80000000.
    Case cases[] = {
        {{Text(u"/out/x.TXT")}, 1, 0x0, 2},                       // the extension matches without case
        {{Text(u"/out/x.CSV")}, 1, 0x1, 3},                       // that format asks for its options
        {{Text(u"/out/x.abc")}, 1, 0x1, 0},                       // no format: the options are asked
        {{Text(u"/out/x.abc"), Bool(true)}, 2, 0x0, 0},           // the selection only
        {{Text(u"/out/x.txt"), Bool(false), Long(1)}, 1, 0x80000000, 2}, // with the last options
    };
    for (Case& c : cases) {
        // Copied before the call, because Call frees the string that the argument points to.
        const std::u16string path = c.arguments[0].bstrVal;
        ASSERT_EQ(Call(object, u"SaveAs", DISPATCH_METHOD, c.arguments), S_OK) << std::string(path.begin(), path.end());
        EXPECT_EQ(std::u16string(document.saved.path.View()), path);
        EXPECT_EQ(document.saved.kind, c.kind);
        EXPECT_EQ(document.saved.flags, c.flags) << std::string(path.begin(), path.end());
        EXPECT_EQ(document.saved.format, c.format);
    }
}

TEST_F(AutomationTest, SelectionsCheckTheirChannelsRecordsAndRangeFace)
{
    FakeDocument document;
    COMPtr<DKymarDocumentWrapper> wrapper = Bound(document);
    IDispatch* object = Dispatch(wrapper.get());
    // A case lists the calls the selection should receive. Their bool is the opposite of select:
    // selecting channel 1 arrives as {1, false}. Channel -1 means all, so clearing it with two
    // channels gives {0, true} and {1, true}; -2 and 2 lie just outside the range.
    struct Case {
        LONG channel;
        bool select;
        HRESULT result;
        std::vector<std::pair<LONG, bool>> calls;
    } const cases[] = {
        {-3, true, E_INVALIDARG, {}},
        {-2, true, E_INVALIDARG, {}},
        {2, true, E_INVALIDARG, {}},
        {1, true, S_OK, {{1, false}}},
        {-1, false, S_OK, {{0, true}, {1, true}}},
    };
    for (const Case& c : cases) {
        document.selection->selectCalls.clear();
        EXPECT_EQ(Call(object, u"SelectChannel", DISPATCH_METHOD, {Long(c.channel), Bool(c.select)}), c.result)
            << c.channel;
        // For the refused channels the list is empty, so the check must come before the selection
        // is touched.
        EXPECT_EQ(document.selection->selectCalls, c.calls) << c.channel;
    }
    // With no channel in use even -1 has nothing to act on, and the call fails instead of
    // succeeding without effect.
    document.channelsInUse = 0;
    EXPECT_EQ(wrapper->SelectChannel(-1, VARIANT_TRUE), E_FAIL);
    document.channelsInUse = 2;

    int32_t records = 0;
    document.Recording().GetNumRecords(&records);
    ASSERT_EQ(records, 1);
    // Records count from 0, so the number of records is the first index that must be refused.
    EXPECT_EQ(Call(object, u"SelectRecord", DISPATCH_METHOD, {Long(records)}), E_INVALIDARG);
    ASSERT_EQ(Call(object, u"SelectRecord", DISPATCH_METHOD, {Long(0)}), S_OK);
    EXPECT_EQ(document.selection->rangeStart.tick, 0);
    // Selecting a record covers it from tick 0 to 3000, the length given to the recording in
    // FakeDocument.
    EXPECT_EQ(document.selection->rangeEnd.tick, 3000);

    VARIANT value{};
    ASSERT_EQ(Call(object, u"SelectionEndOffset", DISPATCH_PROPERTYGET, {}, &value), S_OK);
    EXPECT_EQ(value.lVal, 3000);
    // The arguments are start record, start offset, end record and end offset; the two offsets
    // become ticks 5 and 7.
    ASSERT_EQ(Call(object, u"SetSelectionRange", DISPATCH_METHOD, {Long(0), Long(5), Long(0), Long(7)}), S_OK);
    EXPECT_EQ(document.selection->rangeStart.tick, 5);
    EXPECT_EQ(document.selection->rangeEnd.tick, 7);

    // A selection without the range face.
    FakeDocument plain(false);
    COMPtr<DKymarDocumentWrapper> other = Bound(plain);
    LONG record = 0;
    // It fails, and says why, rather than pretend.
    EXPECT_EQ(other->SelectionStartRecord(&record), E_NOTIMPL);
    // Taken straight after the failing call, before another call can replace the description.
    EXPECT_EQ(TakeErrorDescription(), u"Selecting is not possible in this version of the program.");
    // The out value is written on failure too; the 0 it started with is gone.
    EXPECT_EQ(record, 0x7FFFFFFF);
    EXPECT_EQ(other->SelectRecord(0), E_NOTIMPL);

    DATE date = 0;
    // The recording has one record, so index 1 is already out of range while 0 succeeds.
    EXPECT_EQ(wrapper->GetRecordStartDate(1, VARIANT_FALSE, &date), E_INVALIDARG);
    EXPECT_EQ(wrapper->GetRecordStartDate(0, VARIANT_FALSE, &date), S_OK);
}

// The arithmetic module's settings class, as the object factory makes it.
class ArithmeticSettings final : public ComObject<IPersistObject, Kel::ISetCalcFromString> {
public:
    // Everything but SetAll answers E_NOTIMPL, so the test passes only if the wrapper hands over
    // its settings through SetAll.
    HRESULT Read(IBinInStream*) override { return E_NOTIMPL; }
    HRESULT Write(IBinOutStream*) override { return E_NOTIMPL; }
    HRESULT GetObjId(TQuonId*) override { return E_NOTIMPL; }
    HRESULT SetFromString(IAutoKelString*, IAutoKelString*, short) override { return E_NOTIMPL; }
    HRESULT SetFromStringAndUnit(IAutoKelString*, IUnknown*, short) override { return E_NOTIMPL; }
    HRESULT SetAll(IAutoKelString* expression, IAutoKelString* units, double top, double bottom, int32_t decimals,
                   int32_t flags) override
    {
        text = String(expression);
        unit = String(units);
        // The integers are widened to double so that one comparison covers all four, in the order
        // top, bottom, decimals, flags.
        values = {top, bottom, double(decimals), double(flags)};
        return S_OK;
    }
    String text;
    String unit;
    std::vector<double> values;
};

class ArithmeticSettingsClass final : public ComObject<ComInterface<IGenericClassObject, IQuonClassObject>> {
public:
    // The settings class registers as number 1 of the family, while the message is later expected
    // to carry number 0 of the same family.
    HRESULT GetClassId(TQuonId* id) override { return *id = QuonIdOf(Kel::kArithmeticCalcFamily, 1), S_OK; }
    HRESULT GetCategory(const GUID** category) override { return *category = nullptr, S_OK; }
    HRESULT GetClassName(BSTR* name) override { return *name = SysAllocString(u"Arithmetic settings"), S_OK; }
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** object) override
    {
        made = new ArithmeticSettings;
        const HRESULT hr = made->QueryInterface(riid, object);
        // Drops the creation reference, so the caller's reference from QueryInterface is what
        // keeps the object alive.
        made->Release();
        return hr;
    }
    // Not a counted reference: it may be followed only while the message or the test holds the
    // settings.
    ArithmeticSettings* made = nullptr;
};

TEST_F(AutomationTest, ArithmeticCalculationMessageCarriesItsClassAndSettings)
{
    FakeDocument document;
    COMPtr<DKymarDocumentWrapper> wrapper = Bound(document);
    IDispatch* object = Dispatch(wrapper.get());
    ASSERT_EQ(Call(object, u"SetArithChanCalc", DISPATCH_METHOD, {Long(1), Text(u""), Text(u"")}), S_OK);
    ASSERT_EQ(document.messages.size(), 1u);
    COMPtr<ISetChanCalcMsg> sent;
    ASSERT_EQ(document.messages[0]->QueryInterface(ISetChanCalcMsg::iid, sent.ClearForOutputVoid()), S_OK);
    // Starts at 1, where 0 is expected, and the channel starts at 0, where 1 is expected, so both
    // checks prove that GetCalc wrote its outputs.
    TQuonId classId = 1;
    ULONG channel = 0;
    COMPtr<IPersistObject> settings;
    ASSERT_EQ(sent->GetCalc(&classId, &channel, settings.ClearForOutput()), S_OK);
    EXPECT_EQ(classId, 0u);
    EXPECT_EQ(channel, 1u);
    EXPECT_FALSE(settings);

    // Without the arithmetic module an expression cannot be set.
    EXPECT_EQ(Call(object, u"SetArithChanCalc", DISPATCH_METHOD, {Long(0), Text(u"Ch1*2"), Text(u"V")}), E_FAIL);
    // The failed call must not send a half-made message; the count stays at the one from before.
    EXPECT_EQ(document.messages.size(), 1u);

    COMPtr<ArithmeticSettingsClass> module(new ArithmeticSettingsClass);
    module->Release();
    IObjectFactory& factory = handlers_test::TestFramework::Get().objects;
    ASSERT_EQ(factory.RegisterClassObject(module.get()), S_OK);
    ASSERT_EQ(Call(object, u"SetArithChanCalc", DISPATCH_METHOD, {Long(0), Text(u"Ch1*2"), Text(u"V"), Long(3)}), S_OK);
    // The object factory belongs to the shared framework, so the class is taken out again as soon
    // as the call has used it.
    factory.UnregisterClassObject(module.get());
    ASSERT_EQ(document.messages.size(), 2u);
    ASSERT_EQ(document.messages[1]->QueryInterface(ISetChanCalcMsg::iid, sent.ClearForOutputVoid()), S_OK);
    ASSERT_EQ(sent->GetCalc(&classId, &channel, settings.ClearForOutput()), S_OK);
    EXPECT_EQ(classId, QuonIdOf(Kel::kArithmeticCalcFamily, 0));
    EXPECT_EQ(channel, 0u);
    ASSERT_NE(module->made, nullptr);
    // The message carries the very object the module made, which also makes it valid to look into
    // made below.
    EXPECT_EQ(settings.get(), static_cast<IPersistObject*>(module->made));
    EXPECT_EQ(std::u16string(module->made->text.View()), u"Ch1*2");
    EXPECT_EQ(std::u16string(module->made->unit.View()), u"V");
    // top, bottom, decimal places, flags: the given places, the other defaults.
    EXPECT_EQ(module->made->values, (std::vector<double>{1.0, -1.0, 3.0, double(Kel::kSetCalcScaleOutput)}));
}

// Covers the wrapper as the container behind a link: locking, turning an item name into a moniker,
// and finding the object an item names, both for a range of the recording and for cells of the
// Data Pad.
TEST_F(AutomationTest, ItemContainerParsesLocksAndLooksUpItems)
{
    FakeDocument document;
    COMPtr<DKymarDocumentWrapper> wrapper = Bound(document);
    auto* container = static_cast<IOleItemContainer*>(wrapper.get());

    // Unlocking without an earlier lock is an error, so the count cannot drop below zero.
    EXPECT_EQ(container->LockContainer(FALSE), E_FAIL);
    EXPECT_EQ(container->LockContainer(TRUE), S_OK);
    EXPECT_EQ(ExternalLockCount(static_cast<IKelKymarDocument*>(wrapper.get())), 1u);
    EXPECT_EQ(container->LockContainer(FALSE), S_OK);
    EXPECT_EQ(ExternalLockCount(static_cast<IKelKymarDocument*>(wrapper.get())), 0u);
    EXPECT_EQ(wrapper->LockCount(), 0);

    // The item of a range of the recording, as a link's moniker names it.
    TimeDate start;
    TimeDate end;
    // An item names its range by time, so the positions are turned into dates here; looking the
    // item up has to lead back to the same positions.
    ASSERT_EQ(document.Recording().GetRangeTimeDates(PackPosition(0, 100), PackPosition(0, 200), &start, &end), S_OK);
    Kel::String item;
    // 0x3 has bits 0 and 1 set, for the two channels of the fake, and must come back as the
    // channel mask of the data object.
    ASSERT_EQ(FormatSelectionText(start, end, 0x3, false, item), S_OK);
    std::u16string display = u"!" + std::u16string(item.View());
    ULONG eaten = 0;
    COMPtr<IMoniker> moniker;
    ASSERT_EQ(container->ParseDisplayName(nullptr, display.data(), &eaten, moniker.ClearForOutput()), S_OK);
    // The leading exclamation mark counts as consumed, so the whole name is reported as parsed.
    EXPECT_EQ(eaten, display.size());
    std::u16string bad = u"!nonsense";
    EXPECT_EQ(container->ParseDisplayName(nullptr, bad.data(), &eaten, moniker.ClearForOutput()), MK_E_SYNTAX);
    EXPECT_FALSE(moniker);

    COMPtr<IDataObject> data;
    ASSERT_EQ(container->GetObject(const_cast<LPOLESTR>(item.c_str()), BINDSPEED_MODERATE, nullptr, IDataObject::iid,
                                   data.ClearForOutputVoid()),
              S_OK);
    // The cast relies on the container answering a recording item with a SelectedData.
    auto* live = static_cast<Kymar::SelectedData*>(data.get());
    EXPECT_TRUE(live->IsLive());
    EXPECT_EQ(live->RangeStart(), PackPosition(0, 100));
    EXPECT_EQ(live->Options().record.channelMask, 0x3u);

    // A Data Pad item: only an indefinite bind may make the Data Pad.
    Kel::String cells;
    ASSERT_EQ(FormatDataPadRange(1, 4, 2, 3, cells), S_OK);
    COMPtr<IUnknown> none;
    // A bind in limited time gives up when the Data Pad does not exist yet, and must not make it
    // as a side effect.
    EXPECT_EQ(container->GetObject(const_cast<LPOLESTR>(cells.c_str()), BINDSPEED_MODERATE, nullptr, IID_IUnknown,
                                   none.ClearForOutputVoid()),
              MK_E_EXCEEDEDDEADLINE);
    EXPECT_FALSE(document.pad);
    // With no time limit the pad is made and asked for the range. The fake fails that request,
    // which surfaces as MK_E_NOOBJECT; the range it noted shows that the name was understood.
    EXPECT_EQ(container->GetObject(const_cast<LPOLESTR>(cells.c_str()), BINDSPEED_INDEFINITE, nullptr, IID_IUnknown,
                                   none.ClearForOutputVoid()),
              MK_E_NOOBJECT);
    ASSERT_TRUE(document.pad);
    EXPECT_EQ(document.pad->asked.firstColumn, 2);
    EXPECT_EQ(container->GetObjectStorage(const_cast<LPOLESTR>(cells.c_str()), nullptr, IID_IUnknown,
                                          none.ClearForOutputVoid()),
              MK_E_NOSTORAGE);
}

TEST_F(AutomationTest, DataPadValuesComeAsTextOrNumber)
{
    FakeDocument document;
    COMPtr<DKymarDocumentWrapper> wrapper = Bound(document);
    IDispatch* object = Dispatch(wrapper.get());
    for (bool textCell : {false, true}) {
        document.DataPad(true);
        document.pad->textCell = textCell;
        VARIANT value{};
        // Through Invoke a text cell still gives S_OK, though the direct call below returns
        // S_FALSE; a script tells the two apart by the type of the value.
        EXPECT_EQ(Call(object, u"GetDataPadCurrentValue", DISPATCH_METHOD, {Long(2)}, &value), S_OK);
        VARIANT direct{};
        EXPECT_EQ(wrapper->GetDataPadCurrentValue(2, &direct), textCell ? S_FALSE : S_OK);
        // For a text cell the direct answer owns a string as well, which has to be freed.
        VariantClear(&direct);
        if (textCell) {
            EXPECT_EQ(TextOf(value), u"high");
        } else {
            EXPECT_EQ(value.vt, VT_R8);
            EXPECT_EQ(value.dblVal, 2.5);
        }
        EXPECT_EQ(document.pad->recalculated.back(), 1); // columns count from 1 here
    }
    VARIANT channel{};
    ASSERT_EQ(Call(object, u"GetDataPadColumnChannel", DISPATCH_METHOD, {Long(3)}, &channel), S_OK);
    // Column 3 becomes 2 inside, and the fake adds 10.
    EXPECT_EQ(channel.lVal, 12);

    FakeDocument bare;
    bare.padCanBeMade = false;
    COMPtr<DKymarDocumentWrapper> without = Bound(bare);
    // Starts at 5 so that the 0 below shows the output being reset on failure.
    LONG none = 5;
    EXPECT_EQ(without->GetDataPadColumnChannel(1, &none), E_NOTIMPL);
    EXPECT_EQ(none, 0);
}

// Both calls wait by pumping messages, and during the second pump the document is destroyed. The
// wrapper must notice after the pump that its document is gone and stop, without touching it
// again.
TEST_F(AutomationTest, AWrapperWhoseDocumentClosesWhileItWaitsAnswersEFail)
{
    for (bool macro : {false, true}) {
        auto document = std::make_unique<FakeDocument>();
        COMPtr<DKymarDocumentWrapper> wrapper = Bound(*document);
        // The document closes while messages are processed.
        m_application.pumps = 0;
        // Three blocks keep the macro wait going past the second pump. Sampling needs no such
        // number: the fake goes on sampling until told to stop.
        m_application.macroBlocks = macro ? 3 : 0;
        m_application.onPump = [&] {
            if (m_application.pumps == 2)
                document.reset();
        };
        if (macro) {
            VARIANT_BOOL succeeded = VARIANT_FALSE;
            BSTR name = SysAllocString(u"Menu\\Macro");
            EXPECT_EQ(wrapper->PlayMacro(name, &succeeded), E_FAIL);
            SysFreeString(name);
            // It started as false, so the wrapper set it although the call as a whole failed.
            EXPECT_EQ(succeeded, VARIANT_TRUE);
        } else {
            EXPECT_EQ(wrapper->StartSampling(0, VARIANT_TRUE), E_FAIL);
        }
        EXPECT_FALSE(document);
        // The destructor of the document unbound the wrapper through Detach.
        EXPECT_EQ(wrapper->Document(), nullptr);
        // The callback refers to this pass's document, which goes out of scope at the end of the
        // loop body.
        m_application.onPump = nullptr;
        // From then on the wrapper makes a new document for itself.
        m_manager.canCreate = false;
        LONG count = 0;
        // With creation refused the failure shows that the wrapper turned to the manager for a
        // document; creation is allowed again for the next pass.
        EXPECT_EQ(wrapper->NumberOfChannels(&count), E_FAIL);
        m_manager.canCreate = true;
    }
}

TEST_F(AutomationTest, LoadOpensTheFileAsARecordingDocument)
{
    COMPtr<DKymarDocumentWrapper> wrapper(new DKymarDocumentWrapper(&m_manager));
    auto* file = static_cast<IPersistFile*>(wrapper.get());
    LPOLESTR current = nullptr;
    // Nothing has been loaded yet, so there is no current file to name.
    EXPECT_EQ(file->GetCurFile(&current), E_FAIL);
    m_manager.templateFlags = 0x80000; // a template that makes no automation object
    // The template's flags are checked before opening: the single entry in opened, after the
    // second Load, shows that this one opened nothing.
    EXPECT_EQ(file->Load(u"/data/run.kelkym", 0), STG_E_READFAULT);
    m_manager.templateFlags = 0;
    ASSERT_EQ(file->Load(u"/data/run.kelkym", 0), S_OK);
    ASSERT_EQ(m_manager.opened.size(), 1u);
    EXPECT_EQ(m_manager.opened[0].second, 0x20000u);
    EXPECT_EQ(m_manager.documents.back()->attaches, 1);
    ASSERT_EQ(file->GetCurFile(&current), S_OK);
    // The text is FakeDocument's fixed path, which is why the test loads a file of the same name.
    EXPECT_EQ(std::u16string(current), u"/data/run.kelkym");
    // The caller owns the string from GetCurFile and frees it with the task allocator.
    CoTaskMemFree(current);
    CLSID classId{};
    EXPECT_EQ(file->GetClassID(&classId), S_OK);
    EXPECT_EQ(classId, Kel::kDataFileClassId);
}

class MainWindow final : public TWindow {
public:
    MainWindow() : TWindow(static_cast<TWindow*>(nullptr)) {}
    int closes = 0;

protected:
    // Counts the request without closing, so the window survives to receive the second Quit.
    void EvClose() override { ++closes; }
};

TEST_F(AutomationTest, ApplicationAnswersNameBusyAndQuit)
{
    COMPtr<KymarDocClassFactory> factory;
    factory.Attach(new KymarDocClassFactory(&m_application, &m_manager));
    IDispatch* application = static_cast<Kel::IKelKymarApplication*>(factory.get());
    VARIANT name{};
    ASSERT_EQ(Call(application, u"Name", DISPATCH_PROPERTYGET, {}, &name), S_OK);
    EXPECT_EQ(TextOf(name), u"Kelvane Kymar Application");
    // A non-null value that is never followed; it proves that the call writes null when it fails.
    IDispatch* active = reinterpret_cast<IDispatch*>(1);
    EXPECT_EQ(factory->ActiveDocument(&active), E_FAIL);
    EXPECT_EQ(active, nullptr);
    EXPECT_EQ(factory->Quit(VARIANT_TRUE), E_FAIL); // no main window

    MainWindow main;
    ASSERT_TRUE(main.Create());
    m_application.main = main.GetHandle();
    VARIANT_BOOL busy = VARIANT_TRUE;
    // Not busy is reported twice over, by S_FALSE and by the value.
    EXPECT_EQ(factory->Busy(&busy), S_FALSE);
    EXPECT_EQ(busy, VARIANT_FALSE);
    // While a modal dialog runs over the main window the application is busy.
    DialogTemplate busyTemplate;
    busyTemplate.caption = u"Busy";
    busyTemplate.cx = 100;
    busyTemplate.cy = 40;
    // The dialog below finds its template by this name, so it has to be added before Execute.
    GetApplicationObject()->AddDialog(u"BusyDialog", busyTemplate);
    TDialog dialog(&main, u"BusyDialog");
    // Execute does not return while the dialog is open, so the question has to come from inside
    // its message loop; a timer on a separate window does that.
    class Probe final : public TWindow {
    public:
        Probe(TDialog& dialog, IDispatch* application)
            : TWindow(static_cast<TWindow*>(nullptr)), m_dialog(dialog), m_application(application)
        {
        }
        VARIANT answer{};
        // E_UNEXPECTED also means that the question has not been asked yet.
        HRESULT result = E_UNEXPECTED;

    protected:
        void EvTimer(UINT) override
        {
            // Skips ticks that come before the dialog has a window, and those after the answer is
            // in.
            if (!m_dialog.GetHandle() || result != E_UNEXPECTED)
                return;
            // Asks first and then posts the OK click, which lets Execute return once this handler
            // is done.
            result = Call(m_application, u"Busy", DISPATCH_PROPERTYGET, {}, &answer);
            ::PostMessage(m_dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }

    private:
        TDialog& m_dialog;
        IDispatch* m_application;
    } probe(dialog, application);
    ASSERT_TRUE(probe.Create());
    probe.SetTimer(1, 1);
    EXPECT_EQ(dialog.Execute(), IDOK);
    EXPECT_EQ(probe.result, S_OK);
    EXPECT_EQ(probe.answer.boolVal, VARIANT_TRUE);

    // Quit(true) closes at once, changed documents discarded; Quit(false) leaves the questions.
    EXPECT_EQ(Call(application, u"Quit", DISPATCH_METHOD, {Bool(false)}), S_OK);
    EXPECT_EQ(main.closes, 0);
    EXPECT_EQ(m_manager.discardAll, 0);
    // Quit(false) only posted the close, so the window hears of it when messages are pumped;
    // Quit(true) below reaches it within the call.
    GetApplicationObject()->PumpWaitingMessages();
    EXPECT_EQ(main.closes, 1);
    Call(application, u"Quit", DISPATCH_METHOD, {Bool(true)});
    // One close from each Quit, while the discarding was done just for the second.
    EXPECT_EQ(main.closes, 2);
    EXPECT_EQ(m_manager.discardAll, 1);
}

TEST_F(AutomationTest, RegistrationMakesTheApplicationAndItsClassesReachable)
{
    // Held as a plain pointer with its creation reference, which keeps the factory valid through
    // Revoke until the Release at the end.
    auto* factory = new KymarDocClassFactory(&m_application, &m_manager);
    ASSERT_EQ(factory->Register(), S_OK);
    COMPtr<IUnknown> running;
    ASSERT_EQ(GetActiveObject(Kel::kApplicationClassId, nullptr, running.ClearForOutput()), S_OK);
    // Compared through the application interface, since the factory has more than one IUnknown
    // base and their addresses can differ.
    EXPECT_EQ(running.get(), static_cast<IUnknown*>(static_cast<Kel::IKelKymarApplication*>(factory)));
    for (const CLSID& id : {Kel::kDocumentClassId, Kel::kDataFileClassId}) {
        COMPtr<IClassFactory> classes;
        ASSERT_EQ(CoGetClassObject(id, CLSCTX_LOCAL_SERVER, nullptr, IClassFactory::iid, classes.ClearForOutputVoid()),
                  S_OK);
        COMPtr<IKelKymarDocument> document;
        EXPECT_EQ(classes->CreateInstance(nullptr, IKelKymarDocument::iid, document.ClearForOutputVoid()), S_OK);
    }
    // Drops the reference gained from the active object lookup, so none from the test's lookups
    // remains when the factory is revoked.
    running.Reset();
    factory->Revoke();
    // Revoke must remove the entry itself: the factory is still alive here, so its destruction
    // cannot be the cause.
    EXPECT_EQ(GetActiveObject(Kel::kApplicationClassId, nullptr, running.ClearForOutput()), MK_E_UNAVAILABLE);
    factory->Release();
}

} // namespace
