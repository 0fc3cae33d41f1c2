#pragma once
// Class ids of the host's persistent classes: (dynamic id of a family GUID) << 16 | number,
// each computed once per process; and the message ids of the active-document family.
#include "framework/interfaces/MessageInterfaces.h"
#include "framework/interfaces/StaticClassIds.h"

namespace KymarIds {

// Generic message classes.
inline constexpr GUID KelCOMObj_GUID = MakeGuid("34A74B90-0DBC-11D3-B870-008048C36FE8");
// The host's document, macro and view message classes.
inline constexpr GUID KymarMsgTypeId_GUID = MakeGuid("4B0E4BC0-0DBD-11D3-B870-008048C36FE8");
// The recording-unit channel messages.
inline constexpr GUID KelDravexMsgClassId_GUID = MakeGuid("743AFA10-0E4F-11D3-B871-008048C36FE8");
// Host class objects and some persistent objects.
inline constexpr GUID KymarClassIdFamily_GUID = MakeGuid("C203FC30-7AAA-11D3-80B9-005004AD3C53");
// Message ids addressed to the active document.
inline constexpr GUID ActiveDocMsgFamily_GUID = MakeGuid("87D10240-0F0D-11D3-B871-008048C36FE8");
// Message ids addressed to the active document's Data Pad.
inline constexpr GUID ActiveDataPadMsgFamily_GUID = MakeGuid("87D10242-0F0D-11D3-B871-008048C36FE8");
// Events and commands of the recording unit (sampling started, stopped, stimulator changed...).
inline constexpr GUID DravexMsgFamily_GUID = MakeGuid("4EC14960-9464-11D2-B7E7-008048C36FE8");

// The family's dynamic id, asked of the framework on first use and kept once known
// (0 while the framework cannot be reached).
DynId FamilyId(const GUID& family);
inline TQuonId FamilyClassId(const GUID& family, uint16_t number) { return Quon::MakeQuonId(FamilyId(family), number); }
// The family's dynamic id kept in the caller's cache once the framework gives one.
inline DynId CachedFamilyId(DynId& cache, const GUID& family)
{
    if (cache == 0)
        cache = FamilyId(family);
    return cache;
}

DynId GetActiveDocMsgFamilyId();
TQuonId MakeActiveDocMsgId(uint16_t number);
DynId GetActiveDataPadMsgFamilyId();
DynId GetDravexMsgFamilyId();
// Told by a unit whenever it starts or stops sampling; the first byte of the event's data is
// the new sampling flag.
inline constexpr uint16_t kDravexSamplingStateEvent = 0;
TQuonId DravexSamplingStateEventId();

} // namespace KymarIds

// Supplies a class id of the generic family (TypeIdClass) or of the host's message family
// (KymarMsgTypeId), built once.
template <const GUID& Family, uint16_t Number>
struct FamilyTypeId {
    static constexpr uint16_t kNumber = Number;
    static TQuonId ClassId()
    {
        static TQuonId id = 0;
        if (id == 0 && KymarIds::FamilyId(Family) != 0)
            id = KymarIds::FamilyClassId(Family, Number);
        return id;
    }
};

template <uint16_t Number>
using TypeIdClass = FamilyTypeId<KymarIds::KelCOMObj_GUID, Number>;
template <uint16_t Number>
using KymarMsgTypeId = FamilyTypeId<KymarIds::KymarMsgTypeId_GUID, Number>;
template <uint16_t Number>
using KelDravexMsgClassId = FamilyTypeId<KymarIds::KelDravexMsgClassId_GUID, Number>;
template <uint16_t Number>
using KymarClassId = FamilyTypeId<KymarIds::KymarClassIdFamily_GUID, Number>;

// The framework's standard message factory, fetched once and kept until the process ends.
IStandardMsgFactory* GetStandardMsgFactory();
