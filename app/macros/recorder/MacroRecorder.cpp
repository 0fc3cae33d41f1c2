/*
 * Records messages into a stack of containers whose bottom is the macro and whose top is the
 * innermost open block. StartRecording pushes the macro, BeginBlock and EndBlock move the top, and
 * StopRecording hands back the bottom. In between, DispatchKelMessage puts messages into the top
 * one and answers whether the document may act on them.
 */
#include "app/macros/recorder/MacroRecorder.h"

#include "platform/ui/Accelerator.h"

namespace Kymar {

HRESULT MacroRecorder::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IUnknown::iid || riid == IMacroRecorder::iid)
        *object = static_cast<IMacroRecorder*>(this);
    else if (riid == IMessageHandler::iid || riid == ISimpleMessageHandler::iid)
        *object = static_cast<IMessageHandler*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG MacroRecorder::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

// One recording at a time; the stack is empty here because StopRecording clears it.
HRESULT MacroRecorder::StartRecording(IMessageContainer* macro)
{
    if (m_recording || !macro)
        return E_FAIL;
    m_recording = true;
    m_containers.Push(macro);
    return S_OK;
}

HRESULT MacroRecorder::BeginBlock(IMessage* block)
{
    Kel::COMPtr<IMessageContainer> inner;
    if (!block || !m_recording || !m_containers.Top() ||
        FAILED(block->QueryInterface(IMessageContainer::iid, inner.ClearForOutputVoid())) || !inner)
        return E_FAIL;
    // The block joins its parent before it becomes the top; the other way round it would be added
    // to itself.
    m_containers.Top()->AddMessage(block);
    m_containers.Push(inner.get());
    return S_OK;
}

HRESULT MacroRecorder::EndBlock()
{
    // The macro itself stays on the stack, so an EndBlock too many does nothing.
    if (m_containers.Count() > 1)
        m_containers.Pop();
    return S_OK;
}

HRESULT MacroRecorder::StopRecording(IMessageContainer** macro)
{
    if (!macro)
        return E_POINTER;
    *macro = nullptr;
    // Blocks still open do not matter, as the bottom is returned. The caller's reference is taken
    // before Clear drops the stack's own. When idle, the result is null with S_OK.
    if (m_recording && m_containers.Bottom()) {
        *macro = m_containers.Bottom();
        (*macro)->AddRef();
    }
    m_recording = false;
    m_containers.Clear();
    return S_OK;
}

HRESULT MacroRecorder::IsRecording(VARIANT_BOOL* recording)
{
    if (!recording)
        return E_POINTER;
    *recording = m_recording ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT MacroRecorder::GetBlockDepth(int32_t* depth)
{
    // Gives -1 when idle, 0 in the macro itself and 1 inside one block.
    if (!depth)
        return E_POINTER;
    *depth = int32_t(m_containers.Count()) - 1;
    return S_OK;
}

// The flags are read once at the start, so marking the message below does not change the later
// checks.
HRESULT MacroRecorder::DispatchKelMessage(IMessage* message)
{
    if (!message)
        return Quon::kMessageNotConsumed;
    ULONG flags = 0;
    message->GetFlags(&flags);
    if (m_recording && !(flags & kMsgNeverRecorded)) {
        // A dialog message is left out and marked as not to be recorded, unless Shift is down,
        // which records it like others.
        if ((flags & kMsgDialog) && !(GetAsyncKeyState(int(VK_SHIFT)) & 0x8000)) {
            Kel::COMPtr<IModifyMessage> modify;
            if (SUCCEEDED(message->QueryInterface(IModifyMessage::iid, modify.ClearForOutputVoid())) && modify)
                modify->SetFlags(kMsgNeverRecorded);
        } else if (IMessageContainer* top = m_containers.Top()) {
            // A copy: later passes and handlers change the dispatched object.
            Kel::COMPtr<IMessage> copy;
            // When cloning fails, the message itself is stored rather than lost.
            if (FAILED(message->Clone(copy.ClearForOutput())) || !copy)
                copy = message;
            top->AddMessage(copy.get());
        }
        if (flags & kMsgConsumedWhileRecording)
            return Quon::kMessageConsumed;
    }
    if (m_recording && (flags & kMsgNotWhileRecording))
        return Quon::kMessageConsumed;
    return Quon::kMessageNotConsumed;
}

MacroRecorder& GetMacroRecorder()
{
    // One reference held by the program for its life.
    static MacroRecorder* recorder = new MacroRecorder;
    return *recorder;
}

} // namespace Kymar
