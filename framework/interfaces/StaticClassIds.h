#pragma once
// The static class ids (family 0x8000) of the framework and of the host: one list, so
// that no two classes ever share an id.
#include "framework/interfaces/QuonTypes.h"

namespace Quon {

inline constexpr TQuonId kStaticClassId(uint16_t number) { return MakeQuonId(kStaticClassFamily, number); }

inline constexpr TQuonId kClassSettingsRegistrar = 0x80000001;
inline constexpr TQuonId kClassMessageSet = 0x80000002;
inline constexpr TQuonId kClassMessageContainer = 0x80000003;
inline constexpr TQuonId kClassMacro = 0x80000004;
inline constexpr TQuonId kClassBlockMessage = 0x80000005;
// The host's macro repeat block.
inline constexpr TQuonId kClassMacroRepeatMessage = 0x80000006;
inline constexpr TQuonId kClassStandardMessage = 0x80000007;
inline constexpr TQuonId kClassBinOutStream = 0x80000009;
inline constexpr TQuonId kClassSRKeyFactory = 0x8000000A;
inline constexpr TQuonId kClassUint32Data = 0x8000000B;
inline constexpr TQuonId kClassInt32Data = 0x8000000C;
inline constexpr TQuonId kClassDoubleData = 0x8000000D;
inline constexpr TQuonId kClassViewClassAggregate = 0x8000000F;
inline constexpr TQuonId kClassDocumentAggregate = 0x80000011;
inline constexpr TQuonId kClassDocumentClassAggregate = 0x80000012;
inline constexpr TQuonId kClassCommandRegistry = 0x80000013;
inline constexpr TQuonId kClassCommandGroup = 0x80000014;
// The host's macro player, one per process.
inline constexpr TQuonId kClassMacroPlayer = 0x80000015;
inline constexpr TQuonId kClassCompositeMessage = 0x80000018;

} // namespace Quon
