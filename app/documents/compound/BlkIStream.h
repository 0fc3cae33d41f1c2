#pragma once
// Block input streams: the sources from which sample blocks that are not held in memory are
// read back on demand. A block stream names a file, a stream inside it and the file's
// format class; it is opened when first read and shared process-wide through one registry,
// so that every block of a file reads through one open stream.
//
// Streams are compared and interned by the full path of their file, spelled exactly as given
// (two paths that differ in case are two files here), the stream name and the format class.
// Block streams are used on the user-interface thread only; their counts are plain.
#include <cstdint>

#include "app/documents/compound/KelInterfaces.h"
#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/interfaces/QuonLib.h"

namespace Kel {

class BlkIStream;
using BlkIStreamRef = RefCountPtr<BlkIStream>;

class BlkIStream {
public:
    // Kinds in descriptions.
    static constexpr uint32_t kKelKind = 1;
    static constexpr uint32_t kOleKind = 2;
    static constexpr uint32_t kFileKind = 3;
    static constexpr uint32_t kDescriptionVersion = 2;
    // Bit 1 of an open mode asks for writing.
    static constexpr DWORD kWriteMode = 2;

    BlkIStream(const BlkIStream&) = delete;
    BlkIStream& operator=(const BlkIStream&) = delete;

    // The registered stream equal to this new one (this one is then destroyed), or this one,
    // now registered; either with one reference more for the caller.
    virtual BlkIStream* Intern();
    // At the last reference: closes, deletes the file of a temporary stream, leaves the
    // registry and destroys the stream.
    virtual void ReleaseLast();
    virtual ~BlkIStream();
    // The description that ReadDescription reads back; clears the temporary flag, which the
    // description now carries.
    virtual void WriteDescription(IBinOutStream* stream) = 0;
    // Opens the source (bit 1 of the mode: for writing) and reads the stream's header; false
    // when the source cannot be opened (the stream stays closed: a missing source).
    virtual bool Open(DWORD mode) = 0;
    virtual void Close();
    // Null unless the source is memory-mapped and the bytes lie in consecutive clusters.
    virtual const void* GetDirectPointer(uint64_t position, uint32_t length);
    virtual IStorage* GetStorage();
    // Closes, holds the storage and takes its file's name; true when a storage was given.
    virtual bool AttachStorage(IStorage* storage);

    // A new stream from a description (not interned): null for a kind it does not know.
    // Throws XKel 0x80048206 for a description of another version.
    static BlkIStream* ReadDescription(IBinInStream* stream);

    // The stream shared by everything that has no source (empty path and name, class 0).
    static BlkIStream* Empty();
    // Whether a registered block stream reads the file at the path.
    static bool IsFileInUse(const String& path);
    // The form in which block streams keep and compare paths: the full path, as spelled.
    static String NormalizePath(const String& path);

    bool IsSameFile(const String& path) const;
    const String& GetPath() const { return m_path; }
    const String& GetStreamName() const { return m_streamName; }
    TQuonId GetFormatClass() const { return m_formatClass; }
    bool IsTemporary() const { return m_temporary; }
    void SetTemporary(bool temporary) { m_temporary = temporary; }
    bool IsOpen() const { return m_open; }
    DWORD OpenMode() const { return m_mode; }
    // The block-stream format version read from the stream's header word (1 without one).
    uint32_t FormatVersion() const { return m_formatVersion; }
    IStream* Stream() const { return m_stream.get(); }

    // Moves the file to the new name (made full) and follows it; on failure the boot log
    // tells why and the stream stays on its old path. Reopened when it was open. True when
    // the move and the registration again succeeded.
    bool RenameFile(const String& newName, bool temporary);
    // Follows the file under another name it already has (a second link), without moving
    // it; reopened when it was open. True when registered again.
    bool FollowFile(const String& newName, bool temporary);
    // Takes a storage of the same file in place of the one held (when a document's file was
    // saved anew), reopening the stream when it was open.
    bool Reattach(IStorage* storage);

    // The reading of blobs. Nothing happens while the ok flag is clear; the stream is
    // opened (with its last mode) when it holds no IStream. Read succeeds when all count
    // bytes were read; MoveTo seeks unless the source is known to stand at the position
    // (it is not after a short or failed read or seek).
    bool Read(void* buffer, uint32_t count);
    // Reads up to count bytes, fewer at the stream's end, which is no failure: the bytes
    // read (0 when the ok flag is clear or the source fails).
    uint32_t ReadUpTo(void* buffer, uint32_t count);
    bool MoveTo(uint64_t position);
    bool IsOk() const { return m_ok; }
    void SetOk() { m_ok = true; }

    // RefCountPtr's protocol: the count, and what its last release does.
    void AddRef() { ++refCount; }
    void Release()
    {
        if (--refCount == 0)
            ReleaseLast();
    }
    void Delete() { ReleaseLast(); }
    int32_t refCount = 0;

protected:
    BlkIStream(const String& path, const String& streamName, TQuonId formatClass);
    // What every variant does once its IStream is open: position 0, open, the mode kept,
    // the header read.
    bool FinishOpen(DWORD mode);
    void WriteCommon(IBinOutStream* stream, uint32_t kind);
    bool OpenWithMode() { return m_stream || Open(m_mode); }
    // Whether a seek to the position reads the source as it stands, and leaves it so.
    virtual bool CanSeekTo(uint64_t position) const;
    // Counts the bytes of a transfer into the position; one that was not whole leaves the
    // position unknown.
    void KeepPosition(uint32_t got, bool whole);

    String m_path;
    String m_streamName;
    TQuonId m_formatClass = 0;
    uint32_t m_descriptionVersion = kDescriptionVersion;
    uint32_t m_formatVersion = 1;
    DWORD m_mode = 0;
    bool m_open = false;
    bool m_temporary = false;
    COMPtr<IStream> m_stream;
    // The position of the IStream as this stream last left it, while known: a MoveTo there
    // needs no seek.
    uint64_t m_position = 0;
    bool m_positionKnown = false;
    bool m_ok = true;

    friend class BlockStreamRegistry;
    bool m_registered = false;
};

// A named stream of an OLE compound file, opened through the system's structured storage.
class OLEBlkIStream : public BlkIStream {
public:
    OLEBlkIStream(const String& path, const String& streamName);
    OLEBlkIStream(IStorage* storage, const String& streamName);

    void WriteDescription(IBinOutStream* stream) override;
    bool Open(DWORD mode) override;
    void Close() override;
    IStorage* GetStorage() override { return m_storage.get(); }
    bool AttachStorage(IStorage* storage) override;

protected:
    OLEBlkIStream(const String& path, const String& streamName, TQuonId formatClass);
    // Opens the named stream in the storage (opening the file first without one).
    bool OpenNamedStream(DWORD mode);

    COMPtr<IStorage> m_storage;
};

// A named stream of a structured storage: the program's own format (opened memory-mapped,
// read-only unless asked), an OLE compound file, or a foreign format's lock bytes from its
// storage provider (format classes of 0x10000 and above).
class KelBlkIStream : public OLEBlkIStream {
public:
    KelBlkIStream(const String& path, const String& streamName, TQuonId formatClass);
    // The path is the storage's file, the class what the storage tells.
    KelBlkIStream(IStorage* storage, const String& streamName);

    void WriteDescription(IBinOutStream* stream) override;
    bool Open(DWORD mode) override;
    void Close() override;
    const void* GetDirectPointer(uint64_t position, uint32_t length) override;

protected:
    // Only up to the stream's end: past it, a seek of the own format lengthens a writable
    // stream, and a position past its largest size is taken as one the stream handed out,
    // which may lie in any stream of the file.
    bool CanSeekTo(uint64_t position) const override;

private:
    void OpenOwnFormat(DWORD mode);
    void OpenThroughProvider(DWORD mode);

    COMPtr<IKelStream> m_kelStream;
};

// A plain file read from its start: the disk buffer's heap file. The heap is held as an
// opaque counted reference.
class FileBlkIStream : public BlkIStream {
public:
    FileBlkIStream(const String& path, IUnknown* heap);

    void WriteDescription(IBinOutStream* stream) override;
    bool Open(DWORD mode) override;
    IUnknown* Heap() const { return m_heap.get(); }
    // Opens the file for writing and cuts it at the size.
    bool Truncate(uint64_t size);

private:
    COMPtr<IUnknown> m_heap;
};

} // namespace Kel
