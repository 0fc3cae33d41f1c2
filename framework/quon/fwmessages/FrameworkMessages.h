#pragma once
// The framework's general message classes, creatable by any file through the class
// registry: standard messages with a short typed payload record, block messages carrying
// further messages, and composite messages that also name a second id.
#include <vector>

#include "framework/client/messages/QuonIdMessage.h"

namespace Quon {

class StandardMessage final : public QuonIdMessage {
public:
    static constexpr ULONG kStreamVersion = 1;

    // An empty record (descriptor 0).
    StandardMessage(TQuonId id, ULONG flags, TQuonId viewTypeId = 0, ULONG viewInstance = 0,
                    IUnknown* dataObject = nullptr);
    StandardMessage(const StandardMessage& other);

    // Takes a record in memory form (interface values gain a reference); false for a
    // descriptor with an unknown kind.
    bool SetRecord(const void* record);
    // The stored payload length of a stream record this message is about to read.
    void ExpectStoredLength(uint32_t length) { m_expectedStoredLength = length; }

    HRESULT GetMsgData(void** data) override;
    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;
    void Describe(std::ostream& out) const override;
    QuonIdMessage* CreateCopy() const override;
    TQuonId GetClassId() const override { return kClassStandardMessage; }

    // The record's size in memory, and as stored.
    uint32_t PayloadLength() const { return static_cast<uint32_t>(m_record.size()); }
    uint32_t StoredPayloadLength() const;
    const unsigned char* Record() const { return m_record.data(); }

private:
    ~StandardMessage() override;

    std::vector<unsigned char> m_record;
    uint32_t m_expectedStoredLength = 0;
};

class BlockMessage final : public BlockMessageBase {
public:
    BlockMessage() = default;
    BlockMessage(TQuonId id, ULONG flags) : BlockMessageBase(id, flags) {}
    BlockMessage(const BlockMessage& other) = default;

    static TQuonId StaticClassId() { return kClassBlockMessage; }
    QuonIdMessage* CreateCopy() const override;
    TQuonId GetClassId() const override { return kClassBlockMessage; }
};

class CompositeMessage final : public BlockMessageBase, public ICompositeMessage {
public:
    static constexpr ULONG kStreamVersion = 1;

    CompositeMessage() = default;
    CompositeMessage(TQuonId id, ULONG flags, TQuonId compositeId) : BlockMessageBase(id, flags), m_compositeId(compositeId)
    {
    }
    CompositeMessage(const CompositeMessage& other) : BlockMessageBase(other), ICompositeMessage(), m_compositeId(other.m_compositeId) {}

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return BlockMessageBase::AddRef(); }
    ULONG Release() override { return BlockMessageBase::Release(); }
    HRESULT GetCompositeId(TQuonId* id) override;
    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;
    QuonIdMessage* CreateCopy() const override;
    TQuonId GetClassId() const override { return kClassCompositeMessage; }

    TQuonId CompositeId() const { return m_compositeId; }

private:
    TQuonId m_compositeId = 0;
};

// The global class objects: standard message factory (0x80000007), block message class
// (0x80000005) and composite message class (0x80000018).
IStandardMsgFactory* StandardMsgFactoryObject();
IMessageClass* BlockMessageClassObject();
ICompositeMessageClass* CompositeMessageClassObject();

// Registers the framework's message, collection and macro class objects.
void RegisterFrameworkMessageClasses(IObjectFactory* factory);

} // namespace Quon
