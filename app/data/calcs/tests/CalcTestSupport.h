#pragma once
// What the calculation tests share: the framework's services with this program's class
// objects registered, and the end of a message path. The fakes of calculations and their
// classes are the recording tests' too (app/data/testing/CalcFakes.h).
#include "app/data/testing/TestFramework.h"
#include "framework/client/QuonClassObject.h"
#include "framework/client/handlers/MessageHandler.h"
#include "framework/quon/fwmessages/FrameworkMessages.h"

namespace Kymar::calc_test {

// The framework's services for this program, as the application would have them: the
// standard messages and the program's own class objects.
inline void AddProgramClasses(quon_test::FrameworkServices& framework)
{
    Quon::RegisterFrameworkMessageClasses(&framework.objects);
    RegisterModuleClassObjects(&framework.objects);
}
using TestFramework = data_test::TestFramework<AddProgramClasses>;

// A handler at the end of a message path, not counted (it lives on the test's stack); what
// it does with a message is the test's.
class MessageCatcher : public UnimplementedIMessageHandler {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IMessageHandler::iid || riid == IUnknown::iid ? static_cast<IMessageHandler*>(this) : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
};

} // namespace Kymar::calc_test
