#pragma once
// Version arithmetic: the internal version of the version tables, the text of a
// stage-coded build number, and the texts of fixed file versions.
#include <cstdint>
#include <string_view>

#include "base/string/KelString.h"
#include "base/text/WideStream.h"

// Stage-coded build numbers: 0-255 development, 256 alpha, 512 beta, 768 final
// candidate, 1024 release, 1025-1050 release letters A-Z.
inline constexpr uint32_t kBuildStageRelease = 1024;

struct InternalVersion {
    uint32_t build = kBuildStageRelease;
    uint32_t majorMinor = 0; // major << 16 | minor
};

// Reads an "InternalVersion" text such as "13.09" or "5.5.2 Dev 7". '.' and '0' between the
// numbers are skipped; a third number replaces the minor and may be followed by a stage word
// and its number; without it the build is a release.
InternalVersion ParseInternalVersion(std::u16string_view text);

// The stage text of the value's low 16 bits: " Dev 5", " Beta 8", "", "F", "Z10".
void WriteVersionStage(Kel::WOStream& stream, uint32_t value);

// "6.1.3 Beta 8" of a fixed version: major.minor, ".release" when the low word holds more
// than the stage, then the stage of the low 16 bits.
void WriteFixedVersion(Kel::WOStream& stream, uint32_t mostSignificant, uint32_t leastSignificant);

// The manager's text of a file or product version: "v2.3 Beta 5", "v5.5.6 ".
Kel::String ExtensionVersionText(uint32_t mostSignificant, uint32_t leastSignificant);
