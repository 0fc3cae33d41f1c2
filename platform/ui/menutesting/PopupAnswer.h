#pragma once
// For tests: answers the next popup menu that opens, as a user would, by choosing the item
// with that text (or dismissing the menu for an empty text).
#include <string>

#include "platform/com/Types.h"

void AnswerNextPopupMenu(const std::u16string& itemText, int delayMs = 50);
// The same by the item's command id, for items without a text (owner-drawn ones).
void AnswerNextPopupMenuCommand(UINT id, int delayMs = 50);
