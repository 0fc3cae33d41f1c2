#pragma once
// The interfaces the program's own compound file adds to the structured-storage ones.
#include "framework/interfaces/QuonTypes.h"
#include "platform/storage/Storage.h"

// Lock bytes that can tell their memory mapping and their file format.
struct IKelLockBytes : IUnknown {
    static constexpr IID iid = MakeGuid("DA70517F-8F03-403C-B8B2-4D850F81A60D");

    // The address of the file's first byte in memory, null when the file is not mapped.
    virtual HRESULT GetMappedAddress(void** address) = 0;
    // The file-format class (0 for the program's own files).
    virtual HRESULT GetFormatClassId(TQuonId* formatClass) = 0;
    // Made with 0 after each save; the program's own lock bytes ignore it.
    virtual HRESULT ReservedNotify(LONG value) = 0;

protected:
    ~IKelLockBytes() = default;
};

struct IKelStorage : IUnknown {
    static constexpr IID iid = MakeGuid("4676C05E-64A5-4278-A545-698DC73D18B7");

    // The class of the lock bytes; 0 and S_FALSE when they do not answer IKelLockBytes.
    virtual HRESULT GetFormatClassId(TQuonId* formatClass) = 0;
    // The file's lock bytes with a reference; 0, or 1 when there are none.
    virtual HRESULT GetLockBytes(ILockBytes** lockBytes) = 0;
    // Forwarded to the lock bytes by the root storage.
    virtual HRESULT ReservedNotify(LONG value) = 0;

protected:
    ~IKelStorage() = default;
};

struct IKelStream : IUnknown {
    static constexpr IID iid = MakeGuid("C0245550-1852-11D1-994C-00C0DF492697");

    // The address in the file's mapping of the bytes [position, position + length), when
    // the file is memory-mapped and they lie in physically consecutive clusters; else null
    // and S_FALSE. The position is a byte offset; one past the stream's size (a seek
    // position among them) gives null.
    virtual HRESULT GetDirectPointer(ULARGE_INTEGER position, ULONG length, const void** pointer) = 0;
    virtual HRESULT GetFormatClassId(TQuonId* formatClass) = 0;
    virtual HRESULT GetLockBytes(ILockBytes** lockBytes) = 0;
    // Many small reads at once: piece i reads up to lengths[i] bytes at byte offset offsets[i]
    // into outs[i] and tells in got[i] how many it read (fewer at the stream's end, 0 past
    // it or on failure). The stream's position stays.
    virtual HRESULT ReadPieces(ULONG count, const uint64_t* offsets, const ULONG* lengths, uint8_t* const* outs,
                               ULONG* got) = 0;

protected:
    ~IKelStream() = default;
};

inline constexpr IID IID_IKelLockBytes = IKelLockBytes::iid;
inline constexpr IID IID_IKelStorage = IKelStorage::iid;
inline constexpr IID IID_IKelStream = IKelStream::iid;
