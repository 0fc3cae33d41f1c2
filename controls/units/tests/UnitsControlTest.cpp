/*
 * Runs the units control against an in-memory library and scripted dialogs, which the fixture
 * installs as the control's services before a control is built. Creating the parent window creates
 * the control and fills its list; tests then set a unit, choose an item as a user would, or call a
 * dialog method directly. Results are read from the list, the current unit, the library's vector
 * and the count of change callbacks. A separate test walks a COM enumerator through the batching
 * iterator.
 */
#include "controls/units/UnitsControl.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/containers/SmartPtr.h"
#include "controls/units/UnitsUtilities.h"
#include "platform/com/ComObject.h"
#include "platform/com/Enumerator.h"
#include "platform/ui/Application.h"

namespace {

// A unit name over a value.
class FakeUnitName final : public ComObject<IUnitName> {
public:
    explicit FakeUnitName(const UnitInfo& unit) : m_unit(unit) {}
    // The short methods here use the comma operator: the assignment happens first, then S_OK is
    // the value returned.
    HRESULT GetPrefixIndex(LONG* index) override { return *index = m_unit.prefixIndex, S_OK; }
    // A prefix letter of 0 adds nothing, so prefix 7 with "A" reads "mA" while prefix 8 with "V"
    // stays "V". The AddRef gives the caller a reference of its own, which outlasts the local
    // string.
    HRESULT GetName(VARIANT_BOOL withPrefix, IAutoKelString** name) override
    {
        Kel::String text;
        if (withPrefix)
            if (char16_t letter = KelControls::UnitPrefixLetter(m_unit.prefixIndex))
                text += letter;
        text += m_unit.name;
        *name = text.Interface();
        (*name)->AddRef();
        return S_OK;
    }
    HRESULT GetFlags(LONG* flags) override { return *flags = LONG(m_unit.flags), S_OK; }
    HRESULT SetPrefixIndex(LONG index) override { return m_unit.prefixIndex = index, S_OK; }
    HRESULT SetName(IAutoKelString* name) override { return m_unit.name = Kel::String(name), S_OK; }
    HRESULT SetFlags(LONG flags) override { return m_unit.flags = ULONG(flags), S_OK; }
    HRESULT Clone(IUnitName** copy) override { return *copy = new FakeUnitName(m_unit), S_OK; }
    UnitInfo m_unit;
};

IUnitName* MakeName(const UnitInfo& unit) { return new FakeUnitName(unit); }

// Flags are left out of the comparison, so units that differ only in flags count as the same one,
// also in the library's Find.
bool Same(const UnitInfo& a, const UnitInfo& b) { return a.name == b.name && a.prefixIndex == b.prefixIndex; }

using EnumNames = Enumerator<IEnumIUnitName, Kel::COMPtr<IUnitName>, InterfaceCopy<IUnitName>>;

// Holds a new object's one reference.
Kel::COMPtr<IUnitName> Adopt(IUnitName* made)
{
    // The pointer takes its own reference before the creation reference is released; the other
    // order would destroy the object first.
    Kel::COMPtr<IUnitName> held(made);
    made->Release();
    return held;
}

// The LONG that leads most methods is ignored, so there is a single list. Tests fill and read the
// vector directly, without going through the interface.
class FakeLibrary final : public ComObject<IUnitLibrary> {
public:
    std::vector<UnitInfo> units;
    HRESULT GetCount(LONG, LONG* count) override { return *count = LONG(units.size()), S_OK; }
    HRESULT Enum(LONG, IEnumIUnitName** names) override
    {
        // The enumerator gets a snapshot of new name objects, so later changes to the vector do
        // not show in an enumeration already under way.
        std::vector<Kel::COMPtr<IUnitName>> items;
        for (const UnitInfo& u : units)
            items.push_back(Adopt(MakeName(u)));
        *names = EnumNames::Create(std::move(items));
        return S_OK;
    }
    HRESULT Find(LONG, IUnitName* name, LONG* index) override
    {
        // Reads the name through its getters, so any implementation of the interface can be looked
        // up, not just the fake one.
        const UnitInfo wanted = KelControls::ReadUnitInfo(name);
        for (size_t i = 0; i < units.size(); ++i)
            if (Same(units[i], wanted))
                return *index = LONG(i), S_OK;
        // A miss is reported twice, by index -1 and by a failure code.
        return *index = -1, E_FAIL;
    }
    HRESULT GetAt(LONG, LONG index, IUnitName** name) override
    {
        if (index < 0 || size_t(index) >= units.size())
            return E_FAIL;
        // Each call makes a new object whose one reference goes to the caller; changing it does
        // not change the library.
        return *name = MakeName(units[size_t(index)]), S_OK;
    }
    HRESULT Add(LONG, IUnitName* name, LONG* index) override
    {
        if (refuseAdd)
            return E_FAIL;
        // Appends without searching for an equal unit, so a unit added twice shows up in the size
        // that tests check.
        units.push_back(KelControls::ReadUnitInfo(name));
        return *index = LONG(units.size() - 1), S_OK;
    }
    HRESULT Remove(LONG, IUnitName*) override { return E_NOTIMPL; }
    HRESULT Clear(LONG) override { return units.clear(), S_OK; }
    HRESULT Clone(IUnitLibrary**) override { return E_NOTIMPL; }
    bool refuseAdd = false;
};

// The two dialogs: each answers as the test says and may edit the unit or the library.
struct DialogScript {
    int answer = IDCANCEL;
    UnitInfo typed;
    // May be left empty; it runs only when the scripted answer is IDOK.
    std::function<void(IUnitLibrary*)> onDelete;
    int opened = 0;
};

class ScriptedAdd : public KelControls::AddUnitDlg {
public:
    ScriptedAdd(DialogScript& script, UnitInfo& unit) : m_script(script), m_unit(unit) {}
    int Execute() override
    {
        ++m_script.opened;
        // Writes the typed unit even when the answer is IDCANCEL, so a cancelled dialog leaves an
        // edit behind that the control has to undo.
        m_unit = m_script.typed;
        return m_script.answer;
    }

private:
    DialogScript& m_script;
    UnitInfo& m_unit;
};

class ScriptedDelete : public KelControls::DeleteUnitsDlg {
public:
    ScriptedDelete(DialogScript& script, IUnitLibrary* library) : m_script(script), m_library(library) {}
    int Execute() override
    {
        ++m_script.opened;
        if (m_script.onDelete && m_script.answer == IDOK)
            m_script.onDelete(m_library);
        return m_script.answer;
    }

private:
    DialogScript& m_script;
    IUnitLibrary* m_library;
};

class UnitsControlTest : public testing::Test {
protected:
    UnitsControlTest()
    {
        KelControls::UnitsControlServices services;
        services.makeUnitName = MakeName;
        // The factories capture the fixture and read its script when a dialog runs, so a test can
        // change the answer between two choices.
        services.makeAddUnitDlg = [this](TWindow*, UnitInfo& unit) { return std::make_unique<ScriptedAdd>(script, unit); };
        services.makeDeleteUnitsDlg = [this](TWindow*, IUnitLibrary* library) {
            return std::make_unique<ScriptedDelete>(script, library);
        };
        services.defaultUnit = volt;
        KelControls::SetUnitsControlServices(services);
    }
    ~UnitsControlTest() override
    {
        // Replaces the services because their lambdas point to this fixture, which is about to go.
        // The control is a local of the test body and is already destroyed when the library's
        // reference is released.
        KelControls::SetUnitsControlServices({});
        library->Release();
    }
    std::vector<std::u16string> Items(const KelControls::UnitsControl& control)
    {
        std::vector<std::u16string> items;
        // Separators are written as "-", so one comparison covers the texts, their order and where
        // the separator stands.
        for (int i = 0; i < control.GetCount(); ++i)
            items.push_back(control.IsSeparator(i) ? u"-" : control.GetString(i));
        return items;
    }
    // A user's choice of the item: the selection, then the notification.
    void Choose(KelControls::UnitsControl& control, int index)
    {
        // The selection is set first because the notification carries only the control's id, the
        // code and the window handle, not the chosen index.
        control.SetSelIndex(index);
        parent.SendMessage(WM_COMMAND, MAKEWPARAM(WORD(control.GetId()), CBN_SELCHANGE),
                           reinterpret_cast<LPARAM>(control.GetHandle()));
    }

    // The middle value is the prefix index: 7 lists as "m", 8 as no letter and 9 as "k".
    UnitInfo volt{0, 8, Kel::String(u"V")};
    UnitInfo milliAmp{0, 7, Kel::String(u"A")};
    FakeLibrary* library = new FakeLibrary;  // one reference, the test's
    DialogScript script;
    TWindow parent{static_cast<TWindow*>(nullptr), u"parent"};
    int changes = 0;
};

TEST_F(UnitsControlTest, AnEmptyLibraryListsOnlyTheCommandsOnceTheDefaultUnitIsRefused)
{
    // Must be set before the window is created, since that is when the control tries to add the
    // missing default unit. With no units there is no separator either, so the commands stand at 0
    // and 1.
    library->refuseAdd = true;
    KelControls::UnitsControl control([this] { ++changes; }, library, false, &parent, 130, 10, 10, 150, 200);
    ASSERT_TRUE(parent.Create());
    EXPECT_EQ(Items(control), (std::vector<std::u16string>{u"Unit settings...", u"Delete units..."}));
    EXPECT_EQ(control.DefineItemIndex(), 0);
    EXPECT_EQ(control.DeleteItemIndex(), 1);
}

TEST_F(UnitsControlTest, ListsTheUnitsAndAddsTheCurrentOneWhenMissing)
{
    library->units = {milliAmp};
    KelControls::UnitsControl control([this] { ++changes; }, library, false, &parent, 130, 10, 10, 150, 200);
    ASSERT_TRUE(parent.Create());
    // The default unit was missing: added, and the list made again with it selected.
    EXPECT_EQ(Items(control), (std::vector<std::u16string>{u"mA", u"V", u"-", u"Unit settings...", u"Delete units..."}));
    EXPECT_EQ(control.GetSelIndex(), 1);

    Choose(control, 0);
    EXPECT_TRUE(Same(control.GetUnit(), milliAmp));
    // One change in total means that creating the control and adding the default unit did not call
    // the callback.
    EXPECT_EQ(changes, 1);
}

TEST_F(UnitsControlTest, CancellingTheDefineDialogKeepsThePreviousUnit)
{
    library->units = {volt, milliAmp};
    KelControls::UnitsControl control([this] { ++changes; }, library, false, &parent, 130, 10, 10, 150, 200);
    ASSERT_TRUE(parent.Create());
    // Moves away from the default unit, so that the checks after cancelling show the previous unit
    // coming back and not the default.
    control.SetUnit(milliAmp);
    script.typed = UnitInfo{0, 9, Kel::String(u"Hz")};
    script.answer = IDCANCEL;
    Choose(control, control.DefineItemIndex());
    EXPECT_EQ(script.opened, 1);
    EXPECT_TRUE(Same(control.GetUnit(), milliAmp));
    // The selection has to return from the command item to the unit, at index 1 in both the
    // library and the list.
    EXPECT_EQ(control.GetSelIndex(), 1);
    EXPECT_EQ(library->units.size(), 2u);

    script.answer = IDOK;  // accepted: added and current
    // The item's index is asked for at each choice because it moves down as units are added.
    Choose(control, control.DefineItemIndex());
    EXPECT_EQ(library->units.size(), 3u);
    EXPECT_TRUE(Same(control.GetUnit(), script.typed));
    EXPECT_EQ(control.GetString(control.GetSelIndex()), u"kHz");
}

TEST_F(UnitsControlTest, DeletingTheCurrentUnitLeavesTheEmptyUnit)
{
    library->units = {volt, milliAmp};
    // With the commands switched off there is no item to choose, so the test calls DeleteUnits
    // itself.
    KelControls::UnitsControl control([this] { ++changes; }, library, true, &parent, 130, 10, 10, 150, 200);
    ASSERT_TRUE(parent.Create());
    EXPECT_EQ(control.DefineItemIndex(), -1);  // no command items
    control.SetUnit(milliAmp);
    script.answer = IDOK;
    // Stands for the user deleting the current unit: only volt remains, so the control can no
    // longer find milliampere.
    script.onDelete = [this](IUnitLibrary*) { library->units = {volt}; };
    EXPECT_TRUE(control.DeleteUnits());
    EXPECT_TRUE(control.GetUnit().name.IsEmpty());
    EXPECT_EQ(control.GetUnit().prefixIndex, 1);
}

TEST(BufferedEnumIteratorTest, WalksMoreThanOneBatch)
{
    std::vector<Kel::COMPtr<IUnitName>> items;
    // Twenty items need two batches, 16 and then 4; a third fetch brings none and ends the walk.
    for (int i = 0; i < 20; ++i)
        items.push_back(Adopt(MakeName(UnitInfo{0, 8, Kel::String(u"U")})));
    IEnumIUnitName* names = EnumNames::Create(std::move(items));
    int seen = 0;
    {
        KelControls::BufferedEnumIterator<IEnumIUnitName, IUnitName> walk(names);
        for (; !walk.AtEnd(); walk.Advance())
            ++seen;
        EXPECT_EQ(walk.TotalFetched(), 20u);
        // Reset sets the total back to zero and fetches the first batch again, so the total is
        // checked before it.
        walk.Reset();
        EXPECT_FALSE(walk.AtEnd());
    }
    // The iterator has dropped its own reference at the end of the block; this releases the one
    // from Create.
    names->Release();
    EXPECT_EQ(seen, 20);
}

}  // namespace
