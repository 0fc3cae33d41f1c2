/*
 * Drives the registrar through its interfaces: equal keys, messages read as values, fallbacks,
 * damaged streams and entries whose class is missing. A global test environment installs an object
 * factory and an identifier factory before the first test, and the same two serve the streams. The
 * stub objects have fixed reference counts and belong to the test that declares them, so a
 * registrar has to let go of them before that test's scope ends. The stream tests write bytes by
 * way of a registrar or by hand, load them into a new one and compare.
 */
#include "framework/quon/registrar/SettingsRegistrar.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/persist/KeptRecord.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/QuonClassObject.h"
#include "framework/quon/registrar/tests/ObjectStreams.h"
#include "framework/quon/server/DynamicIdFactory.h"
#include "framework/quon/server/ObjectFactory.h"

namespace {

using Quon::SRKeyFactory;

// Two categories that differ in the last group, so keys can be equal in state while their
// categories are not.
constexpr GUID kFamilyA = MakeGuid("11111111-2222-3333-4444-555555555555");
constexpr GUID kFamilyB = MakeGuid("11111111-2222-3333-4444-666666666666");

// The framework services these tests need, standing alone.
struct Services : ::testing::Environment {
    Quon::DynamicIdFactoryImpl ids;
    Quon::ObjectFactory factory;
    // Hands out the two factories and nothing else. Neither it nor its answers are counted,
    // because the Services object holds them all for the whole run.
    struct Framework final : IUnknown {
        Services* self = nullptr;
        // The inner cast selects the interface's own part of the object before the pointer becomes
        // void; a direct cast from the factory object could give another address.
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
        // Set before the framework object is made known, because QueryInterface reads it.
        framework.self = this;
        UseFrameworkObject(&framework);
        RegisterModuleClassObjects(&factory);
    }
};
// Registered while the program starts; GoogleTest owns the environment, runs SetUp before the
// tests and deletes it at the end.
Services* gServices = static_cast<Services*>(::testing::AddGlobalTestEnvironment(new Services));

ISettingsRegistrar* NewRegistrar()
{
    ISettingsRegistrar* registrar = nullptr;
    EXPECT_EQ(Quon::CreateSettingsRegistrar(nullptr, ISettingsRegistrar::iid, reinterpret_cast<void**>(&registrar)), S_OK);
    return registrar;
}

// The caller owns the key and releases it. Without a category the key is made with a null one.
ISettingsRegistrarKey* IdKey(TQuonId id, const GUID* category = nullptr)
{
    ISettingsRegistrarKey_PersistID* key = nullptr;
    SRKeyFactory()->CreatePersistIDKey(id, category, &key);
    return key;
}

// A static object answering one interface; its count does nothing.
template <typename Interface>
class Counted : public Interface {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IUnknown::iid || riid == Interface::iid) {
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
};

// A message whose payload is a descriptor and packed values.
class PayloadMessage final : public Counted<IMessage> {
public:
    explicit PayloadMessage(std::vector<unsigned char> payload) : payload_(std::move(payload)) {}
    HRESULT Read(IBinInStream*) override { return E_NOTIMPL; }
    HRESULT Write(IBinOutStream*) override { return E_NOTIMPL; }
    HRESULT GetObjId(TQuonId* id) override { return *id = 0x80000007, S_OK; }
    HRESULT GetId(TQuonId* id) override { return *id = 1, S_OK; }
    HRESULT GetFlags(ULONG* flags) override { return *flags = 0, S_OK; }
    HRESULT Clone(IMessage**) override { return E_NOTIMPL; }
    HRESULT GetMsgData(void** data) override { return *data = payload_.data(), S_OK; }
    HRESULT SetSender(IMessageHandler*) override { return S_OK; }
    HRESULT HasEchoed(IMessageHandler*, BOOL*) override { return E_NOTIMPL; }
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // SetData asks the data for IPersistObject and fails without it, and the base class
        // answers for IMessage and IUnknown alone.
        if (riid == IPersistObject::iid) {
            *object = static_cast<IPersistObject*>(this);
            return S_OK;
        }
        return Counted::QueryInterface(riid, object);
    }

private:
    std::vector<unsigned char> payload_;
};

// Packs the words in the machine's byte order, as the registrar reads them: {1, 77} becomes eight
// bytes, a descriptor and one value.
std::vector<unsigned char> Payload(std::initializer_list<ULONG> words)
{
    std::vector<unsigned char> bytes(words.size() * 4);
    std::memcpy(bytes.data(), std::data(words), bytes.size());
    return bytes;
}

TEST(SettingsRegistrarTest, KeysCompareByKindAndStateNotCategory)
{
    ISettingsRegistrar* registrar = NewRegistrar();
    ISettingsRegistrarKey* first = IdKey(42, &kFamilyA);
    ISettingsRegistrarKey* second = IdKey(42, &kFamilyB);
    ASSERT_EQ(registrar->SetUint32(first, 1), S_OK);
    ASSERT_EQ(registrar->SetUint32(second, 2), S_OK); // replaces
    ULONG value = 0;
    // The first key finds the value stored under the second: both have id 42, and the families
    // play no part.
    EXPECT_EQ(registrar->GetUint32(first, &value), S_OK);
    EXPECT_EQ(value, 2u);
    // The category index follows the key last stored.
    IEnumData* inA = nullptr;
    IPersistObject* item = nullptr;
    ULONG fetched = 0;
    registrar->EnumCategory(QueryDynamicId(kFamilyA), &inA);
    // The enumerator exists but has no item: the entry moved to family B's list when the second
    // key replaced it.
    EXPECT_EQ(inA->Next(1, &item, &fetched), S_FALSE);
    inA->Release();

    // Starts at 5 so that the reset to 0 after the failed read can be seen.
    LONG signedValue = 5;
    EXPECT_EQ(registrar->GetInt32(first, &signedValue), E_FAIL); // stored unsigned
    EXPECT_EQ(signedValue, 0);
    // The entry was stored under the second key, so removal also works from an equal key of
    // another category.
    EXPECT_EQ(registrar->RemoveData(first), S_OK);
    EXPECT_EQ(registrar->RemoveData(first), S_FALSE);
    EXPECT_EQ(registrar->SetData(nullptr, nullptr), E_FAIL);

    IAutoKelString* text = nullptr;
    ISettingsRegistrarKey_PersistIDAndUint32* kind3 = nullptr;
    SRKeyFactory()->CreatePersistIDAndUint32Key(0x80000001, 31, nullptr, &kind3);
    kind3->GetKeyText(&text);
    Kel::String keyText;
    keyText.AdoptInterface(text);
    // The id is shown in decimal and the number in hexadecimal: 0x80000001 is 2147483649 and 31 is
    // 0x1f.
    EXPECT_EQ(keyText.ToU16String(), u"QuonId, uint32: 2147483649, 0x1f");
    kind3->Release();
    first->Release();
    second->Release();
    registrar->Release();
}

TEST(SettingsRegistrarTest, MessagesWithOneValueReadAsTypedValues)
{
    ISettingsRegistrar* registrar = NewRegistrar();
    ISettingsRegistrarKey* one = IdKey(1);
    ISettingsRegistrarKey* two = IdKey(2);
    PayloadMessage single(Payload({0x1, 77}));
    // Its descriptor 0x11 equals none of the single-value codes, so no typed getter accepts it.
    PayloadMessage pair(Payload({0x11, 1, 2}));
    registrar->SetData(one, &single);
    registrar->SetData(two, &pair);
    ULONG value = 0;
    EXPECT_EQ(registrar->GetUint32(one, &value), S_OK);
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(registrar->GetUint32(two, &value), E_FAIL);
    // This would still be 77 from the read before if the failed one did not clear it.
    EXPECT_EQ(value, 0u);
    // The messages live on the stack, so the registrar gives them up while they exist.
    registrar->Clear();
    one->Release();
    two->Release();
    registrar->Release();
}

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
    // The key is only in the fallback, and removal does not reach there.
    EXPECT_EQ(document->RemoveData(onlyDefault), S_FALSE);

    IEnumData* all = nullptr;
    ASSERT_EQ(document->EnumCategory(QueryDynamicId(kFamilyA), &all), S_OK);
    IPersistObject* items[4] = {};
    ULONG fetched = 0;
    // Four are asked for and two exist, so Next fills two and answers S_FALSE.
    EXPECT_EQ(all->Next(4, items, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u); // the document's value of the shared key, then the default's own
    std::vector<ULONG> values;
    for (ULONG i = 0; i < fetched; ++i) {
        ISettingsRegistrarData_uint32* data = nullptr;
        items[i]->QueryInterface(ISettingsRegistrarData_uint32::iid, reinterpret_cast<void**>(&data));
        data->GetValue(&value);
        values.push_back(value);
        data->Release();
        items[i]->Release();
    }
    // Key 10 comes first with the document's 1, which hides the default's 2; key 11 adds 3.
    EXPECT_EQ(values, (std::vector<ULONG>{1, 3}));
    all->Release();

    // A cycle is refused, and a lookup of a missing key ends.
    EXPECT_EQ(defaults->AddFallback(document), E_INVALIDARG);
    EXPECT_EQ(document->AddFallback(document), E_INVALIDARG);
    ISettingsRegistrarKey* missing = IdKey(99);
    IPersistObject* data = nullptr;
    EXPECT_EQ(document->GetData(missing, &data), E_FAIL);
    EXPECT_EQ(document->RemoveFallback(defaults), S_OK);
    EXPECT_EQ(document->RemoveFallback(defaults), E_FAIL);

    for (auto* key : {shared, onlyDefault, missing})
        key->Release();
    document->Release();
    defaults->Release();
}

// A record written as given words, standing for objects the registrar cannot make.
class RawRecord final : public Counted<IPersistObject> {
public:
    // The type is what the record reports as its class, so a reader hands the words to the real
    // class of that id.
    RawRecord(TQuonId type, std::vector<ULONG> words) : type_(type), words_(std::move(words)) {}
    HRESULT Read(IBinInStream*) override { return E_NOTIMPL; }
    HRESULT Write(IBinOutStream* out) override
    {
        for (ULONG word : words_)
            out->WriteWord32(word);
        return S_OK;
    }
    HRESULT GetObjId(TQuonId* id) override { return *id = type_, S_OK; }

private:
    TQuonId type_;
    std::vector<ULONG> words_;
};

IPersistObject* PersistOf(IUnknown* object)
{
    IPersistObject* persist = nullptr;
    object->QueryInterface(IPersistObject::iid, reinterpret_cast<void**>(&persist));
    return persist;
}

// Uses the factory of the environment, so what a test registers or unregisters there decides which
// records a reader can turn into objects.
Kel::PersistServices StreamServices()
{
    return {&gServices->factory, &gServices->ids};
}

TEST(SettingsRegistrarTest, StreamRoundTripAndDamagedRecords)
{
    ISettingsRegistrar* saved = NewRegistrar();
    ISettingsRegistrarKey_String* name = nullptr;
    ISettingsRegistrarKey_PersistIDAndString* kind5 = nullptr;
    Kel::String text(u"kel\\kymar\\show_comp_input");
    // Both keys carry the same text and differ in kind, which has to be enough to keep their
    // entries apart.
    SRKeyFactory()->CreateStringKey(text.Interface(), &kFamilyA, &name);
    SRKeyFactory()->CreatePersistIDAndStringKey(9, text.Interface(), nullptr, &kind5);
    ISettingsRegistrarKey* id = IdKey(0x80000003);
    saved->SetInt32(name, -4);
    saved->SetStringText(kind5, u"value");
    saved->SetDouble(id, 1.5);
    IPersistObject* persist = PersistOf(saved);
    // Calls the registrar's Write directly, so the body has no class id in front and Read can
    // start at once below.
    object_streams::Bytes bytes =
        object_streams::Write(StreamServices(), [&](IBinOutStream& out) { ASSERT_EQ(persist->Write(&out), S_OK); });

    {
        object_streams::Reader in(bytes, StreamServices());
        ISettingsRegistrar* loaded = NewRegistrar();
        IPersistObject* loader = PersistOf(loaded);
        ASSERT_EQ(loader->Read(in), S_OK);
        LONG number = 0;
        double real = 0;
        BSTR string = nullptr;
        EXPECT_EQ(loaded->GetInt32(name, &number), S_OK);
        EXPECT_EQ(number, -4);
        EXPECT_EQ(loaded->GetDouble(id, &real), S_OK);
        EXPECT_EQ(real, 1.5);
        ASSERT_EQ(loaded->GetStringBSTR(kind5, &string), S_OK);
        EXPECT_EQ(std::u16string(string), u"value");
        SysFreeString(string);

        // A newer registrar version (the first word after the stream header) is refused
        // and leaves the registrar empty.
        object_streams::Bytes newer = bytes;
        // The low byte of the version word, which makes the 1 a 2 and so greater than the version
        // the registrar knows.
        newer[16] = 2;
        object_streams::Reader newerIn(newer, StreamServices());
        EXPECT_EQ(loader->Read(newerIn), ToHResult(0x80048206));
        // The value loaded before is gone, since Read clears the registrar before it looks at the
        // version.
        EXPECT_EQ(loaded->GetInt32(name, &number), E_FAIL);
        loader->Release();
        loaded->Release();
    }
    {
        // The first entry's key has an unknown kind: its failure is kept, the rest is read.
        RawRecord badKey(Quon::kSRKeyFactoryClassId, {1, 9});
        // One word under the class id of a stored int32, read back as 7 below.
        RawRecord seven(0x8000000C, {7});
        IPersistObject* idPersist = PersistOf(id);
        object_streams::Bytes damaged = object_streams::Write(StreamServices(), [&](IBinOutStream& out) {
            // Written by hand in the registrar's own layout: version 1, two entries, then a key
            // and its data for each.
            out.WriteWord32(1);
            out.WriteWord32(2);
            out.WriteSharedObject(&badKey);
            out.WriteSharedObject(nullptr);
            out.WriteSharedObject(idPersist);
            out.WriteSharedObject(&seven);
        });
        idPersist->Release();

        object_streams::Reader in(damaged, StreamServices());
        ISettingsRegistrar* loaded = NewRegistrar();
        IPersistObject* loader = PersistOf(loaded);
        // The bad key's failure comes back only after the second entry has been read and stored,
        // as the next lines show.
        EXPECT_EQ(loader->Read(in), E_FAIL);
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

// A module's settings object: a number and a type identifier of the module's family.
class Note final : public Counted<IPersistObject> {
public:
    static constexpr GUID kFamily = MakeGuid("7A3C5E10-0001-4B2D-9E8F-00000000C001");
    ULONG value = 0;
    TQuonId tag = 0;
    HRESULT Read(IBinInStream* in) override
    {
        // The same order as in Write. The tag goes through the identifier calls and not as a plain
        // word, so the test also covers identifiers inside a record that is kept unread.
        in->ReadWord32(&value);
        in->ReadQuonId(&tag);
        return in->StreamState();
    }
    HRESULT Write(IBinOutStream* out) override
    {
        out->WriteWord32(value);
        out->WriteQuonId(tag);
        return out->StreamState();
    }
    HRESULT GetObjId(TQuonId* id) override { return *id = Type(), S_OK; }
    static TQuonId Type() { return QuonIdOf(kFamily, 1); }
};

// The module's class object; the notes it reads live as long as the test.
class NoteClass final : public Counted<IPersistClassObject> {
public:
    // Owned through pointers, so notes handed out earlier stay where they are when the vector
    // grows.
    std::vector<std::unique_ptr<Note>> made;
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IQuonClassObject::iid || riid == IGenericClassObject::iid) {
            *object = this;
            return S_OK;
        }
        return Counted::QueryInterface(riid, object);
    }
    HRESULT GetClassId(TQuonId* id) override { return *id = Note::Type(), S_OK; }
    HRESULT GetCategory(const GUID** category) override { return *category = nullptr, S_OK; }
    HRESULT GetClassName(BSTR* name) override { return *name = SysAllocString(u"Note"), S_OK; }
    HRESULT CreateInstance(IUnknown*, REFIID, void** object) override { return *object = nullptr, E_NOTIMPL; }
    HRESULT CreateFromStream(TQuonId, IBinInStream* stream, IPersistObject** object) override
    {
        // Stored before it is read, so a note whose read fails stays here while the caller gets
        // null.
        made.push_back(std::make_unique<Note>());
        HRESULT hr = made.back()->Read(stream);
        *object = SUCCEEDED(hr) ? made.back().get() : nullptr;
        return hr;
    }
};

TEST(SettingsRegistrarTest, EntriesOfAMissingModuleAreKeptAndSavedAgain)
{
    NoteClass noteClass;
    Note note;
    note.value = 42;
    note.tag = QuonIdOf(Note::kFamily, 7);
    ISettingsRegistrarKey* noteKey = IdKey(QuonIdOf(Note::kFamily, 2), &Note::kFamily);
    ISettingsRegistrarKey* countKey = IdKey(0x80000004);
    // Stored twice: the second entry refers back to the first one's record.
    ISettingsRegistrarKey* sameNoteKey = IdKey(QuonIdOf(Note::kFamily, 3), &Note::kFamily);
    ISettingsRegistrar* saved = NewRegistrar();
    saved->SetData(noteKey, &note);
    saved->SetData(sameNoteKey, &note);
    saved->SetUint32(countKey, 3);
    IPersistObject* persist = PersistOf(saved);
    Kel::String module(u"Notebook");
    gServices->factory.BeginExtension(module.Interface());
    gServices->factory.RegisterClassObject(&noteClass);
    gServices->factory.EndExtension();
    object_streams::Bytes first =
        object_streams::Write(StreamServices(), [&](IBinOutStream& out) { out.WriteObject(persist); });
    // From here on the factory cannot make notes, as if the module were not loaded.
    gServices->factory.UnregisterClassObject(&noteClass);

    // Without the module: the entry is kept, not handed out, and written back.
    ISettingsRegistrar* loaded = NewRegistrar();
    IPersistObject* loader = PersistOf(loaded);
    // WriteObject puts a word and the class id in front of the registrar's own data, so both are
    // taken off before Read. The same registrar is used each time, as Read empties it first.
    auto readInto = [&](const object_streams::Bytes& bytes) {
        object_streams::Reader in(bytes, StreamServices());
        ULONG word = 0;
        in->ReadWord32(&word);
        TQuonId type = 0;
        in->ReadQuonId(&type);
        EXPECT_EQ(type, Quon::kSettingsRegistrarClassId);
        return loader->Read(in);
    };
    // A missing class is no failure of the load as a whole.
    ASSERT_EQ(readInto(first), S_OK);
    IPersistObject* data = nullptr;
    EXPECT_EQ(loaded->GetData(noteKey, &data), E_FAIL);
    EXPECT_FALSE(data);
    IEnumData* inCategory = nullptr;
    ASSERT_EQ(loaded->EnumCategory(QueryDynamicId(Note::kFamily), &inCategory), S_OK);
    ULONG got = 0;
    EXPECT_EQ(inCategory->Next(1, &data, &got), S_FALSE);
    inCategory->Release();
    ULONG count = 0;
    EXPECT_EQ(loaded->GetUint32(countKey, &count), S_OK);
    EXPECT_EQ(count, 3u);
    object_streams::Bytes second =
        object_streams::Write(StreamServices(), [&](IBinOutStream& out) { out.WriteObject(loader); });
    // Loads what was saved without the module and saves it once more, so the kept records go
    // through two rounds before the module returns.
    ASSERT_EQ(readInto(second), S_OK);
    object_streams::Bytes third =
        object_streams::Write(StreamServices(), [&](IBinOutStream& out) { out.WriteObject(loader); });

    // With the module loaded again the entry reads as its object.
    gServices->factory.RegisterClassObject(&noteClass);
    ASSERT_EQ(readInto(third), S_OK);
    ASSERT_EQ(loaded->GetData(noteKey, &data), S_OK);
    // One note for two keys: the second entry's reference back to the first record survived both
    // rounds.
    ASSERT_EQ(noteClass.made.size(), 1u);
    EXPECT_EQ(data, static_cast<IPersistObject*>(noteClass.made[0].get()));
    IPersistObject* same = nullptr;
    ASSERT_EQ(loaded->GetData(sameNoteKey, &same), S_OK);
    EXPECT_EQ(same, data) << "still one object behind both keys";
    EXPECT_EQ(noteClass.made[0]->value, 42u);
    EXPECT_EQ(noteClass.made[0]->tag, note.tag);
    data->Release();
    loaded->Clear();
    gServices->factory.UnregisterClassObject(&noteClass);

    loader->Release();
    loaded->Release();
    persist->Release();
    saved->Release();
    noteKey->Release();
    sameNoteKey->Release();
    countKey->Release();
}

} // namespace
