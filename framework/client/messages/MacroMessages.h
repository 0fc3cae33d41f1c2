/*
 * Defines the steps a macro records, together with the templates and message ids they share. A
 * concrete message names itself and a type-id class as template arguments, and PersistentIdMessage
 * derives its class id and its copying from them. The message id and initial flags go to the base
 * through the constructor, while the payload is a member that Read and Write stream after the base
 * part. Payload accessors return references into the message.
 */
#pragma once
// The steps that macros record, the marker, selection, unit-library and channel
// calculation messages of the host.
#include <vector>

#include "base/string/KelString.h"
#include "base/time/TimeDate.h"
#include "framework/client/messages/MessageBase.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/client/messages/QuonIdMessage.h"
#include "framework/client/messages/RepeatSelectData.h"
#include "framework/client/messages/TypedMessages.h"

// Wraps an id known at compile time in a type, so that it fits the TypeId parameter of
// PersistentIdMessage just as KymarMsgTypeId does.
template <TQuonId Id>
struct StaticTypeId {
    static TQuonId ClassId() { return Id; }
};

// Supplies the class id and the copy of a concrete class of the framework-style family.
template <typename Self, typename Base, typename TypeId>
class PersistentIdMessage : public Base {
public:
    using Base::Base;
    // Static, so the class id can be had without a message object; the virtual GetClassId gives
    // the same answer through a base pointer.
    static TQuonId StaticClassId() { return TypeId::ClassId(); }
    TQuonId GetClassId() const override { return StaticClassId(); }
    // The cast holds because Self is the class that derives from this template instance. Copying
    // runs Self's copy constructor, so a class derived further from Self needs its own CreateCopy
    // or it would be cut down to a Self.
    QuonIdMessage* CreateCopy() const override { return new Self(static_cast<const Self&>(*this)); }
};

namespace KymarMsgIds {
// Message ids, passed to the constructors and stored with the message. They are distinct from the
// class ids, which come from the TypeId argument. Changing one would break the match with messages
// already stored.
inline constexpr TQuonId kMacroRepeat = 0x80040002;
inline constexpr TQuonId kSelection = 0x800C0001;
inline constexpr TQuonId kSetChanCalc = 0x800C0023;
inline constexpr TQuonId kRepeatSelectInterval = 0x800C0024;
inline constexpr TQuonId kMessageBox = 0x800C0038;
inline constexpr TQuonId kMacroWait = 0x800C0039;
inline constexpr TQuonId kMarker = 0x800C0045;
inline constexpr TQuonId kMultiAddSettings = 0x800C005B;
} // namespace KymarMsgIds

class MacroRepeatMessage
    : public PersistentIdMessage<MacroRepeatMessage, BlockMessageBase, StaticTypeId<Quon::kClassMacroRepeatMessage>> {
public:
    MacroRepeatMessage() : PersistentIdMessage(KymarMsgIds::kMacroRepeat, 0) {}
    explicit MacroRepeatMessage(ULONG repeatCount) : PersistentIdMessage(KymarMsgIds::kMacroRepeat, 0), m_count(repeatCount)
    {
    }
    // CreateCopy depends on this list: without m_count, a message repeating 5 times would be
    // copied with the default count of 0.
    MacroRepeatMessage(const MacroRepeatMessage& other) : PersistentIdMessage(other), m_count(other.m_count) {}

    ULONG RepeatCount() const { return m_count; }
    void SetRepeatCount(ULONG count) { m_count = count; }

    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;

private:
    ULONG m_count = 0;
};

// Holds the same RepeatSelectData as MultiAddSettingsMsg, but on the block message base and
// without the settings-key flag.
class RepeatSelectIntervalMsg
    : public PersistentIdMessage<RepeatSelectIntervalMsg, BlockMessageBase, KymarMsgTypeId<12>> {
public:
    RepeatSelectIntervalMsg() : PersistentIdMessage(KymarMsgIds::kRepeatSelectInterval, 0) {}
    explicit RepeatSelectIntervalMsg(const RepeatSelectData& data)
        : PersistentIdMessage(KymarMsgIds::kRepeatSelectInterval, 0), m_data(data)
    {
    }
    RepeatSelectIntervalMsg(const RepeatSelectIntervalMsg& other) : PersistentIdMessage(other), m_data(other.m_data) {}

    const RepeatSelectData& Data() const { return m_data; }

    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;

private:
    RepeatSelectData m_data;
};

class MultiAddSettingsMsg : public PersistentIdMessage<MultiAddSettingsMsg, QuonIdMessage, KymarMsgTypeId<16>> {
public:
    MultiAddSettingsMsg() : PersistentIdMessage(KymarMsgIds::kMultiAddSettings, MsgFlags::kSettingsKey) {}
    explicit MultiAddSettingsMsg(const RepeatSelectData& data)
        : PersistentIdMessage(KymarMsgIds::kMultiAddSettings, MsgFlags::kSettingsKey), m_data(data)
    {
    }
    MultiAddSettingsMsg(const MultiAddSettingsMsg& other) : PersistentIdMessage(other), m_data(other.m_data) {}

    const RepeatSelectData& Data() const { return m_data; }

    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;

private:
    RepeatSelectData m_data;
};

// A time, a mode and a flag; the wait step of a macro and the start-sampling message
// share the record.
struct MacroTimedData {
    // Read accepts this number and no other, so raising it makes stored records of version 1
    // unreadable unless Read gains a branch for them.
    static constexpr USHORT kVersion = 1;

    TimeDate time{0.0, TimeDate::UnknownZone()};
    // Stored and read as a plain word with no range check, so code that uses it must cope with
    // unknown values.
    ULONG mode = 0;
    bool flag = false;

    HRESULT Write(IBinOutStream* stream) const;
    // A version other than 1 gives 0x80048204; the zone reads back unknown.
    HRESULT Read(IBinInStream* stream);
};
using MacroWaitData = MacroTimedData;

class MacroWaitMsg : public PersistentMessage<MacroWaitMsg, ActiveDocSpecificMessageBase, KymarMsgTypeId<13>> {
public:
    // The flag set here survives reading, because the base ReadData adds the stored flags to those
    // already present.
    MacroWaitMsg() : PersistentMessage(KymarMsgIds::kMacroWait, MsgFlags::kRecordOnly) {}
    explicit MacroWaitMsg(const MacroWaitData& data)
        : PersistentMessage(KymarMsgIds::kMacroWait, MsgFlags::kRecordOnly), m_data(data)
    {
    }
    MacroWaitMsg(const MacroWaitMsg& other) : PersistentMessage(other), m_data(other.m_data) {}

    const MacroWaitData& Data() const { return m_data; }

    HRESULT WriteData(IBinOutStream* stream) override;
    HRESULT ReadData(IBinInStream* stream) override;

private:
    MacroWaitData m_data;
};

class MessageBoxMsg : public PersistentMessage<MessageBoxMsg, ActiveDocSpecificMessageBase, KymarMsgTypeId<10>> {
public:
    // Shared by both constructors, so a message built empty for reading starts with the same flags
    // as one built with a text.
    static constexpr ULONG kFlags = MsgFlags::kPlayerEndsStep | MsgFlags::kRecordOnly;

    MessageBoxMsg() : PersistentMessage(KymarMsgIds::kMessageBox, kFlags) {}
    MessageBoxMsg(const Kel::String& text, ULONG icon, bool showCancel)
        : PersistentMessage(KymarMsgIds::kMessageBox, kFlags), m_text(text), m_icon(icon),
          m_showCancel(showCancel ? 1 : 0)
    {
    }
    MessageBoxMsg(const MessageBoxMsg& other)
        : PersistentMessage(other), m_text(other.m_text), m_icon(other.m_icon), m_showCancel(other.m_showCancel)
    {
    }

    const Kel::String& Text() const { return m_text; }
    ULONG Icon() const { return m_icon; }
    bool ShowCancel() const { return m_showCancel != 0; }

    HRESULT WriteData(IBinOutStream* stream) override;
    HRESULT ReadData(IBinInStream* stream) override;

private:
    Kel::String m_text;
    ULONG m_icon = 0;
    // A full word rather than a bool, because ReadData passes its address straight to ReadWord32;
    // the constructor reduces its argument to 1 or 0.
    ULONG m_showCancel = 0;
};
