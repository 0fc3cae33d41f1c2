#pragma once
// What the read-out, marker box and command tests share: the application object, the
// framework services with the standard messages, and a hook that records the messages
// sent while a test runs.
#include <cstring>
#include <vector>

#include "framework/client/QuonAccess.h"
#include "framework/quon/fwmessages/FrameworkMessages.h"
#include "framework/quon/registrar/SettingsRegistrar.h"
#include "framework/quon/server/testing/FrameworkServices.h"
#include "framework/windows/MessageHandlers.h"
#include "platform/ui/Application.h"

namespace shell_test {

class CommandTableApplication final : public TApplication {
public:
    CommandTableApplication() : TApplication(u"Kymar") {}
    bool Find(TEventInfo& info) override;

    // The table looked up before the application's own; none by default.
    static void SetCommandTable(TEventHandler* table) { s_table = table; }

private:
    static TEventHandler* s_table;
};

inline void Pump() { GetApplicationObject()->PumpWaitingMessages(); }

class TestFramework final : public quon_test::FrameworkServices {};

inline TestFramework& Framework()
{
    static TestFramework* framework = [] {
        auto* made = new TestFramework;
        UseFrameworkObject(made);
        made->objects.RegisterClassObject(Quon::SRKeyFactory());
        Quon::RegisterFrameworkMessageClasses(&made->objects);
        return made;
    }();
    return *framework;
}

// Sees every message sent through the framework while it is installed.
class MessageRecorder final : public AppMessageHandler {
public:
    struct Seen {
        TQuonId id = 0;
        ULONG flags = 0;
        Kel::COMPtr<IMessage> message;
    };
    std::vector<Seen> seen;

    MessageRecorder() { Framework().processor.InstallMsgHook(HandlerFace()); }
    ~MessageRecorder() override { Framework().processor.UnInstallMsgHook(HandlerFace()); }

    std::vector<Seen> Of(TQuonId id) const
    {
        std::vector<Seen> found;
        for (const Seen& s : seen)
            if (s.id == id)
                found.push_back(s);
        return found;
    }

    HRESULT DispatchKelMessage(IMessage* message) override
    {
        Seen entry;
        message->GetId(&entry.id);
        message->GetFlags(&entry.flags);
        entry.message = message;
        seen.push_back(entry);
        return Quon::kMessageNotConsumed;
    }
};

} // namespace shell_test
