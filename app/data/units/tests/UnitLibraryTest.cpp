/*
 * Checks single units and the sorted library that holds them, from naming and stream round trips
 * to lookup, insertion, cloning, enumeration and user units. The fixture gives each test a new
 * library with the built-in units, so expected positions, such as 13 for V, are indexes into
 * kBuiltIn. Pointers handed out by the COM calls carry a reference, which ends in a COMPtr, in
 * Text or in an explicit Release. The user units live outside the library, so their test measures
 * growth instead of a total.
 */
#include "app/data/units/UnitLibrary.h"

#include "app/data/units/tests/UnitsFixture.h"
#include "framework/client/messages/MessageClassIds.h"

namespace units_test {
namespace {

// Prefix index 8 adds nothing to the name, so the defaults make a plain unit. UnitInfo takes
// flags, prefix and name, the reverse of the parameters here.
Kel::COMPtr<IUnitName> Unit(const char16_t* name, LONG prefixIndex = 8, LONG flags = 0)
{
    return Adopt(UnitEntry::Create(UnitInfo{static_cast<ULONG>(flags), prefixIndex, Kel::String(name)}));
}

std::vector<std::string> Names(IUnitLibrary* library)
{
    std::vector<std::string> names;
    LONG count = 0;
    library->GetCount(0, &count);
    for (LONG i = 0; i < count; ++i) {
        Kel::COMPtr<IUnitName> unit;
        library->GetAt(0, i, unit.ClearForOutput());
        IAutoKelString* name = nullptr;
        unit->GetName(VARIANT_TRUE, &name);
        names.push_back(Text(name));
    }
    return names;
}

// The order ignores case, so g stands before Hz, and the degree sign sorts after the letters. The
// degree literals are split because C and F are hex digits and would be read as part of the escape
// before them.
const std::vector<std::string> kBuiltIn = {"",  "%",   "%CO2",  "%O2", "g",    "Hz",     "L",          "L/min",
                                           "L/s", "m", "mmHg", "N",   "Ohms", "V", "\xC2\xB0" "C", "\xC2\xB0" "F"};

class UnitLibraryTest : public UnitsTest {
protected:
    Kel::COMPtr<IUnitLibrary> library = Adopt(CreateUnitLibrary());
};

TEST_F(UnitLibraryTest, UnitNameHoldsPrefixNameAndFlag)
{
    Kel::COMPtr<IUnitName> unit = Unit(u"V", 7);
    struct Case {
        LONG prefixIndex;
        const char* withPrefix;
    };
    // Index 7 gives m and 8 gives nothing; 1 and 99 also show the bare name, while 0 shows a
    // question mark. The last value, 99, stays in the unit and is what the clone is checked for
    // below.
    const Case cases[] = {{7, "mV"}, {8, "V"}, {1, "V"}, {6, "\xC2\xB5V"}, {14, "EV"}, {0, "?V"}, {99, "V"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefixIndex);
        EXPECT_EQ(unit->SetPrefixIndex(c.prefixIndex), S_OK);
        IAutoKelString* name = nullptr;
        ASSERT_EQ(unit->GetName(VARIANT_TRUE, &name), S_OK);
        EXPECT_EQ(Text(name), c.withPrefix);
        ASSERT_EQ(unit->GetName(VARIANT_FALSE, &name), S_OK);
        EXPECT_EQ(Text(name), "V");
    }

    // The odd start value shows that GetFlags writes its result; 42 comes back as 1, so the number
    // itself is not kept.
    LONG flags = -5;
    unit->SetFlags(42);
    unit->GetFlags(&flags);
    EXPECT_EQ(flags, 1);
    unit->SetFlags(0);
    unit->GetFlags(&flags);
    EXPECT_EQ(flags, 0);

    EXPECT_EQ(unit->SetName(nullptr), E_INVALIDARG);
    EXPECT_EQ(unit->GetName(VARIANT_TRUE, nullptr), E_INVALIDARG);
    EXPECT_EQ(unit->GetFlags(nullptr), E_INVALIDARG);
    EXPECT_EQ(unit->GetPrefixIndex(nullptr), E_INVALIDARG);

    Kel::COMPtr<IUnitName> copy;
    ASSERT_EQ(unit->Clone(copy.ClearForOutput()), S_OK);
    unit->SetName(Kel::String(u"A").Interface());
    EXPECT_EQ(Text(UnitInfoOf(copy).name), "V");
    EXPECT_EQ(UnitInfoOf(copy).prefixIndex, 99);
    EXPECT_TRUE(IsUnitNameEmpty(Unit(u"")));
    EXPECT_FALSE(IsUnitNameEmpty(copy));
}

TEST_F(UnitLibraryTest, UnitNameWrittenAndReadBackIsEqual)
{
    Kel::COMPtr<IUnitName> written = Unit(u"mmHg", 7, 1);
    auto* entry = static_cast<UnitEntry*>(written.get());
    TQuonId id = 0;
    ASSERT_EQ(entry->GetObjId(&id), S_OK);
    EXPECT_EQ(id, Quon::MakeQuonId(KymarIds::FamilyId(KymarIds::KymarClassIdFamily_GUID), 19));
    EXPECT_NE(Quon::FamilyOf(id), 0);

    const Bytes bytes = Write([&](IBinOutStream& out) { EXPECT_EQ(entry->Write(&out), S_OK); });
    auto read = Adopt(new UnitEntry());
    ASSERT_EQ(read->Read(&Read(bytes)), S_OK);
    EXPECT_TRUE(IsSameUnit(read->Info(), UnitInfoOf(written)));
    EXPECT_EQ(read->Info().prefixIndex, 7);

    // A stream that ends inside the name keeps what was read before it.
    Bytes cut(bytes.begin(), bytes.end() - 6);
    // Six bytes are three 16-bit units, so of the five that mmHg and its terminator take, two
    // remain. The prefix is read before the name, which is why 7 survives the failure.
    auto partial = Adopt(new UnitEntry());
    EXPECT_EQ(partial->Read(&Read(cut)), E_FAIL);
    EXPECT_EQ(partial->Info().prefixIndex, 7);
}

TEST_F(UnitLibraryTest, BuiltInLibraryIsSorted)
{
    EXPECT_EQ(Names(library), kBuiltIn);
    Kel::COMPtr<IUnitName> first;
    library->GetAt(0, 0, first.ClearForOutput());
    EXPECT_TRUE(IsSameUnit(UnitInfoOf(first), EmptyUnit()));
    EXPECT_EQ(UnitInfoOf(first).prefixIndex, 1);
}

TEST_F(UnitLibraryTest, FindUsesTheEqualityOfUnits)
{
    struct Case {
        const char* what;
        Kel::COMPtr<IUnitName> unit;
        HRESULT result;
        LONG index;
    };
    const Case cases[] = {
        {"empty name with any prefix and flags", Unit(u"", 7, 1), S_OK, 0},
        {"prefix 1 counts as 8", Unit(u"V", 1), S_OK, 13},
        {"case counts", Unit(u"v"), E_HANDLE, -1},
        {"other prefix", Unit(u"V", 7), E_HANDLE, -1},
        {"other flags", Unit(u"V", 8, 1), E_HANDLE, -1},
    };
    for (const Case& c : cases) {
        // Starting from 99 each turn makes the expected -1 prove that Find overwrites the index on
        // a miss.
        LONG index = 99;
        EXPECT_EQ(library->Find(0, c.unit, &index), c.result) << c.what;
        EXPECT_EQ(index, c.index) << c.what;
    }
    LONG index = 99;
    EXPECT_EQ(library->Find(0, nullptr, &index), E_INVALIDARG);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(library->Find(0, Unit(u"V"), nullptr), E_INVALIDARG);
}

TEST_F(UnitLibraryTest, AddSharesTheObjectAndKeepsTheOrder)
{
    LONG index = 0;
    // V with prefix 1 equals the built-in V with prefix 8, so it is refused as a duplicate and the
    // list stays as it was.
    EXPECT_EQ(library->Add(0, Unit(u"V", 1), &index), E_HANDLE);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(Names(library), kBuiltIn);

    Kel::COMPtr<IUnitName> lower = Unit(u"v");
    ASSERT_EQ(library->Add(0, lower, &index), S_OK);
    EXPECT_EQ(index, 16); // where it was appended
    std::vector<std::string> expected = kBuiltIn;
    // Sorting follows the append: v moves from 16 to 14, right behind V, so the index Add returned
    // does not serve for GetAt.
    expected.insert(expected.begin() + 14, "v");
    EXPECT_EQ(Names(library), expected);

    Kel::COMPtr<IUnitName> held;
    library->GetAt(0, 14, held.ClearForOutput());
    EXPECT_EQ(held.get(), lower.get());
    EXPECT_EQ(library->Add(0, nullptr, nullptr), E_INVALIDARG);

    // Prefix, then flags, order units of one name.
    library->Clear(0);
    // The lowercase a with prefix 7 comes first, so prefix outranks a difference in case; flags 0
    // and 1 then split the two A units.
    for (auto& unit : {Unit(u"A", 9, 1), Unit(u"a", 7), Unit(u"A", 9, 0)})
        library->Add(0, unit, nullptr);
    std::vector<std::pair<LONG, LONG>> order;
    for (LONG i = 0; i < 3; ++i) {
        Kel::COMPtr<IUnitName> unit;
        library->GetAt(0, i, unit.ClearForOutput());
        order.push_back({UnitInfoOf(unit).prefixIndex, static_cast<LONG>(UnitInfoOf(unit).flags)});
    }
    EXPECT_EQ(order, (std::vector<std::pair<LONG, LONG>>{{7, 0}, {9, 0}, {9, 1}}));
}

TEST_F(UnitLibraryTest, GetAtRemoveClearAndClone)
{
    Kel::COMPtr<IUnitName> unit = Unit(u"bogus");
    // The pointer is borrowed without a reference, so GetAt can overwrite it with null and nothing
    // leaks.
    IUnitName* out = unit.get();
    EXPECT_EQ(library->GetAt(0, -1, &out), E_HANDLE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(library->GetAt(0, 16, &out), E_HANDLE);
    EXPECT_EQ(library->GetAt(0, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(library->Remove(0, unit), E_HANDLE);
    EXPECT_EQ(library->Remove(0, nullptr), E_INVALIDARG);

    Kel::COMPtr<IUnitLibrary> copy;
    ASSERT_EQ(library->Clone(copy.ClearForOutput()), S_OK);
    EXPECT_EQ(library->Remove(0, Unit(u"Hz")), S_OK);
    std::vector<std::string> expected = kBuiltIn;
    expected.erase(expected.begin() + 5);
    EXPECT_EQ(Names(library), expected);
    EXPECT_EQ(Names(copy), kBuiltIn);
    // The clone shares the unit objects but not the list. With Hz gone from position 5, later
    // entries sit one lower than in the copy: index 13 here matches 14 there.
    for (LONG i : {0, 13}) {
        Kel::COMPtr<IUnitName> a, b;
        library->GetAt(0, i, a.ClearForOutput());
        copy->GetAt(0, i + (i > 5 ? 1 : 0), b.ClearForOutput());
        EXPECT_EQ(a.get(), b.get());
    }
    EXPECT_EQ(library->Clear(0), S_OK);
    LONG count = -1;
    library->GetCount(0, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(library->GetCount(0, nullptr), E_INVALIDARG);
}

TEST_F(UnitLibraryTest, EnumeratorReadsTheLiveList)
{
    Kel::COMPtr<IEnumIUnitName> names;
    ASSERT_EQ(library->Enum(0, names.ClearForOutput()), S_OK);
    EXPECT_EQ(library->Enum(0, nullptr), E_INVALIDARG);

    IUnitName* got[3] = {};
    ULONG fetched = 0;
    ASSERT_EQ(names->Next(3, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 3u);
    for (IUnitName* unit : got)
        unit->Release();
    // The count pointer may be null only when one unit is asked for: two fail here, one succeeds
    // below.
    EXPECT_EQ(names->Next(2, got, nullptr), E_POINTER);
    EXPECT_EQ(names->Next(1, nullptr, &fetched), E_POINTER);

    Kel::COMPtr<IEnumIUnitName> clone;
    ASSERT_EQ(names->Clone(clone.ClearForOutput()), S_OK);
    EXPECT_EQ(names->Skip(100), S_FALSE);
    EXPECT_EQ(names->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    // An enumerator at the end sees the list grow under it.
    library->Add(0, Unit(u"zz"), nullptr);
    // The enumerator stands at position 16. The new zz sorts in at 14 and pushes the last unit
    // from 15 to 16, so an old unit is read, not zz.
    ASSERT_EQ(names->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(Text(UnitInfoOf(got[0]).name), "\xC2\xB0" "F");
    got[0]->Release();

    // The clone went on from position 3; a library cleared under it ends it cleanly.
    ASSERT_EQ(clone->Next(1, got, &fetched), S_OK);
    EXPECT_EQ(Text(UnitInfoOf(got[0]).name), "%O2");
    got[0]->Release();
    library->Clear(0);
    // The clone is at position 4 of an empty list, which counts as the end and not as an error.
    EXPECT_EQ(clone->Skip(1), S_FALSE);
    EXPECT_EQ(clone->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(clone->Reset(), S_OK);
    EXPECT_EQ(clone->Skip(0), S_OK);
}

TEST_F(UnitLibraryTest, UserUnitsJoinTheLibraryOnce)
{
    const UnitInfo pressure{0, 7, Kel::String(u"cmH2O-library")};
    // The user list outlives this fixture, so its size is compared with the earlier value. Of the
    // three calls below one adds an entry; the repeat and the empty name do not.
    const size_t before = UserUnits().size();
    AddUserUnit(pressure);
    AddUserUnit(pressure);
    AddUserUnit(UnitInfo{0, 8, Kel::String()});
    ASSERT_EQ(UserUnits().size(), before + 1);
    EXPECT_TRUE(IsSameUnit(UserUnits().back(), pressure));

    AddUserUnitsToLibrary(library);
    LONG once = 0, twice = 0;
    library->GetCount(0, &once);
    AddUserUnitsToLibrary(library);
    library->GetCount(0, &twice);
    EXPECT_GT(once, static_cast<LONG>(kBuiltIn.size()));
    EXPECT_EQ(twice, once);
    LONG index = -1;
    EXPECT_EQ(library->Find(0, Unit(u"cmH2O-library", 7), &index), S_OK);
}

} // namespace
} // namespace units_test
