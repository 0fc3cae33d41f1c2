// External locks and the running objects of classes.
#include <gtest/gtest.h>

#include "platform/com/ComObject.h"
#include "platform/ole/ActiveObject.h"
#include "platform/ole/ExternalConnection.h"
#include "platform/ole/RunningObjectTable.h"

namespace {

class Locked final : public ComObject<ComInterface<ExternalConnection, IExternalConnection>> {
public:
    // Reads the reference count by taking a reference and giving it back; Release returns what
    // remains.
    ULONG Count()
    {
        AddRef();
        return Release();
    }
    // Adding a connection without the strong flag changes nothing and returns the present strong
    // count, so this serves as a reader.
    DWORD Strong() { return AddConnection(0, 0); }
};

TEST(ExternalLock, EachLockHoldsAReferenceAndAStrongConnection)
{
    auto* object = new Locked;
    EXPECT_EQ(CoLockObjectExternal(object, TRUE, TRUE), S_OK);
    EXPECT_EQ(CoLockObjectExternal(object, TRUE, TRUE), S_OK);
    // One reference from new and one from each of the two locks make three.
    EXPECT_EQ(object->Count(), 3u);
    EXPECT_EQ(object->Strong(), 2u);
    EXPECT_EQ(ExternalLockCount(object), 2u);

    EXPECT_EQ(CoLockObjectExternal(object, FALSE, TRUE), S_OK);
    EXPECT_EQ(CoLockObjectExternal(object, FALSE, TRUE), S_OK);
    EXPECT_EQ(object->Count(), 1u);
    EXPECT_EQ(object->Strong(), 0u);
    // An unlock without a lock takes nothing that the owner holds.
    EXPECT_EQ(CoLockObjectExternal(object, FALSE, TRUE), S_OK);
    EXPECT_EQ(object->Count(), 1u);
    EXPECT_EQ(CoLockObjectExternal(nullptr, TRUE, TRUE), E_INVALIDARG);
    // Reaching zero shows that the surplus unlock and the failed call left the count balanced.
    EXPECT_EQ(object->Release(), 0u);
}

TEST(ActiveObject, RegisteredUnderItsClassUntilRevoked)
{
    constexpr CLSID kClass = MakeGuid("B87512A3-5FA9-4B69-9833-F2F57CE9F799");
    auto* object = new Locked;
    IUnknown* found = nullptr;
    // Has to run before the registration, to show that the class starts without a running object.
    EXPECT_EQ(GetActiveObject(kClass, nullptr, &found), MK_E_UNAVAILABLE);

    DWORD weak = 0;
    ASSERT_EQ(RegisterActiveObject(object, kClass, ACTIVEOBJECT_WEAK, &weak), S_OK);
    EXPECT_NE(weak, 0u);
    // A weak registration opens no strong connection, unlike the strong one below, which opens one
    // and closes it on revoking.
    EXPECT_EQ(object->Strong(), 0u);
    ASSERT_EQ(GetActiveObject(kClass, nullptr, &found), S_OK);
    EXPECT_EQ(found, static_cast<IUnknown*>(object));
    // GetActiveObject hands out a reference of its own, which must go back for the final count to
    // reach zero.
    found->Release();
    EXPECT_EQ(RevokeActiveObject(weak, nullptr), S_OK);
    EXPECT_EQ(GetActiveObject(kClass, nullptr, &found), MK_E_UNAVAILABLE);

    DWORD strong = 0;
    ASSERT_EQ(RegisterActiveObject(object, kClass, ACTIVEOBJECT_STRONG, &strong), S_OK);
    EXPECT_EQ(object->Strong(), 1u);
    EXPECT_EQ(RevokeActiveObject(strong, nullptr), S_OK);
    EXPECT_EQ(object->Strong(), 0u);
    // A token is good for one revocation; using it again is refused.
    EXPECT_EQ(RevokeActiveObject(strong, nullptr), E_INVALIDARG);
    EXPECT_EQ(object->Release(), 0u);
}

} // namespace
