#pragma once
// The process's macro recorder: shown every message a document receives, it appends the
// ones a recording keeps to the macro's container, or to the open block's, and tells the
// document which it must not act on.
#include <vector>

#include "app/macros/interfaces/MacroInterfaces.h"
#include "base/containers/SmartPtr.h"
#include "framework/client/handlers/MessageHandler.h"

namespace Kymar {

// A stack of counted interface references.
template <typename Interface>
class InterfaceStack {
public:
    explicit InterfaceStack(size_t capacity) { m_entries.reserve(capacity); }
    void Push(Interface* entry) { m_entries.emplace_back(entry); }
    void Pop() { m_entries.pop_back(); }
    Interface* Top() const { return m_entries.empty() ? nullptr : m_entries.back().get(); }
    Interface* Bottom() const { return m_entries.empty() ? nullptr : m_entries.front().get(); }
    size_t Count() const { return m_entries.size(); }
    void Clear() { m_entries.clear(); }

private:
    std::vector<Kel::COMPtr<Interface>> m_entries;
};

class MacroRecorder final : public IMacroRecorder, public UnimplementedIMessageHandler {
public:
    static constexpr size_t kInitialDepth = 8;

    MacroRecorder() = default;

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    // IMacroRecorder
    HRESULT StartRecording(IMessageContainer* macro) override;
    HRESULT BeginBlock(IMessage* block) override;
    HRESULT EndBlock() override;
    HRESULT StopRecording(IMessageContainer** macro) override;
    HRESULT IsRecording(VARIANT_BOOL* recording) override;
    HRESULT GetBlockDepth(int32_t* depth) override;

    // The recording hook: 1 when the document must not act on the message, else 0.
    HRESULT DispatchKelMessage(IMessage* message) override;

    bool Recording() const { return m_recording; }
    IMessageHandler* Hook() { return static_cast<IMessageHandler*>(this); }

private:
    ~MacroRecorder() = default;

    ULONG m_refs = 1;
    InterfaceStack<IMessageContainer> m_containers{kInitialDepth};
    bool m_recording = false;
};

// The process's recorder, made on the first call and kept until the program ends.
MacroRecorder& GetMacroRecorder();

} // namespace Kymar
