#pragma once
// Where a raw block's blob lies in a block stream, and the reading and writing of blobs.
// Block streams ("Blocks_0") begin with 0xAA005555 carrying the stream version in bits
// 16-23 (version 3 written); a stream without that word is version 1. Blobs of versions 1
// and 2 have 8- and 12-byte heads and are read into the version 3 form.
#include <cstdint>
#include <functional>

#include "app/data/heaps/RefCount.h"
#include "app/data/interfaces/IBlockData.h"
#include "app/documents/compound/BlkIStream.h"
#include "app/documents/compound/StorageAdapters.h"

namespace Kymar {

inline constexpr uint32_t kBlockStreamVersion = 3;
// A blob head is valid when used lies in [12, 128012].
inline constexpr uint32_t kMinBlobUsed = 12;
inline constexpr uint32_t kMaxBlobUsed = 128012;

// Reads a blob head of the stream version at the stream's position into the version 3
// form. False for a short read or a head that is not valid.
bool ReadBlobHead(Kel::BlkIStream& source, uint32_t version, SampleBlob& head);
// The head bytes of a blob of the version.
uint32_t BlobHeadBytes(uint32_t version);

// Tells the user once per file that its block stream is damaged: by default message 1026
// goes to the main window with the text (which lives for the run) as lparam.
using BlockStreamAnnouncer = std::function<void(const Kel::String& text)>;
BlockStreamAnnouncer SetBlockStreamAnnouncer(BlockStreamAnnouncer announcer);
// Announces the text unless this file was announced before; null restores the default.
void AnnounceDamagedBlockStream(const Kel::String& path, const Kel::String& text);
// Forgets which files were announced (for a new document session and for tests).
void ResetDamageAnnouncements();

class ChannelSlab;

class BlockStreamer final : public RefCount {
public:
    BlockStreamer() = default;
    BlockStreamer(Kel::BlkIStream* source, uint64_t position);
    ~BlockStreamer() override;
    // One of a slab's streamers goes back to the slab.
    void Delete() override;

    // The shared streamer of blocks without a source; holders add a reference.
    static BlockStreamer* Null();
    RefCount* Clone() const override;

    Kel::BlkIStream* Source() const { return m_source.get(); }
    bool HasSource() const { return m_source.get() != nullptr; }
    uint64_t OldPosition() const { return m_oldPosition; }
    uint64_t NewPosition() const { return m_newPosition; }
    uint32_t Written() const { return m_written; }
    void SetSource(Kel::BlkIStream* source, uint64_t position);
    // After a save: reads from the new source at the place the blob was written to.
    void SwitchTo(Kel::BlkIStream* source) { SetSource(source, m_newPosition); }

    // Writes one blob to the block stream at its current position; the in-memory size
    // goes to Written. Throws XKel 0x80048210 when the blob cannot be packed or unpacked.
    void WriteBlockData(IBlockData* block, Kel::BlockStreamWriter& writer);
    // Brings the blob in to check it: the block's sample count, or -1 (the block then has
    // placeholder samples and the damage is announced).
    int32_t LoadAndMeasure(IBlockData* block);
    // Brings the samples of a block that holds no buffer in from the source: S_OK, or the
    // failure (the block then has placeholder samples and the damage is announced).
    // where: which channel and time the block holds, for the user when it reads as damaged.
    HRESULT LoadOnDemand(IBlockData* block, const Kel::String& where = Kel::String());
    // The same, with where asked for only when the block reads as damaged: most blocks read
    // whole, and the words would be made for nothing.
    HRESULT LoadOnDemand(IBlockData* block, const std::function<Kel::String()>& where);

private:
    bool ReadHeadAtOld(SampleBlob& head);
    // For a version 3 stream: the blob at the old position, head and body, read at once
    // into a buffer of heap of the size the block's samples take; null when it is not
    // there (the head is then read again the usual way) or fails its head's checks.
    SampleBlob* ReadWholeAtOld(IBlockData* block, IHeap* heap);
    // The whole blob (head and body) at the old position into a buffer from heap; null on
    // failure. Bodies of blobs of versions 1 and 2 follow their short heads.
    SampleBlob* ReadBlob(IHeap* heap, const SampleBlob& head);
    void Fail(IBlockData* block, const Kel::String& text, const Kel::String& where = Kel::String());

    Kel::BlkIStreamRef m_source;
    uint64_t m_oldPosition = 0;
    uint64_t m_newPosition = 0;
    uint32_t m_written = 0;
    ChannelSlab* m_slab = nullptr;

    friend class ChannelSlab;
};

using BlockStreamerRef = RefCountPtr<BlockStreamer>;

// Writes a blob (its check word set to -used first); false after a short write.
bool WriteBlob(Kel::BlockStreamWriter& writer, SampleBlob* blob);

} // namespace Kymar
