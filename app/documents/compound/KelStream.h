#pragma once
// A stream of the program's own compound file. It holds no reference to its storage: a
// stream still alive when its storage goes is cut off and refuses every further call with
// STG_E_REVERTED, as is a stream whose element was destroyed.
#include <memory>

#include "app/documents/compound/ChainStream.h"
#include "app/documents/compound/KelInterfaces.h"
#include "platform/com/ComObject.h"

namespace Kel {

class KelStorage;

class KelStream final : public SingleThreadComObject<ComInterface<IStream, ISequentialStream>, IKelStream> {
public:
    // A new stream at offset 0 with one reference; it registers with its storage.
    KelStream(KelStorage* owner, std::shared_ptr<Element> element);

    HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override;
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
    HRESULT SetSize(ULARGE_INTEGER newSize) override;
    HRESULT CopyTo(IStream* destination, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                   ULARGE_INTEGER* written) override;
    HRESULT Commit(DWORD flags) override;
    HRESULT Revert() override;
    HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) override;
    HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) override;
    HRESULT Stat(STATSTG* stat, DWORD flags) override;
    HRESULT Clone(IStream** stream) override;

    HRESULT GetDirectPointer(ULARGE_INTEGER position, ULONG length, const void** pointer) override;
    HRESULT GetFormatClassId(TQuonId* formatClass) override;
    HRESULT GetLockBytes(ILockBytes** lockBytes) override;
    HRESULT ReadPieces(ULONG count, const uint64_t* offsets, const ULONG* lengths, uint8_t* const* outs,
                       ULONG* got) override;

    // Called by the storage as it goes.
    void Detach();

private:
    ~KelStream() override;
    bool Usable() const { return m_owner && !m_element->destroyed; }

    KelStorage* m_owner;
    std::shared_ptr<Element> m_element;
    ChainStream m_chain;
};

} // namespace Kel
