#pragma once
// The user's "DiskBufUpdate" preference as the program holds it: the document manager copies
// it here when it sets up the disk buffer; the recording's block flushes read it.
namespace Kymar {

// On by default.
bool DiskBufferUpdateFlag();
void SetDiskBufferUpdateFlag(bool on);

} // namespace Kymar
