/*
 * Tests the macro library against real compound files and in-memory streams, with macros built
 * through the test framework. The fixture builds macros with chosen names, ids and play steps, and
 * dumps a storage as a map from stream name to bytes, so that a saved file can be compared with
 * what was loaded. Unreadable macros come from a step class that is taken out of the object
 * factory while the library reads. The tests cover placement and menu text, saving and loading,
 * call counts, enumeration, import answers and the older single-stream layout.
 */
#include "app/macros/library/MacroLibrary.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/macros/testing/MacroTestSupport.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StorageStreams.h"
#include "base/persist/StreamBuffers.h"
#include "framework/interfaces/StaticClassIds.h"
#include "framework/quon/fwmessages/FrameworkMessages.h"
#include "platform/com/TaskMemory.h"

namespace {

using Kymar::Macro;
using Kymar::MacroLibrary;

class Library : public ::testing::Test {
protected:
    // The recorded macros are framework objects, so the test framework has to be in place before a
    // test makes its first one.
    void SetUp() override { macros_test::UseTestFramework(); }

    // Item "A" gives the macro name "Macro:A", and that full name is what plays and FindByName
    // expect. The macro has one plain step and then one play step for each name in plays, so its
    // step count is one more than their number.
    static Macro Named(const char16_t* item, TQuonId id = 0, std::vector<const char16_t*> plays = {})
    {
        Macro macro = Macro::New();
        macro.SetPlacement(Kel::String(u"Macro"), Kel::String(item), Kel::String(u"Macro"));
        macro.SetCommandId(id);
        Kel::COMPtr<IMessageContainer> steps = macro.Container();
        Kel::COMPtr<IMessage> step;
        Quon::StandardMsgFactoryObject()->CreateUint32Message(0x800C0070, 0, 0, 0, nullptr, 5, step.ClearForOutput());
        steps->AddMessage(step.get());
        for (const char16_t* name : plays)
            steps->AddMessage(PlayStep(name).get());
        return macro;
    }

    static Kel::COMPtr<IMessage> PlayStep(const char16_t* name)
    {
#pragma pack(push, 1)
        // Packed so that the text pointer starts right behind the four-byte descriptor, at offset
        // 4, where the library reads it. With normal alignment on a 64-bit build it would move to
        // offset 8.
        struct Record {
            uint32_t descriptor;
            IAutoKelString* text;
        };
#pragma pack(pop)
        Kel::String text(name);
        // The 7 in the low four bits is what makes the library accept the value as a name.
        const Record record{7, text.Interface()};
        auto* message = new Quon::StandardMessage(Kymar::kPlayMacroMessageId, 0);
        message->SetRecord(&record);
        // Messages start without a reference.
        return Kel::COMPtr<IMessage>(static_cast<IMessage*>(message));
    }

    // A macro whose one step is of a class the reader will not know.
    static Macro WithModuleStep(const char16_t* item)
    {
        // Named has already added a plain step, so the block message is the second. Writing such a
        // macro works as usual; only a reader without the block message's class fails on it.
        Macro macro = Named(item);
        Kel::COMPtr<IMessage> block(static_cast<IMessage*>(new Quon::BlockMessage(0x80990100, 0)));
        macro.Container()->AddMessage(block.get());
        return macro;
    }

    static Kel::COMPtr<IStorage> NewStorage()
    {
        // Without a name the compound file is a temporary one, deleted on its last release, so
        // each call gives an empty storage of its own.
        Kel::COMPtr<IStorage> storage;
        EXPECT_EQ(StgCreateDocfile(nullptr, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_DELETEONRELEASE,
                                   0, storage.ClearForOutput()),
                  S_OK);
        return storage;
    }

    static std::map<std::u16string, std::vector<unsigned char>> Streams(IStorage* storage)
    {
        std::map<std::u16string, std::vector<unsigned char>> streams;
        Kel::COMPtr<IEnumSTATSTG> elements;
        storage->EnumElements(0, nullptr, 0, elements.ClearForOutput());
        STATSTG stat;
        ULONG fetched = 0;
        while (elements->Next(1, &stat, &fetched) == S_OK && fetched == 1) {
            // The name is copied before its task memory is freed, and the copy then opens the
            // stream.
            std::u16string name(reinterpret_cast<const char16_t*>(stat.pwcsName));
            CoTaskMemFree(stat.pwcsName);
            Kel::COMPtr<IStream> stream;
            storage->OpenStream(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.ClearForOutput());
            // The size comes from the enumeration, so the stream need not be asked again. An empty
            // stream gives an empty vector without a read.
            std::vector<unsigned char> bytes(size_t(stat.cbSize.QuadPart));
            ULONG read = 0;
            if (!bytes.empty())
                stream->Read(bytes.data(), ULONG(bytes.size()), &read);
            streams[name] = bytes;
        }
        return streams;
    }

    static Kel::COMPtr<MacroLibrary> NewLibrary()
    {
        Kel::COMPtr<MacroLibrary> library;
        // Create returns an object that already has one reference. Attach takes that one over;
        // adding another would leave the library alive after the test.
        library.Attach(MacroLibrary::Create());
        return library;
    }

    // Every class object the reader needs except the block message's, for the call.
    template <typename F>
    static void WithoutBlockClass(F&& f)
    {
        // The class object is held here while it is out of the factory, so the same one can be
        // registered again. A failed ASSERT inside the callable returns only from the callable, so
        // the registration is still restored and later tests can read block messages.
        IObjectFactory* factory = GetObjectFactory();
        Kel::COMPtr<IQuonClassObject> block;
        ASSERT_EQ(factory->GetClassObject(Quon::kClassBlockMessage, IQuonClassObject::iid, block.ClearForOutputVoid()),
                  S_OK);
        factory->UnregisterClassObject(block.get());
        f();
        factory->RegisterClassObject(block.get());
    }
};

TEST(MenuText, NormalisesAsTyped)
{
    // In the fourth case the tab becomes a space, the double space shrinks to one, and both
    // trailing bars go. Blanks alone end up empty instead of as a single space.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"  Tools  |  Sweep  ", u"Tools|Sweep"},
        {u"\t\t", u""},
        {u"   ", u""},
        {u"Tools\tand  more|Sweep||", u"Tools and more|Sweep"},
        {u"Macro|", u"Macro"},
    };
    // The typed length names the failing case; it differs in all five: 19, 2, 3, 23 and 6.
    for (const auto& [typed, normal] : cases)
        EXPECT_EQ(Kymar::NormaliseMenuText(Kel::String(typed)), Kel::String(normal)) << std::u16string(typed).size();
}

// Follows one macro from its defaults to a placement below a submenu. The path joins menu and
// item, while the name uses only the display text and the item, so "Sweeps" shows up in the path
// but not in "Tools:Trim".
TEST_F(Library, ANewEntryIsNamedColonInTheMacroMenuAndTakesItsPlacement)
{
    Macro macro = Macro::New();
    ASSERT_TRUE(macro);
    EXPECT_EQ(macro.GetName(), Kel::String(u":"));
    EXPECT_EQ(macro.GetMenuPath(), Kel::String(u"Macro|"));
    EXPECT_EQ(macro.GetItemText(), Kel::String());
    EXPECT_EQ(macro.GetTopMenu(), Kel::String(u"Macro"));

    macro.SetPlacement(Kel::String(u"Tools|Sweeps"), Kel::String(u"Trim"), Kel::String(u"Tools"));
    EXPECT_EQ(macro.GetMenuPath(), Kel::String(u"Tools|Sweeps|Trim"));
    EXPECT_EQ(macro.GetItemText(), Kel::String(u"Trim"));
    EXPECT_EQ(macro.GetName(), Kel::String(u"Tools:Trim"));
    EXPECT_EQ(macro.GetTopMenu(), Kel::String(u"Tools"));
    macro.SetAccelerator(KeyCombination('T', KeyCombination::kVirtualKey | KeyCombination::kControl));
    // The two flags together have the value 9, and the key has to come back with both.
    EXPECT_EQ(macro.GetAccelerator(), KeyCombination('T', 9));
    EXPECT_EQ(macro.GetStepCount(), 0u);
    // Neither New nor SetPlacement gives a creation time, so asking for it must return false.
    TimeDate none;
    EXPECT_FALSE(macro.GetCreationTime(none));
}

// All three macros carry the same command id on purpose: loading drops a macro only when name and
// id both match, so these must all survive. They are numbered from Macro0 in the order they were
// added.
TEST_F(Library, SavesOneStreamPerMacroAndReadsThemBack)
{
    Kel::COMPtr<MacroLibrary> library = NewLibrary();
    for (const char16_t* item : {u"A", u"B", u"C"})
        library->Add(Named(item, 0x80770001));
    Kel::COMPtr<IStorage> storage = NewStorage();
    ASSERT_TRUE(library->Save(storage));
    const auto streams = Streams(storage);
    ASSERT_EQ(streams.size(), 3u);
    for (const char16_t* name : {u"Macro0", u"Macro1", u"Macro2"})
        EXPECT_TRUE(streams.count(name));

    Kel::COMPtr<MacroLibrary> read = NewLibrary();
    ASSERT_TRUE(read->LoadFromStorage(storage));
    ASSERT_EQ(read->Count(), 3);
    EXPECT_EQ(read->At(0).GetName(), Kel::String(u"Macro:A"));
    EXPECT_EQ(read->At(2).GetName(), Kel::String(u"Macro:C"));
    // One is the plain step that Named adds, so the recorded steps came back along with the name.
    EXPECT_EQ(read->At(1).GetStepCount(), 1u);
}

// The first save numbers the macros Module1, A, Module2, B, C, D as Macro0 to Macro5. Reading
// without the block class sets aside Macro0 and Macro2 and leaves four entries. The second save
// writes the two kept streams first, as Macro0 and Macro1, and A moves from Macro1 to Macro2,
// while B, C and D keep their numbers.
TEST_F(Library, UnreadableMacrosAreKeptByteForByteAndWrittenFirst)
{
    Kel::COMPtr<MacroLibrary> library = NewLibrary();
    library->Add(WithModuleStep(u"Module1"));
    library->Add(Named(u"A"));
    library->Add(WithModuleStep(u"Module2"));
    for (const char16_t* item : {u"B", u"C", u"D"})
        library->Add(Named(item));
    Kel::COMPtr<IStorage> file = NewStorage();
    ASSERT_TRUE(library->Save(file));
    const auto written = Streams(file);

    Kel::COMPtr<MacroLibrary> read = NewLibrary();
    // Only the load runs without the class, since it is the reader that has to fail.
    WithoutBlockClass([&] { ASSERT_TRUE(read->LoadFromStorage(file)); });
    ASSERT_EQ(read->Count(), 4);
    EXPECT_EQ(read->RetainedCount(), 2u);
    EXPECT_EQ(read->At(0).GetName(), Kel::String(u"Macro:A"));

    Kel::COMPtr<IStorage> again = NewStorage();
    ASSERT_TRUE(read->Save(again));
    const auto saved = Streams(again);
    ASSERT_EQ(saved.size(), 6u);
    EXPECT_EQ(saved.at(u"Macro0"), written.at(u"Macro0"));
    EXPECT_EQ(saved.at(u"Macro1"), written.at(u"Macro2"));
    EXPECT_EQ(saved.at(u"Macro2"), written.at(u"Macro1"));
    EXPECT_EQ(saved.at(u"Macro5"), written.at(u"Macro5"));
}

// Six streams give five entries. The second A repeats both name and id and is dropped, the two B
// differ in id, and the two C have id 0, which never marks a repeat.
TEST_F(Library, LoadingTheSameMacroTwiceKeepsOneButSameNamesOfOtherIdsStay)
{
    Kel::COMPtr<IStorage> storage = NewStorage();
    Kel::COMPtr<MacroLibrary> twice = NewLibrary();
    twice->Add(Named(u"A", 0x80770001));
    twice->Add(Named(u"A", 0x80770001));
    twice->Add(Named(u"B", 0x80770002));
    twice->Add(Named(u"B", 0x80770003));
    twice->Add(Named(u"C"));
    twice->Add(Named(u"C"));
    // Saving does not filter: all six entries reach the storage, so the dropping is left to the
    // load.
    ASSERT_TRUE(twice->Save(storage));
    Kel::COMPtr<MacroLibrary> read = NewLibrary();
    ASSERT_TRUE(read->LoadFromStorage(storage));
    EXPECT_EQ(read->Count(), 5);
}

TEST_F(Library, CallCountsFollowThePlayStepsOfAddedAndRemovedMacros)
{
    Kel::COMPtr<MacroLibrary> library = NewLibrary();
    // B is added before A because the counting looks only among macros already in the library.
    library->Add(Named(u"B"));
    library->Add(Named(u"Other"));
    library->Add(Named(u"A", 0, {u"Macro:B", u"Macro:B", u"Macro:Missing"}));
    // The two steps that play "Macro:B" count separately; the step for "Macro:Missing" finds no
    // entry and changes nothing.
    EXPECT_EQ(library->FindByName(Kel::String(u"Macro:B"))->CallCount(), 2);
    EXPECT_EQ(library->FindByName(Kel::String(u"Macro:A"))->CallCount(), 0);

    // One that no other plays: nothing else changes.
    EXPECT_TRUE(library->Remove(Kel::String(u"Macro:Other")));
    EXPECT_EQ(library->FindByName(Kel::String(u"Macro:B"))->CallCount(), 2);
    EXPECT_FALSE(library->Remove(Kel::String(u"Macro:Missing")));
    EXPECT_EQ(library->Count(), 2);

    // Taking A out undoes both of its play steps, so the count of B falls from 2 back to 0.
    EXPECT_TRUE(library->Remove(Kel::String(u"Macro:A")));
    EXPECT_EQ(library->FindByName(Kel::String(u"Macro:B"))->CallCount(), 0);
}

TEST_F(Library, FindsByCommandIdAndEnumeratesASnapshot)
{
    Kel::COMPtr<MacroLibrary> library = NewLibrary();
    library->Add(Named(u"A", 0x80770001));
    library->Add(Named(u"B", 0x80770002));
    ASSERT_NE(library->FindByCommandId(0x80770002), nullptr);
    EXPECT_EQ(library->FindByCommandId(0x80770002)->GetName(), Kel::String(u"Macro:B"));
    EXPECT_EQ(library->FindByCommandId(0x80770009), nullptr);

    Kel::COMPtr<Kymar::IEnumMacro> macros;
    ASSERT_EQ(library->EnumMacros(macros.ClearForOutput()), S_OK);
    // Removed after the enumerator was made and before it is used: it must still give both macros.
    library->Remove(Kel::String(u"Macro:A"));
    IMacro* got[3] = {};
    ULONG fetched = 0;
    // Three are asked for and two exist, so the call reports S_FALSE along with the number it did
    // give.
    EXPECT_EQ(macros->Next(3, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    // A null place for the number fetched is refused when more than one item is asked for, since
    // the caller could not tell how many it got.
    EXPECT_EQ(macros->Next(2, got, nullptr), E_POINTER);
    // Each macro came with a reference that belongs to the caller.
    for (ULONG i = 0; i < fetched; ++i)
        got[i]->Release();
}

TEST_F(Library, ImportAsksAboutConflictsOfOtherIds)
{
    Kel::COMPtr<MacroLibrary> mine = NewLibrary();
    for (auto [item, id] : {std::pair{u"A", 1u}, {u"B", 2u}, {u"C", 3u}, {u"D", 4u}})
        mine->Add(Named(item, 0x80770000 | id));
    // The order matters, as the answers are used up in it: A is skipped, then B, New, C and D
    // follow. New has no conflict and is added without a question.
    Kel::COMPtr<MacroLibrary> theirs = NewLibrary();
    theirs->Add(Named(u"A", 0x80770001)); // the same macro: skipped, not asked
    theirs->Add(Named(u"B", 0x80880002));
    theirs->Add(Named(u"New", 0x80880009));
    theirs->Add(Named(u"C", 0x80880003));
    theirs->Add(Named(u"D", 0x80880004));

    struct Case {
        std::vector<int> answers;
        int32_t added;
        std::vector<TQuonId> ids; // of A..D afterwards
        size_t asked;
    };
    // Yes to all at B also covers C and D, so with New four are added after one question. No, yes,
    // no replaces only C and adds New: two added, three asked. Yes then cancel replaces B, adds
    // New and stops at C, so D is never reached.
    const Case cases[] = {
        {{Kymar::ReplaceAnswer::kYesToAll}, 4, {0x80770001, 0x80880002, 0x80880003, 0x80880004}, 1},
        {{Kymar::ReplaceAnswer::kNo, Kymar::ReplaceAnswer::kYes, Kymar::ReplaceAnswer::kNo}, 2,
         {0x80770001, 0x80770002, 0x80880003, 0x80770004}, 3},
        {{Kymar::ReplaceAnswer::kYes, Kymar::ReplaceAnswer::kCancel}, 2,
         {0x80770001, 0x80880002, 0x80770003, 0x80770004}, 2},
    };
    for (const Case& c : cases) {
        Kel::COMPtr<MacroLibrary> library;
        // Every case starts from a fresh copy of the same four macros, so no case sees the
        // replacements of the one before.
        library.Attach(mine->Copy());
        size_t asked = 0;
        const int32_t added = library->ImportMacros(*theirs, nullptr, false, [&](HWND__*, IMacro* existing, IMacro* incoming) {
            EXPECT_EQ(Macro(existing).GetName(), Macro(incoming).GetName());
            // A question beyond the listed answers makes at() throw instead of reading past the
            // end.
            return c.answers.at(asked++);
        });
        EXPECT_EQ(added, c.added);
        EXPECT_EQ(asked, c.asked);
        for (size_t i = 0; i < c.ids.size(); ++i) {
            Kel::String name(u"Macro:");
            name += char16_t(u'A' + i);
            ASSERT_NE(library->FindByName(name), nullptr);
            EXPECT_EQ(library->FindByName(name)->GetCommandId(), c.ids[i]) << i;
        }
    }
    // The copies left the original alone.
    EXPECT_EQ(mine->Count(), 4);
    EXPECT_EQ(mine->FindByName(Kel::String(u"Macro:B"))->GetCommandId(), 0x80770002u);
    // Yes to all from the caller asks nothing.
    Kel::COMPtr<MacroLibrary> quiet;
    quiet.Attach(mine->Copy());
    EXPECT_EQ(quiet->ImportMacros(*theirs, nullptr, true, [](HWND__*, IMacro*, IMacro*) {
        ADD_FAILURE();
        // The 2 is the cancel answer, so a question asked by mistake would also cut the number
        // added.
        return 2;
    }),
              4);
}

// Adds a writer for the single-stream layout to the fixture. The count is passed apart from the
// macros, so a test can store one that does not match the records behind it.
class OlderLayout : public Library {
protected:
    // A count and the records of the macros, in one stream.
    static std::vector<unsigned char> Stored(ULONG count, const std::vector<Macro>& macros)
    {
        Kel::MemoryOutBuf buffer(256);
        {
            Kel::BinOutStreamImpl out(&buffer, false, false);
            out.WriteWord32(count);
            for (const Macro& macro : macros)
                macro.Write(&out);
        }
        // The writer has gone out of scope by now, so the buffer is complete when its bytes are
        // copied.
        const auto* p = reinterpret_cast<const unsigned char*>(buffer.Data());
        return std::vector<unsigned char>(p, p + buffer.Size());
    }
};

TEST_F(OlderLayout, ReadsItsMacrosAndFailsTheStreamOnDamage)
{
    Kel::COMPtr<MacroLibrary> library = NewLibrary();
    {
        const auto bytes = Stored(2, {Named(u"A"), Named(u"B")});
        Kel::ByteInBuf buffer(bytes.data(), bytes.size());
        Kel::BinInStreamImpl in(&buffer, false);
        EXPECT_TRUE(library->ReadMacros(&in));
        EXPECT_EQ(library->Count(), 2);
        EXPECT_EQ(in.StreamState(), S_OK);
    }
    // A count far past the bytes left: nothing reserved, the stream fails.
    for (ULONG count : {0x7FFFFFFFu, 3u}) {
        // The huge count is turned down before any record is read. A count of 3 is below the
        // number of bytes left, so both macros are read first and the missing third record fails
        // the stream.
        const auto bytes = Stored(count, {Named(u"A"), Named(u"B")});
        Kel::ByteInBuf buffer(bytes.data(), bytes.size());
        Kel::BinInStreamImpl in(&buffer, false);
        EXPECT_FALSE(library->ReadMacros(&in));
        EXPECT_TRUE(FAILED(in.StreamState())) << count;
    }
    // An unreadable entry ends the reading there.
    const auto bytes = Stored(3, {Named(u"A"), WithModuleStep(u"M"), Named(u"B")});
    WithoutBlockClass([&] {
        Kel::ByteInBuf buffer(bytes.data(), bytes.size());
        Kel::BinInStreamImpl in(&buffer, false);
        EXPECT_FALSE(library->ReadMacros(&in));
        EXPECT_TRUE(FAILED(in.StreamState()));
        // Only A, from before the bad record. The entries left by the earlier reads are gone
        // because each read empties the library first, and B is never reached although its own
        // record is sound.
        EXPECT_EQ(library->Count(), 1);
    });
}

} // namespace
