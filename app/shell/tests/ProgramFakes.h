#pragma once
// What the program's tests share of the open documents.
#include <cstdint>
#include <string>

namespace Kymar {
class DKymarDocument;
class KymarMemData;
} // namespace Kymar

// The open recording with the title, or null.
Kymar::DKymarDocument* OpenRecording(const std::u16string& title);
// The comments of every segment of the recording.
int32_t CommentCount(Kymar::KymarMemData& data);
