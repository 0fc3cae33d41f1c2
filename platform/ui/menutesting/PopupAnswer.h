#pragma once
// For tests: answers the next popup menu that opens, as a user would, by choosing the item
// with that text (or dismissing the menu for an empty text).
#include <string>

void AnswerNextPopupMenu(const std::u16string& itemText, int delayMs = 50);
