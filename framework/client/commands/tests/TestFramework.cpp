#include "framework/client/QuonAccess.h"
#include "framework/client/commands/Commands.h"
#include "framework/client/commands/tests/TestSupport.h"
#include "framework/quon/server/testing/FrameworkServices.h"

namespace testsupport {
namespace {

// The framework object of the tests: it lives until the process ends.
class TestFramework final : public quon_test::FrameworkServices {};

} // namespace

void UseTestFramework()
{
    static bool ready = [] {
        static TestFramework* framework = new TestFramework;
        UseFrameworkObject(framework);
        return SUCCEEDED(Quon::RegisterCommandClassObjects(&framework->objects));
    }();
    (void)ready;
}

} // namespace testsupport
