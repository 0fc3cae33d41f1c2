#pragma once
// The words a failing call gives its caller beside its HRESULT, as the system's error
// objects carry them: the callee sets them on its thread before it returns the failure, and
// the dispatch layer hands them to the caller with it (Invoke's EXCEPINFO description).
#include <string>

#include "platform/com/HResult.h"

// Sets the words of the failure about to be returned on this thread (empty clears them).
void SetErrorDescription(std::u16string text);
// Sets them and answers code, for `return FailWith(E_NOTIMPL, u"...")`.
HRESULT FailWith(HRESULT code, std::u16string text);
// The words set on this thread since they were last taken, and clears them.
std::u16string TakeErrorDescription();

// RPC_E_CALL_REJECTED: the callee refuses the call for now (a dialog of its own is open).
inline constexpr HRESULT RPC_E_CALL_REJECTED = ToHResult(0x80010001);
