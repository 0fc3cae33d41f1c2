#pragma once
// The layout of recording data files (kelkym), settings files (kelset) and saved
// selections: element names, the data header at the start of "Map" and "DocInfo", the
// "Version" stream and the cluster size chosen for a save.
#include <cstdint>

#include "base/errors/Errors.h"
#include "base/persist/BinStream.h"
#include "base/string/KelString.h"
#include "platform/storage/Storage.h"

namespace Kymar::DataFile {

inline constexpr const char16_t* kSettings = u"Settings";
inline constexpr const char16_t* kVersion = u"Version";
inline constexpr const char16_t* kDataPad = u"DataPad";
inline constexpr const char16_t* kMap = u"Map";
inline constexpr const char16_t* kBlocks = u"Blocks_0";
inline constexpr const char16_t* kDocInfo = u"DocInfo";
inline constexpr const char16_t* kFullMap = u"FullMap";
inline constexpr const char16_t* kIncMap = u"IncMap";

inline constexpr uint16_t kHeaderKind = 3;
inline constexpr uint16_t kUnreadableKind = 1;
inline constexpr ULONG kMaxHeaderStreamVersion = 14;
inline constexpr uint32_t kVersionWord = 1;

// Cluster shifts: a settings file, a short recording and a long one.
inline constexpr DWORD kSettingsClusterShift = 9;
inline constexpr DWORD kSmallClusterShift = 10;
inline constexpr DWORD kLargeClusterShift = 14;
inline constexpr int64_t kLargeRecordingTicks = 100000;

// Codes of format errors.
inline constexpr HRESULT kNewerFormat = ToHResult(0x80048205);
inline constexpr HRESULT kDamagedData = ToHResult(0x80048210);
inline constexpr HRESULT kUnreadableMap = ToHResult(0x80048200);
inline constexpr HRESULT kReported = ToHResult(0x8004820F);

// Texts of the data file.
inline constexpr UINT kIdsNotADataFile = 19252;
inline constexpr UINT kIdsCannotReadVersion = 19253;
inline constexpr UINT kIdsWrittenByNewer = 57357;
inline constexpr UINT kIdsSettingsUnreadable = 18645;
inline constexpr UINT kIdsOnlyDataRead = 18646;
inline constexpr UINT kIdsRecoveryPartial = 18643;
inline constexpr UINT kIdsReopenFailed = 18859;
inline constexpr UINT kIdsAppendSettings = 18835;
inline constexpr UINT kIdsUntitled = 32503;
inline constexpr UINT kIdsWriteError = 32507;
inline constexpr UINT kIdsClearData = 32513;
inline constexpr UINT kIdsCloseWhileRecordingMacro = 18639;
inline constexpr UINT kIdsPrintStamp = 18697;
inline constexpr UINT kIdsNoDataPad = 10801;
inline constexpr UINT kIdsMapMissing = 19260;
inline constexpr UINT kIdsMapUnreadable = 19261;
inline constexpr UINT kIdsBlocksMissing = 19262;
inline constexpr UINT kIdsSettingsMissing = 19263;
inline constexpr UINT kIdsBlocksDamaged = 19264;
inline constexpr UINT kIdsReplacePartlyRead = 19265;
inline constexpr UINT kIdsMapDamaged = 19266;

Kel::String Text(UINT id);
// The text wrapped at 70 columns on the break characters of format messages.
Kel::String Wrapped(const Kel::String& text);

DWORD ClusterShiftFor(int64_t totalTicks);

void WriteDataHeader(IBinOutStream* stream);
// Checks the header at the stream's position; throws XKel as a foreign, damaged or newer
// file asks.
void CheckDataHeader(IBinInStream* stream);
// Opens "Map" of the storage and checks its header (XKel 0x80048210, string 19252, when it
// cannot be read).
void CheckMapHeader(IStorage* storage);

struct VersionInfo {
    Kel::String creator;
    Kel::String lastWriter;
};
// The program's product name, a blank and its product version.
Kel::String ProgramVersionText();
// Creates "Version" in the storage; false when it could not be written.
bool WriteVersion(IStorage* storage, const VersionInfo& info);
// Reads "Version" when there is one (true); XKel 0x80048205 for a newer word.
bool ReadVersion(IStorage* storage, VersionInfo& info);

// The size of the named stream of the storage; 0 when there is none.
uint64_t StreamSize(IStorage* storage, const char16_t* name);

// Whether the storage holds an element of the name.
bool HasStream(IStorage* storage, const char16_t* name);
bool HasStorage(IStorage* storage, const char16_t* name);

} // namespace Kymar::DataFile
