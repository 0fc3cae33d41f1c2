/*
 * Checks that strong connections, unlike weak ones, each add a module lock, and that releasing
 * them or destroying the object takes it away again.
 */
#include "platform/ole/ExternalConnection.h"

#include <gtest/gtest.h>

namespace {

// Stubbed reference counting lets the object live on the stack, ending with its scope.
class Connected final : public ExternalConnection {
public:
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
};

TEST(ExternalConnection, StrongConnectionsHoldTheModuleLock)
{
    // Counts are compared with this starting value, since other objects may hold locks.
    const LONG before = ModuleLockCount();
    {
        // Leaves one strong connection open on purpose when the scope ends.
        Connected object;
        EXPECT_EQ(object.AddConnection(EXTCONN_STRONG, 0), 1u);
        EXPECT_EQ(object.AddConnection(EXTCONN_WEAK, 0), 1u) << "weak connections take no lock";
        EXPECT_EQ(object.AddConnection(EXTCONN_STRONG, 0), 2u);
        EXPECT_EQ(ModuleLockCount(), before + 2);
        EXPECT_EQ(object.ReleaseConnection(EXTCONN_STRONG, 0, FALSE), 1u);
        EXPECT_EQ(object.ReleaseConnection(EXTCONN_WEAK, 0, FALSE), 1u);
        EXPECT_EQ(ModuleLockCount(), before + 1);
    }
    EXPECT_EQ(ModuleLockCount(), before) << "a connection left open is given back with the object";

    Connected other;
    EXPECT_EQ(other.ReleaseConnection(EXTCONN_STRONG, 0, TRUE), 0u);
    EXPECT_EQ(ModuleLockCount(), before) << "a release without a connection unlocks nothing";
}

} // namespace
