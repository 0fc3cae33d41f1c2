/*
 * Moves sample blobs between a block stream and the blocks holding them in memory. A streamer
 * keeps a stream and the position it reads from, plus the position and in-memory size recorded by
 * its last write. Loading brings the head into one layout whatever the stream version, checks its
 * range, fetches the body, unpacks it if packed and hands the buffer to the block. Body reads
 * continue from where the head read left the stream, so the two must stay together. Damage found
 * while loading gives the block a placeholder buffer and is announced once per file path; saving
 * throws or writes an empty blob instead.
 */
#include "app/data/segments/BlockStreamer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "app/data/heaps/DiscardHeap.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/StdHeap.h"
#include "app/data/segments/AllChan.h"
#include "base/errors/Errors.h"
#include "base/startup/StartupTables.h"
#include "base/winops/AppShell.h"
#include "platform/ui/Window.h"

namespace Kymar {

namespace {

// A blob's used count leaves out its own four bytes, so a whole blob takes used + 4 bytes in
// memory and in the stream.
constexpr uint32_t kUsedWordBytes = 4;
// The body of a packed blob starts with a word giving its unpacked sample bytes. Code reading that
// word first checks that used is large enough to contain it.
constexpr uint32_t kPackedSizeWordBytes = 4;

// Reads a little-endian word byte by byte, so the address needs no alignment: the bytes 10 02 00
// 00 (hex) give 0x210, or 528.
uint32_t U32At(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

bool IsPacked(const SampleBlob& head) { return (head.flags & kBlobPackingKindMask) != 0; }

constexpr UINT kDamagedBlockStreamMessage = 1026;  // WM_USER + 2

// The main window shows the text; the texts announced live for the whole run.
void PostToMainWindow(const Kel::String& text)
{
    HWND main = Kel::GetAppShell().GetMainWindow();
    // Without a main window the text is dropped, and the file still counts as announced.
    if (main)
        PostMessage(main, kDamagedBlockStreamMessage, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

BlockStreamAnnouncer& Announcer()
{
    static BlockStreamAnnouncer announcer = PostToMainWindow;
    return announcer;
}

// Holds hashes of the paths already announced. A path stays silent until ResetDamageAnnouncements
// empties the set.
std::set<size_t>& AnnouncedFiles()
{
    static std::set<size_t> files;
    return files;
}

// A buffer of a heap, given back unless taken.
class HeapBuffer {
public:
    // The heap must not be null and must outlive this object. A failed allocation leaves Blob
    // null, which callers test before use.
    HeapBuffer(IHeap* heap, uint32_t bytes) : m_heap(heap), m_data(heap->Alloc(bytes)) {}
    ~HeapBuffer()
    {
        if (m_data)
            m_heap->Free(m_data);
    }
    // A copy would free the same buffer a second time.
    HeapBuffer(const HeapBuffer&) = delete;
    HeapBuffer& operator=(const HeapBuffer&) = delete;
    SampleBlob* Blob() const { return static_cast<SampleBlob*>(m_data); }
    // Clears the member, so the destructor leaves the buffer alone and the caller has to free it
    // to the same heap.
    SampleBlob* Take() { return static_cast<SampleBlob*>(std::exchange(m_data, nullptr)); }

private:
    IHeap* m_heap;
    void* m_data;
};

} // namespace

// Version 1 heads hold the length and flags, version 2 adds the check word, and later ones add the
// checksum too.
uint32_t BlobHeadBytes(uint32_t version)
{
    if (version <= 1)
        return 8;
    if (version == 2)
        return 12;
    return kBlobHeaderBytes;
}

namespace {

// Turns a head of any version into the current layout. Old length words did not count the fields
// their heads lacked, so those bytes are added: 8 for version 1, 4 for version 2. The bytes given
// must cover BlobHeadBytes(version).
bool ParseBlobHead(const uint8_t* bytes, uint32_t version, SampleBlob& head)
{
    head = SampleBlob{};
    if (version <= 1) {
        head.used = U32At(bytes) + 8;
        head.flags = U32At(bytes + 4);
        // Version 1 stored no check word, so one is made that satisfies used + check == 0.
        head.check = static_cast<int32_t>(0u - head.used);
    } else if (version == 2) {
        head.used = U32At(bytes) + 4;
        // The stored check is the negated old length, so it moves by the same 4 bytes: length 100
        // with check -100 becomes used 104 with check -104.
        head.check = static_cast<int32_t>(U32At(bytes + 4) - 4);
        head.flags = U32At(bytes + 8);
    } else {
        head.used = U32At(bytes);
        head.checksum = static_cast<int32_t>(U32At(bytes + 4));
        head.check = static_cast<int32_t>(U32At(bytes + 8));
        head.flags = U32At(bytes + 12);
    }
    // Callers size allocations and body reads from used, so a value out of range is refused here,
    // before either happens.
    return head.used >= kMinBlobUsed && head.used <= kMaxBlobUsed;
}

} // namespace

bool ReadBlobHead(Kel::BlkIStream& source, uint32_t version, SampleBlob& head)
{
    uint8_t bytes[kBlobHeaderBytes] = {};
    if (!source.Read(bytes, BlobHeadBytes(version)))
        return false;
    return ParseBlobHead(bytes, version, head);
}

BlockStreamAnnouncer SetBlockStreamAnnouncer(BlockStreamAnnouncer announcer)
{
    // A null announcer restores the default. The previous one is returned so that a caller can put
    // it back later.
    if (!announcer)
        announcer = PostToMainWindow;
    return std::exchange(Announcer(), std::move(announcer));
}

void AnnounceDamagedBlockStream(const Kel::String& path, const Kel::String& text)
{
    const size_t hash = std::hash<std::u16string_view>{}(std::u16string_view(path.c_str(), path.Length()));
    // The path is entered before anything is announced, so further damage in the same file stays
    // silent. Blocks without a stream share the empty path and therefore one announcement.
    if (!AnnouncedFiles().insert(hash).second)
        return;
    if (Announcer())
        Announcer()(text);
}

void ResetDamageAnnouncements() { AnnouncedFiles().clear(); }

// Sets the check word in the caller's blob before writing, so the blob must be writable even when
// it is a block's own buffer.
bool WriteBlob(Kel::BlockStreamWriter& writer, SampleBlob* blob)
{
    blob->check = static_cast<int32_t>(0u - blob->used);
    return writer.Write(blob, blob->used + kUsedWordBytes);
}

BlockStreamer::BlockStreamer(Kel::BlkIStream* source, uint64_t position) { SetSource(source, position); }

BlockStreamer::~BlockStreamer() = default;

void BlockStreamer::Delete()
{
    // The slab pointer is read before the destructor ends the object's life. Drop comes last
    // because it may free the memory this object lies in.
    ChannelSlab* slab = m_slab;
    if (!slab) {
        delete this;
        return;
    }
    this->~BlockStreamer();
    slab->Drop();
}

BlockStreamer* BlockStreamer::Null()
{
    // Never deleted: the first reference is the program's.
    static auto* null = new BlockStreamer();
    return null;
}

// The copy is an allocation of its own and is not tied to the slab of the original.
RefCount* BlockStreamer::Clone() const
{
    auto* copy = new BlockStreamer(m_source.get(), m_oldPosition);
    copy->m_newPosition = m_newPosition;
    copy->m_written = m_written;
    return copy;
}

void BlockStreamer::SetSource(Kel::BlkIStream* source, uint64_t position)
{
    // The new reference is taken before the old one is released by the assignment, so setting the
    // same stream again cannot destroy it.
    if (source)
        source->AddRef();
    m_source = Kel::BlkIStreamRef(source);
    m_oldPosition = position;
}

// On success the stream stands just after the head, where ReadBlob expects it. Nothing may move
// the stream between the two calls.
bool BlockStreamer::ReadHeadAtOld(SampleBlob& head)
{
    if (!m_source)
        return false;
    m_source->SetOk();
    if (!m_source->MoveTo(m_oldPosition))
        return false;
    return ReadBlobHead(*m_source, m_source->FormatVersion(), head);
}

// Gives a blob with a current-layout header whatever the stream version, or null when allocation
// or reading fails. The caller frees it to the same heap.
SampleBlob* BlockStreamer::ReadBlob(IHeap* heap, const SampleBlob& head)
{
    const uint32_t bodyBytes = head.used - kBlobUsedOverhead;
    HeapBuffer buffer(heap, head.used + kUsedWordBytes);
    SampleBlob* blob = buffer.Blob();
    if (!blob)
        return nullptr;
    *blob = head;
    // The head was just read: the body follows it in every version.
    if (bodyBytes && !m_source->Read(reinterpret_cast<uint8_t*>(blob) + kBlobHeaderBytes, bodyBytes))
        return nullptr;
    return buffer.Take();
}

void BlockStreamer::Fail(IBlockData* block, const Kel::String& text, const Kel::String& where)
{
    // The block gets its placeholder first, whether or not the announcement is then suppressed as
    // a repeat.
    block->UsePlaceholderBuffer();
    Kel::String told = text;
    if (!where.IsEmpty()) {
        told += u"\n\n";
        told += where;
    }
    AnnounceDamagedBlockStream(m_source ? m_source->GetPath() : Kel::String(), told);
}

// Returns the number of samples the blob holds, or -1 after Fail. The samples themselves are not
// kept; LoadOnDemand brings them in when they are needed.
int32_t BlockStreamer::LoadAndMeasure(IBlockData* block)
{
    if (!block)
        return -1;
    SampleBlob head;
    uint8_t usedBytes[kUsedWordBytes] = {};
    bool haveWord = false;
    if (m_source) {
        m_source->SetOk();
        haveWord = m_source->MoveTo(m_oldPosition) && m_source->Read(usedBytes, kUsedWordBytes);
    }
    if (!haveWord) {
        Fail(block, Kel::BrokenBlockStreamMessage());
        return -1;
    }
    int32_t maxUsed = 0;
    block->GetMaxBlobUsed(&maxUsed);
    const uint32_t version = m_source->FormatVersion();
    const uint32_t usedWord = U32At(usedBytes);
    // Widened to 64 bits so that a damaged length near the top of the range cannot wrap to a small
    // one: 0xFFFFFFFC + 8 would be 4 in 32 bits.
    const uint64_t used = version <= 1 ? uint64_t{usedWord} + 8 : version == 2 ? uint64_t{usedWord} + 4 : usedWord;
    // A packed blob's used word counts its coded bytes, which never exceed the samples.
    if (used < kMinBlobUsed || used > static_cast<uint64_t>(maxUsed)) {
        Fail(block, Kel::InvalidBlockLengthMessage());
        return -1;
    }
    uint32_t sampleSize = 2;
    uint32_t kind = 0;
    if (SUCCEEDED(block->GetKind(&kind)) && kind == kBlockKindFloat)
        sampleSize = 4;
    // Older streams are measured from the length alone, without reading the samples. With an
    // overhead of 12 bytes, a used count of 2012 means 1000 two-byte samples or 500 floats.
    if (version < kBlockStreamVersion)
        return static_cast<int32_t>((used - kBlobUsedOverhead) / sampleSize);

    if (!ReadHeadAtOld(head)) {
        Fail(block, Kel::CorruptedBlockMessage());
        return -1;
    }
    IHeap* heap = &KelUtil::TheStdHeap();
    SampleBlob* blob = ReadBlob(heap, head);
    if (!blob) {
        Fail(block, Kel::CorruptedBlockMessage());
        return -1;
    }
    if (IsPacked(*blob)) {
        // Unpack into a blob of its own size; the packed one goes back at once.
        const uint32_t unpackedBytes = blob->used >= kBlobUsedOverhead + kPackedSizeWordBytes
                                           ? U32At(reinterpret_cast<uint8_t*>(blob) + kBlobHeaderBytes)
                                           : 0;
        // The unpacked size comes from the stream, so it is held against the block's own limit
        // before anything is allocated.
        SampleBlob* unpacked = unpackedBytes <= static_cast<uint32_t>(maxUsed)
                                   ? static_cast<SampleBlob*>(heap->Alloc(unpackedBytes + kBlobHeaderBytes + 4))
                                   : nullptr;
        HRESULT hr = E_FAIL;
        if (unpacked) {
            unpacked->used = unpackedBytes + kBlobHeaderBytes;
            hr = block->UnpackBlob(blob, unpacked);
            if (hr == S_OK)
                unpacked->check = static_cast<int32_t>(0u - unpacked->used);
        }
        heap->Free(blob);
        if (FAILED(hr) || hr == S_FALSE) {
            heap->Free(unpacked);
            Fail(block, Kel::CorruptedBlockMessage());
            return -1;
        }
        blob = unpacked;
    }
    uint32_t ticks = 0;
    VARIANT_BOOL repaired = VARIANT_FALSE;
    Kel::String error;
    if (block->AdoptBlob(0, blob, heap, &ticks, &repaired, &error) != S_OK) {
        Fail(block, error.IsEmpty() ? Kel::CorruptedBlockMessage() : error);
        return -1;
    }
    // The count is taken from the block's header after adoption, because AdoptBlob may keep fewer
    // samples than the blob's length suggests.
    BlockHeader header;
    block->GetHeader(&header);
    block->DiscardBuffer();
    return static_cast<int32_t>(header.sampleCount);
}

// Reads head and body in one go, using the block's sample count as an upper bound. For 1000 floats
// and an overhead of 12 it asks for 4016 bytes; a packed blob with used 1500 needs only 1504 of
// them. Null is no sign of damage: the caller then reads head and body separately.
SampleBlob* BlockStreamer::ReadWholeAtOld(IBlockData* block, IHeap* heap)
{
    if (!m_source)
        return nullptr;
    m_source->SetOk();
    // Older heads are shorter, so their bytes cannot serve in place as a current blob.
    if (!m_source->MoveTo(m_oldPosition) || m_source->FormatVersion() < kBlockStreamVersion)
        return nullptr;
    BlockHeader header;
    uint32_t kind = 0;
    if (block->GetHeader(&header) != S_OK || header.sampleCount == 0 || FAILED(block->GetKind(&kind)))
        return nullptr;
    // A blob holds at most its block's samples, packed or not.
    const uint64_t sampleBytes = uint64_t{header.sampleCount} * (kind == kBlockKindFloat ? 4 : 2);
    const uint64_t bytes = sampleBytes + kBlobUsedOverhead + kUsedWordBytes;
    if (bytes > kMaxBlobUsed + kUsedWordBytes)
        return nullptr;
    HeapBuffer buffer(heap, static_cast<uint32_t>(bytes));
    SampleBlob* blob = buffer.Blob();
    if (!blob)
        return nullptr;
    // A short read is normal near the end of the stream. What counts is that the head and the
    // bytes it announces have arrived.
    const uint32_t got = m_source->ReadUpTo(blob, static_cast<uint32_t>(bytes));
    SampleBlob head;
    if (got < kBlobHeaderBytes || !ParseBlobHead(reinterpret_cast<const uint8_t*>(blob), kBlockStreamVersion, head) ||
        uint64_t{head.used} + kUsedWordBytes > got)
        return nullptr;
    return buffer.Take();
}

HRESULT BlockStreamer::LoadOnDemand(IBlockData* block, const Kel::String& where)
{
    return LoadOnDemand(block, std::function<Kel::String()>([&where] { return where; }));
}

// Returns at once when the block already has a buffer. The place is a function so that its text is
// built only on failure.
HRESULT BlockStreamer::LoadOnDemand(IBlockData* block, const std::function<Kel::String()>& place)
{
    if (!block)
        return E_POINTER;
    VARIANT_BOOL has = VARIANT_FALSE;
    if (block->HasBuffer(&has) == S_OK)
        return S_OK;
    auto fail = [&] {
        Fail(block, Kel::CorruptedBlockMessage(), place ? place() : Kel::String());
        return Kel::KEL_E_BADARITHMETIC;
    };
    IHeap* heap = &KelUtil::TheDiscardHeap();
    // Most blobs come in with one read, straight into the heap; a packed one is unpacked
    // from there into a second buffer, and the first goes back to be the next one's.
    SampleBlob* whole = ReadWholeAtOld(block, heap);
    SampleBlob head;
    // When the single read gave nothing, ReadHeadAtOld leaves the stream at the body for the
    // ReadBlob calls below.
    if (whole)
        head = *whole;
    else if (!ReadHeadAtOld(head))
        return fail();
    if (!IsPacked(head)) {
        SampleBlob* blob = whole ? whole : ReadBlob(heap, head);
        if (!blob)
            return fail();
        const bool attached =
            block->AttachBlob(heap, static_cast<int32_t>(head.used + kUsedWordBytes), blob, VARIANT_FALSE) == S_OK;
        // HasBuffer tells whether the block kept the buffer despite the failure. Only a buffer it
        // does not hold may be freed here.
        if (!attached && block->HasBuffer(nullptr) != S_OK)
            heap->Free(blob);
        // A blob that carries a check word and fails it holds no samples to trust.
        if (attached && !((head.flags & kBlobChecksumValid) && block->Checksum(nullptr, VARIANT_FALSE) == S_FALSE))
            return S_OK;
        // But for a live blob a run ended in: its samples up to its last check word are whole,
        // as measuring it found (AdoptBlob keeps those and no more).
        SampleBlob again;
        // Read afresh, since the first copy has been freed or belongs to the block.
        SampleBlob* live = ReadHeadAtOld(again) ? ReadBlob(heap, again) : nullptr;
        uint32_t ticks = 0;
        VARIANT_BOOL repaired = VARIANT_FALSE;
        Kel::String error;
        if (!live || block->AdoptBlob(0, live, heap, &ticks, &repaired, &error) != S_OK) {
            if (live && block->HasBuffer(nullptr) != S_OK)
                heap->Free(live);
            return fail();
        }
        return S_OK;
    }
    // The sum wraps to zero for an intact head, as with used 100 and check -100. It is tested
    // before the packed data is decoded.
    if (head.used + static_cast<uint32_t>(head.check) != 0) {
        if (whole)
            heap->Free(whole);
        return fail();
    }
    // A blob from the single read must go back to the discard heap; one read separately uses the
    // standard heap.
    IHeap* scratchHeap = whole ? heap : &KelUtil::TheStdHeap();
    SampleBlob* packed = whole ? whole : ReadBlob(scratchHeap, head);
    int32_t maxUsed = 0;
    block->GetMaxBlobUsed(&maxUsed);
    // UINT32_MAX marks a missing blob or size word and fails the limit test below.
    const uint32_t unpackedBytes =
        packed && head.used >= kBlobUsedOverhead + kPackedSizeWordBytes
            ? U32At(reinterpret_cast<uint8_t*>(packed) + kBlobHeaderBytes)
            : UINT32_MAX;
    HRESULT hr = E_FAIL;
    SampleBlob* unpacked = nullptr;
    // This wraps for UINT32_MAX, but the value is then never used, because hr stays E_FAIL.
    const uint32_t size = unpackedBytes + kBlobHeaderBytes;
    if (packed && unpackedBytes <= static_cast<uint32_t>(maxUsed)) {
        // The packed blob's page must not be the one taken back to make room.
        if (whole)
            heap->LockPage(whole);
        unpacked = static_cast<SampleBlob*>(heap->Alloc(size + kUsedWordBytes));
        if (whole)
            heap->UnlockPage(whole);
        if (unpacked) {
            unpacked->used = size;
            hr = block->UnpackBlob(packed, unpacked);
        }
    }
    if (hr == S_OK)
        unpacked->check = static_cast<int32_t>(0u - unpacked->used);
    // The packed copy is finished with on every path, so only the unpacked buffer remains to be
    // attached or freed.
    if (packed)
        scratchHeap->Free(packed);
    if (hr != S_OK || block->AttachBlob(heap, static_cast<int32_t>(size + kUsedWordBytes), unpacked, VARIANT_FALSE) != S_OK) {
        if (unpacked && block->HasBuffer(nullptr) != S_OK)
            heap->Free(unpacked);
        return fail();
    }
    return S_OK;
}

// Appends the block's blob at the writer's position. With a packing level above 0, a block with a
// file source is copied from there and packed if needed, and one without is packed from memory.
// Otherwise the samples are written unpacked, from memory if present, else from the stream. The
// old position is left alone, so reads still go to the old source.
void BlockStreamer::WriteBlockData(IBlockData* block, Kel::BlockStreamWriter& writer)
{
    m_newPosition = writer.Position();
    m_written = 0;
    IHeap* scratchHeap = &KelUtil::TheStdHeap();
    int32_t level = 1;
    block->GetPackingLevel(&level);
    int32_t bound = 0;
    block->GetPackedBound(&bound);
    const uint32_t scratchBytes = static_cast<uint32_t>(std::max(bound, 0)) + kMaxBlobUsed + 2 * kBlobHeaderBytes;
    // Every block of a save passes through here: the room is kept from block to block
    // rather than allocated and cleared each time (packing writes all it uses).
    thread_local std::vector<uint64_t> scratch;
    // Grows only, rounding up to whole words: 4001 bytes take 501 words. Each use overwrites the
    // last result, so a packed blob must be written before the next is made.
    if (scratch.size() * sizeof(uint64_t) < scratchBytes)
        scratch.resize((scratchBytes + sizeof(uint64_t) - 1) / sizeof(uint64_t));
    auto* packedOut = reinterpret_cast<SampleBlob*>(scratch.data());
    auto pack = [&](const SampleBlob* source) {
        // On entry used holds the room available, less the used word itself.
        packedOut->used = scratchBytes - kUsedWordBytes;
        if (block->PackBlob(source, packedOut) != S_OK)
            throw XKel(Kel::String(u"BlockStreamer::WriteBlockData : Pack failed"), Kel::KEL_E_BADARITHMETIC);
        return packedOut;
    };
    // Gives the size of the blob once unpacked, not its size in the stream: header plus samples. A
    // packed blob stating 1000 unpacked bytes counts as 1016 with a 16-byte header.
    auto inMemorySize = [](const SampleBlob* blob) {
        if (IsPacked(*blob) && blob->used >= kBlobUsedOverhead + kPackedSizeWordBytes)
            return U32At(reinterpret_cast<const uint8_t*>(blob) + kBlobHeaderBytes) + kBlobHeaderBytes;
        return blob->used + kUsedWordBytes;
    };
    auto emit = [&](SampleBlob* blob) {
        m_written = inMemorySize(blob);
        WriteBlob(writer, blob);
    };

    // This blob still belongs to the block, so no path below frees it.
    SampleBlob* own = nullptr;
    block->GetBlob(nullptr, &own);
    const bool fileSource = m_source && m_source.get() != Kel::BlkIStream::Empty();
    if (level > 0 && fileSource) {
        SampleBlob head;
        // An unreadable head yields an empty blob and the save goes on, whereas a body that cannot
        // be read after a good head throws.
        if (!ReadHeadAtOld(head)) {
            SampleBlob empty{kBlobUsedOverhead, 0, -static_cast<int32_t>(kBlobUsedOverhead), kBlobEmpty};
            WriteBlob(writer, &empty);
            m_written = 0;
            return;
        }
        SampleBlob* blob = ReadBlob(scratchHeap, head);
        if (!blob)
            throw XKel(Kel::String(u"BlockStreamer::WriteBlockData : ReadBlobHeader failed"),
                       Kel::KEL_E_BADARITHMETIC);
        const uint32_t version = (blob->flags & kBlobPackingVersionMask) >> kBlobPackingVersionShift;
        try {
            // A blob packed at this level or higher is copied as it is: version 2 passes at level
            // 1, while an unpacked one is packed first.
            emit(IsPacked(*blob) && version >= static_cast<uint32_t>(level) ? blob : pack(blob));
        } catch (...) {
            scratchHeap->Free(blob);
            throw;
        }
        scratchHeap->Free(blob);
        return;
    }
    if (level > 0) {
        if (!own) {
            // Nothing in memory and nowhere to read it from: an empty blob keeps the stream whole.
            SampleBlob empty{kBlobUsedOverhead, 0, -static_cast<int32_t>(kBlobUsedOverhead), kBlobEmpty};
            WriteBlob(writer, &empty);
            m_written = 0;
            return;
        }
        emit(pack(own));
        return;
    }
    if (own) {
        emit(own);
        return;
    }
    SampleBlob head;
    if (!ReadHeadAtOld(head))
        throw XKel(Kel::String(u"BlockStreamer::WriteBlockData : ReadBlobHeader failed"), Kel::KEL_E_BADARITHMETIC);
    SampleBlob* blob = ReadBlob(scratchHeap, head);
    if (!blob)
        throw XKel(Kel::String(u"BlockStreamer::WriteBlockData : ReadBlobHeader failed"), Kel::KEL_E_BADARITHMETIC);
    if (IsPacked(*blob)) {
        packedOut->used = scratchBytes - kUsedWordBytes;
        const HRESULT hr = block->UnpackBlob(blob, packedOut);
        // Freed before the result is tested, so the throw below does not leak it.
        scratchHeap->Free(blob);
        if (hr != S_OK)
            throw XKel(Kel::String(u"BlockStreamer::WriteBlockData : Unpack failed"), Kel::KEL_E_BADARITHMETIC);
        emit(packedOut);
        return;
    }
    emit(blob);
    scratchHeap->Free(blob);
}

} // namespace Kymar
