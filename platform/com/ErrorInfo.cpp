/*
 * Keeps one pending failure text per thread: setting replaces it, and taking moves it out, leaving
 * an empty string behind.
 */
#include "platform/com/ErrorInfo.h"

#include <utility>

namespace {

std::u16string& Description()
{
    thread_local std::u16string text;
    return text;
}

} // namespace

void SetErrorDescription(std::u16string text) { Description() = std::move(text); }

HRESULT FailWith(HRESULT code, std::u16string text)
{
    SetErrorDescription(std::move(text));
    return code;
}

std::u16string TakeErrorDescription() { return std::exchange(Description(), std::u16string()); }
