#pragma once
// BSTR: UTF-16 characters preceded by a 32-bit byte count and followed by a terminator.
// A null BSTR reads as the empty text.
#include "platform/com/Types.h"

using BSTR = OLECHAR*;

BSTR SysAllocString(const OLECHAR* text);
// Copies len characters of text (or leaves them zero for a null text).
BSTR SysAllocStringLen(const OLECHAR* text, UINT len);
// Copies len bytes; the result holds len / 2 characters and an odd last byte.
BSTR SysAllocStringByteLen(const char* bytes, UINT len);
// Replaces *bstr with a copy of text; FALSE when the allocation fails.
BOOL SysReAllocString(BSTR* bstr, const OLECHAR* text);
BOOL SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT len);
UINT SysStringLen(BSTR bstr);
UINT SysStringByteLen(BSTR bstr);
void SysFreeString(BSTR bstr);
