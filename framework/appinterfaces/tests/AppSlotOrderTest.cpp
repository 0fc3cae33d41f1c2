// Modules built apart from the host call these interfaces by slot: the slots must stay
// where they are.
#include <gtest/gtest.h>

#include "framework/appinterfaces/Application.h"
#include "framework/appinterfaces/Colours.h"
#include "framework/appinterfaces/KymarApplication.h"
#include "platform/com/tests/SlotOf.h"

namespace {

// Pins the binary contract of the application interfaces: the vtable slot of selected methods, and
// the text form of selected ids. SlotOf turns a member pointer into a slot number counted from
// zero. IUnknown fills slots 0 to 2, so GetProductName at 3 is the first method after them. A
// method inserted ahead of a checked one raises its number and fails the test.
TEST(AppSlotOrder, TheApplicationKeepsItsSlots)
{
    EXPECT_EQ(SlotOf(&IQuonApplication::GetProductName), 3);
    EXPECT_EQ(SlotOf(&IQuonApplication::GetObjectFactory), 12);
    EXPECT_EQ(SlotOf(&IQuonApplication::GetExtensionManager), 16);
    EXPECT_EQ(SlotOf(&IQuonApplication::GetUserSettings), 18);
    EXPECT_EQ(SlotOf(&IQuonApplication::AddConfigInfo), 27);
    EXPECT_EQ(SlotOf(&IQuonApplication::GetAppSettings), 31);
    EXPECT_EQ(SlotOf(&IQuonApplication::EndModalState), 34);
}

// Checking a late method also guards those before it: with Flush expected at 12, one method added
// or removed anywhere earlier in IXMLSettings shifts it.
TEST(AppSlotOrder, SettingsExtensionsSectionsAndColoursKeepTheirSlots)
{
    EXPECT_EQ(SlotOf(&IXMLSettings::SetString), 3);
    EXPECT_EQ(SlotOf(&IXMLSettings::EnumContext), 11);
    EXPECT_EQ(SlotOf(&IXMLSettings::Flush), 12);
    EXPECT_EQ(SlotOf(&IXMLSettings::GetBoolean), 16);
    EXPECT_EQ(SlotOf(&IContextEnum::NextRect), 6);
    EXPECT_EQ(SlotOf(&IExtensionManager::SetOption), 6);
    EXPECT_EQ(SlotOf(&IExtensionManager::InstallExtensions), 9);
    EXPECT_EQ(SlotOf(&IExtensionManager::PostLoadExtensions), 11);
    EXPECT_EQ(SlotOf(&IExtensionInfo::GetPath), 8);
    EXPECT_EQ(SlotOf(&IExtensionInfo::GetErrorText), 12);
    EXPECT_EQ(SlotOf(&IQuonConfigInfo::GetTab), 5);
    EXPECT_EQ(SlotOf(&IColourLibrary::GetOtherColour), 6);
    EXPECT_EQ(SlotOf(&IQuonExtension::Install), 5);
    EXPECT_EQ(SlotOf(&IKymarApplication::GetUnitLibrary), 3);
    EXPECT_EQ(SlotOf(&IConfigInfoSource::EnumConfigInfos), 4);
}

// Ids are matched bit for bit when an interface or class is asked for, so one changed digit would
// make existing callers miss it.
TEST(AppSlotOrder, IdentifiersAreTheSystemsOwn)
{
    EXPECT_EQ(GuidToNarrowText(IQuonApplication::iid), "{70380571-34EA-11D3-8099-005004AD3C53}");
    EXPECT_EQ(GuidToNarrowText(Quon::CLSID_QuonApplication), "{09C5C1C7-6AEE-4EF7-AD48-5301E8BC3775}");
    EXPECT_EQ(GuidToNarrowText(IExtensionManager::iid), "{22512F51-C2DC-11D2-B814-008048C36FE8}");
    EXPECT_EQ(GuidToNarrowText(IColourLibrary::iid), "{4EBE8A1C-A218-4A6C-A970-12116A1A59BC}");
}

} // namespace
