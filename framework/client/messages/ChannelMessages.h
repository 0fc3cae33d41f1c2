/*
 * Defines messages that can be written to a stream and read back, most of them built on the
 * ChannelMessage template. WriteData puts out the base class's data, the channel and then a
 * payload through a virtual hook; ReadData takes them in the same order, so a derived class
 * supplies only its payload. StartSamplingMsg and SetParamMessage carry no channel and override
 * WriteData and ReadData themselves. The two messages meant for a settings registrar also hold a
 * key made from their fields, which must be rebuilt whenever those fields come from a stream.
 */
#pragma once
// The recording-unit channel messages: one per change of a channel setting, and the
// start of sampling; senders choose the ids, mostly of the active-document family.
#include "framework/client/messages/MacroMessages.h"
#include "framework/client/messages/TypedMessages.h"
#include "framework/client/messages/UnitConvHandle.h"
#include "platform/ui/Win.h"

namespace KelDravex {

// One option value: code, flags (0x20: the value holds a float's bits), value.
struct QuickSetCode {
    // Reading an option with this code replaces its flags by kFixedFlags, whatever the stream
    // held; writing leaves the flags as they are.
    static constexpr USHORT kCodeWithFixedFlags = 3;
    static constexpr USHORT kFixedFlags = 8;

    USHORT code = 0;
    USHORT flags = 0;
    // Raw 32 bits; whether they are an integer or a float's bits is told by the flags, so the two
    // must be kept together.
    ULONG value = 0;

    HRESULT WriteTo(IBinOutStream* stream) const;
    HRESULT ReadFrom(IBinInStream* stream);
};

// A channel's display record: colour and two display values.
struct ChannelDisplayInfo {
    using PaletteColour = COLORREF (*)(LONG channel);

    // Runs after the member initialisers and overrides them, so the colour is the one the
    // installed palette gives channel 0, or 0 without a palette. A record made before SetPalette
    // keeps its black.
    ChannelDisplayInfo() { SetDefault(0); }
    // The colour of the channel in the default palette; both values 1.
    void SetDefault(LONG channel);
    // The colour server installs the palette; without it channels are black.
    static void SetPalette(PaletteColour palette);

    COLORREF colour = 0;
    LONG value1 = 1;
    LONG value2 = 1;

    HRESULT Write(IBinOutStream* stream) const;
    // Takes three 32-bit words in the order of Write: colour, value1, value2.
    HRESULT Read(IBinInStream* stream);
};

// The first option code of the option settings keys.
inline constexpr TQuonId kOptionKeyBase = 0x800F0000;

// Self is the concrete message class, handed on to PersistentMessage; Base decides whether the
// message is specific to the active view or the active document, and TypeId gives the class its
// own id.
template <typename Self, typename Base, typename TypeId>
class ChannelMessage : public PersistentMessage<Self, Base, TypeId> {
    using Persistent = PersistentMessage<Self, Base, TypeId>;

public:
    ChannelMessage() = default;
    ChannelMessage(TQuonId id, ULONG flags, ULONG channel) : Persistent(id, flags), m_channel(channel) {}
    ChannelMessage(const ChannelMessage& other) : Persistent(other), m_channel(other.m_channel) {}

    ULONG Channel() const { return m_channel; }

    HRESULT WriteData(IBinOutStream* stream) override
    {
        // The base data comes first in the stream, so ReadData can stop on a failure there before
        // touching the channel.
        Base::WriteData(stream);
        stream->WriteWord32(m_channel);
        return WritePayload(stream);
    }
    HRESULT ReadData(IBinInStream* stream) override
    {
        HRESULT hr = Base::ReadData(stream);
        if (FAILED(hr))
            return hr;
        // The channel must be in place before the payload is read, since ChannelOptionMsg builds
        // its key from it inside ReadPayload.
        stream->ReadWord32(&m_channel);
        return ReadPayload(stream);
    }

protected:
    // The default payload is empty, which suits a message that says everything with its id and
    // channel. An override must write and read the same items in the same order.
    virtual HRESULT WritePayload(IBinOutStream*) { return S_OK; }
    virtual HRESULT ReadPayload(IBinInStream*) { return S_OK; }

private:
    ULONG m_channel = 0;
};

// Adds no payload, and is the one channel message here based on the active view instead of the
// active document.
class ChannelMsg : public ChannelMessage<ChannelMsg, ActiveViewSpecificMessageBase, KelDravexMsgClassId<0>> {
public:
    using ChannelMessage::ChannelMessage;
};

// Carries one 32-bit state word after the channel, passed through without interpretation.
class ChannelParamStateMsg
    : public ChannelMessage<ChannelParamStateMsg, ActiveDocSpecificMessageBase, KelDravexMsgClassId<2>> {
public:
    ChannelParamStateMsg() = default;
    ChannelParamStateMsg(TQuonId id, ULONG flags, ULONG channel, ULONG state)
        : ChannelMessage(id, flags, channel), m_state(state)
    {
    }
    ChannelParamStateMsg(const ChannelParamStateMsg& other) : ChannelMessage(other), m_state(other.m_state) {}

    ULONG State() const { return m_state; }

protected:
    HRESULT WritePayload(IBinOutStream* stream) override { return stream->WriteWord32(m_state); }
    HRESULT ReadPayload(IBinInStream* stream) override { return stream->ReadWord32(&m_state); }

private:
    ULONG m_state = 0;
};

class SetChannelStr31Msg
    : public ChannelMessage<SetChannelStr31Msg, ActiveDocSpecificMessageBase, KelDravexMsgClassId<3>> {
public:
    SetChannelStr31Msg() = default;
    SetChannelStr31Msg(TQuonId id, ULONG flags, ULONG channel, const Kel::String& title)
        : ChannelMessage(id, flags, channel), m_title(title)
    {
    }
    SetChannelStr31Msg(const SetChannelStr31Msg& other) : ChannelMessage(other), m_title(other.m_title) {}

    // Built from the Str31 member on each call and returned by value, so the result does not
    // depend on the message's lifetime.
    Kel::String Title() const { return m_title.Text(); }

protected:
    HRESULT WritePayload(IBinOutStream* stream) override { return m_title.Write(stream); }
    HRESULT ReadPayload(IBinInStream* stream) override { return m_title.Read(stream); }

private:
    KelMsg::Str31 m_title;
};

// Shares the units payload between two messages. Self and TypeId are passed through, so each of
// them remains a class of its own with its own id although the code is common.
template <typename Self, typename TypeId>
class SetUnitsConversionMsgBase : public ChannelMessage<Self, ActiveDocSpecificMessageBase, TypeId> {
    using Channel = ChannelMessage<Self, ActiveDocSpecificMessageBase, TypeId>;

public:
    SetUnitsConversionMsgBase() = default;
    SetUnitsConversionMsgBase(TQuonId id, ULONG flags, ULONG channel, const UnitConvHandle& units)
        : Channel(id, flags, channel), m_units(units)
    {
    }
    SetUnitsConversionMsgBase(const SetUnitsConversionMsgBase& other) : Channel(other), m_units(other.m_units) {}

    const UnitConvHandle& Units() const { return m_units; }

protected:
    HRESULT WritePayload(IBinOutStream* stream) override { return m_units.Write(stream); }
    HRESULT ReadPayload(IBinInStream* stream) override { return m_units.Read(stream); }

private:
    UnitConvHandle m_units;
};

class SetUnitsConversionMsg : public SetUnitsConversionMsgBase<SetUnitsConversionMsg, KelDravexMsgClassId<4>> {
public:
    using SetUnitsConversionMsgBase::SetUnitsConversionMsgBase;
};

// Extends the units payload by one 16-bit word; both overrides call the base version first, so the
// word always comes after the units.
class SetComputedUnitsConversionMsg
    : public SetUnitsConversionMsgBase<SetComputedUnitsConversionMsg, KelDravexMsgClassId<5>> {
public:
    SetComputedUnitsConversionMsg() = default;
    SetComputedUnitsConversionMsg(TQuonId id, ULONG flags, ULONG channel, const UnitConvHandle& units, USHORT word)
        : SetUnitsConversionMsgBase(id, flags, channel, units), m_word(word)
    {
    }
    SetComputedUnitsConversionMsg(const SetComputedUnitsConversionMsg& other)
        : SetUnitsConversionMsgBase(other), m_word(other.m_word)
    {
    }

    USHORT Word() const { return m_word; }

protected:
    HRESULT WritePayload(IBinOutStream* stream) override;
    HRESULT ReadPayload(IBinInStream* stream) override;

private:
    USHORT m_word = 0;
};

// The display record is copied in, so a later change to the caller's record does not reach the
// message.
class SetChannelDisplaySettingsMsg
    : public ChannelMessage<SetChannelDisplaySettingsMsg, ActiveDocSpecificMessageBase, KelDravexMsgClassId<6>> {
public:
    SetChannelDisplaySettingsMsg() = default;
    SetChannelDisplaySettingsMsg(TQuonId id, ULONG flags, ULONG channel, const ChannelDisplayInfo& display)
        : ChannelMessage(id, flags, channel), m_display(display)
    {
    }
    SetChannelDisplaySettingsMsg(const SetChannelDisplaySettingsMsg& other)
        : ChannelMessage(other), m_display(other.m_display)
    {
    }

    const ChannelDisplayInfo& Display() const { return m_display; }

protected:
    HRESULT WritePayload(IBinOutStream* stream) override { return m_display.Write(stream); }
    HRESULT ReadPayload(IBinInStream* stream) override { return m_display.Read(stream); }

private:
    ChannelDisplayInfo m_display;
};

// Stored in a settings registrar under (message id, option, channel): a later message for
// the same option of the same channel replaces an earlier one.
class ChannelOptionMsg
    : public ChannelMessage<ChannelOptionMsg, ActiveDocSpecificMessageBase, KelDravexMsgClassId<7>> {
public:
    // Leaves the key unset, because option and channel are not known yet; reading the message
    // builds it.
    ChannelOptionMsg() = default;
    ChannelOptionMsg(TQuonId id, ULONG flags, ULONG channel, const QuickSetCode& option);
    // A copy has no key until it is read or rebuilt.
    ChannelOptionMsg(const ChannelOptionMsg& other) : ChannelMessage(other), m_option(other.m_option) {}

    const QuickSetCode& Option() const { return m_option; }
    // Public so that the holder of a copy can give it a key. It uses the current id, option code
    // and channel; the option's value is left out, which is why a new value replaces the old one
    // under the same key.
    void RebuildKey();

protected:
    HRESULT WritePayload(IBinOutStream* stream) override { return m_option.WriteTo(stream); }
    HRESULT ReadPayload(IBinInStream* stream) override;

private:
    QuickSetCode m_option;
};

class SetDragScaleMsg
    : public ChannelMessage<SetDragScaleMsg, ActiveDocSpecificMessageBase, KelDravexMsgClassId<8>> {
public:
    // The range of a default-constructed message, with the top above the bottom; reading then
    // overwrites both ends.
    static constexpr double kDefaultTop = 32000.0;
    static constexpr double kDefaultBottom = -32000.0;
    // Streams up to this format hold the range as two 32-bit integers.
    static constexpr ULONG kLastIntegerFormat = 3;

    SetDragScaleMsg() = default;
    SetDragScaleMsg(TQuonId id, ULONG flags, ULONG channel, double top, double bottom)
        : ChannelMessage(id, flags, channel), m_top(top), m_bottom(bottom)
    {
    }
    SetDragScaleMsg(const SetDragScaleMsg& other) : ChannelMessage(other), m_top(other.m_top), m_bottom(other.m_bottom)
    {
    }

    double Top() const { return m_top; }
    double Bottom() const { return m_bottom; }

protected:
    // Writes top before bottom, both as doubles. ReadPayload keeps that order for either format
    // and picks the number type by the stream's format version.
    HRESULT WritePayload(IBinOutStream* stream) override;
    HRESULT ReadPayload(IBinInStream* stream) override;

private:
    double m_top = kDefaultTop;
    double m_bottom = kDefaultBottom;
};

// Duration, stop mode and flag of a macro's start of sampling.
struct MacroStartSamplingData : MacroTimedData {
    // Sets a duration of ten seconds, mode 0 and the flag on, so a default-constructed
    // StartSamplingMsg already holds these values.
    MacroStartSamplingData();
};

// Derives from PersistentMessage directly, since sampling starts without naming a channel; its
// stream is the base data followed by the timed data.
class StartSamplingMsg
    : public PersistentMessage<StartSamplingMsg, ActiveDocSpecificMessageBase, KelDravexMsgClassId<9>> {
public:
    StartSamplingMsg() = default;
    StartSamplingMsg(TQuonId id, ULONG flags, const MacroStartSamplingData& data) : PersistentMessage(id, flags), m_data(data)
    {
    }
    StartSamplingMsg(const StartSamplingMsg& other) : PersistentMessage(other), m_data(other.m_data) {}

    const MacroStartSamplingData& Data() const { return m_data; }

    HRESULT WriteData(IBinOutStream* stream) override;
    HRESULT ReadData(IBinInStream* stream) override;

private:
    MacroStartSamplingData m_data;
};

// Lets a receiver read a parameter change without knowing the concrete message class, by asking
// QueryInterface for this interface.
struct IParamMessage : IUnknown {
    // SetParamMessage::QueryInterface compares against this id, so callers have to ask with the
    // same one.
    static constexpr IID iid = MakeGuid("70A93798-183E-4C44-9EBE-E72ADCE50511");
    virtual HRESULT GetParam(TQuonId* paramId, ULONG* index) = 0;
    virtual HRESULT GetValue(double* value) = 0;

protected:
    // Protected and not virtual: the object cannot be deleted through this interface, and its
    // lifetime is ended through Release.
    ~IParamMessage() = default;
};

// Stored in a settings registrar under (message id, parameter id, index).
class SetParamMessage
    : public PersistentMessage<SetParamMessage, ActiveDocSpecificMessageBase, KelDravexMsgClassId<10>>,
      public IParamMessage {
public:
    // No key is built here; ReadData does it once parameter id and index are known.
    SetParamMessage() = default;
    SetParamMessage(TQuonId id, ULONG flags, TQuonId paramId, ULONG index, double value);
    // Copies the three values but does not call RebuildKey, so whoever needs the copy's key should
    // rebuild it. IParamMessage has no data to copy and is simply constructed anew.
    SetParamMessage(const SetParamMessage& other)
        : PersistentMessage(other), IParamMessage(), m_paramId(other.m_paramId), m_index(other.m_index),
          m_value(other.m_value)
    {
    }

    HRESULT QueryInterface(REFIID riid, void** object) override;
    // AddRef and Release are inherited from two bases; forwarding both to AbstractMessageBase
    // keeps a single count, whichever interface pointer the caller holds.
    ULONG AddRef() override { return AbstractMessageBase::AddRef(); }
    ULONG Release() override { return AbstractMessageBase::Release(); }
    HRESULT GetParam(TQuonId* paramId, ULONG* index) override;
    HRESULT GetValue(double* value) override;

    // Builds the key from message id, parameter id and index. The value takes no part, so two
    // messages that differ only in value share a key.
    void RebuildKey();

    // Base data, then parameter id and index as 32-bit words, then the value as a double; ReadData
    // relies on this order.
    HRESULT WriteData(IBinOutStream* stream) override;
    HRESULT ReadData(IBinInStream* stream) override;

private:
    TQuonId m_paramId = 0;
    ULONG m_index = 0;
    double m_value = 0;
};

} // namespace KelDravex
