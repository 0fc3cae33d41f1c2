#pragma once
// What the program's tests share of the open documents.
#include <cstdint>
#include <functional>
#include <string>

namespace Kymar {
class DKymarDocument;
class KymarMemData;
} // namespace Kymar

// The open recording with the title, or null.
Kymar::DKymarDocument* OpenRecording(const std::u16string& title);
// The first open recording, or null.
Kymar::DKymarDocument* FirstRecording();
// Every box of the closing program is answered No, so recordings are left unsaved, and told.
void AnswerClosingBoxesNo(const std::function<void(const std::string&)>& report);
// The comments of every segment of the recording.
int32_t CommentCount(Kymar::KymarMemData& data);
