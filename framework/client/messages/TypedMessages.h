#pragma once
// The generic message classes: an id and at most one or two plain values, each class
// with its own persistent class id; the sender chooses the message id.
#include "base/string/KelString.h"
#include "base/time/TimeDate.h"
#include "framework/client/messages/MessageBase.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/client/messages/PayloadCodec.h"
#include "platform/ui/Geometry.h"

// Supplies the class id and the copy of a concrete class.
template <typename Self, typename Base, typename TypeId>
class PersistentMessage : public Base {
public:
    using Base::Base;
    static TQuonId StaticClassId() { return TypeId::ClassId(); }
    TQuonId GetClassId() const override { return StaticClassId(); }
    AbstractMessageBase* CreateCopy() const override { return new Self(static_cast<const Self&>(*this)); }
};

class IdMessage : public PersistentMessage<IdMessage, IdMessageBase, TypeIdClass<0>> {
public:
    using PersistentMessage::PersistentMessage;
};

class ActiveDocSpecificMessage
    : public PersistentMessage<ActiveDocSpecificMessage, ActiveDocSpecificMessageBase, TypeIdClass<1>> {
public:
    using PersistentMessage::PersistentMessage;
};

class ViewSpecificMessage : public PersistentMessage<ViewSpecificMessage, ViewSpecificMessageBase, TypeIdClass<2>> {
public:
    using PersistentMessage::PersistentMessage;
};

class ActiveViewSpecificMessage
    : public PersistentMessage<ActiveViewSpecificMessage, IdMessageBase, TypeIdClass<3>> {
public:
    using PersistentMessage::PersistentMessage;
};

// One value behind the base's record.
template <typename Self, typename Base, typename TypeId, typename T>
class ValueMessage : public PersistentMessage<Self, Base, TypeId> {
    using Persistent = PersistentMessage<Self, Base, TypeId>;

public:
    const T& Value() const { return m_value; }
    void SetValue(const T& value) { m_value = value; }

    HRESULT WriteData(IBinOutStream* stream) override
    {
        Base::WriteData(stream);
        return KelMsg::WriteValue(stream, m_value);
    }
    HRESULT ReadData(IBinInStream* stream) override
    {
        HRESULT hr = Base::ReadData(stream);
        if (FAILED(hr))
            return hr;
        return KelMsg::ReadValue(stream, m_value);
    }

protected:
    ValueMessage() = default;
    template <typename... BaseArguments>
    explicit ValueMessage(const T& value, BaseArguments... arguments) : Persistent(arguments...), m_value(value)
    {
    }
    ValueMessage(const ValueMessage& other) : Persistent(other), m_value(other.m_value) {}

private:
    T m_value{};
};

// One value behind the header.
template <typename TypeId, typename T, typename Base = ActiveDocSpecificMessageBase>
class SimpleTypeMessage : public ValueMessage<SimpleTypeMessage<TypeId, T, Base>, Base, TypeId, T> {
    using Held = ValueMessage<SimpleTypeMessage<TypeId, T, Base>, Base, TypeId, T>;

public:
    SimpleTypeMessage() = default;
    SimpleTypeMessage(TQuonId id, ULONG flags, const T& value) : Held(value, id, flags) {}
    SimpleTypeMessage(const SimpleTypeMessage& other) : Held(other) {}
};

// One record behind the header.
template <typename TypeId, typename T>
using StructMessage = SimpleTypeMessage<TypeId, T>;

// A value behind the view address.
template <typename TypeId, typename T>
class ViewSpecificSimpleTypeMessage
    : public ValueMessage<ViewSpecificSimpleTypeMessage<TypeId, T>, ViewSpecificMessageBase, TypeId, T> {
    using Held = ValueMessage<ViewSpecificSimpleTypeMessage<TypeId, T>, ViewSpecificMessageBase, TypeId, T>;

public:
    ViewSpecificSimpleTypeMessage() = default;
    ViewSpecificSimpleTypeMessage(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance, const T& value)
        : Held(value, id, flags, viewTypeId, viewInstance)
    {
    }
    ViewSpecificSimpleTypeMessage(const ViewSpecificSimpleTypeMessage& other) : Held(other) {}
};

template <typename TypeId, typename T>
using ViewSpecificStructMessage = ViewSpecificSimpleTypeMessage<TypeId, T>;

// Two values behind the view address, the first written first.
template <typename TypeId, typename T1, typename T2>
class ViewSpecific2ParamMessage
    : public PersistentMessage<ViewSpecific2ParamMessage<TypeId, T1, T2>, ViewSpecificMessageBase, TypeId> {
    using Persistent = PersistentMessage<ViewSpecific2ParamMessage<TypeId, T1, T2>, ViewSpecificMessageBase, TypeId>;

public:
    ViewSpecific2ParamMessage() = default;
    ViewSpecific2ParamMessage(TQuonId id, ULONG flags, TQuonId viewTypeId, ULONG viewInstance, const T1& first,
                              const T2& second)
        : Persistent(id, flags, viewTypeId, viewInstance), m_first(first), m_second(second)
    {
    }
    ViewSpecific2ParamMessage(const ViewSpecific2ParamMessage& other)
        : Persistent(other), m_first(other.m_first), m_second(other.m_second)
    {
    }

    const T1& First() const { return m_first; }
    const T2& Second() const { return m_second; }

    HRESULT WriteData(IBinOutStream* stream) override
    {
        ViewSpecificMessageBase::WriteData(stream);
        KelMsg::WriteValue(stream, m_first);
        return KelMsg::WriteValue(stream, m_second);
    }
    HRESULT ReadData(IBinInStream* stream) override
    {
        HRESULT hr = ViewSpecificMessageBase::ReadData(stream);
        if (FAILED(hr))
            return hr;
        KelMsg::ReadValue(stream, m_first);
        return KelMsg::ReadValue(stream, m_second);
    }

private:
    T1 m_first{};
    T2 m_second{};
};

using BoolMessage = SimpleTypeMessage<TypeIdClass<4>, bool>;
using Uint32Message = SimpleTypeMessage<TypeIdClass<5>, ULONG>;
using FloatMessage = SimpleTypeMessage<TypeIdClass<6>, float>;
using DoubleMessage = SimpleTypeMessage<TypeIdClass<7>, double>;
using TimeDateMessage = StructMessage<TypeIdClass<8>, TimeDate>;
using ViewUint32Message = ViewSpecificSimpleTypeMessage<TypeIdClass<9>, ULONG>;
using ViewDoubleMessage = ViewSpecificSimpleTypeMessage<TypeIdClass<10>, double>;
using ViewUint32PairMessage = ViewSpecific2ParamMessage<TypeIdClass<11>, ULONG, ULONG>;
using ViewDoubleUint32Message = ViewSpecific2ParamMessage<TypeIdClass<12>, double, ULONG>;
using ViewRectMessage = ViewSpecificStructMessage<KymarMsgTypeId<8>, TRect>;

namespace KelMsg {

// A text of at most 31 UTF-16 code units and its terminator, of which a record keeps the
// first 16 units. A text is always terminated within the buffer and is cut at a whole
// character, never inside a surrogate pair.
class Str31 {
public:
    static constexpr int kCapacity = 32;
    static constexpr int kStoredUnits = 16;

    Str31() = default;
    explicit Str31(const Kel::String& text) { Assign(text); }

    void Assign(const Kel::String& text);
    Kel::String Text() const { return Kel::String(m_units); }
    const char16_t* Units() const { return m_units; }

    // The first 16 units, raw; a high surrogate whose partner is cut off is written as 0.
    HRESULT Write(IBinOutStream* stream) const;
    // 16 units into a cleared buffer; a dangling high surrogate at the cut is dropped.
    HRESULT Read(IBinInStream* stream);

private:
    char16_t m_units[kCapacity] = {};
};

} // namespace KelMsg

class Str31Msg : public PersistentMessage<Str31Msg, ActiveDocSpecificMessageBase, TypeIdClass<13>> {
public:
    Str31Msg() = default;
    Str31Msg(TQuonId id, ULONG flags, const Kel::String& text) : PersistentMessage(id, flags), m_text(text) {}
    Str31Msg(const Str31Msg& other) : PersistentMessage(other), m_text(other.m_text) {}

    Kel::String Text() const { return m_text.Text(); }

    HRESULT WriteData(IBinOutStream* stream) override;
    HRESULT ReadData(IBinInStream* stream) override;

private:
    KelMsg::Str31 m_text;
};

class SetDocumentStringMsg
    : public PersistentMessage<SetDocumentStringMsg, ActiveDocSpecificMessageBase, TypeIdClass<14>> {
public:
    SetDocumentStringMsg() = default;
    SetDocumentStringMsg(TQuonId id, ULONG flags, const Kel::String& text) : PersistentMessage(id, flags), m_text(text)
    {
    }
    SetDocumentStringMsg(const SetDocumentStringMsg& other) : PersistentMessage(other), m_text(other.m_text) {}

    const Kel::String& Text() const { return m_text; }

    HRESULT WriteData(IBinOutStream* stream) override;
    HRESULT ReadData(IBinInStream* stream) override;

private:
    Kel::String m_text;
};

namespace KelDravex {

// The stimulator settings message: stored as, and read back as, a plain unsigned 32-bit
// message.
class StimMessage : public Uint32Message {
public:
    using Uint32Message::Uint32Message;
    AbstractMessageBase* CreateCopy() const override { return new StimMessage(*this); }
};

} // namespace KelDravex
