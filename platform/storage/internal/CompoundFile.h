#pragma once
// The OLE compound file behind the storage objects: the committed image on the lock
// bytes and the working tree in memory. Stream contents are the committed sectors
// overlaid with pages changed since the last commit. A commit writes changed data,
// the mini stream, the directory and the FAT into sectors that the committed image
// does not use, then the header, so the file is always one image or the other.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/Storage.h"

namespace storage_detail {

inline constexpr uint32_t kPageSize = 4096;

struct StreamData {
    uint64_t size = 0;
    // Committed place of the first baseSize bytes (regular or mini sectors).
    bool baseMini = false;
    std::vector<uint32_t> baseChain;
    uint64_t baseSize = 0;
    // Pages written since the last commit; null where the committed bytes hold.
    std::vector<std::unique_ptr<uint8_t[]>> pages;
    // The committed chain could not be followed: the stream cannot be read.
    bool corrupt = false;
};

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
    // Marks this node and everything below it as gone.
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
    HRESULT Write(StreamData& stream, uint64_t offset, const void* buffer, size_t count);
    HRESULT Resize(StreamData& stream, uint64_t size);

    // Writes the working tree as the new committed image (nothing when unchanged).
    HRESULT Commit();
    // Drops the working tree for the committed one; open elements become reverted.
    HRESULT Revert();
    // Ends all use of the lock bytes; later calls on open elements see STG_E_REVERTED.
    void Close();

    ILockBytes* LockBytes() const { return lockBytes_; }

    std::recursive_mutex mutex;
    std::shared_ptr<Node> root;
    bool closed = false;
    bool dirty = false;
    // Modes of the root: changes wait for an explicit Commit; the file may be written.
    bool transacted = false;
    bool writable = false;

private:
    CompoundFile() = default;
    HRESULT Load();
    HRESULT ReadAt(uint64_t offset, void* buffer, size_t count);
    HRESULT ReadBase(const StreamData& stream, uint64_t offset, uint8_t* buffer, size_t count);
    HRESULT Chain(uint32_t start, const std::vector<uint32_t>& table, uint32_t limit, uint64_t needed,
                  std::vector<uint32_t>& out);
    uint64_t SectorOffset(uint32_t sector) const { return (static_cast<uint64_t>(sector) + 1) << shift_; }

    ILockBytes* lockBytes_ = nullptr;
    uint16_t major_ = 3;
    uint32_t shift_ = 9;
    uint32_t sectorSize_ = 512;
    uint32_t sectorCount_ = 0;
    uint32_t transaction_ = 0;
    std::vector<uint32_t> fat_;
    std::vector<uint32_t> miniStream_;
    uint64_t miniStreamSize_ = 0;
    std::vector<uint8_t> used_; // sectors the committed image refers to
    // Marks of the chain being followed, to find loops in one pass.
    std::vector<uint32_t> stamps_;
    uint32_t stamp_ = 0;
};

} // namespace storage_detail
