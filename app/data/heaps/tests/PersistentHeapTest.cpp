// The persistent heap over its buffer file: the file's layout, opening and closing, the
// messages of a failed open, and what a crashed process leaves for the next one.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/data/heaps/PersistentHeap.h"
#include "app/data/heaps/Reservers.h"
#include "base/errors/Errors.h"
#include "framework/interfaces/QuonLib.h"
#include "platform/com/ComObject.h"
#include "platform/comrt/ClassObjects.h"
#include "base/files/FileOps.h"
#include "platform/kernel/MemoryStatus.h"
#include "platform/kernel/SpecialFolders.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/TempFolder.h"

namespace {

using KelUtil::PersistentHeap;

// The maximum given to Open. It returns as 4194304 in the boot-log lines and as the length of a
// file that was never cut.
constexpr uint32_t kMapBytes = 4 * 1024 * 1024;
constexpr uint32_t kUnitSize = 32020;
constexpr uint32_t kUnitCount = 64;
constexpr uint8_t kVersion = 3;

// Keeps the boot-log lines in memory. The fixture registers it as the class object for
// CLSID_QuonBootLog, so the heap's log calls arrive here without the heap being told.
class CaughtBootLog final : public ComObject<IQuonBootLog> {
public:
    CaughtBootLog() : ComObjectBase(0) {}
    HRESULT LogString(IAutoKelString* text) override
    {
        lines.emplace_back(Kel::String(text).View());
        return S_OK;
    }
    // Looks for a piece anywhere in a line, since lines can end in a tick count that differs from
    // run to run.
    bool Has(std::u16string_view piece) const
    {
        for (const std::u16string& line : lines)
            if (line.find(piece) != std::u16string::npos)
                return true;
        return false;
    }
    std::vector<std::u16string> lines;
};

// Reads a little-endian word byte by byte, so at needs no alignment: 55 55 03 AA gives 0xAA035555.
// The casts come before the shifts because a byte would otherwise be widened to a signed int,
// which a shift by 24 can overflow. at + 3 must lie inside the vector.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// Reads through an ordinary stream and not through the heap's mapping, so it shows what the file
// itself holds. A file that cannot be opened gives an empty vector, so the size has to be checked
// before indexing.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path NativePath(const Kel::String& path)
{
    return std::filesystem::path(std::u16string(path.View()));
}

// Gives each test a folder, a caught boot log and a caught message box. The class object and the
// box function are set for the whole process, so TearDown undoes both; otherwise later calls would
// reach a destroyed fixture.
class PersistentHeapTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        m_log = new CaughtBootLog;
        m_log->AddRef();
        ASSERT_EQ(CoRegisterClassObject(Quon::CLSID_QuonBootLog, m_log, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                        &m_cookie),
                  S_OK);
        // The function answers 1 at once, so a failing Open does not wait for a user, and the test
        // can count the calls.
        m_previousBox = Kel::SetAppMessageBox([this](const Kel::MessageBoxCall& call) {
            m_boxes.push_back(call);
            return 1;
        });
    }
    void TearDown() override
    {
        // Restored first, since the installed function points into this fixture.
        Kel::SetAppMessageBox(m_previousBox);
        CoRevokeClassObject(m_cookie);
        m_log->Release();
    }

    std::u16string FolderText() const { return PathOf(""); }
    bool OpenHeap(PersistentHeap& heap, uint32_t maximum = kMapBytes)
    {
        return heap.Open(FolderText().c_str(), nullptr, kUnitSize, kUnitCount, kVersion, maximum, true, false);
    }

    CaughtBootLog* m_log = nullptr;
    DWORD m_cookie = 0;
    Kel::AppMessageBoxFunction m_previousBox;
    std::vector<Kel::MessageBoxCall> m_boxes;
};

// The allocation headers as they lie in the file: serial, link, size.
struct FileAllocation {
    // Rises by one with each allocation, including those freed later.
    uint32_t serial;
    // The file offset of the next allocation's data, not of its header; 0 in the last one.
    uint32_t link;
    // The requested size, not the size of the slot.
    uint32_t size;
};

// dataOffset is the offset that GetOffset reports, which points behind the header, so it must be
// at least kAllocationHeaderBytes or the subtraction wraps.
FileAllocation HeaderAt(const std::vector<uint8_t>& file, uint32_t dataOffset)
{
    const size_t at = dataOffset - PersistentHeap::kAllocationHeaderBytes;
    return {Word(file, at), Word(file, at + 4), Word(file, at + 8)};
}

TEST_F(PersistentHeapTest, AllocationHeadersChainWithRisingSerialsInAPrivateFolder)
{
    PersistentHeap heap;
    ASSERT_TRUE(OpenHeap(heap));
    EXPECT_TRUE(m_boxes.empty());
    const std::filesystem::path file = NativePath(heap.FilePath());
    // The heap makes a subfolder named after the effective user inside the folder it was given.
    EXPECT_EQ(file.parent_path().filename().string(), "KymarBuffer-" + std::to_string(::geteuid()));
    struct stat info {};
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(file.filename().string().substr(0, 3), "Kel");
    Kel::String folder;
    // GetFolder answers with the folder passed to Open, not with the subfolder.
    ASSERT_EQ(heap.GetFolder(&folder), S_OK);
    EXPECT_EQ(folder.ToU16String(), FolderText());
    EXPECT_EQ(heap.BlockStream()->GetPath(), heap.FilePath());

    // The second allocation is freed and its slot taken by the third: no header links to itself.
    const ULONG sizes[] = {100, 2000, 2000, 64016};
    std::vector<void*> data;
    for (ULONG size : sizes) {
        data.push_back(heap.Alloc(size));
        // Freed at once, so that the next request of the same size lands in the same slot.
        if (data.size() == 2)
            heap.Free(data.back());
    }
    ASSERT_EQ(data[1], data[2]);
    std::vector<int32_t> offsets;
    for (void* at : data) {
        int32_t offset = 0;
        ASSERT_EQ(heap.GetOffset(at, &offset), S_OK);
        EXPECT_EQ(static_cast<uint8_t*>(at), heap.MappingBase() + offset);
        offsets.push_back(offset);
    }
    // The 100 bytes took a 256-byte slot, of which 16 bytes are not usable for data; the header in
    // the file keeps the 100.
    EXPECT_EQ(heap.RecordedSize(data[0]), 256u - 16);
    EXPECT_EQ(heap.FlushBlock(data[3], 0), S_OK);
    EXPECT_EQ(heap.FlushFile(VARIANT_TRUE), S_OK);

    const std::vector<uint8_t> bytes = ReadFile(file);
    ASSERT_GE(bytes.size(), kMapBytes);
    EXPECT_EQ(Word(bytes, 0), 0xAA035555u);
    const FileAllocation first = HeaderAt(bytes, static_cast<uint32_t>(offsets[0]));
    const FileAllocation second = HeaderAt(bytes, static_cast<uint32_t>(offsets[2]));
    const FileAllocation last = HeaderAt(bytes, static_cast<uint32_t>(offsets[3]));
    // The slot at offsets[1] now belongs to the third allocation, so the chain runs first, third,
    // fourth.
    EXPECT_EQ(first.link, static_cast<uint32_t>(offsets[1]));
    EXPECT_EQ(second.serial, first.serial + 2) << "the freed allocation took a serial too";
    EXPECT_EQ(second.link, static_cast<uint32_t>(offsets[3])) << "not to itself";
    EXPECT_EQ(second.size, 2000u);
    EXPECT_EQ(last.serial, second.serial + 1);
    EXPECT_EQ(last.link, 0u);
    EXPECT_EQ(last.size, 64016u);
    EXPECT_EQ(offsets[0], 256 + 16) << "the first slot, class 0";
}

// Without a folder, or given a drive's top, the file goes to this user's folder on the
// drive with the most free space: never a folder at the top of /, never the temporary
// folder (which may be memory).
TEST_F(PersistentHeapTest, WithoutAFolderTheFileGoesToTheUsersFolderOnTheBestDrive)
{
    std::vector<Kel::String> drives;
    std::vector<uint32_t> freeKB;
    int best = -1, second = -1;
    Kel::GetFixedDrives(drives, freeKB, best, second);
    ASSERT_GE(best, 0);
    const std::u16string expected = kernel::UserFolderOnVolume(drives[size_t(best)].View());
    for (const char16_t* folder : {static_cast<const char16_t*>(nullptr), u"/"}) {
        SCOPED_TRACE(folder ? "the top of /" : "no folder");
        PersistentHeap heap;
        const bool opened = heap.Open(folder, nullptr, kUnitSize, kUnitCount, kVersion, kMapBytes, true, false);
        // An empty result means that the user has no usable folder on that drive; Open must then
        // fail rather than pick another place.
        if (expected.empty()) {
            EXPECT_FALSE(opened) << "no folder of the user's on the best drive";
            continue;
        }
        ASSERT_TRUE(opened);
        const std::u16string path = heap.FilePath().ToU16String();
        // A search backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(path.rfind(expected, 0), 0u) << NativePath(heap.FilePath());
        // Two levels up from the file must not be the root, which rules out a folder directly
        // under it.
        EXPECT_NE(NativePath(heap.FilePath()).parent_path().parent_path(), std::filesystem::path("/"));
        // The file lies outside the test's temporary folder, so it is deleted here and not left on
        // the drive.
        heap.Close(true);
    }
}

TEST_F(PersistentHeapTest, StatusFlushAndOffsetsOfForeignPointers)
{
    PersistentHeap heap;
    HeapStatus status;
    EXPECT_EQ(heap.GetStatus(nullptr), E_FAIL);
    EXPECT_EQ(heap.IsFull(), 1) << "closed";
    EXPECT_THROW(heap.Alloc(10), KelUtil::PersistentHeap_bad_alloc);
    ASSERT_TRUE(OpenHeap(heap));
    EXPECT_EQ(heap.IsFull(), 0);
    void* data = heap.Alloc(3000);
    ASSERT_EQ(heap.GetStatus(&status), S_OK);
    EXPECT_EQ(status.type, 2u);
    // 3000 bytes do not fit a 2048-byte slot, so the next power of two counts as used, not the
    // request.
    EXPECT_EQ(status.used, 4096u);
    EXPECT_LE(status.total, kMapBytes);
    EXPECT_EQ(status.available, status.total - status.used);

    int local = 0;
    int32_t offset = 0;
    EXPECT_EQ(heap.GetOffset(&local, &offset), E_INVALIDARG);
    EXPECT_EQ(heap.GetOffset(data, nullptr), E_POINTER);
    EXPECT_EQ(heap.FlushBlock(&local, 0), E_INVALIDARG);
    EXPECT_EQ(heap.FlushBlock(nullptr, 0), S_OK);
    EXPECT_EQ(heap.FlushFile(VARIANT_FALSE), S_OK);
    VARIANT_BOOL discardable = VARIANT_TRUE;
    EXPECT_EQ(heap.IsDiscardable(&discardable), S_OK);
    EXPECT_EQ(discardable, VARIANT_FALSE);

    // All of the mapping is given out: the heap fills, and any Free makes room again.
    std::vector<void*> taken;
    // The loop has no end of its own; only the exception of the full heap stops it.
    EXPECT_THROW(
        for (;;) taken.push_back(heap.Alloc(64016)), KelUtil::PersistentHeap_bad_alloc);
    EXPECT_EQ(heap.IsFull(), 1);
    heap.Free(taken.back());
    EXPECT_EQ(heap.IsFull(), 0);
    EXPECT_NE(heap.Alloc(64016), nullptr);
}

TEST_F(PersistentHeapTest, OpenOnAHeapHoldingAllocationsLeavesTheFileAlone)
{
    PersistentHeap heap;
    ASSERT_TRUE(OpenHeap(heap));
    auto* data = static_cast<uint8_t*>(heap.Alloc(500));
    data[0] = 0x5A;
    const Kel::String path = heap.FilePath();
    ASSERT_EQ(heap.FlushBlock(data, 0), S_OK);
    const std::vector<uint8_t> before = ReadFile(NativePath(path));
    const size_t lines = m_log->lines.size();

    // Opening again would replace the mapping that data points into, so a heap with allocations
    // refuses without a message or a log line.
    EXPECT_FALSE(OpenHeap(heap));
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(m_log->lines.size(), lines) << "nothing tried";
    EXPECT_EQ(heap.FilePath(), path);
    EXPECT_TRUE(heap.IsOpen());
    EXPECT_EQ(data[0], 0x5A) << "still mapped";
    EXPECT_EQ(ReadFile(NativePath(path)), before);

    // Without allocations it opens a new file.
    heap.Free(data);
    EXPECT_TRUE(OpenHeap(heap));
    EXPECT_NE(heap.FilePath(), path);
    heap.Close(true);
}

TEST_F(PersistentHeapTest, CloseCutsTheFileBehindTheHighWaterMark)
{
    // Unused, the file keeps its header only; used, the heap had handed it all to its extents.
    for (bool allocate : {false, true}) {
        PersistentHeap heap;
        ASSERT_TRUE(OpenHeap(heap));
        if (allocate)
            heap.Alloc(1000);
        const uint64_t highWater = heap.HighWaterOffset();
        // 256 is the header alone; one small allocation already moves the mark to the end of the
        // mapping.
        EXPECT_EQ(highWater, allocate ? heap.MappingSize() : 256u);
        const std::filesystem::path file = NativePath(heap.FilePath());
        // false keeps the file, cut to the high-water mark; true would delete it.
        heap.Close(false);
        EXPECT_FALSE(heap.IsOpen());
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_EQ(std::filesystem::file_size(file), highWater) << allocate;
        EXPECT_EQ(Word(ReadFile(file), 0), 0xAA035555u);
        EXPECT_EQ(heap.AllocationCount(), 0u);
        // Nothing of the closed file is handed out any more.
        EXPECT_THROW(heap.Alloc(100), KelUtil::PersistentHeap_bad_alloc);
    }
}

TEST_F(PersistentHeapTest, CloseAndDeleteWritesItsBootLogLines)
{
    PersistentHeap heap;
    ASSERT_TRUE(OpenHeap(heap));
    EXPECT_TRUE(m_log->Has(u"Attempting to memmap Buffer File - fileSizeMax= 4194304, tickCount="));
    EXPECT_TRUE(m_log->Has(u"Attempting Virtual Alloc - allocSize= 4194304, tickCount="));
    EXPECT_TRUE(m_log->Has(u"Succeeded memmapping Buffer File - allocSize= 4194304, tickCount="));
    heap.Alloc(100);
    // Copied now because Close empties FilePath.
    const std::u16string path = heap.FilePath().ToU16String();
    m_log->lines.clear();

    heap.Close(true);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path)));
    EXPECT_TRUE(heap.FilePath().IsEmpty());
    EXPECT_EQ(heap.AllocationCount(), 0u);
    ASSERT_GE(m_log->lines.size(), 3u);
    EXPECT_NE(m_log->lines.front().find(u": BackingFile.CloseFile(0) entered, tickCount="), std::u16string::npos);
    EXPECT_NE(m_log->lines[m_log->lines.size() - 2].find(u": DeleteFile(" + path + u") entered, tickCount="),
              std::u16string::npos);
    EXPECT_NE(m_log->lines.back().find(u": DeleteFile(" + path + u") exited, tickCount="), std::u16string::npos);
}

TEST_F(PersistentHeapTest, AMaximumTooSmallToMapEndsWithItsMessage)
{
    PersistentHeap heap;
    EXPECT_FALSE(OpenHeap(heap, 511999));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].style, 0x2030u) << "task-modal, warning";
    EXPECT_FALSE(m_boxes[0].text.IsEmpty());
    EXPECT_FALSE(m_boxes[0].caption.IsEmpty());
    EXPECT_FALSE(m_log->Has(u"Attempting Virtual Alloc")) << "no mapping tried";
    EXPECT_TRUE(heap.FilePath().IsEmpty());
    EXPECT_FALSE(heap.IsOpen());
    // The file it had made is gone.
    const std::filesystem::path folder = Folder() / ("KymarBuffer-" + std::to_string(::geteuid()));
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    // The smallest size that maps.
    EXPECT_TRUE(OpenHeap(heap, 512000));
    // 512000 is rounded up to whole units of 65536: 8 x 65536 = 524288.
    EXPECT_EQ(heap.MappingSize(), 524288u);
}

TEST_F(PersistentHeapTest, ACrashedProcessLeavesItsFileForRecovery)
{
    const std::filesystem::path note = FileIn("path.txt");
    const std::u16string folder = FolderText();
    ChildOutcome outcome = RunInChild([&] {
        PersistentHeap heap;
        if (!heap.Open(folder.c_str(), nullptr, kUnitSize, kUnitCount, kVersion, kMapBytes, true, false))
            return std::string("no open");
        for (uint8_t i = 0; i < 3; ++i)
            static_cast<uint8_t*>(heap.Alloc(100))[0] = static_cast<uint8_t>(0xA0 + i);
        // The path goes through a file, since a killed child returns no string. The temporary
        // stream is closed at the end of this statement, so the path is written out before the
        // kill.
        std::ofstream(note) << NativePath(heap.FilePath()).string();
        // Killed with the file open and mapped: no destructor, no close.
        ::kill(::getpid(), SIGKILL);
        return std::string("not killed");
    });
    // The outcome reports death by a signal as 128 plus its number.
    ASSERT_EQ(outcome.code, 128 + SIGKILL) << outcome.message;
    std::string crashedPath;
    std::getline(std::ifstream(note), crashedPath);
    const std::vector<uint8_t> crashed = ReadFile(crashedPath);
    // The full mapped size, because the cut to the high-water mark belongs to Close, which never
    // ran.
    ASSERT_EQ(crashed.size(), kMapBytes) << "uncut";
    EXPECT_EQ(Word(crashed, 0), 0xAA035555u);
    // The samples written through the mapping are in the file, chained from the first slot.
    uint32_t offset = 256 + 16;
    for (uint8_t i = 0; i < 3; ++i) {
        // After the first round the offset comes from the file itself, so it is checked before it
        // is used as an index.
        ASSERT_LT(offset, crashed.size());
        EXPECT_EQ(crashed[offset], 0xA0 + i);
        const FileAllocation header = HeaderAt(crashed, offset);
        EXPECT_EQ(header.size, 100u);
        // Follows the chain by data offsets; after the third block the link is 0, as checked below
        // the loop.
        offset = header.link;
    }
    EXPECT_EQ(offset, 0u);

    // The next process's heap makes a file of its own and leaves the old one as it was.
    PersistentHeap heap;
    ASSERT_TRUE(OpenHeap(heap));
    EXPECT_NE(NativePath(heap.FilePath()).string(), crashedPath);
    EXPECT_EQ(ReadFile(crashedPath), crashed);
    // The old file reads as a block stream of the buffer format.
    Kel::FileBlkIStream old(Kel::String(std::u16string_view(std::filesystem::path(crashedPath).u16string())),
                            nullptr);
    ASSERT_TRUE(old.Open(0));
    EXPECT_EQ(old.FormatVersion(), 3u);
    uint8_t first = 0;
    ASSERT_TRUE(old.MoveTo(256 + 16));
    ASSERT_TRUE(old.Read(&first, 1));
    EXPECT_EQ(first, 0xA0);
    old.Close();
    heap.Close(true);
}

TEST(PersistHeapReserver, ReservesBelowTheBufferFileCap)
{
    struct Case {
        uint64_t availableVirtual;
        uint64_t size;
    };
    // 0.6 x 1000000 is 600000; 0.6 x 2^47 is far above the cap and gives the cap.
    for (const Case& c : {Case{1000000, 600000}, Case{uint64_t{1} << 47, KelUtil::kMaxBufferFileBytes}}) {
        MEMORYSTATUS memory;
        memory.dwAvailVirtual = c.availableVirtual;
        EXPECT_EQ(KelUtil::PersistReserveSize(memory), c.size) << c.availableVirtual;
    }
    KelUtil::PersistHeapReserver reserver;
    // The size reached depends on the machine and on failed attempts, so only its bounds are
    // checked.
    EXPECT_GT(reserver.Size(), 0u);
    EXPECT_LE(reserver.Size(), KelUtil::kMaxBufferFileBytes);
    // The cap 0x7FFF0000 is itself a multiple of 0x10000, so rounding up cannot go beyond it.
    EXPECT_EQ(reserver.Size() % 0x10000, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(reserver.Address()) % 0x10000, 0u);
}

} // namespace
