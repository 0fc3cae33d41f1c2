/*
 * Lets tests drive message handlers and see what passes between them. UseTestFramework sets up the
 * shared services; a RecordingRoot then serves as parent of the handlers under test and notes each
 * message of one family before dispatching it downwards. For the opposite direction a test makes
 * an AddressedMessage, delivers it to a handler and afterwards reads its public fields, for
 * example to see which flags were cleared on the way.
 */
#pragma once
// What the windows library's tests share: the framework services with the key factory and
// the standard messages registered, a root handler that records what reaches it, and a
// plain message that can carry a view address.
#include <cstring>
#include <string>
#include <vector>

#include "framework/client/handlers/tests/TestFramework.h"
#include "framework/quon/fwmessages/FrameworkMessages.h"
#include "framework/quon/registrar/SettingsRegistrar.h"
#include "framework/windows/MessageHandlers.h"

namespace windows_test {

inline void UseTestFramework()
{
    // The static's initialiser runs once per process, so every fixture may call this without
    // registering the classes again in the shared framework. The returned true just gives the
    // static a value.
    static bool registered = [] {
        handlers_test::TestFramework& framework = handlers_test::TestFramework::Get();
        framework.objects.RegisterClassObject(Quon::SRKeyFactory());
        Quon::RegisterFrameworkMessageClasses(&framework.objects);
        return true;
    }();
    (void)registered;
}

// One message as the root saw it: id, flags and the payload words after the descriptor.
struct Seen {
    TQuonId id = 0;
    ULONG flags = 0;
    std::vector<uint32_t> words;
    bool hasKey = false;
};

// The top of a handler tree: records each message, then dispatches as any handler.
class RecordingRoot final : public AppMessageHandler {
public:
    std::vector<Seen> seen;
    TQuonId recordFrom = 0x80010000; // the family of the window messages

    HRESULT DispatchKelMessage(IMessage* message) override
    {
        Seen entry;
        message->GetId(&entry.id);
        message->GetFlags(&entry.flags);
        // Compares the upper half of the id alone. Messages of other families are still
        // dispatched, but leave no entry.
        if ((entry.id & 0xFFFF0000u) == recordFrom) {
            void* data = nullptr;
            // A message without data, such as an AddressedMessage, leaves the words empty.
            if (SUCCEEDED(message->GetMsgData(&data)) && data) {
                uint32_t descriptor = 0;
                std::memcpy(&descriptor, data, sizeof descriptor);
                size_t words = 0;
                // Reads the descriptor one nibble at a time from the low end until a zero nibble.
                // 0x814 gives 4, 1 and 8, so 1 + 1 + 4 = 6 words; 0x114 gives three.
                for (; descriptor & 0xF; descriptor >>= 4)
                    words += (descriptor & 0xF) == 8 ? 4 : 1; // a rectangle, else one word
                entry.words.resize(words);
                std::memcpy(entry.words.data(), static_cast<const unsigned char*>(data) + 4, words * sizeof(uint32_t));
            }
            Kel::COMPtr<ISettingsMessage> settings;
            Kel::COMPtr<IUnknown> key;
            if (SUCCEEDED(message->QueryInterface(ISettingsMessage::iid, settings.ClearForOutputVoid())) &&
                SUCCEEDED(settings->GetSettingsKey(key.ClearForOutput())))
                entry.hasKey = key != nullptr;
            // Stored before the dispatch, so entries stay in order of arrival even if a handler
            // below answers with further messages.
            seen.push_back(entry);
        }
        return MessageHandler::DispatchKelMessage(message);
    }
    // Returns copies, so clearing seen later does not disturb an earlier result.
    std::vector<Seen> Of(TQuonId id) const
    {
        std::vector<Seen> found;
        for (const Seen& s : seen)
            if (s.id == id)
                found.push_back(s);
        return found;
    }
};

// A message with chosen flags, an optional view address, and flags that can be cleared.
class AddressedMessage final : public IMessage, public IViewSpecificMessage, public IModifyMessageEx {
public:
    AddressedMessage(TQuonId id, ULONG flags, TQuonId viewType = 0, ULONG instance = 0)
        : id(id), flags(flags), viewType(viewType), instance(instance)
    {
    }

    TQuonId id;
    // Also decides whether QueryInterface offers IViewSpecificMessage: without that bit the view
    // address cannot be reached through COM.
    ULONG flags;
    TQuonId viewType;
    ULONG instance;
    // Held without a reference; HasEchoed only compares the address.
    IMessageHandler* sender = nullptr;

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        // IUnknown is answered by the IMessage base each time, because three bases each have an
        // IUnknown part and COM identity requires one pointer.
        if (riid == IUnknown::iid || riid == IMessage::iid || riid == IPersistObject::iid)
            *ppv = static_cast<IMessage*>(this);
        else if (riid == IViewSpecificMessage::iid && (flags & Quon::kMsgFlagViewSpecific))
            *ppv = static_cast<IViewSpecificMessage*>(this);
        else if (riid == IModifyMessage::iid || riid == IModifyMessageEx::iid)
            *ppv = static_cast<IModifyMessageEx*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT Read(IBinInStream*) override { return E_NOTIMPL; }
    HRESULT Write(IBinOutStream*) override { return E_NOTIMPL; }
    HRESULT GetObjId(TQuonId*) override { return E_NOTIMPL; }
    HRESULT GetId(TQuonId* out) override { return *out = id, S_OK; }
    HRESULT GetFlags(ULONG* out) override { return *out = flags, S_OK; }
    HRESULT Clone(IMessage**) override { return E_NOTIMPL; }
    HRESULT GetMsgData(void** out) override { return *out = nullptr, E_NOTIMPL; }
    HRESULT SetSender(IMessageHandler* s) override { return sender = s, S_OK; }
    HRESULT HasEchoed(IMessageHandler* s, BOOL* echoed) override { return *echoed = (s == sender) ? -1 : 0, S_OK; }
    HRESULT GetViewId(QuonViewId* view) override
    {
        view->mViewTypeId = viewType;
        view->mViewInstanceNumber = instance;
        return S_OK;
    }
    HRESULT SetId(TQuonId newId) override { return id = newId, S_OK; }
    // Adds to the present bits and does not replace them; ClearFlags takes bits away.
    HRESULT SetFlags(ULONG bits) override { return flags |= bits, S_OK; }
    HRESULT ClearFlags(ULONG bits) override { return flags &= ~bits, S_OK; }

    // Starts with the creator's own reference. MakeAddressed passes it to the pointer through
    // Attach, since taking another would keep the message alive for good.
    ULONG refs = 1;

private:
    // Private, so that a message can end only through Release and cannot be made on the stack.
    ~AddressedMessage() = default;
};

inline Kel::COMPtr<AddressedMessage> MakeAddressed(TQuonId id, ULONG flags, TQuonId viewType = 0, ULONG instance = 0)
{
    Kel::COMPtr<AddressedMessage> message;
    message.Attach(new AddressedMessage(id, flags, viewType, instance));
    return message;
}

} // namespace windows_test
