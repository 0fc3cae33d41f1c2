/*
 * Carries changes to a document as messages that can be copied, stored and read back. The marker
 * and unit-library messages inherit a plain data struct, so the message itself is the data and
 * hands it out by reference. The selection and channel messages inherit a second COM-style base
 * instead, and forward its AddRef and Release to the message's count. The hand-written copy
 * constructors must pass on both halves of a message, so a new member or base has to be added
 * there too.
 */
#pragma once
// The marker, selection, unit-library and channel-calculation messages of a document.
#include <vector>

#include "framework/client/messages/MacroMessages.h"
#include "framework/client/messages/Selection.h"

// The data marker: a packed position (block << 16 | tick), a channel, a value and flags.
struct MarkerInfo {
    static constexpr USHORT kVersion = 2;
    // Read as a packed position this is block 0xFFFF, tick 0, which marks a marker that has not
    // been placed.
    static constexpr ULONG kNoPosition = 0xFFFF0000;

    ULONG position = kNoPosition;
    SHORT channel = 0;
    float value = 0;
    BYTE flag = 0;
    // Not stored.
    BYTE flag2 = 1;

    HRESULT Write(IBinOutStream* stream) const;
    // Versions 1 (the value as a 16-bit integer) and 2; above 2: 0x80048206.
    HRESULT Read(IBinInStream* stream);
};

class MarkerMessage : public PersistentIdMessage<MarkerMessage, QuonIdMessage, KymarMsgTypeId<6>>, public MarkerInfo {
public:
    // Versions the message record, independently of MarkerInfo::kVersion, although both are 2.
    // Below 2 the marker fields follow the base part directly, without a version word.
    static constexpr ULONG kRecordVersion = 2;

    explicit MarkerMessage(ULONG flags = MsgFlags::kSettingsKey) : PersistentIdMessage(KymarMsgIds::kMarker, flags) {}
    MarkerMessage(const MarkerInfo& marker, ULONG flags = MsgFlags::kSettingsKey)
        : PersistentIdMessage(KymarMsgIds::kMarker, flags), MarkerInfo(marker)
    {
    }
    // MarkerInfo must be named here: left out, it would be default-constructed and the copy would
    // lose its position.
    MarkerMessage(const MarkerMessage& other) : PersistentIdMessage(other), MarkerInfo(other) {}

    // The reference points into the message itself, so it is valid no longer than the message.
    const MarkerInfo& Marker() const { return *this; }

    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;

private:
    HRESULT ReadInlineMarker(IBinInStream* stream);
};

class SelectionMessage : public PersistentIdMessage<SelectionMessage, QuonIdMessage, KymarClassId<1>>,
                         public COMKymarSelectionBase {
public:
    static constexpr ULONG kFlags = 0x00100000 | MsgFlags::kSettingsKey;

    SelectionMessage() : PersistentIdMessage(KymarMsgIds::kSelection, kFlags) {}
    SelectionMessage(const SelectionMessage& other) : PersistentIdMessage(other), COMKymarSelectionBase(other) {}

    // Every face shares the message's count.
    HRESULT QueryInterface(REFIID riid, void** object) override;
    // Both bases declare AddRef, and this one override serves them both. Without it, a reference
    // taken through a selection pointer would not keep the message alive.
    ULONG AddRef() override { return QuonIdMessage::AddRef(); }
    ULONG Release() override { return QuonIdMessage::Release(); }
    using QuonIdMessage::Clone;
    using COMKymarSelectionBase::Clone;

    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;
};

// A unit of the units library.
struct UnitInfo {
    // Units names of streams before format 14: 16 UTF-16 code units.
    static constexpr int kOldNameUnits = 16;
    // From this stream format on, a unit is stored with its prefix index, a name of free length
    // and its flags; format 13 and below hold the fixed name alone.
    static constexpr ULONG kFirstFullFormat = 14;

    ULONG flags = 0;
    // The same value that reading an old stream assigns, so keep the two in step.
    LONG prefixIndex = 1;
    Kel::String name;
};

class ModifyUnitsLibraryMsg
    : public PersistentMessage<ModifyUnitsLibraryMsg, ActiveDocSpecificMessageBase, KymarMsgTypeId<17>>,
      public UnitInfo {
public:
    ModifyUnitsLibraryMsg() = default;
    // The flags argument belongs to the message, while unit.flags goes to the UnitInfo half; they
    // are separate fields and are stored separately.
    ModifyUnitsLibraryMsg(TQuonId id, ULONG flags, const UnitInfo& unit) : PersistentMessage(id, flags), UnitInfo(unit) {}
    ModifyUnitsLibraryMsg(const ModifyUnitsLibraryMsg& other) : PersistentMessage(other), UnitInfo(other) {}

    const UnitInfo& Unit() const { return *this; }

    HRESULT WriteData(IBinOutStream* stream) override;
    HRESULT ReadData(IBinInStream* stream) override;
};

struct ISetChanCalcMsg : IUnknown {
    static constexpr IID iid = MakeGuid("CECF0DF2-7925-488F-A01F-9CEF3DC92878");
    virtual HRESULT SetCalc(TQuonId classId, ULONG channel, IPersistObject* settings) = 0;
    // On success the settings come back with a reference that the caller has to release.
    virtual HRESULT GetCalc(TQuonId* classId, ULONG* channel, IPersistObject** settings) = 0;

protected:
    // Protected and not virtual, so that nobody can delete a message through this interface; its
    // life ends through Release.
    ~ISetChanCalcMsg() = default;
};

// Sets a channel's calculation: class id 0 means none.
class SetChanCalcMsg : public PersistentMessage<SetChanCalcMsg, ActiveDocSpecificMessageBase, KymarMsgTypeId<11>>,
                       public ISetChanCalcMsg {
public:
    SetChanCalcMsg() : PersistentMessage(KymarMsgIds::kSetChanCalc, 0) {}
    SetChanCalcMsg(ULONG channel, TQuonId classId, IPersistObject* settings)
        : PersistentMessage(KymarMsgIds::kSetChanCalc, 0), m_channel(channel), m_classId(classId), m_settings(settings)
    {
    }
    // The settings are shared, not duplicated.
    SetChanCalcMsg(const SetChanCalcMsg& other)
        : PersistentMessage(other), ISetChanCalcMsg(), m_channel(other.m_channel), m_classId(other.m_classId),
          m_settings(other.m_settings)
    {
    }

    HRESULT QueryInterface(REFIID riid, void** object) override;
    // IUnknown arrives along two paths, the message base and ISetChanCalcMsg, and both have to end
    // in one count.
    ULONG AddRef() override { return AbstractMessageBase::AddRef(); }
    ULONG Release() override { return AbstractMessageBase::Release(); }
    HRESULT SetCalc(TQuonId classId, ULONG channel, IPersistObject* settings) override;
    HRESULT GetCalc(TQuonId* classId, ULONG* channel, IPersistObject** settings) override;

    ULONG Channel() const { return m_channel; }
    TQuonId CalcClassId() const { return m_classId; }
    // Borrowed, with no reference added, unlike the pointer from GetCalc; it must not be released.
    IPersistObject* Settings() const { return m_settings; }

    HRESULT WriteData(IBinOutStream* stream) override;
    HRESULT ReadData(IBinInStream* stream) override;

private:
    ULONG m_channel = 0;
    // A default-constructed message therefore describes channel 0 with no calculation, until
    // SetCalc or ReadData fills it.
    TQuonId m_classId = 0;
    Kel::COMPtr<IPersistObject> m_settings;
};
