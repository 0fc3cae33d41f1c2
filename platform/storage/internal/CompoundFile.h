#pragma once
// The OLE compound file behind the storage objects: the committed image on the lock
// bytes and the working tree in memory. Stream contents are the committed sectors
// overlaid with what was written since the last commit: pages held in memory and, in
// direct mode, sectors written through. A commit writes changed data, the mini stream,
// the directory and the FAT into sectors that the committed image does not use, then the
// header, so the file is always one image or the other.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/Storage.h"

namespace storage_detail {

inline constexpr uint32_t kPageSize = 4096;
inline constexpr uint32_t kNoSector = 0xFFFFFFFF;

// The sectors that streams have written through since the last commit, in runs of
// consecutive sectors that hold one page each. Streams hold it with the runs they took and
// give them back when they drop them or go; a commit, which makes them part of the image,
// starts a new round in which older gifts are void.
class PendingSectors {
public:
    // Sectors to a page: 8 of 512 bytes, or 1 of 4096.
    void SetRunLength(uint32_t sectors) { m_run = sectors; }
    bool Taken(uint32_t sector) const { return sector < m_taken.size() && m_taken[sector]; }
    // The first of the lowest run of sectors that neither the committed image (`used`) nor
    // this takes, now taken; kNoSector when the file can hold no more sectors.
    uint32_t TakeRun(const std::vector<uint8_t>& used);
    void GiveRun(uint32_t first, uint64_t round);
    uint64_t Round() const { return m_round; }
    void StartRound();
    // One past the highest sector taken, 0 when none is.
    uint32_t End() const;

private:
    std::vector<uint8_t> m_taken;
    uint32_t m_run = 1;
    uint32_t m_hint = 0;
    uint64_t m_round = 0;
};

struct StreamData {
    StreamData() = default;
    StreamData(const StreamData&) = delete;
    StreamData& operator=(const StreamData&) = delete;
    ~StreamData() { ForgetWritten(); }

    uint64_t size = 0;
    // Committed place of the first baseSize bytes (regular or mini sectors).
    bool baseMini = false;
    std::vector<uint32_t> baseChain;
    uint64_t baseSize = 0;
    // Pages written since the last commit and held in memory; null where the bytes lie
    // elsewhere. A page in memory holds all its bytes, zeros past the end of the stream.
    std::vector<std::unique_ptr<uint8_t[]>> pages;
    // Direct mode: per page of the stream, the first of the consecutive sectors written
    // through since the last commit that hold its bytes (zeros past the end of the
    // stream), or kNoSector. A page in memory stands above these.
    std::vector<uint32_t> written;
    std::shared_ptr<PendingSectors> pending;
    uint64_t writtenRound = 0;
    // The committed chain could not be followed: the stream cannot be read.
    bool corrupt = false;

    // Gives the written sectors back (those of the present round) and forgets them.
    void ForgetWritten();
};

// No page of the stream's bytes held in memory at this page number.
inline bool PageClean(const StreamData& s, uint64_t page) { return page >= s.pages.size() || !s.pages[page]; }

struct Node {
    std::u16string name;
    DWORD type = STGTY_STORAGE;
    CLSID clsid{};
    DWORD stateBits = 0;
    FILETIME created{};
    FILETIME modified{};
    std::shared_ptr<StreamData> data; // streams only
    std::vector<std::shared_ptr<Node>> children; // storages only, in name order
    bool reverted = false; // destroyed, or dropped by a revert
    int openCount = 0;

    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node();

    // Index of the child of that name, or -1.
    int Find(std::u16string_view childName) const;
    void Insert(std::shared_ptr<Node> child);
    // Marks this node and everything below it as gone; their written sectors go back.
    void MarkReverted();
    bool AnyOpen() const;
};

// The order of element names in a directory: shorter first, then by upper-cased code units.
int CompareNames(std::u16string_view a, std::u16string_view b);
// S_OK, or STG_E_INVALIDNAME for an empty name, one over 31 units or one holding \ / : !
HRESULT CheckElementName(const OLECHAR* name, std::u16string& out);
FILETIME CurrentFileTime();

class CompoundFile {
public:
    ~CompoundFile();
    // A new, empty compound file written onto the lock bytes; version 3 unless 4 is asked for.
    static HRESULT Create(ILockBytes* lockBytes, std::shared_ptr<CompoundFile>& out, uint16_t major = 3);
    // Reads the committed image; STG_E_* for anything that is not a sound compound file.
    static HRESULT Open(ILockBytes* lockBytes, std::shared_ptr<CompoundFile>& out);

    HRESULT Read(StreamData& stream, uint64_t offset, void* buffer, size_t count, size_t& done);
    // In direct mode a failure can leave part of the bytes written; done counts them.
    HRESULT Write(StreamData& stream, uint64_t offset, const void* buffer, size_t count, size_t& done);
    HRESULT Resize(StreamData& stream, uint64_t size);

    // Writes the working tree as the new committed image (nothing when unchanged). On a
    // failure the file is cut back to its committed image and what was written through.
    HRESULT Commit();
    // Drops the working tree for the committed one; open elements become reverted.
    HRESULT Revert();
    // Ends all use of the lock bytes; later calls on open elements see STG_E_REVERTED.
    void Close();

    ILockBytes* LockBytes() const { return m_lockBytes; }
    // Direct mode on a file that may be written: stream pages go to the file as they fill.
    bool WritesThrough() const { return writable && !transacted; }

    std::recursive_mutex mutex;
    std::shared_ptr<Node> root;
    bool closed = false;
    bool dirty = false;
    // Modes of the root: changes wait for an explicit Commit; the file may be written.
    bool transacted = false;
    bool writable = false;

private:
    class ImageWriter;

    CompoundFile() = default;

    // Reading the committed image (CompoundFileLoad.cpp).
    HRESULT Load();
    HRESULT ReadHeader(uint8_t* header, uint64_t& fileSize);
    HRESULT ReadFat(const uint8_t* header, std::vector<uint8_t>& sector);
    HRESULT ReadDirectory(const uint8_t* header, std::vector<uint8_t>& dir);
    HRESULT ReadMiniFat(const uint8_t* header, std::vector<uint8_t>& sector, std::vector<uint32_t>& miniFat);
    HRESULT BuildTree(const std::vector<uint8_t>& dir, const std::vector<uint32_t>& miniFat);
    HRESULT ReadAt(uint64_t offset, void* buffer, size_t count);
    HRESULT Chain(uint32_t start, const std::vector<uint32_t>& table, uint32_t limit, uint64_t needed,
                  std::vector<uint32_t>& out);
    void MarkUsed(const std::vector<uint32_t>& chain);

    // Stream contents (StreamContent.cpp).
    HRESULT ReadBase(const StreamData& stream, uint64_t offset, uint8_t* buffer, size_t count);
    HRESULT ReadBaseOrZeros(const StreamData& stream, uint64_t offset, uint8_t* buffer, size_t count);
    HRESULT ReadStored(const StreamData& stream, uint64_t offset, uint8_t* buffer, size_t count);
    HRESULT LoadPage(const StreamData& stream, uint64_t page, uint8_t* buffer);
    HRESULT WriteToMemory(StreamData& stream, uint64_t offset, const uint8_t* buffer, size_t count);
    HRESULT WriteThrough(StreamData& stream, uint64_t offset, const uint8_t* buffer, size_t count, size_t& done);
    HRESULT StorePages(StreamData& stream, uint64_t firstPage, uint64_t pageCount, const uint8_t* data);
    HRESULT StoreZeroPages(StreamData& stream, uint64_t firstPage, uint64_t endPage);
    void DropWrittenFrom(StreamData& stream, uint64_t size);
    std::unique_ptr<uint8_t[]> NewPage();
    void RecyclePage(std::unique_ptr<uint8_t[]> page);

    // Writing an image (CompoundFileCommit.cpp).
    HRESULT WriteImage();
    // Cuts the file back to the committed image and the sectors written through.
    void CutBack();

    uint64_t SectorOffset(uint32_t sector) const { return (static_cast<uint64_t>(sector) + 1) << m_shift; }

    ILockBytes* m_lockBytes = nullptr;
    uint16_t m_major = 3;
    uint32_t m_shift = 9;
    uint32_t m_sectorSize = 512;
    uint32_t m_sectorCount = 0;
    uint32_t m_transaction = 0;
    // The size of the file when it last held exactly the committed image.
    uint64_t m_committedFileSize = 0;
    std::vector<uint32_t> m_fat;
    std::vector<uint32_t> m_miniStream;
    uint64_t m_miniStreamSize = 0;
    std::vector<uint8_t> m_used; // sectors the committed image refers to
    std::shared_ptr<PendingSectors> m_pending = std::make_shared<PendingSectors>();
    // Marks of the chain being followed, to find loops in one pass.
    std::vector<uint32_t> m_stamps;
    uint32_t m_stamp = 0;
    // Reused buffers of the direct-mode writes, so that writing does not churn memory.
    std::unique_ptr<uint8_t[]> m_scratch;
    std::unique_ptr<uint8_t[]> m_sparePage;
    std::vector<uint32_t> m_targets;
};

} // namespace storage_detail
