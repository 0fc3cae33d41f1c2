/*
 * Tests the table of user overrides for commands: which records it keeps, how Apply turns a
 * command into a wrapper, and what its stream form accepts. In the record flags 1 is locked, 2 in
 * the menu and 8 on the toolbar; 10 without a key is the default effect. Commands come from
 * Created with exact flags and pass through Applied, which handles the reference that Apply takes
 * over.
 */
#include "framework/client/commands/CommandOverrides.h"

#include <gtest/gtest.h>

#include "base/errors/Errors.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"
#include "framework/client/CommandCreation.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/commands/tests/TestSupport.h"

namespace {

using Kel::COMPtr;
using Kel::String;
using Quon::CommandOverrideRecord;
using Quon::CommandOverrideTable;

constexpr TQuonId kId = 0x00080001;

ULONG OverrideFlagsOf(IQuonCommand* command)
{
    ULONG flags = 0;
    command->GetFlags(&flags);
    return flags;
}

TEST(CommandOverrideTable, RecordsWithTheDefaultEffectAreRemoved)
{
    CommandOverrideTable table;
    // Locking adds 1 to the default 10, hence 11. Unlocking leads back to 10 without a key, so the
    // record goes, whatever texts come with the call.
    table.SetLocked(kId, true, String(u"a"), String(u"b"));
    ASSERT_NE(table.Find(kId), nullptr);
    EXPECT_EQ(table.Find(kId)->flags, 11u);
    EXPECT_EQ(table.Find(kId)->text1, String(u"a"));
    table.SetLocked(kId, false, String(u"c"), String(u"d"));
    EXPECT_EQ(table.Find(kId), nullptr);

    // Taking 2 out of 10 leaves 8, which differs from the default and is kept until the menu bit
    // returns.
    table.SetInMenu(kId, false, String(), String());
    ASSERT_NE(table.Find(kId), nullptr);
    EXPECT_EQ(table.Find(kId)->flags, 8u);
    table.SetInMenu(kId, true, String(), String());
    EXPECT_EQ(table.Find(kId), nullptr);

    // A key is reason enough to keep a record with default flags. Clearing the toolbar bit then
    // gives 2 and must leave the key as it was.
    table.SetKey(kId, KeyCombination(114, 1), String(), String());
    ASSERT_NE(table.Find(kId), nullptr);
    table.SetOnToolbar(kId, false, String(), String());
    EXPECT_EQ(table.Find(kId)->flags, 2u);
    EXPECT_EQ(table.Find(kId)->key, KeyCombination(114, 1));

    // Differing texts alone do not make an override, so Set leaves no record behind.
    CommandOverrideRecord textsOnly;
    textsOnly.text1 = String(u"different");
    table.Set(kId, textsOnly);
    EXPECT_EQ(table.Find(kId), nullptr);

    table.SetLocked(kId, true, String(), String());
    CommandOverrideTable copy(table);
    table.Clear();
    EXPECT_NE(copy.Find(kId), nullptr);
}

class CommandOverrideApply : public ::testing::Test {
protected:
    void SetUp() override { testsupport::UseTestFramework(); }

};

COMPtr<IQuonCommand> Created(TQuonId id, ULONG flags, KeyCombination key = KeyCombination())
{
    COMPtr<IQuonCommand> command =
        MakeSimpleCommand(id, String(u"Override|Entry"), String(u"Entry"), String(), key, nullptr, nullptr);
    // The full mask clears what creation set, so the command carries just the flags the test
    // names.
    command->ModifyFlags(flags, 0xFFFFFFFF);
    return command;
}

// The table's way of use: the caller's reference moves to what Apply gives back.
COMPtr<IQuonCommand> Applied(const CommandOverrideTable& table, const COMPtr<IQuonCommand>& command)
{
    // Apply uses up the reference in raw and may put another command there. The extra AddRef keeps
    // the caller's own pointer good, and Attach adopts the result without counting it again.
    IQuonCommand* raw = command.get();
    raw->AddRef();
    table.Apply(&raw);
    COMPtr<IQuonCommand> result;
    result.Attach(raw);
    return result;
}

TEST_F(CommandOverrideApply, WrapperAnswersForTheOverriddenProperties)
{
    CommandOverrideTable table;
    COMPtr<IQuonCommand> plain = Created(kId + 1, 0x20 | 10);
    EXPECT_EQ(Applied(table, plain).get(), plain.get()); // no record: unchanged

    COMPtr<IQuonCommand> lockedByCreator = Created(kId, 0x0001 | 0x0008, KeyCombination('K', 9));
    CommandOverrideRecord record;
    record.flags = 0x0002; // into the menu bar, off the toolbar, not locked
    record.key = KeyCombination(115, 1);
    table.Set(kId, record);
    COMPtr<IQuonCommand> wrapper = Applied(table, lockedByCreator);
    ASSERT_NE(wrapper.get(), lockedByCreator.get());
    // The command had 1 and 8, the record has 2. The menu and toolbar bits follow the record, but
    // a lock set by the creator survives a record that does not lock, so 9 becomes 3.
    EXPECT_EQ(OverrideFlagsOf(wrapper), 0x0001u | 0x0002u);
    ULONG packed = 0;
    wrapper->GetKey(&packed);
    EXPECT_EQ(KeyCombination::FromPacked(packed), KeyCombination(115, 1));
    BYTE fVirt = 0;
    uint16_t key = 0, menuId = 0;
    // The accelerator joins the override's key with the wrapped command's menu id, so the new key
    // still leads to the same menu command.
    wrapper->GetAccelerator(&fVirt, &key, &menuId);
    ULONG ownMenuId = 0;
    lockedByCreator->GetMenuCommandId(&ownMenuId);
    EXPECT_EQ(fVirt, 1);
    EXPECT_EQ(key, 115);
    EXPECT_EQ(menuId, ownMenuId);
    // These setters are refused on the wrapper, and the wrapped command goes on answering with its
    // own key.
    EXPECT_EQ(wrapper->SetKey(0), E_NOTIMPL);
    EXPECT_EQ(wrapper->SetStatusText(nullptr), E_NOTIMPL);
    lockedByCreator->GetKey(&packed);
    EXPECT_EQ(KeyCombination::FromPacked(packed), KeyCombination('K', 9));
    TQuonId id = 0;
    wrapper->GetId(&id);
    EXPECT_EQ(id, kId);

    // An equal record on the same command gives the same wrapper while it lives.
    EXPECT_EQ(Applied(table, lockedByCreator).get(), wrapper.get());
    // With the last reference gone the next Apply has to make a wrapper anew. It could land at the
    // same address, so the old pointer is no use for comparison.
    wrapper.Release();
    COMPtr<IQuonCommand> again = Applied(table, lockedByCreator);
    EXPECT_NE(again.get(), lockedByCreator.get());
    EXPECT_EQ(OverrideFlagsOf(again), 0x0001u | 0x0002u);

    // Without a key of its own the wrapper forwards the command's.
    CommandOverrideTable lockOnly;
    // The record holds 10 with 1 added and no key, so the flags come from the record and the key
    // from the command.
    lockOnly.SetLocked(kId, true, String(), String());
    COMPtr<IQuonCommand> locked = Applied(lockOnly, lockedByCreator);
    locked->GetKey(&packed);
    EXPECT_EQ(KeyCombination::FromPacked(packed), KeyCombination('K', 9));
    EXPECT_EQ(OverrideFlagsOf(locked), 0x0001u | 0x0002u | 0x0008u);
}

TEST(CommandOverrideStream, RoundTripAndRefusedVersions)
{
    CommandOverrideTable table;
    table.SetLocked(kId, true, String(u"Edit"), String(u"Undo"));
    table.SetKey(kId + 1, KeyCombination(113, 9), String(), String());
    testsupport::MemoryStream stream;
    table.Write(&stream);
    CommandOverrideTable read;
    read.SetOnToolbar(0x00099999, false, String(), String()); // emptied by Read
    read.Read(&stream);
    EXPECT_EQ(read.Size(), 2u);
    EXPECT_EQ(read.Find(0x00099999), nullptr);
    ASSERT_NE(read.Find(kId), nullptr);
    EXPECT_EQ(read.Find(kId)->flags, 11u);
    EXPECT_EQ(read.Find(kId)->text2, String(u"Undo"));
    ASSERT_NE(read.Find(kId + 1), nullptr);
    EXPECT_EQ(read.Find(kId + 1)->key, KeyCombination(113, 9));

    testsupport::MemoryStream empty;
    // A stream starts with the table version and the record count. Reading a count of zero empties
    // a table that held two records.
    empty.Word32(1);
    empty.Word32(0);
    read.Read(&empty);
    EXPECT_EQ(read.Size(), 0u);

    // Reads into a fresh table, so one refused stream cannot affect the next, and turns the
    // exception into its code for comparison.
    auto codeOf = [](testsupport::MemoryStream& s) {
        CommandOverrideTable t;
        try {
            t.Read(&s);
        } catch (const XKel& error) {
            return error.Code();
        }
        return S_OK;
    };
    testsupport::MemoryStream newer;
    newer.Word32(2);
    newer.Word32(0);
    EXPECT_EQ(codeOf(newer), Kel::KEL_E_NEWERVERSION2);

    // The table version is accepted here; the record's own version, 3, comes after its id and is
    // refused by itself.
    testsupport::MemoryStream newerRecord;
    newerRecord.Word32(1);
    newerRecord.Word32(1);
    newerRecord.Word32(kId);
    newerRecord.Word32(3);
    EXPECT_EQ(codeOf(newerRecord), Kel::KEL_E_NEWERVERSION2);

    // The count promises a million records but no bytes follow, so reading must end in a failure
    // code.
    testsupport::MemoryStream truncated;
    truncated.Word32(1);
    truncated.Word32(1000000);
    EXPECT_TRUE(FAILED(codeOf(truncated)));
}

TEST(CommandOverrideStream, OldRecordsNullIdsAndRepeatedIds)
{
    testsupport::MemoryStream stream;
    stream.Word32(1);
    stream.Word32(3);
    auto entry = [&](TQuonId id, ULONG flags) {
        stream.Word32(id);
        stream.Word32(1); // record version 1: no texts
        stream.Word32(flags);
        // The last three words are the key combination: its marker, then flags and key, both zero
        // for no key.
        stream.Word16(1);
        stream.Word32(0);
        stream.Word32(0);
    };
    // Of three entries one remains. The null id is dropped, and for the repeated id the first
    // entry wins, so the flags are 8 and not 1.
    entry(0, 1);
    entry(kId, 8);
    entry(kId, 1);
    CommandOverrideTable table;
    table.Read(&stream);
    EXPECT_EQ(table.Size(), 1u);
    ASSERT_NE(table.Find(kId), nullptr);
    EXPECT_EQ(table.Find(kId)->flags, 8u);
}

} // namespace

namespace {

TEST(CommandOverrideStream, ThroughThePersistedObjectStream)
{
    testsupport::UseTestFramework();
    const Kel::PersistServices services{GetObjectFactory(), GetDynamicIdFactory()};
    // The id is made from a GUID and a number, unlike the fixed ids above, and must be found again
    // after the trip through the real stream classes.
    const TQuonId id = QuonIdOf(MakeGuid("6C0A51E2-1111-4222-8333-0000000000A1"), 7);
    CommandOverrideTable table;
    table.SetKey(id, KeyCombination(113, 9), String(u"File"), String(u"Open"));
    table.SetOnToolbar(id, false, String(u"File"), String(u"Open"));

    Kel::MemoryOutBuf buffer(64);
    {
        // The inner block ends the output stream before its buffer is read.
        Kel::BinOutStreamImpl out(&buffer, false, false, services);
        table.Write(&out);
    }
    Kel::ByteInBuf bytes(buffer.Data(), buffer.Size());
    Kel::BinInStreamImpl in(&bytes, false, services);
    ASSERT_EQ(in.OpenResult(), S_OK);
    CommandOverrideTable read;
    read.Read(&in);
    ASSERT_NE(read.Find(id), nullptr);
    EXPECT_EQ(read.Find(id)->flags, 2u);
    EXPECT_EQ(read.Find(id)->key, KeyCombination(113, 9));
    EXPECT_EQ(read.Find(id)->text1, String(u"File"));
}

} // namespace
