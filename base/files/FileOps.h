#pragma once
// Path and file-system queries shared by many parts of the system. None throws: each
// answers false, 0 or -1 as it says.
//
// NormalizePath gives a form for comparing document paths only (it is lower case);
// a file is always opened with its own spelling.
#include <cstdint>
#include <vector>

#include "base/string/KelString.h"

namespace Kel {

bool FileExists(const String& path);
// The file exists and is read-only.
bool IsReadOnlyFile(const String& path);

// Free kilobytes for the caller on the volume that holds root; 0xFFFFFFFF when that
// does not fit 32 bits; 0 when it cannot be told.
uint32_t GetDiskFreeKB(const String& root);
// free clusters x sectors per cluster x bytes per sector / 1024, limited to 32 bits.
uint32_t DiskFreeKB(uint64_t freeClusters, uint64_t sectorsPerCluster, uint64_t bytesPerSector);

// Replaces the last component by the name the file system stores (its case); false,
// path unchanged, when nothing is found.
bool GetActualFileName(String& path);
// Makes the path full; false (text unchanged) for an empty path or on failure.
bool GetFullPath(String& path);
// Full path, stored spelling of the last component, lower case; true when the file was
// found.
bool NormalizePath(String& path);

// A new, empty file with the prefix in the folder of path (the part before its last
// separator, "." when there is none), created exclusively; its name is returned. The
// file is left in place whether or not keep is set, so the name cannot be taken
// between this call and the caller's use of it.
bool MakeTempFileName(const String& path, const String& prefix, String& name, bool keep);

// The program file's drive and folder followed by the relative path's folder, name and
// extension; the input unchanged when the program file's name is unavailable.
String ProgramFolderPath(const String& relative);

// The fixed volumes with their free kilobytes; best and second are the indices of the
// most and second most free space (volumes without free space left out; on equal
// space the earlier stays first), -1 when there is none.
void GetFixedDrives(std::vector<String>& names, std::vector<uint32_t>& freeKB, int& best, int& second);
// The ranking of GetFixedDrives.
void RankByFreeSpace(const std::vector<uint32_t>& freeKB, int& best, int& second);

} // namespace Kel
