#pragma once
// The faces of the macro player and recorder: the player itself, the conditions that decide
// a block's passes and a pause's end, the progress window, and the recorder. Truth values
// are VARIANT_BOOL (-1 true, 0 false).
#include "base/string/KelString.h"
#include "framework/interfaces/MessageInterfaces.h"
#include "framework/interfaces/QuonLib.h"
#include "framework/interfaces/StaticClassIds.h"
#include "platform/com/Types.h"

namespace Kymar {

// The recording document's event family, whose events 28 and 29 the player raises.
inline constexpr GUID kMacroPlayEventFamily = MakeGuid("3A7D80F0-59D6-11D3-80AE-005004AD3C53");
inline constexpr uint16_t kMacroStartedEvent = 28;
inline constexpr uint16_t kMacroStoppedEvent = 29;
// The record of both events.
struct MacroPlayEventData {
    int32_t zero = 0;
    IMessageHandler* target = nullptr;
    int32_t reserved = 0;
};

// Bit 30 of a condition's pass: the block above it was left by BreakBlock.
inline constexpr ULONG kBlockBrokenFlag = 0x40000000;
// The pass asked when a block opens.
inline constexpr int32_t kOpeningPass = int32_t(0x80000000u);

struct IMacroBlockTerminationCondition : IUnknown {
    static constexpr IID iid = MakeGuid("6B1C2E40-0A3D-4B7C-9D42-5E8F1A2B3C01");
    // At the opening (pass kOpeningPass) and after every pass: another pass?
    virtual HRESULT ShouldRepeat(int32_t pass, VARIANT_BOOL* more) = 0;
    // Before each step of a pass over a container that holds messages.
    virtual HRESULT ShouldContinue(int32_t pass, VARIANT_BOOL* more) = 0;
    virtual ~IMacroBlockTerminationCondition() = default;
};

struct IMacroPlayerPauseCondition : IUnknown {
    static constexpr IID iid = MakeGuid("6B1C2E40-0A3D-4B7C-9D42-5E8F1A2B3C02");
    static constexpr int32_t kPoll = 0x1;
    // kPoll: the player asks IsPaused on every tick; else the condition calls Resume.
    virtual HRESULT GetFlags(int32_t* flags) = 0;
    virtual HRESULT GetDescription(Kel::String* text) = 0;
    virtual HRESULT Detach() = 0;
    // Non-zero while the awaited event has not happened.
    virtual int32_t IsPaused() = 0;

protected:
    ~IMacroPlayerPauseCondition() = default;
};

struct IMacroPlayerProgress : IUnknown {
    static constexpr IID iid = MakeGuid("F0E33C91-036B-11D3-B866-008048C36FE8");
    virtual HRESULT Step() = 0;
    virtual HRESULT Close() = 0;
    // A timed wait shows a gauge that follows the player's wait progress; a pause only text.
    virtual HRESULT ShowWait(VARIANT_BOOL timed, const Kel::String& text) = 0;
    virtual HRESULT EndWait() = 0;

protected:
    ~IMacroPlayerProgress() = default;
};

struct IMacroPlayer : IUnknown {
    static constexpr IID iid = MakeGuid("6B1C2E40-0A3D-4B7C-9D42-5E8F1A2B3C03");
    // Play flags.
    static constexpr uint32_t kRestart = 0x1;       // stop the playing macro and start this one
    static constexpr uint32_t kFailWhilePlaying = 0x2;
    static constexpr uint32_t kNoBudget = 0x4;      // play synchronously without a time limit

    virtual HRESULT Play(const IMessageContainer* macro, uint32_t flags) = 0;
    virtual HRESULT PushBlock(IMessageContainer* block, IMacroBlockTerminationCondition* condition) = 0;
    virtual HRESULT IsInBlock(VARIANT_BOOL* inBlock) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT ReleaseScheduler() = 0;
    virtual HRESULT SetPauseCondition(IMacroPlayerPauseCondition* condition) = 0;
    // -1: until Resume.
    virtual HRESULT Wait(int32_t milliseconds, const Kel::String& text) = 0;
    virtual HRESULT GetWaitProgress(double* percent) = 0;
    virtual HRESULT Resume() = 0;
    virtual HRESULT BreakBlock() = 0;
    virtual HRESULT AddMessageHandler(IMessageHandler* target) = 0;
    virtual HRESULT IsWaiting(VARIANT_BOOL* waiting) = 0;
    virtual HRESULT IsBlockBroken(VARIANT_BOOL* broken) = 0;

protected:
    ~IMacroPlayer() = default;
};

struct IMacroRecorder : IUnknown {
    static constexpr IID iid = MakeGuid("6B1C2E40-0A3D-4B7C-9D42-5E8F1A2B3C04");
    virtual HRESULT StartRecording(IMessageContainer* macro) = 0;
    virtual HRESULT BeginBlock(IMessage* block) = 0;
    virtual HRESULT EndBlock() = 0;
    virtual HRESULT StopRecording(IMessageContainer** macro) = 0;
    virtual HRESULT IsRecording(VARIANT_BOOL* recording) = 0;
    // -1 idle, 0 at the macro's own level, n inside n blocks.
    virtual HRESULT GetBlockDepth(int32_t* depth) = 0;

protected:
    ~IMacroRecorder() = default;
};

// Message flags that the recorder and player test.
inline constexpr ULONG kMsgNeverRecorded = 0x1;
inline constexpr ULONG kMsgConsumedWhileRecording = 0x2;
inline constexpr ULONG kMsgDialog = 0x4;
inline constexpr ULONG kMsgNotWhileRecording = 0x40000;
inline constexpr ULONG kMsgPauseAfter = 0x80000;
inline constexpr ULONG kMsgDeferred = 0x400000;
// The macro message-box step, deferred like a dialog.
inline constexpr TQuonId kMacroMessageBoxStep = 0x800C0038;

} // namespace Kymar
