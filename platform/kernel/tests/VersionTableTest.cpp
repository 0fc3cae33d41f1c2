/*
 * Checks the version tables that stand in for a module's version resource. One table is registered
 * during static construction and then read, extended and removed through its module handle; the
 * other tests build VersionTable objects directly. Together they pin how version text is packed
 * into two DWORDs and how flag text becomes a bit mask.
 */
#include "platform/kernel/VersionTable.h"

#include <gtest/gtest.h>

namespace {

using namespace kernel;

// Stays above the registration that uses it, because static objects of one file are built in the
// order of their definitions.
const VersionEntry kModuleVersion[] = {
    {kVersionCompanyName, u"Kelvane"},
    {kVersionProductName, u"Kymar"},
    {kVersionFileVersion, u"5.1.2.34"},
    {kVersionExtensionClsid, u"{3904AA0E-3E8D-11D1-997F-00C0DF492697}"},
    {kVersionInternalVersion, u"7"},
};
// Registered while static objects are built, as a deliverable does.
const VersionTableRegistration registration(resource::ModuleNamed(u"VersionTest.kyxmod"), kModuleVersion);

TEST(VersionTable, ModulesAnswerTheKeysOfTheirTable)
{
    HMODULE module = resource::ModuleNamed(u"VersionTest.kyxmod");
    std::u16string value;
    ASSERT_TRUE(QueryVersionValue(module, u"CompanyName", value));
    EXPECT_EQ(value, u"Kelvane");
    ASSERT_TRUE(QueryVersionValue(module, u"extensionclsid", value)); // keys without regard to case
    EXPECT_EQ(value, u"{3904AA0E-3E8D-11D1-997F-00C0DF492697}");
    EXPECT_FALSE(QueryVersionValue(module, kVersionInternalId, value));

    VersionTable table;
    ASSERT_TRUE(GetVersionTable(module, table));
    DWORD high = 0, low = 0;
    ASSERT_TRUE(table.GetFileVersion(high, low));
    EXPECT_EQ(high, 0x00050001u);
    EXPECT_EQ(low, 0x00020022u);

    // A later registration adds keys and replaces values.
    const VersionEntry more[] = {{kVersionInternalId, u"42"}, {u"INTERNALVERSION", u"8"}};
    // INTERNALVERSION differs from the registered key only in case, so it replaces the value 7 and
    // does not stand beside it.
    AddVersionTable(module, more);
    ASSERT_TRUE(QueryVersionValue(module, kVersionInternalId, value));
    EXPECT_EQ(value, u"42");
    ASSERT_TRUE(QueryVersionValue(module, kVersionInternalVersion, value));
    EXPECT_EQ(value, u"8");

    HMODULE other = resource::ModuleNamed(u"NoVersion.kyxmod");
    EXPECT_FALSE(QueryVersionValue(other, kVersionCompanyName, value));
    EXPECT_FALSE(GetVersionTable(other, table));
    // Removal takes the statically registered entries as well as those added above.
    RemoveVersionTable(module);
    EXPECT_FALSE(QueryVersionValue(module, kVersionCompanyName, value));
}

TEST(VersionTable, FileVersionText)
{
    struct Case {
        const char16_t* text;
        bool ok;
        DWORD high, low;
    };
    // Commas separate parts as dots do, missing parts count as zero, and text after the last
    // number is ignored: 77 beta gives 0x4D. Empty text is a failure and must leave both results
    // at zero.
    const Case cases[] = {
        {u"5.0", true, 0x00050000, 0},
        {u"1, 2, 3, 4", true, 0x00010002, 0x00030004},
        {u"6.1.0.77 beta", true, 0x00060001, 0x0000004D},
        {u"", false, 0, 0},
    };
    for (const Case& c : cases) {
        const VersionEntry entries[] = {{kVersionFileVersion, c.text}};
        VersionTable table(entries);
        DWORD high = 0, low = 0;
        EXPECT_EQ(table.GetFileVersion(high, low), c.ok);
        EXPECT_EQ(high, c.high);
        EXPECT_EQ(low, c.low);
    }
    DWORD high = 0, low = 0;
    EXPECT_FALSE(VersionTable().GetFileVersion(high, low));
}

TEST(VersionTable, ProductVersionAndFileFlags)
{
    const VersionEntry entries[] = {{kVersionProductVersion, u"5.6.9"}, {kVersionFileFlags, u"0x2A"}};
    VersionTable table(entries);
    DWORD high = 0, low = 0;
    ASSERT_TRUE(table.GetProductVersion(high, low));
    EXPECT_EQ(high, 0x00050006u);
    EXPECT_EQ(low, 0x00090000u);
    // 0x2A is 0x20 + 0x08 + 0x02: special build, private build and prerelease.
    EXPECT_EQ(table.GetFileFlags(), VS_FF_PRERELEASE | VS_FF_PRIVATEBUILD | VS_FF_SPECIALBUILD);
    table.Set(kVersionFileFlags, u"5");
    EXPECT_EQ(table.GetFileFlags(), VS_FF_DEBUG | VS_FF_PATCHED);
    table.Set(kVersionFileFlags, u"5 flags");
    // Trailing text voids the whole flag value, although a file version tolerates it.
    EXPECT_EQ(table.GetFileFlags(), 0u);
    EXPECT_EQ(VersionTable().GetFileFlags(), 0u);
}

} // namespace
