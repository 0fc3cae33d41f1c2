/*
 * Tests the running object table, the advise holder and the user type lookup through effects
 * visible from outside. Probe counts strong connections and reveals its reference count, so the
 * table's hold on an object can be measured before, during and after registration; Sink records
 * the notifications it gets. The registrations use different paths and are revoked at the end of
 * their test, so no entry is left for the next one.
 */
#include "platform/ole/RunningObjectTable.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/com/ComObject.h"
#include "platform/com/TaskMemory.h"
#include "platform/ole/ExternalConnection.h"
#include "platform/registry/Registry.h"

namespace {

// An object that counts its references and strong connections.
class Probe final : public SingleThreadComObject<IExternalConnection> {
public:
    DWORD AddConnection(DWORD kind, DWORD) override { return kind == EXTCONN_STRONG ? ++strong : strong; }
    DWORD ReleaseConnection(DWORD kind, DWORD, BOOL) override { return kind == EXTCONN_STRONG ? --strong : strong; }
    // The AddRef and Release pair leaves the count as it was, and Release returns it.
    ULONG Count() { AddRef(); return Release(); }
    DWORD strong = 0;
};

IMoniker* FileMoniker(const char16_t* path)
{
    IMoniker* moniker = nullptr;
    EXPECT_EQ(CreateFileMoniker(path, &moniker), S_OK);
    return moniker;
}

// Releases the table even when a failed ASSERT leaves the test early. The constructor uses EXPECT
// because ASSERT contains a return that a constructor cannot hold.
struct Table {
    Table() { EXPECT_EQ(GetRunningObjectTable(0, &rot), S_OK); }
    ~Table() { rot->Release(); }
    IRunningObjectTable* rot = nullptr;
};

TEST(RunningObjectTable, RegistrationHoldsObjectUntilRevokedAndKeepAliveHoldsAConnection)
{
    Table table;
    auto* probe = new Probe;
    IMoniker* moniker = FileMoniker(u"/data/one.kelkym");
    const ULONG before = probe->Count();
    DWORD weak = 0;
    DWORD strong = 0;
    ASSERT_EQ(table.rot->Register(0, probe, moniker, &weak), S_OK);
    EXPECT_EQ(probe->strong, 0u);
    // The code is a success with a warning: the second registration under an equal moniker still
    // counts and gets its own cookie.
    ASSERT_EQ(table.rot->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, probe, moniker, &strong),
              MK_S_MONIKERALREADYREGISTERED);
    EXPECT_NE(weak, 0u);
    EXPECT_NE(strong, weak);
    EXPECT_EQ(probe->strong, 1u);
    // At least two more, one for each registration; the table may hold further references for the
    // connection.
    EXPECT_GE(probe->Count(), before + 2);

    // A separate object with the same path shows that lookup goes by moniker equality, not by
    // pointer.
    IMoniker* equal = FileMoniker(u"/data/one.kelkym");
    EXPECT_EQ(table.rot->IsRunning(equal), S_OK);
    IUnknown* found = nullptr;
    ASSERT_EQ(table.rot->GetObject(equal, &found), S_OK);
    EXPECT_EQ(found, static_cast<IUnknown*>(probe));
    found->Release();

    // Revoking the strong entry ends the connection, while the weak entry keeps the moniker
    // running. A spent cookie is refused.
    EXPECT_EQ(table.rot->Revoke(strong), S_OK);
    EXPECT_EQ(probe->strong, 0u);
    EXPECT_EQ(table.rot->Revoke(strong), E_INVALIDARG);
    EXPECT_EQ(table.rot->IsRunning(equal), S_OK);
    EXPECT_EQ(table.rot->Revoke(weak), S_OK);
    EXPECT_EQ(table.rot->IsRunning(equal), S_FALSE);
    EXPECT_EQ(table.rot->GetObject(equal, &found), MK_E_UNAVAILABLE);
    // Back at the starting count, so neither registration nor lookup has left a reference behind.
    EXPECT_EQ(probe->Count(), before);
    equal->Release();
    moniker->Release();
    probe->Release();
}

TEST(RunningObjectTable, NotesChangeTimesPerRegistration)
{
    Table table;
    auto* probe = new Probe;
    IMoniker* moniker = FileMoniker(u"/data/two.kelkym");
    DWORD cookie = 0;
    ASSERT_EQ(table.rot->Register(0, probe, moniker, &cookie), S_OK);
    // The halves differ, so swapping them would show.
    FILETIME noted{0x1234, 0x01D0};
    EXPECT_EQ(table.rot->NoteChangeTime(cookie, &noted), S_OK);
    FILETIME read{};
    ASSERT_EQ(table.rot->GetTimeOfLastChange(moniker, &read), S_OK);
    EXPECT_EQ(read.dwLowDateTime, 0x1234u);
    EXPECT_EQ(read.dwHighDateTime, 0x01D0u);
    EXPECT_EQ(table.rot->NoteChangeTime(cookie + 1000, &noted), E_INVALIDARG);
    EXPECT_EQ(table.rot->Revoke(cookie), S_OK);
    EXPECT_EQ(table.rot->GetTimeOfLastChange(moniker, &read), MK_E_UNAVAILABLE);

    // Below, the two halves are joined into one 64-bit count before the comparison, the high half
    // shifted up by 32 bits.
    FILETIME now{};
    ASSERT_EQ(CoFileTimeNow(&now), S_OK);
    // After 2020 in file-time units.
    EXPECT_GT((uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime, 132223104000000000ull);
    moniker->Release();
    probe->Release();
}

class Sink final : public SingleThreadComObject<IAdviseSink> {
public:
    void OnDataChange(FORMATETC*, STGMEDIUM*) override {}
    void OnViewChange(DWORD, LONG) override {}
    // Keeps the pointer without a reference, which is enough because the test still holds the
    // moniker when it compares.
    void OnRename(IUnknown* moniker) override { renamed = moniker; }
    void OnSave() override { ++saved; }
    void OnClose() override { ++closed; }
    IUnknown* renamed = nullptr;
    int saved = 0;
    int closed = 0;
};

TEST(OleAdviseHolder, TellsEverySinkUntilUnadvised)
{
    IOleAdviseHolder* holder = nullptr;
    ASSERT_EQ(CreateOleAdviseHolder(&holder), S_OK);
    auto* sink = new Sink;
    DWORD connection = 0;
    ASSERT_EQ(holder->Advise(sink, &connection), S_OK);
    IMoniker* moniker = FileMoniker(u"/data/three.kelkym");
    holder->SendOnRename(moniker);
    holder->SendOnSave();
    holder->SendOnClose();
    EXPECT_EQ(sink->renamed, static_cast<IUnknown*>(moniker));
    EXPECT_EQ(sink->saved, 1);
    EXPECT_EQ(sink->closed, 1);
    EXPECT_EQ(holder->Unadvise(connection), S_OK);
    EXPECT_EQ(holder->Unadvise(connection), OLE_E_NOCONNECTION);
    // The count must stay at 1, since the sink was removed before this call.
    holder->SendOnClose();
    EXPECT_EQ(sink->closed, 1);
    moniker->Release();
    holder->Release();
    sink->Release();
}

TEST(OleRegGetUserType, ReadsFullAndAuxiliaryFormsFromTheClassKey)
{
    constexpr CLSID kClass = MakeGuid("9C1F4A20-0B61-4E0C-9F3E-6A1D2C3B4E5F");
    LPOLESTR text = nullptr;
    // Nothing is stored under the class yet, so the lookup has to fail first.
    EXPECT_EQ(OleRegGetUserType(kClass, USERCLASSTYPE_FULL, &text), REGDB_E_CLASSNOTREG);
    const std::u16string key = u"CLSID\\{9C1F4A20-0B61-4E0C-9F3E-6A1D2C3B4E5F}";
    ASSERT_EQ(registry::SetString(HKEY_CLASSES_ROOT, key.c_str(), nullptr, u"Kymar Document"), ERROR_SUCCESS);
    ASSERT_EQ(registry::SetString(HKEY_CLASSES_ROOT, (key + u"\\AuxUserType\\2").c_str(), nullptr, u"Document"), ERROR_SUCCESS);
    // The short form has its own text under AuxUserType\2. Nothing is written for the application
    // name, so that form falls back to the full text.
    struct Case {
        DWORD form;
        const char16_t* expected;
    } const cases[] = {{USERCLASSTYPE_FULL, u"Kymar Document"}, {USERCLASSTYPE_SHORT, u"Document"},
                       {USERCLASSTYPE_APPNAME, u"Kymar Document"}};
    for (const Case& c : cases) {
        ASSERT_EQ(OleRegGetUserType(kClass, c.form, &text), S_OK) << c.form;
        EXPECT_EQ(std::u16string(text), c.expected) << c.form;
        CoTaskMemFree(text);
    }
    // The registry is kept in a file that outlives the process. Without this, the check for an
    // unregistered class would fail on the next run.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
}

} // namespace
