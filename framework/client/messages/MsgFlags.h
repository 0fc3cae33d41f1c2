#pragma once
// The flag word that every message of the system carries.
#include "platform/com/Com.h"

class MsgFlags {
public:
    // Never recorded into a macro.
    static constexpr ULONG kNoRecord = 0x00000001;
    // Kept from dispatch after the recorder recorded it.
    static constexpr ULONG kRecordOnly = 0x00000002;
    // Recorded only while Shift is held; the player ends its step after it.
    static constexpr ULONG kRecordWithShift = 0x00000004;
    // A handler skips the message when it echoes the handler's own sender.
    static constexpr ULONG kEchoCheck = 0x00000008;
    // Carries a settings key object.
    static constexpr ULONG kSettingsKey = 0x00000020;
    // Carries a view type id and a view instance.
    static constexpr ULONG kViewSpecific = 0x00000040;
    // Kept from dispatch while a macro is recorded.
    static constexpr ULONG kNoDispatchWhileRecording = 0x00040000;
    // The player waits 200 ms after dispatching it.
    static constexpr ULONG kPlayerWaits = 0x00080000;
    // The player ends its step after it.
    static constexpr ULONG kPlayerEndsStep = 0x00400000;

    MsgFlags() = default;
    explicit MsgFlags(ULONG flags) : m_flags(flags) {}

    ULONG Flags() const { return m_flags; }
    bool HasFlags(ULONG bits) const { return (m_flags & bits) == bits; }
    void AddFlags(ULONG bits) { m_flags |= bits; }
    void RemoveFlags(ULONG bits) { m_flags &= ~bits; }
    void ReplaceFlags(ULONG flags) { m_flags = flags; }

private:
    ULONG m_flags = 0;
};
