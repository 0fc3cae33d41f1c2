/*
 * Pins down the byte layout of object streams and the result codes for old or damaged ones. Many
 * tests write into memory, compare or alter the bytes, and read them back through a new reader
 * over a private copy. A version 14 stream starts with four header words, followed by the data in
 * the order written; if objects were written, a table lies behind the data and the fourth header
 * word holds its offset. Counts and string lengths carry their negative as a check word. Writers
 * complete table and header when destroyed, so the bytes are taken after that.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/persist/BinInStreamImpl.h"
#include "base/persist/KeptRecord.h"
#include "base/persist/StreamBuffers.h"
#include "base/persist/PersistCodes.h"
#include "base/persist/tests/PersistFixtures.h"
#include "platform/testing/ByteBuilder.h"

namespace {

using persist_test::Framework;
using persist_test::Sample;
using Bytes = std::vector<uint8_t>;

// Lowest byte first: 0x550EAAAA becomes AA AA 0E 55, the header word of version 14, whose third
// byte is the version.
Bytes Le32(std::initializer_list<uint32_t> words)
{
    Bytes out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Puts the GUID together field by field as 16 bytes, so the expected data does not depend on how
// the struct lies in memory.
Bytes GuidBytes(const GUID& g)
{
    return ByteBuilder().U32(g.Data1).U16(g.Data2).U16(g.Data3).Raw(g.Data4, 8).Take();
}

class StreamFormat : public ::testing::Test {
protected:
    Framework fw;

    // Writes through a fresh writer into memory and returns the bytes after its destruction.
    template <typename Body>
    Bytes Write(Body body)
    {
        // Declared outside the writer's scope, since the writer still puts its closing data into
        // it while being destroyed.
        Kel::MemoryOutBuf buffer(64);
        {
            Kel::BinOutStreamImpl out(&buffer, false, false, fw.Services());
            body(out);
        }
        const auto* p = reinterpret_cast<const uint8_t*>(buffer.Data());
        return Bytes(p, p + buffer.Size());
    }

    // A reader points to its buffer, and the buffer to the bytes, without owning them. The fixture
    // therefore keeps a copy of the bytes and the buffer until the test ends; altering the
    // argument later does not reach the reader.
    std::unique_ptr<Kel::BinInStreamImpl> Read(const Bytes& bytes)
    {
        m_kept.push_back(std::make_unique<Bytes>(bytes));
        m_held.push_back(std::make_unique<Kel::ByteInBuf>(m_kept.back()->data(), m_kept.back()->size()));
        return std::make_unique<Kel::BinInStreamImpl>(m_held.back().get(), false, fw.Services());
    }

    // The cast relies on Sample being the one class the registry creates objects of. Attach takes
    // over the reference from the read; a null object, whether written as null or not readable,
    // gives an empty pointer, and the two are told apart by the result.
    Kel::COMPtr<Sample> ReadSample(Kel::BinInStreamImpl& in, HRESULT* result = nullptr, bool shared = false)
    {
        IPersistObject* object = nullptr;
        HRESULT hr = shared ? in.ReadSharedObjectAndQuery(&IPersistObject::iid, reinterpret_cast<void**>(&object))
                            : in.ReadObjectAndQuery(&IPersistObject::iid, reinterpret_cast<void**>(&object));
        if (result)
            *result = hr;
        Kel::COMPtr<Sample> s;
        s.Attach(static_cast<Sample*>(object));
        return s;
    }

    // Held through pointers, so that further calls to Read can grow the vectors without moving
    // what earlier readers use.
    std::vector<std::unique_ptr<Bytes>> m_kept;
    std::vector<std::unique_ptr<Kel::ByteInBuf>> m_held;
};

TEST_F(StreamFormat, PrimitivesOnlyKeepTheBareHeader)
{
    Bytes bytes = Write([](Kel::BinOutStreamImpl& out) {
        out.WriteByte(0x11);
        out.WriteWord16(0x2233);
        out.WriteDouble(1.5);
    });
    // With no objects there is no table, so both offsets in the header stay 0. The values follow
    // without padding: one byte, 0x2233 as 33 22, and 1.5, which is 0x3FF8000000000000, from its
    // low end.
    Bytes expected = Bytes{0xAA, 0xAA, 0x0E, 0x55} + Le32({2, 0, 0}) + Bytes{0x11, 0x33, 0x22} +
                     Bytes{0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
    EXPECT_EQ(bytes, expected);

    auto in = Read(bytes);
    ULONG version = 0;
    in->GetVersion(&version);
    EXPECT_EQ(version, 14u);
    unsigned char b = 0;
    unsigned short w = 0;
    double d = 0;
    // The reads must repeat the writes in type and order, because the stream keeps no marks
    // between plain values.
    EXPECT_EQ(in->ReadByte(&b), S_OK);
    in->ReadWord16(&w);
    in->ReadDouble(&d);
    EXPECT_EQ(b, 0x11);
    EXPECT_EQ(w, 0x2233);
    EXPECT_EQ(d, 1.5);
    // At the end: the byte reads 0xFF once, then 0 on the failed stream.
    EXPECT_EQ(in->ReadByte(&b), E_FAIL);
    EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(in->ReadByte(&b), E_FAIL);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(in->StreamState(), E_FAIL);
}

TEST_F(StreamFormat, StringForms)
{
    Bytes bytes = Write([](Kel::BinOutStreamImpl& out) {
        out.WriteKelString(nullptr);
        Kel::String abc(u"abc");
        out.WriteKelString(abc.Interface());
    });
    // A null string is stored like an empty one: the wide form, length 1 for the terminator, and
    // -1 as the check.
    Bytes empty = Le32({0x80000001, 1, 0xFFFFFFFF}) + Bytes{0, 0};
    // The header, then 12 + 2 bytes for the empty string and 12 + 8 for "abc" with its terminator.
    ASSERT_EQ(bytes.size(), 16u + 14u + 20u);
    EXPECT_EQ(Bytes(bytes.begin() + 16, bytes.begin() + 30), empty);

    auto in = Read(bytes);
    Kel::String first, second;
    EXPECT_EQ(in->ReadString(first), S_OK);
    EXPECT_EQ(in->ReadString(second), S_OK);
    EXPECT_TRUE(first.IsEmpty());
    EXPECT_EQ(second, Kel::String(u"abc"));
}

TEST_F(StreamFormat, OldAndNarrowStringsAndTheirChecks)
{
    // The top bit of the first word marks wide text. Version 9 has a single length word without
    // form or check, and in its sample the length 3 includes the terminator. In the last case
    // length and check agree (0x40000000 + 0xC0000000 wraps to 0), so it is the comparison with
    // the remaining data that has to refuse it.
    struct Case {
        const char* label;
        uint32_t version;
        Bytes body;
        HRESULT result;
        const char16_t* text;
    } cases[] = {
        {"narrow v10, no terminator", 10, Le32({0x00000001, 2, 0xFFFFFFFE}) + Bytes{'h', 'i'}, S_OK, u"hi"},
        {"wide, length 0", 14, Le32({0x80000001, 0, 0}), S_OK, u""},
        {"v9 narrow", 9, Le32({3}) + Bytes{'a', 'b', 0}, S_OK, u"ab"},
        {"bad check", 14, Le32({0x80000001, 2, 0xFFFFFFFF}) + Bytes{'a', 0, 0, 0}, Kel::kPersistArraySize, u""},
        {"v9 over 64000", 9, Le32({64001}), Kel::kPersistArraySize, u""},
        {"longer than the data", 14, Le32({0x80000001, 0x40000000, 0xC0000000}) + Bytes{'a', 0}, Kel::kPersistArraySize,
         u""},
    };
    for (const Case& c : cases) {
        // From version 6 on three more words follow the header word; an older stream goes straight
        // to its data.
        Bytes bytes = Le32({Kel::HeaderWord(c.version)}) + (c.version >= 6 ? Le32({2, 0, 0}) : Bytes{}) + c.body;
        auto in = Read(bytes);
        // Filled beforehand, so the cases expecting empty text show that a failed read clears the
        // old content.
        Kel::String text(u"old");
        EXPECT_EQ(in->ReadString(text), c.result) << c.label;
        EXPECT_EQ(text, Kel::String(c.text)) << c.label;
    }
}

TEST_F(StreamFormat, DynamicIdentifiersAreNumberedPerStream)
{
    const TQuonId first = fw.sampleType, second = fw.moduleType;
    Bytes bytes = Write([&](Kel::BinOutStreamImpl& out) {
        ULONG before = 0, after = 0;
        out.TellPos(&before);
        out.WriteQuonId(first);
        out.TellPos(&after);
        // A family's first use in a stream is written inline: one word plus the 16 bytes of the
        // GUID.
        EXPECT_EQ(after - before, 20u);
        out.WriteQuonId(second);
        out.WriteQuonId(Quon::MakeQuonId(Quon::FamilyOf(first), 5));
        out.TellPos(&before);
        // The second family costs 20 bytes again; the third identifier repeats the first family
        // and needs just a 4-byte reference.
        EXPECT_EQ(before - after, 24u);
        out.WriteQuonId(0x80000009);
        out.WriteQuonId(0);
        out.WriteDynId(Quon::FamilyOf(second));
    });
    // 0x7FFF in the upper half announces an inline GUID, with the number in the lower half. Later
    // uses have the family's place in the stream there, counted from 1: 0x00010005 is number 5 of
    // the first family. 0x80000009 and 0 are stored as they are, and a lone family id is a
    // reference with number 0.
    Bytes expected = Le32({0x7FFF0001}) + GuidBytes(persist_test::kSampleFamily) + Le32({0x7FFF0002}) +
                     GuidBytes(persist_test::kOtherFamily) + Le32({0x00010005, 0x80000009, 0, 0x00020000});
    EXPECT_EQ(Bytes(bytes.begin() + 16, bytes.end()), expected);

    // Another process hands out other dynamic ids: the families still come back.
    Framework other;
    unsigned short shifted = 0;
    constexpr GUID kNewcomer = MakeGuid("6F1A2B3C-0003-4000-8000-00000000A003");
    other.ids.GetDynamicId(&kNewcomer, &shifted);
    Kel::ByteInBuf buffer(bytes.data(), bytes.size());
    Kel::BinInStreamImpl in(&buffer, false, {&other.factory, &other.ids});
    TQuonId ids[5] = {};
    for (TQuonId& id : ids)
        EXPECT_EQ(in.ReadQuonId(&id), S_OK);
    unsigned short dyn = 0;
    in.ReadDynId(&dyn);
    const GUID* guid = nullptr;
    // Compared by GUID, because a dynamic id has a meaning just within the registry that gave it
    // out.
    other.ids.GetGuid(Quon::FamilyOf(ids[0]), &guid);
    EXPECT_EQ(*guid, persist_test::kSampleFamily);
    EXPECT_EQ(Quon::NumberOf(ids[0]), 1);
    // The short reference must lead to the same family as the inline identifier before it.
    EXPECT_EQ(ids[2], Quon::MakeQuonId(Quon::FamilyOf(ids[0]), 5));
    EXPECT_EQ(ids[3], 0x80000009u);
    EXPECT_EQ(ids[4], 0u);
    EXPECT_EQ(dyn, Quon::FamilyOf(ids[1]));
}

TEST_F(StreamFormat, Version11And12ResolveReferencesDifferently)
{
    // Two inline families with number 0, then a reference to index 1 with number 5 and one to
    // index 3. The same bytes are read under both versions.
    Bytes body = Le32({0x7FFF0000}) + GuidBytes(persist_test::kSampleFamily) + Le32({0x7FFF0000}) +
                 GuidBytes(persist_test::kOtherFamily) + Le32({0x00010005, 0x00030000});
    const DynId sample = Quon::FamilyOf(fw.sampleType), other = Quon::FamilyOf(fw.moduleType);
    for (uint32_t version : {11u, 12u}) {
        auto in = Read(Le32({Kel::HeaderWord(version), 2, 0, 0}) + body);
        TQuonId a = 0, b = 0, ref = 0, beyond = 0;
        in->ReadQuonId(&a);
        in->ReadQuonId(&b);
        EXPECT_EQ(in->ReadQuonId(&ref), S_OK);
        // Version 11 counts families from 0, so index 1 is the second one; version 12 counts from
        // 1, so it is the first.
        EXPECT_EQ(ref, Quon::MakeQuonId(version == 11 ? other : sample, 5)) << version;
        // Index 3 lies beyond the table in both versions.
        EXPECT_EQ(in->ReadQuonId(&beyond), version == 11 ? Kel::kPersistBadReference : Kel::kPersistBadReference);
        // A bad reference sets the identifier to 0 and leaves the whole stream failed, not just
        // this read.
        EXPECT_EQ(beyond, 0u);
        EXPECT_EQ(in->StreamState(), E_FAIL);
    }
}

TEST_F(StreamFormat, OldVersionsUseTheClassIdTable)
{
    // Version 10: identifiers index the class-id table at offset 24 (after two data words).
    Bytes stream = Le32({Kel::HeaderWord(10), 2, 24, 0}) + Le32({0x00010007, 0x80000002}) + Le32({2, 0xFFFFFFFE}) +
                   GuidBytes(persist_test::kOtherFamily) + GuidBytes(persist_test::kSampleFamily);
    auto in = Read(stream);
    ASSERT_EQ(in->OpenResult(), S_OK);
    TQuonId id = 0;
    EXPECT_EQ(in->ReadQuonId(&id), S_OK);
    // 0x00010007 is entry 1, counted from 0, with number 7. Entry 1 is the sample family, as the
    // table lists the other one first.
    EXPECT_EQ(id, Quon::MakeQuonId(Quon::FamilyOf(fw.sampleType), 7));
    unsigned short dyn = 0;
    EXPECT_EQ(in->ReadDynId(&dyn), S_OK);
    EXPECT_EQ(dyn, 2);

    // No header at all: version 1, the first word is data.
    auto bare = Read(Le32({0x12345678}));
    ULONG version = 0, word = 0;
    bare->GetVersion(&version);
    bare->ReadWord32(&word);
    // Without the header mark nothing counts as consumed, so the first word is still there to be
    // read.
    EXPECT_EQ(version, 1u);
    EXPECT_EQ(word, 0x12345678u);

    // Table mode 1 with an offset is refused.
    auto refused = Read(Le32({Kel::HeaderWord(14), 1, 0, 16}));
    // The reader is left without a buffer, and later reads fail instead of treating the bytes as
    // data.
    EXPECT_EQ(refused->State(), Kel::BinStream::kNoBuffer);
    IUnknown* object = nullptr;
    EXPECT_EQ(refused->ReadObject(&object), E_FAIL);

    // A class-id table whose check word does not match.
    auto damaged = Read(Le32({Kel::HeaderWord(10), 2, 16, 0, 1, 1}));
    EXPECT_EQ(damaged->OpenResult(), Kel::kPersistArraySize);
}

TEST_F(StreamFormat, RecordsSharedObjectsAndTables)
{
    auto a = fw.Make(fw.sampleType, 1);
    auto b = fw.Make(fw.moduleType, 2);
    // The child is reached through both writes of a and once directly, which tests sharing inside
    // records and between them.
    a->child = b.get();
    Bytes bytes = Write([&](Kel::BinOutStreamImpl& out) {
        EXPECT_EQ(out.WriteObject(a.get()), S_OK);
        // WriteObject stores a full record even for an object written before; WriteSharedObject is
        // what leaves a back-reference.
        EXPECT_EQ(out.WriteObject(a.get()), S_OK);
        EXPECT_EQ(out.WriteSharedObject(b.get()), S_OK);
        EXPECT_EQ(out.WriteObject(nullptr), S_OK);
        const auto& map = out.Objects();
        // a, its child b, a again (b is now a back-reference), and nothing for the last two.
        EXPECT_EQ(map.objects.size(), 3u);
    });
    // Header points at the tables behind the data.
    uint32_t tableAt = bytes[12] | bytes[13] << 8 | bytes[14] << 16 | bytes[15] << 24;
    ASSERT_GT(tableAt, 16u);
    // After a leading 1 come the count of 3 and its negative.
    EXPECT_EQ(Bytes(bytes.begin() + tableAt, bytes.begin() + tableAt + 12), Le32({1, 3, 0xFFFFFFFD}));
    // The first record: its word, then the inline identifier whose offset the check word names.
    EXPECT_EQ(Bytes(bytes.begin() + 16, bytes.begin() + 20), Le32({0x80000001}));

    auto in = Read(bytes);
    ASSERT_EQ(in->OpenResult(), S_OK);
    const auto& map = in->Objects();
    ASSERT_EQ(map.objects.size(), 3u);
    // One entry for the program and one for the module, though three objects refer to them.
    ASSERT_EQ(map.extensions.size(), 2u);
    EXPECT_EQ(map.extensions[map.objects[0].extension].name, Kel::String(u"Default"));
    EXPECT_EQ(map.extensions[map.objects[1].extension].name, Kel::String(u"Spectrum"));

    HRESULT hr = E_FAIL;
    auto first = ReadSample(*in, &hr);
    ASSERT_EQ(hr, S_OK);
    auto second = ReadSample(*in, &hr);
    ASSERT_EQ(hr, S_OK);
    auto shared = ReadSample(*in, &hr, true);
    ASSERT_EQ(hr, S_OK);
    auto none = ReadSample(*in, &hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_FALSE(none);
    EXPECT_EQ(first->value, 1u);
    // Two records of the same object come back as two objects, yet their child, stored once, is a
    // single object for both parents and for the direct read.
    EXPECT_NE(first.get(), second.get());
    ASSERT_TRUE(first->child);
    EXPECT_EQ(first->child.get(), second->child.get());
    // Both sides are brought to the same interface type, so the comparison is between equal kinds
    // of pointer.
    EXPECT_EQ(static_cast<IPersistObject*>(shared.get()), first->child.get());
    EXPECT_EQ(static_cast<Sample*>(shared.get())->value, 2u);
    EXPECT_EQ(in->StreamState(), S_OK);
}

TEST_F(StreamFormat, UnknownClassIsSkippedAndItsExtensionNamed)
{
    auto lost = fw.Make(fw.moduleType, 7);
    auto kept = fw.Make(fw.sampleType, 8);
    auto inner = fw.Make(fw.sampleType, 9);
    // The record of inner is written inside that of lost, as its child.
    lost->child = inner.get();
    Bytes bytes = Write([&](Kel::BinOutStreamImpl& out) {
        out.WriteObject(lost.get());
        // A second object of the lost class, right behind the first, shows that one skip leaves
        // the reader ready for the next.
        out.WriteObject(fw.Make(fw.moduleType, 10).get());
        out.WriteWord32(0xABCD);
        out.WriteObject(kept.get());
        // A back-reference to the object whose record lay inside the lost one.
        out.WriteSharedObject(inner.get());
    });

    // The reading process lacks the extension's class.
    fw.factory.UnregisterClassObject(fw.moduleClass.get());
    auto in = Read(bytes);
    HRESULT hr = S_OK;
    EXPECT_FALSE(ReadSample(*in, &hr));
    EXPECT_EQ(hr, Kel::kPersistNoClass);
    EXPECT_FALSE(ReadSample(*in, &hr));
    EXPECT_EQ(hr, Kel::kPersistNoClass);
    ULONG word = 0;
    // The word comes out right just if both skips ended exactly at the end of their records.
    EXPECT_EQ(in->ReadWord32(&word), S_OK);
    EXPECT_EQ(word, 0xABCDu);
    auto got = ReadSample(*in, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(got->value, 8u);
    // The record of inner was passed over together with lost, so no object exists yet. The reader
    // has to go to its place through the table, build it, and return to where it was.
    auto jumped = ReadSample(*in, &hr, true);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(jumped->value, 9u);
    EXPECT_EQ(in->StreamState(), S_OK);

    const auto& map = in->Objects();
    EXPECT_EQ(map.failedCount, 2u);
    // The error is noted with the extension that registered the class; the program's own entry
    // stays at S_OK.
    for (const auto& ext : map.extensions)
        EXPECT_EQ(ext.firstError, ext.name == Kel::String(u"Spectrum") ? Kel::kPersistNoClass : S_OK);
}

TEST_F(StreamFormat, UnknownRecordIsKeptAndWrittenIntoAnotherStream)
{
    auto lost = fw.Make(fw.moduleType, 7);
    // The tag uses the sample family, already written by the leading identifier, so the record
    // holds a short reference whose meaning depends on data outside it.
    lost->tag = Quon::MakeQuonId(Quon::FamilyOf(fw.sampleType), 4);
    // The child member must take its own reference here, as the temporary pointer lets go at the
    // end of the statement.
    lost->child = fw.Make(fw.sampleType, 9).get();
    auto after = fw.Make(fw.sampleType, 11);
    Bytes bytes = Write([&](Kel::BinOutStreamImpl& out) {
        out.WriteQuonId(fw.sampleType);
        out.WriteObject(lost.get());
        out.WriteObject(after.get());
    });

    fw.factory.UnregisterClassObject(fw.moduleClass.get());
    auto in = Read(bytes);
    TQuonId first = 0;
    in->ReadQuonId(&first);
    HRESULT hr = S_OK;
    EXPECT_FALSE(ReadSample(*in, &hr));
    EXPECT_EQ(hr, Kel::kPersistNoClass);
    // Taken directly after the failed read, because the next successful read leaves nothing to
    // take.
    Kel::COMPtr<IPersistObject> kept = Kel::TakeUnknownRecord(in.get());
    ASSERT_TRUE(kept);
    EXPECT_TRUE(Kel::IsKeptRecord(kept));
    TQuonId type = 0;
    kept->GetObjId(&type);
    // The kept record answers with the type of the object it replaces, though no class for it is
    // registered.
    EXPECT_EQ(type, fw.moduleType);
    // Taking it moved nothing: the next value reads on, and a read that skipped
    // nothing has no record to hand out.
    auto next = ReadSample(*in, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(next->value, 11u);
    // Reading after skipped nothing, so the result is empty now.
    EXPECT_FALSE(Kel::TakeUnknownRecord(in.get()));
    EXPECT_EQ(in->Objects().failedCount, 1u);

    // Another stream numbers its families and objects differently before the record.
    auto before = fw.Make(fw.sampleType, 5);
    // Here the module family comes first and the sample family second, the reverse of the first
    // stream, and another object precedes the record. Copying the record's bytes unchanged would
    // therefore make its tag and child refer to the wrong entries.
    Bytes again = Write([&](Kel::BinOutStreamImpl& out) {
        out.WriteQuonId(fw.moduleType);
        out.WriteObject(before.get());
        EXPECT_EQ(out.WriteObject(kept), S_OK);
        // Shows that the writer's family numbering is still right behind the kept record.
        out.WriteQuonId(fw.sampleType);
    });
    auto unknownAgain = Read(again);
    unknownAgain->ReadQuonId(&first);
    // Moves past the object written before the record, so the next read meets the unknown one.
    ReadSample(*unknownAgain, &hr);
    EXPECT_FALSE(ReadSample(*unknownAgain, &hr));
    EXPECT_EQ(hr, Kel::kPersistNoClass);
    Kel::COMPtr<IPersistObject> keptAgain = Kel::TakeUnknownRecord(unknownAgain.get());
    ASSERT_TRUE(keptAgain);
    // The new stream still names the module the record needs.
    const auto& againMap = unknownAgain->Objects();
    // The table holds before, the kept record and the child inside it, so index 1 is the kept
    // record.
    ASSERT_EQ(againMap.objects.size(), 3u);
    ASSERT_LT(againMap.objects[1].extension, againMap.extensions.size());
    EXPECT_EQ(againMap.extensions[againMap.objects[1].extension].name, Kel::String(u"Spectrum"));
    EXPECT_EQ(againMap.extensions[againMap.objects[1].extension].firstError, Kel::kPersistNoClass);

    // With the class back the record reads as the object it was.
    fw.factory.RegisterClassObject(fw.moduleClass.get());
    auto known = Read(again);
    known->ReadQuonId(&first);
    EXPECT_EQ(first, fw.moduleType);
    EXPECT_EQ(ReadSample(*known, &hr)->value, 5u);
    // The second object is the record that went through both streams without its class: value, tag
    // and child all have to survive.
    auto back = ReadSample(*known, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(back->value, 7u);
    EXPECT_EQ(back->tag, lost->tag);
    ASSERT_TRUE(back->child);
    EXPECT_EQ(static_cast<Sample*>(back->child.get())->value, 9u);
    TQuonId last = 0;
    EXPECT_EQ(known->ReadQuonId(&last), S_OK);
    EXPECT_EQ(last, fw.sampleType);
    EXPECT_EQ(known->StreamState(), S_OK);
    EXPECT_EQ(known->Objects().failedCount, 0u);
}

TEST_F(StreamFormat, UnknownRecordThatDoesNotFitTheTableIsNotKept)
{
    auto lost = fw.Make(fw.moduleType, 7);
    Bytes bytes = Write([&](Kel::BinOutStreamImpl& out) { out.WriteObject(lost.get()); });
    // Damage the check word: the record is skipped as before but not kept.
    uint32_t tableAt = bytes[12] | bytes[13] << 8 | bytes[14] << 16 | bytes[15] << 24;
    // With a single record and no data behind it, the four bytes before the table are the record's
    // check word. Changing one bit is enough.
    bytes[tableAt - 4] ^= 0x40;
    fw.factory.UnregisterClassObject(fw.moduleClass.get());
    auto in = Read(bytes);
    HRESULT hr = S_OK;
    EXPECT_FALSE(ReadSample(*in, &hr));
    // The skip goes by the table, so the missing class is still what gets reported and the stream
    // stays usable; keeping the record needs a matching check word.
    EXPECT_EQ(hr, Kel::kPersistNoClass);
    EXPECT_FALSE(Kel::TakeUnknownRecord(in.get()));
    EXPECT_EQ(in->StreamState(), S_OK);
}

TEST_F(StreamFormat, SelfReferenceIsRefusedNotFollowed)
{
    auto loop = fw.Make(fw.sampleType, 3);
    // The object must be numbered before its contents are written; otherwise writing the child
    // would start the same record again without end.
    loop->child = loop.get();
    Bytes bytes = Write([&](Kel::BinOutStreamImpl& out) {
        out.WriteSharedObject(loop.get());
        out.WriteWord32(0x5151);
    });
    // Breaks the cycle, as an object holding a reference to itself would not be freed.
    loop->child.Reset();

    auto in = Read(bytes);
    HRESULT hr = S_OK;
    EXPECT_FALSE(ReadSample(*in, &hr, true));
    // The child refers to an object that is still being read. That fails the inner read, and with
    // it the record, but the reader goes on behind the record, at the word.
    EXPECT_EQ(hr, Kel::kPersistBadReference);
    ULONG word = 0;
    in->ReadWord32(&word);
    EXPECT_EQ(word, 0x5151u);
}

TEST_F(StreamFormat, DamagedReferencesGiveCodesNotCrashes)
{
    // Version 14 with both table offsets 0, so an object number has nothing to be looked up in.
    const Bytes header = Le32({Kel::HeaderWord(14), 2, 0, 0});
    struct Case {
        const char* label;
        Bytes body;
        bool shared;
        // The code depends on how far the read gets: a word without the top bit is refused
        // outright when a record is required, while a record or a permitted back-reference fails
        // at the lookup. With no data at all the plain stream error comes back.
        HRESULT result;
    } cases[] = {
        {"back-reference where a record is expected", Le32({1}), false, Kel::kPersistBadReference},
        {"record without an object table", Le32({0x80000001, 0x80000001}), false, Kel::kPersistMapRead},
        {"back-reference without a table", Le32({5}), true, Kel::kPersistMapRead},
        {"truncated", Le32({}), false, E_FAIL},
    };
    for (const Case& c : cases) {
        auto in = Read(header + c.body);
        HRESULT hr = S_OK;
        EXPECT_FALSE(ReadSample(*in, &hr, c.shared)) << c.label;
        EXPECT_EQ(hr, c.result) << c.label;
    }

    // An object table whose count check fails refuses the stream.
    auto counted = Read(Le32({Kel::HeaderWord(14), 2, 0, 16, 1, 5, 5}));
    EXPECT_EQ(counted->OpenResult(), Kel::kPersistArraySize);
    // A count far beyond the data.
    auto huge = Read(Le32({Kel::HeaderWord(14), 2, 0, 16, 1, 0x10000000, 0xF0000000}));
    EXPECT_EQ(huge->OpenResult(), Kel::kPersistArraySize);
}

TEST_F(StreamFormat, WrongCheckWordSkipsTheRecord)
{
    auto s = fw.Make(fw.sampleType, 4);
    Bytes bytes = Write([&](Kel::BinOutStreamImpl& out) {
        out.WriteObject(s.get());
        out.WriteWord32(0x7777);
    });
    // The check word is the last word of the record: 16 (header) + record; find it by the table.
    Kel::ByteInBuf probe(bytes.data(), bytes.size());
    // Creating a reader loads the table, which gives the record's place and size without reading
    // the object.
    Kel::BinInStreamImpl scan(&probe, false, fw.Services());
    const auto& entry = scan.Objects().objects.at(0);
    // The position is that of the record word, and the size counts what follows that word, so the
    // check word is the last 4 bytes of that range.
    const size_t checkAt = static_cast<size_t>(entry.position) + 4 + entry.size - 4;
    bytes[checkAt] ^= 0x40;

    auto in = Read(bytes);
    HRESULT hr = S_OK;
    EXPECT_FALSE(ReadSample(*in, &hr));
    // The class is known and the contents are intact, yet the object is dropped because of the
    // check word alone.
    EXPECT_EQ(hr, Kel::kPersistBadReference);
    ULONG word = 0;
    in->ReadWord32(&word);
    // Reading goes on at the end given by the table.
    EXPECT_EQ(word, 0x7777u);
    EXPECT_EQ(in->Objects().failedCount, 1u);
}

TEST_F(StreamFormat, NewerRecordVersionReportsItsCode)
{
    auto s = fw.Make(fw.sampleType, 4);
    Bytes bytes = Write([&](Kel::BinOutStreamImpl& out) { out.WriteObject(s.get()); });
    // The record's own version word follows the record word and the 20-byte identifier.
    bytes[16 + 4 + 20] = Sample::kVersion + 1;
    auto in = Read(bytes);
    HRESULT hr = S_OK;
    ReadSample(*in, &hr);
    // The code returned by Sample::Read reaches the caller unchanged and is also noted for the
    // extension.
    EXPECT_EQ(hr, Kel::kPersistNewerVersion);
    EXPECT_EQ(in->Objects().extensions.at(0).firstError, Kel::kPersistNewerVersion);
}

TEST_F(StreamFormat, ResetForgetsObjectsButNotTheTables)
{
    auto s = fw.Make(fw.sampleType, 4);
    Bytes bytes = Write([&](Kel::BinOutStreamImpl& out) {
        out.WriteSharedObject(s.get());
        out.WriteSharedObject(s.get());
    });
    auto in = Read(bytes);
    HRESULT hr = S_OK;
    ASSERT_TRUE(ReadSample(*in, &hr, true));
    // The reader goes back to offset 0, the header included, and its list of objects is emptied.
    EXPECT_EQ(in->Reset(), S_OK);
    ULONG pos = 9;
    in->TellPos(&pos);
    EXPECT_EQ(pos, 0u);
    EXPECT_TRUE(in->Objects().objects.empty());
    // Past the header, the record has no entry any more.
    in->ReadBytes(std::vector<uint8_t>(16).data(), 16);
    EXPECT_FALSE(ReadSample(*in, &hr, true));
    // The record word is found as before, but its number has no entry in the emptied list.
    EXPECT_EQ(hr, Kel::kPersistMapRead);
}

TEST_F(StreamFormat, FailedWriteLeavesANullObject)
{
    auto bad = fw.Make(fw.sampleType, 1);
    bad->writeResult = E_ACCESSDENIED;
    // Write stops behind the value, so the tag set next does not reach the stream.
    bad->failHalfway = true;
    bad->tag = fw.moduleType;
    auto good = fw.Make(fw.sampleType, 2);
    // Both objects share type and tag. The families of good must resolve even though the sample
    // family was first used in the record that failed.
    good->tag = fw.moduleType;
    Bytes bytes = Write([&](Kel::BinOutStreamImpl& out) {
        // The caller learns the error, while the stream gets a null object in place of the
        // half-written record.
        EXPECT_EQ(out.WriteObject(bad.get()), E_ACCESSDENIED);
        EXPECT_EQ(out.WriteObject(good.get()), S_OK);
        // An object without IPersistObject is written as null.
        Kel::String notPersistent(u"x");
        EXPECT_EQ(out.QueryWriteObject(notPersistent.Interface()), S_OK);
    });
    auto in = Read(bytes);
    HRESULT hr = E_FAIL;
    EXPECT_FALSE(ReadSample(*in, &hr));
    // For the reader a null object is an ordinary result and not a failure.
    EXPECT_EQ(hr, S_OK);
    auto got = ReadSample(*in, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(got->value, 2u);
    EXPECT_EQ(got->tag, fw.moduleType);
    EXPECT_FALSE(ReadSample(*in, &hr));
    EXPECT_EQ(in->StreamState(), S_OK);
}

TEST_F(StreamFormat, AppendedAndTwiceFlushedStreamsReadBackWhole)
{
    // Opened for reading as well, since appending has to read what is already there.
    std::stringbuf file(std::ios_base::in | std::ios_base::out | std::ios_base::binary);
    auto a = fw.Make(fw.sampleType, 1);
    a->tag = Quon::MakeQuonId(Quon::FamilyOf(fw.moduleType), 9);
    auto b = fw.Make(fw.moduleType, 2);
    b->tag = Quon::MakeQuonId(Quon::FamilyOf(fw.sampleType), 8);
    {
        Kel::BinOutStreamImpl out(&file, false, false, fw.Services());
        out.WriteObject(a.get());
        out.WriteQuonId(fw.moduleType);
        // Flushing in the middle must not leave tables between the values: the reads below find a,
        // the identifier, b and the word in direct succession.
        out.Flush();
        out.WriteObject(b.get());
        out.Flush();
        out.WriteWord32(0x1111);
    }
    {
        // A later save appends; its families were numbered by the older part.
        Kel::BinOutStreamImpl out(&file, false, true, fw.Services());
        ASSERT_EQ(out.StreamState(), S_OK);
        out.WriteQuonId(fw.sampleType);
        out.WriteQuonId(fw.sampleType);
        out.WriteObject(b.get());
        out.Flush();
        // A second Flush with nothing new must not change what is read.
        out.Flush();
    }
    std::string text = file.str();
    Bytes bytes(text.begin(), text.end());

    // Read in a process whose dynamic ids differ.
    Framework other;
    constexpr GUID kNewcomer = MakeGuid("6F1A2B3C-0004-4000-8000-00000000A004");
    unsigned short shift = 0;
    other.ids.GetDynamicId(&kNewcomer, &shift);
    Kel::ByteInBuf buffer(bytes.data(), bytes.size());
    Kel::BinInStreamImpl in(&buffer, false, other.Services());
    ASSERT_EQ(in.OpenResult(), S_OK);
    // Objects a and b from the first writer and b once more from the second, which does not know
    // it was written before.
    EXPECT_EQ(in.Objects().objects.size(), 3u);

    // Returns nothing because the ASSERT macros need a void function. A failed one leaves just
    // this lambda, not the test.
    auto readSample = [&](uint32_t value, TQuonId tag) {
        IPersistObject* object = nullptr;
        ASSERT_EQ(in.ReadObjectAndQuery(&IPersistObject::iid, reinterpret_cast<void**>(&object)), S_OK);
        ASSERT_TRUE(object);
        auto* s = static_cast<Sample*>(object);
        EXPECT_EQ(s->value, value);
        EXPECT_EQ(s->tag, tag);
        object->Release();
    };
    // Expected identifiers are built from the reading framework's families, since the writer's
    // dynamic ids have no meaning here.
    readSample(1, Quon::MakeQuonId(Quon::FamilyOf(other.moduleType), 9));
    TQuonId id = 0;
    in.ReadQuonId(&id);
    EXPECT_EQ(id, other.moduleType);
    readSample(2, Quon::MakeQuonId(Quon::FamilyOf(other.sampleType), 8));
    ULONG word = 0;
    in.ReadWord32(&word);
    EXPECT_EQ(word, 0x1111u);
    // From here on the data comes from the appending writer, directly behind the word 0x1111.
    in.ReadQuonId(&id);
    EXPECT_EQ(id, other.sampleType);
    in.ReadQuonId(&id);
    EXPECT_EQ(id, other.sampleType);
    readSample(2, Quon::MakeQuonId(Quon::FamilyOf(other.sampleType), 8));
    EXPECT_EQ(in.StreamState(), S_OK);
}

TEST_F(StreamFormat, AppendRefusesLayoutsItCannotExtend)
{
    // The length is given because the header contains zero bytes, at which a plain C string would
    // end.
    std::stringbuf old(std::string(reinterpret_cast<const char*>(Le32({Kel::HeaderWord(10), 2, 0, 0}).data()), 16),
                       std::ios_base::in | std::ios_base::out | std::ios_base::binary);
    Kel::BinOutStreamImpl out(&old, false, true, fw.Services());
    // A version 10 stream is not extended: the writer starts out failed and accepts nothing.
    EXPECT_EQ(out.StreamState(), E_FAIL);
    EXPECT_EQ(out.WriteWord32(1), E_FAIL);

    std::stringbuf empty(std::ios_base::in | std::ios_base::out | std::ios_base::binary);
    {
        Kel::BinOutStreamImpl fresh(&empty, false, true, fw.Services());
        // Appending to nothing is allowed and begins a new stream, hence the plain 16-byte header
        // at the end.
        EXPECT_EQ(fresh.StreamState(), S_OK);
    }
    EXPECT_EQ(empty.str().size(), 16u);
}

// A stream whose interface lies behind another base: its parts sit elsewhere in the object.
struct Lead {
    virtual ~Lead() = default;
    int word = 0;
};
// A base class and not a member, because bases are built first and in order: the buffer has to
// exist before its address goes to the stream base.
struct EmptyBuffer {
    Kel::ByteInBuf buffer{nullptr, 0};
};
struct ShiftedStream final : EmptyBuffer, Lead, Kel::VersionBinIStream {
    ShiftedStream() : Kel::VersionBinIStream(&buffer, false) {}
};

TEST(StreamCast, AnswersAsDynamicCastWhateverTheOrderOfTheStreamsItIsGiven)
{
    Kel::ByteInBuf empty(nullptr, 0);
    Kel::BinInStreamImpl full(&empty, false);
    Kel::VersionBinIStream plain(&empty, false);
    ShiftedStream shifted;
    // Repeats and changes of class alternate, so an answer or offset carried over from the
    // previous stream would show up as a difference.
    IBinInStream* const streams[] = {&full, &full, &plain, &shifted, &shifted, &full, &plain, &plain, &shifted};
    for (IBinInStream* stream : streams) {
        EXPECT_EQ(Kel::StreamCast<Kel::BinStream>(stream), dynamic_cast<Kel::BinStream*>(stream));
        EXPECT_EQ(Kel::StreamCast<Kel::BinInStreamImpl>(stream), dynamic_cast<Kel::BinInStreamImpl*>(stream));
        // A cast to a class the stream interface knows nothing about: it succeeds for shifted,
        // with an adjusted address, and gives null for the other two.
        EXPECT_EQ(Kel::StreamCast<Lead>(stream), dynamic_cast<Lead*>(stream));
    }
    EXPECT_EQ(Kel::StreamCast<Lead>(static_cast<IBinInStream*>(nullptr)), nullptr);
}

} // namespace
