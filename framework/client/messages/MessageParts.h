#pragma once
// What both message families answer alike.
#include <new>

#include "framework/interfaces/MessageInterfaces.h"

namespace KelMsg {

// The value through an out pointer.
template <typename T, typename V>
HRESULT Give(T* out, const V& value)
{
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

// A copy of the message (its CreateCopy) handed out with one reference.
template <typename Message>
HRESULT CloneMessage(const Message& source, IMessage** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    Message* made = nullptr;
    try {
        made = source.CreateCopy();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (!made)
        return E_OUTOFMEMORY;
    made->AddRef();
    *copy = made->AsMessage();
    return S_OK;
}

// Messages of these families carry no raw data.
inline HRESULT NoMessageData(void** data)
{
    if (data)
        *data = nullptr;
    return E_NOTIMPL;
}

inline HRESULT Echoed(IMessageHandler* handler, IMessageHandler* sender, BOOL* echoed)
{
    return Give(echoed, handler == sender ? VARIANT_TRUE : VARIANT_FALSE);
}

} // namespace KelMsg
