#pragma once
// Message boxes with the MB_ styles; the answer is the IDOK..IDNO value of the button.
#include <functional>
#include <string>

#include "platform/ui/Win.h"

struct MessageBoxRequest {
    HWND owner = nullptr;
    std::u16string text;
    std::u16string caption;
    UINT style = MB_OK;
};

int MessageBox(HWND owner, const char16_t* text, const char16_t* caption, UINT style);
int MessageBoxEx(HWND owner, const char16_t* text, const char16_t* caption, UINT style, WORD languageId);

// Answers message boxes instead of showing them (tests, scripted runs); an empty
// function restores the real boxes. Returns the previous answerer.
using MessageBoxAnswerer = std::function<int(const MessageBoxRequest&)>;
MessageBoxAnswerer SetMessageBoxAnswerer(MessageBoxAnswerer answerer);
