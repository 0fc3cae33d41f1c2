#pragma once
// Framework identifiers: a QuonId is a 16-bit family (a dynamic id handed out per GUID,
// or a fixed family with its top bit set) over a 16-bit number within the family.
#include "platform/com/Com.h"

using TQuonId = uint32_t;
using DynId = uint16_t;

namespace Quon {

inline constexpr TQuonId kNullId = 0;
inline constexpr uint32_t kFixedFamilyBit = 0x80000000u;
inline constexpr DynId kFixedDynIdBit = 0x8000;
// Dynamic ids stop below the fixed families.
inline constexpr uint32_t kMaxDynamicIds = 0x8000;

constexpr DynId FamilyOf(TQuonId id) { return static_cast<DynId>(id >> 16); }
constexpr uint16_t NumberOf(TQuonId id) { return static_cast<uint16_t>(id & 0xFFFF); }
constexpr bool IsFixed(TQuonId id) { return (id & kFixedFamilyBit) != 0; }
constexpr TQuonId MakeQuonId(DynId family, uint16_t number) { return (static_cast<TQuonId>(family) << 16) | number; }
constexpr TQuonId FromDynId(DynId id) { return static_cast<TQuonId>(id) << 16; }

// Fixed families of the framework.
inline constexpr DynId kStaticClassFamily = 0x8000;
inline constexpr DynId kDebugEventFamily = 0x8003;

// Debug events of object life, announced on the framework's debug subject.
inline constexpr TQuonId kEventObjectConstructed = 0x80030000;
inline constexpr TQuonId kEventObjectReserved1 = 0x80030001;
inline constexpr TQuonId kEventObjectReserved2 = 0x80030002;
inline constexpr TQuonId kEventObjectDestroyed = 0x80030003;

// Cookie that the broadcast subject hands its observers.
inline constexpr uint32_t kBroadcastCookie = 0xFFFFFFFFu;

} // namespace Quon
