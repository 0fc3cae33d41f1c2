#pragma once
// Saving a recording document in a chosen file type, and saving a copy of it under a name
// generated from a counter, the date or the time: the steps the document data object runs
// for its Save As and its save-copy message.
#include <functional>

#include "base/string/KelString.h"
#include "base/time/TimeDate.h"
#include "framework/interfaces/FileFormatInterfaces.h"

namespace Kymar {

class DKymarDocument;
class DocumentHostAccess;

inline constexpr UINT kIdsSamplingTooFastToSave = 18686;
inline constexpr HRESULT kSaveAborted = ToHResult(0x80004004);
inline constexpr HRESULT kSaveReported = ToHResult(0x8004820F);
inline constexpr HRESULT kSaveSilent = ToHResult(0x80048211);
inline constexpr ULONG kSaveWithoutDialogs = 0x80000000;
// Kinds of a save.
inline constexpr int32_t kSaveWhole = 1;
inline constexpr int32_t kSaveSelection = 2;

// What the document tells its site and observers about a save that is not a plain save of
// the whole document in its own format.
struct SaveNotifications {
    std::function<void(const Kel::String& path, int32_t kind, TQuonId formatId)> began;
    std::function<void(const Kel::String& path, HRESULT result, const Kel::String& message)> ended;
};

// Saves the document, or its selection (kind 2), in the descriptor's file type (the data
// file without one). Reports a failure once and answers 0x8004820F for it; E_ABORT and
// 0x80048211 stay silent. A failed save leaves the file at the path as it was.
HRESULT SaveDocumentInFormat(DKymarDocument& document, const Kel::String& path, int32_t kind, ULONG flags,
                             IDocFileDescr* descriptor, const SaveNotifications* notifications = nullptr);

// Flags of a save copy: bit 0 the selection, bit 1 a running number, bit 2 the time,
// bit 3 the date.
inline constexpr ULONG kCopySelection = 0x1;
inline constexpr ULONG kCopyNumbered = 0x2;
inline constexpr ULONG kCopyTime = 0x4;
inline constexpr ULONG kCopyDate = 0x8;
inline constexpr int kMaxCopyNameTries = 200;

// The path of the first free generated name (empty when none of 200 is free), the counter
// advanced when numbered names are asked for.
Kel::String GeneratedCopyPath(const Kel::String& folder, const Kel::String& baseName, const Kel::String& extension,
                              ULONG flags, int32_t& counter, const TimeDate& now);
// Saves a copy under a generated name in the path's folder; gives up silently without a
// known file type or a free name, and with a message while units sample too fast.
void SaveCopy(DKymarDocument& document, const Kel::String& path, TQuonId formatId, ULONG flags, int32_t& counter,
              DocumentHostAccess* host, const TimeDate& now);

} // namespace Kymar
