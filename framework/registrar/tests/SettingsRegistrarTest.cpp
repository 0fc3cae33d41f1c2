/*
 * Checks the settings registrar through its interfaces: how keys match, when a stored message
 * answers a typed read, how fallbacks are searched, and what survives a trip through a stream. A
 * global environment installs a minimal framework object before the first test, offering the
 * dynamic id and object factories. The tests share those services but create their own registrars
 * and keys, which they release by hand. The stream test reads with the same object factory that
 * received the module's classes during setup.
 */
#include "framework/registrar/SettingsRegistrar.h"

#include <gtest/gtest.h>

#include <cstring>

#include "framework/client/QuonAccess.h"
#include "framework/client/QuonClassObject.h"
#include "framework/registrar/tests/MemoryStreams.h"
#include "framework/server/DynamicIdFactory.h"
#include "framework/server/ObjectFactory.h"

namespace {

using Quon::SRKeyFactory;

constexpr GUID kFamilyA = MakeGuid("11111111-2222-3333-4444-555555555555");
constexpr GUID kFamilyB = MakeGuid("11111111-2222-3333-4444-666666666666");

// The framework services these tests need, standing alone.
struct Services : ::testing::Environment {
    Quon::DynamicIdFactoryImpl ids;
    Quon::ObjectFactory factory;
    // Stands in for the framework as a lookup of two services. The casts to the interface types
    // come first because a void pointer must hold the address of that exact base. Other ids give
    // null and E_NOINTERFACE.
    struct Framework final : IUnknown {
        Services* self = nullptr;
        HRESULT QueryInterface(REFIID riid, void** object) override
        {
            *object = riid == IDynamicIdFactory::iid ? static_cast<void*>(static_cast<IDynamicIdFactory*>(&self->ids))
                    : riid == IObjectFactory::iid    ? static_cast<void*>(static_cast<IObjectFactory*>(&self->factory))
                                                     : nullptr;
            return *object ? S_OK : E_NOINTERFACE;
        }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
    } framework;
    void SetUp() override
    {
        // Must precede UseFrameworkObject, since QueryInterface dereferences self.
        framework.self = this;
        UseFrameworkObject(&framework);
        // Gives the factory the classes it needs to recreate objects from type ids when a stream
        // is read.
        RegisterModuleClassObjects(&factory);
    }
};
// Registered during static initialisation; GoogleTest then owns the object and calls SetUp before
// the first test. The pointer is kept so that tests can reach the factory.
Services* gServices = static_cast<Services*>(::testing::AddGlobalTestEnvironment(new Services));

ISettingsRegistrar* NewRegistrar()
{
    ISettingsRegistrar* registrar = nullptr;
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
    // don't compile in a function that returns one.
    EXPECT_EQ(Quon::CreateSettingsRegistrar(nullptr, ISettingsRegistrar::iid, reinterpret_cast<void**>(&registrar)), S_OK);
    return registrar;
}

// The caller owns the returned key and must release it. The category is optional and defaults to
// none.
ISettingsRegistrarKey* IdKey(TQuonId id, const GUID* category = nullptr)
{
    ISettingsRegistrarKey_PersistID* key = nullptr;
    SRKeyFactory()->CreatePersistIDKey(id, category, &key);
    return key;
}

// A message whose payload is a descriptor and packed values.
class PayloadMessage final : public testing_streams::Counted<IMessage> {
public:
    explicit PayloadMessage(std::vector<unsigned char> payload) : payload_(std::move(payload)) {}
    HRESULT Read(IBinInStream*) override { return E_NOTIMPL; }
    HRESULT Write(IBinOutStream*) override { return E_NOTIMPL; }
    HRESULT GetObjId(TQuonId* id) override { return *id = 0x80000007, S_OK; }
    HRESULT GetId(TQuonId* id) override { return *id = 1, S_OK; }
    HRESULT GetFlags(ULONG* flags) override { return *flags = 0, S_OK; }
    HRESULT Clone(IMessage**) override { return E_NOTIMPL; }
    // Lends out the message's own buffer, valid only while the message lives.
    HRESULT GetMsgData(void** data) override { return *data = payload_.data(), S_OK; }
    HRESULT SetSender(IMessageHandler*) override { return S_OK; }
    HRESULT HasEchoed(IMessageHandler*, BOOL*) override { return E_NOTIMPL; }
    // Adds IPersistObject, a base of IMessage that Counted doesn't recognise, and leaves the rest
    // to Counted.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IPersistObject::iid) {
            *object = static_cast<IPersistObject*>(this);
            return S_OK;
        }
        return Counted::QueryInterface(riid, object);
    }

private:
    std::vector<unsigned char> payload_;
};

// Packs words in host byte order, descriptor first: {0x1, 77} becomes eight bytes, the descriptor
// and one value.
std::vector<unsigned char> Payload(std::initializer_list<ULONG> words)
{
    std::vector<unsigned char> bytes(words.size() * 4);
    std::memcpy(bytes.data(), std::data(words), bytes.size());
    return bytes;
}

// Two keys with id 42 but different categories must address a single entry, so the second
// SetUint32 overwrites the first and reading through either key gives 2.
TEST(SettingsRegistrarTest, KeysCompareByKindAndStateNotCategory)
{
    ISettingsRegistrar* registrar = NewRegistrar();
    ISettingsRegistrarKey* first = IdKey(42, &kFamilyA);
    ISettingsRegistrarKey* second = IdKey(42, &kFamilyB);
    ASSERT_EQ(registrar->SetUint32(first, 1), S_OK);
    ASSERT_EQ(registrar->SetUint32(second, 2), S_OK); // replaces
    ULONG value = 0;
    EXPECT_EQ(registrar->GetUint32(first, &value), S_OK);
    EXPECT_EQ(value, 2u);
    // The category index follows the key last stored.
    IEnumData* inA = nullptr;
    IPersistObject* item = nullptr;
    ULONG fetched = 0;
    registrar->EnumCategory(QueryDynamicId(kFamilyA), &inA);
    // S_FALSE means fewer items than requested. The entry moved to kFamilyB with the second store,
    // so kFamilyA has none left.
    EXPECT_EQ(inA->Next(1, &item, &fetched), S_FALSE);
    inA->Release();

    // Starts at 5 so that the check for 0 proves a failed getter clears its output.
    LONG signedValue = 5;
    EXPECT_EQ(registrar->GetInt32(first, &signedValue), E_FAIL); // stored unsigned
    EXPECT_EQ(signedValue, 0);
    EXPECT_EQ(registrar->RemoveData(first), S_OK);
    // Removing an absent key is S_FALSE, still a success code, so SUCCEEDED can't tell the two
    // cases apart.
    EXPECT_EQ(registrar->RemoveData(first), S_FALSE);
    EXPECT_EQ(registrar->SetData(nullptr, nullptr), E_FAIL);

    IAutoKelString* text = nullptr;
    ISettingsRegistrarKey_PersistIDAndUint32* kind3 = nullptr;
    SRKeyFactory()->CreatePersistIDAndUint32Key(0x80000001, 31, nullptr, &kind3);
    kind3->GetKeyText(&text);
    Kel::String keyText;
    keyText.AdoptInterface(text);
    // The id is printed in decimal and the second number in hex: 0x80000001 is 2147483649 and 31
    // is 0x1f.
    EXPECT_EQ(keyText.ToU16String(), u"QuonId, uint32: 2147483649, 0x1f");
    kind3->Release();
    first->Release();
    second->Release();
    registrar->Release();
}

// A stored message can answer GetUint32 if its payload holds exactly one value. The pair, with
// descriptor 0x11 and two values, has no single answer and must fail.
TEST(SettingsRegistrarTest, MessagesWithOneValueReadAsTypedValues)
{
    ISettingsRegistrar* registrar = NewRegistrar();
    ISettingsRegistrarKey* one = IdKey(1);
    ISettingsRegistrarKey* two = IdKey(2);
    PayloadMessage single(Payload({0x1, 77}));
    PayloadMessage pair(Payload({0x11, 1, 2}));
    registrar->SetData(one, &single);
    registrar->SetData(two, &pair);
    ULONG value = 0;
    EXPECT_EQ(registrar->GetUint32(one, &value), S_OK);
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(registrar->GetUint32(two, &value), E_FAIL);
    // value still held 77 from the read before, so 0 shows that the failing call overwrote it.
    EXPECT_EQ(value, 0u);
    // The messages are stack objects whose Release does nothing, so the registrar must let go of
    // them before they leave scope.
    registrar->Clear();
    one->Release();
    two->Release();
    registrar->Release();
}

// The document falls back on the defaults. The shared key has the value 1 in one and 2 in the
// other, so each result shows which registrar it came from.
TEST(SettingsRegistrarTest, FallbacksAnswerWithoutCyclesOrDuplicates)
{
    ISettingsRegistrar* document = NewRegistrar();
    ISettingsRegistrar* defaults = NewRegistrar();
    ISettingsRegistrarKey* shared = IdKey(10, &kFamilyA);
    ISettingsRegistrarKey* onlyDefault = IdKey(11, &kFamilyA);
    document->SetUint32(shared, 1);
    defaults->SetUint32(shared, 2);
    defaults->SetUint32(onlyDefault, 3);
    ASSERT_EQ(document->AddFallback(defaults), S_OK);

    ULONG value = 0;
    EXPECT_EQ(document->GetUint32(onlyDefault, &value), S_OK);
    EXPECT_EQ(value, 3u);
    // Removal doesn't reach into fallbacks: the key was readable just above, yet the document
    // itself has nothing to remove.
    EXPECT_EQ(document->RemoveData(onlyDefault), S_FALSE);

    IEnumData* all = nullptr;
    ASSERT_EQ(document->EnumCategory(QueryDynamicId(kFamilyA), &all), S_OK);
    IPersistObject* items[4] = {};
    ULONG fetched = 0;
    // Requests four and gets two, hence S_FALSE; fetched says how many slots of items are filled.
    EXPECT_EQ(all->Next(4, items, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u); // the document's value of the shared key, then the default's own
    std::vector<ULONG> values;
    for (ULONG i = 0; i < fetched; ++i) {
        ISettingsRegistrarData_uint32* data = nullptr;
        // QueryInterface adds a reference, so both data and the item from Next are released in
        // each round.
        items[i]->QueryInterface(ISettingsRegistrarData_uint32::iid, reinterpret_cast<void**>(&data));
        data->GetValue(&value);
        values.push_back(value);
        data->Release();
        items[i]->Release();
    }
    // A 2 here would mean that the default's value for the shared key was listed although the
    // document overrides it.
    EXPECT_EQ(values, (std::vector<ULONG>{1, 3}));
    all->Release();

    // A cycle is refused, and a lookup of a missing key ends.
    EXPECT_EQ(defaults->AddFallback(document), E_INVALIDARG);
    // A registrar as its own fallback is the shortest cycle.
    EXPECT_EQ(document->AddFallback(document), E_INVALIDARG);
    ISettingsRegistrarKey* missing = IdKey(99);
    IPersistObject* data = nullptr;
    EXPECT_EQ(document->GetData(missing, &data), E_FAIL);
    EXPECT_EQ(document->RemoveFallback(defaults), S_OK);
    // Unlike RemoveData, removing a fallback that is no longer attached is a failure.
    EXPECT_EQ(document->RemoveFallback(defaults), E_FAIL);

    for (auto* key : {shared, onlyDefault, missing})
        key->Release();
    document->Release();
    defaults->Release();
}

// Saves three kinds of key with three types of value, loads them into a fresh registrar, then
// tries a changed version number and a hand-built stream with one bad entry.
TEST(SettingsRegistrarTest, StreamRoundTripAndDamagedRecords)
{
    ISettingsRegistrar* saved = NewRegistrar();
    ISettingsRegistrarKey_String* name = nullptr;
    ISettingsRegistrarKey_PersistIDAndString* kind5 = nullptr;
    Kel::String text(u"kel\\kymar\\show_comp_input");
    SRKeyFactory()->CreateStringKey(text.Interface(), &kFamilyA, &name);
    SRKeyFactory()->CreatePersistIDAndStringKey(9, text.Interface(), nullptr, &kind5);
    ISettingsRegistrarKey* id = IdKey(0x80000003);
    saved->SetInt32(name, -4);
    saved->SetStringText(kind5, u"value");
    saved->SetDouble(id, 1.5);
    IPersistObject* persist = nullptr;
    // Saving and loading go through IPersistObject, queried from the registrar; the pointer is a
    // separate reference, released at the end.
    saved->QueryInterface(IPersistObject::iid, reinterpret_cast<void**>(&persist));
    testing_streams::MemoryOutStream out;
    ASSERT_EQ(persist->Write(&out), S_OK);

    {
        // The stream copies out.bytes, so the saved bytes stay intact for the altered copy made
        // below.
        testing_streams::MemoryInStream in(out.bytes, &gServices->factory);
        ISettingsRegistrar* loaded = NewRegistrar();
        IPersistObject* loader = nullptr;
        loaded->QueryInterface(IPersistObject::iid, reinterpret_cast<void**>(&loader));
        ASSERT_EQ(loader->Read(&in), S_OK);
        LONG number = 0;
        double real = 0;
        BSTR string = nullptr;
        EXPECT_EQ(loaded->GetInt32(name, &number), S_OK);
        EXPECT_EQ(number, -4);
        EXPECT_EQ(loaded->GetDouble(id, &real), S_OK);
        EXPECT_EQ(real, 1.5);
        // ASSERT, because building a u16string from a null pointer after a failure would be
        // undefined. The returned BSTR belongs to the caller, hence SysFreeString.
        ASSERT_EQ(loaded->GetStringBSTR(kind5, &string), S_OK);
        EXPECT_EQ(std::u16string(string), u"value");
        SysFreeString(string);

        // A newer registrar version is refused and leaves the registrar empty.
        std::vector<unsigned char> newer = out.bytes;
        // The stream opens with the version word, and on a little-endian host byte 0 is its
        // lowest, so the version now reads 2.
        newer[0] = 2;
        testing_streams::MemoryInStream newerIn(newer, &gServices->factory);
        // Uses the registrar that was just filled, so the failing lookup below proves that a
        // refused read also discards earlier contents.
        EXPECT_EQ(loader->Read(&newerIn), ToHResult(0x80048206));
        EXPECT_EQ(loaded->GetInt32(name, &number), E_FAIL);
        loader->Release();
        loaded->Release();
    }
    {
        // The first entry's key has an unknown kind: its failure is kept, the rest is read.
        testing_streams::MemoryOutStream damaged;
        // Builds a registrar's stream by hand: version 1, then a count of two entries, each a key
        // followed by its value.
        damaged.WriteWord32(1);
        damaged.WriteWord32(2);
        // The marker and class id form the same record header that MemoryOutStream writes for an
        // object, here without a real key behind it.
        damaged.WriteWord32(0x80000000u);
        damaged.WriteQuonId(Quon::kSRKeyFactoryClassId);
        damaged.WriteWord32(1);
        damaged.WriteWord32(9); // kind
        // The bad entry's value is null, a single zero word, so the next entry starts right after
        // it.
        damaged.WriteSharedObject(static_cast<IPersistObject*>(nullptr));
        IPersistObject* idPersist = nullptr;
        id->QueryInterface(IPersistObject::iid, reinterpret_cast<void**>(&idPersist));
        // The second entry has an intact key, written by the key itself; its value record is again
        // assembled by hand, with the four bytes of 7 as body.
        damaged.WriteSharedObject(idPersist);
        damaged.WriteWord32(0x80000000u);
        damaged.WriteQuonId(0x8000000C);
        LONG seven = 7;
        damaged.WriteBytes(&seven, 4);
        idPersist->Release();

        testing_streams::MemoryInStream in(damaged.bytes, &gServices->factory);
        ISettingsRegistrar* loaded = NewRegistrar();
        IPersistObject* loader = nullptr;
        loaded->QueryInterface(IPersistObject::iid, reinterpret_cast<void**>(&loader));
        // Read reports the first entry's failure but still goes on to the second, so a caller that
        // gets E_FAIL may hold a partly filled registrar.
        EXPECT_EQ(loader->Read(&in), E_FAIL);
        LONG number = 0;
        EXPECT_EQ(loaded->GetInt32(id, &number), S_OK);
        EXPECT_EQ(number, 7);
        loader->Release();
        loaded->Release();
    }
    persist->Release();
    name->Release();
    kind5->Release();
    id->Release();
    saved->Release();
}

} // namespace
