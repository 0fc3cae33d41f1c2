/*
 * Places the slot allocator in a mapped buffer file and puts a chained header before each
 * allocation. Open comes first: it picks folder and size, maps the file and sets the high-water
 * mark behind the header word. The first Alloc then finds no free extent and reaches Grow, which
 * hands over the rest of the mapping. Alloc links the previous header to the new data, while Free
 * and RecordedSize step back 16 bytes to the address that carries the class bits. Close and
 * CloseAndDelete unmap the file, so pointers into it end there.
 */
#include "app/data/heaps/PersistentHeap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/data/heaps/Reservers.h"
#include "base/bootlog/BootLog.h"
#include "base/errors/Errors.h"
#include "base/files/FileOps.h"
#include "platform/kernel/File.h"
#include "platform/kernel/FileSystem.h"
#include "platform/kernel/FileView.h"
#include "platform/kernel/MemoryStatus.h"
#include "platform/kernel/SafeFiles.h"
#include "platform/kernel/SpecialFolders.h"
#include "platform/kernel/TickCount.h"
#include "platform/kernel/VersionTable.h"
#include "platform/kernel/VirtualMemory.h"
#include "platform/resource/Resource.h"
#include "platform/storage/Storage.h"

namespace KelUtil {

namespace {

constexpr uint32_t kVersionShift = 16;
constexpr uint32_t kLinkOffset = 4;
constexpr uint32_t kSizeOffset = 8;
constexpr uint32_t kBytesPerKiB = 1024;
// A drive with this little free space cannot take the buffer when a better one can.
constexpr uint32_t kTooLittleFreeKiB = 700;
// Free space from here up counts as 0xFFFFFFFF bytes.
constexpr uint32_t kLargeFreeKiB = 0x400000;
// Room left free on the folder's drive by a chosen size.
constexpr uint32_t kKeptFreeBytes = 204800;
// No mapping is tried below this size.
constexpr uint64_t kMinMapBytes = 512000;
constexpr double kShrinkFactor = 0.9;
constexpr double kVirtualShare = 0.6;
// FILETIME units (100 ns) per serial unit (0.1 s).
constexpr uint64_t kFileTimePerSerial = 1000000;
constexpr size_t kPathCapacity = 4096;
// The buffer file goes into a folder of the user's own inside the chosen folder.
constexpr char16_t kPrivateFolderStem[] = u"KymarBuffer";
constexpr char16_t kTempPrefix[] = u"Kel";
constexpr char16_t kDefaultApplicationName[] = u"Kymar";

constexpr UINT kTaskModal = 0x2000;
constexpr UINT kIconWarning = 0x30;
constexpr UINT kIconInformation = 0x40;
constexpr int kAnswerOk = 1;

const resource::StringResource kTexts[] = {
    {PersistentHeap::kMsgSwitchingDrive,
     u"There is not enough free space in %1 for the disk buffer. The disk buffer is made on %2 instead."},
    {PersistentHeap::kMsgNoFixedDrive, u"No disk buffer can be created: it needs a local hard disk."},
    {PersistentHeap::kMsgCannotCreate,
     u"No disk buffer can be created in %1. Check that the drive is not read-only and has at least 500 KB "
     u"free."},
    {PersistentHeap::kMsgCannotMap, u"The disk buffer file cannot be mapped into memory."},
    {PersistentHeap::kMsgNoSpace,
     u"There is not enough free space in %1 to allocate the disk buffer. It needs at least 500 KB."},
};
const resource::StringTableRegistration kTextRegistration(resource::ProgramModule(),
                                                          MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), kTexts);

// The low byte goes first whatever the machine's byte order, so 0xAA005555 is stored as 55 55 00
// AA.
void Store32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

std::u16string Decimal(uint64_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

void LogWithTicks(std::u16string line)
{
    // The caller's text has to end with its own separator, since the tick count is appended
    // directly.
    line += u"tickCount=";
    line += Decimal(GetTickCount());
    BootLogLine(line);
}

Kel::String ApplicationName()
{
    std::u16string name;
    if (kernel::QueryVersionValue(resource::ProgramModule(), kernel::kVersionProductName, name) && !name.empty())
        return Kel::String(std::u16string_view(name));
    return Kel::String(kDefaultApplicationName);
}

void ReplacePlaceholder(std::u16string& text, std::u16string_view placeholder, std::u16string_view value)
{
    // The search resumes behind the inserted value, so a value that itself contains the
    // placeholder cannot keep the loop running.
    for (size_t at = text.find(placeholder); at != std::u16string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

void ShowMessage(UINT id, UINT icon, const Kel::String& first = Kel::String(), const Kel::String& second = Kel::String())
{
    std::u16string text = Kel::String(resource::ProgramModule(), id).ToU16String();
    ReplacePlaceholder(text, u"%1", first.View());
    ReplacePlaceholder(text, u"%2", second.View());
    Kel::MessageBoxCall call;
    call.text = Kel::String(std::u16string_view(text));
    call.caption = ApplicationName();
    call.style = kTaskModal | icon;
    call.defaultAnswer = kAnswerOk;
    Kel::AppMessageBox(call);
}

uint32_t BytesOfKiB(uint32_t kib)
{
    // 0x400000 KiB times 1024 is 2^32, which would wrap to 0 in 32 bits; the last value that is
    // multiplied, 0x3FFFFF, gives 0xFFFFFC00.
    return kib >= kLargeFreeKiB ? std::numeric_limits<uint32_t>::max() : kib * kBytesPerKiB;
}

Kel::String Joined(const Kel::String& folder, std::u16string_view name)
{
    std::u16string path = folder.ToU16String();
    if (!path.empty() && path.back() != u'/')
        path += u'/';
    path += name;
    return Kel::String(std::u16string_view(path));
}

uint64_t AvailableVirtualShare()
{
    MEMORYSTATUS memory;
    GlobalMemoryStatus(&memory);
    return static_cast<uint64_t>(kVirtualShare * static_cast<double>(memory.dwAvailVirtual));
}

void CutFile(HANDLE file, uint64_t size)
{
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    // SetEndOfFile cuts at the current position, so it must not run when the pointer could not be
    // moved.
    if (SetFilePointerEx(file, at, nullptr, FILE_BEGIN))
        SetEndOfFile(file);
}

HRESULT LastErrorResult()
{
    return HRESULT_FROM_WIN32(GetLastError());
}

} // namespace

PersistentHeap::PersistentHeap()
{
    Reset();
}

PersistentHeap::~PersistentHeap()
{
    if (!m_path.IsEmpty())
        Close(false);
    m_stream.Release();
}

void* PersistentHeap::Alloc(ULONG size)
{
    // Adding 16 to a size near the top of the range would wrap to a tiny request and yield a slot
    // far too small for the caller.
    if (size > std::numeric_limits<ULONG>::max() - kAllocationHeaderBytes)
        throw PersistentHeap_bad_alloc();
    // A request for 100 bytes asks for 116, which fits class 0, so the data starts 16 bytes into a
    // 256-byte slot. When nothing fits, the base calls this class's Grow before it gives up with
    // null.
    auto* header = static_cast<uint8_t*>(InMemHeap::Alloc(size + kAllocationHeaderBytes));
    if (!header)
        throw PersistentHeap_bad_alloc();
    Store32(header, m_serial++);
    // Zero marks the end of the chain until the next Alloc overwrites it. The link is an offset
    // from the mapping's start, such as 272 for data behind a header at 256, so it still holds
    // when the file is mapped at another address.
    Store32(header + kLinkOffset, 0);
    Store32(header + kSizeOffset, size);
    // A slot handed out again to the next allocation must not link to itself.
    if (m_last && m_last != header)
        Store32(m_last + kLinkOffset, static_cast<uint32_t>(header - MappingBase() + kAllocationHeaderBytes));
    m_last = header;
    return header + kAllocationHeaderBytes;
}

void PersistentHeap::Free(void* data)
{
    // After a close the extents are empty and the memory is unmapped; taking a slot back then
    // would offer dead addresses to a later Alloc.
    if (!data || !IsOpen())
        return;
    InMemHeap::Free(static_cast<uint8_t*>(data) - kAllocationHeaderBytes);
    // The returned slot may satisfy the next request, so IsFull stops reporting full until another
    // Grow fails.
    m_full = false;
}

HRESULT PersistentHeap::GetStatus(HeapStatus* status)
{
    if (!status)
        return E_FAIL;
    // Rounded down to whole KiB: 5000 allocated bytes are reported as 4096.
    const uint64_t used = m_allocated / kBytesPerKiB * kBytesPerKiB;
    const uint64_t freeKiB = m_folder.IsEmpty() ? 0 : Kel::GetDiskFreeKB(m_folder);
    // The buffer can reach the drive's free space plus what is mapped already, up to the maximum
    // set when mapping. With 600,000 KiB free, 100,000 mapped and a maximum of 500,000, the total
    // is 500,000 KiB.
    const uint64_t totalKiB = std::min(freeKiB + MappingSize() / kBytesPerKiB, m_maximum / kBytesPerKiB);
    const uint64_t total = std::min<uint64_t>(totalKiB * kBytesPerKiB, std::numeric_limits<uint32_t>::max());
    status->type = kHeapTypePersistent;
    status->used = static_cast<uint32_t>(std::min<uint64_t>(used, std::numeric_limits<uint32_t>::max()));
    status->total = static_cast<uint32_t>(total);
    // When more is used than the total, the unsigned difference would wrap, so 0 is reported.
    status->available = total > used ? static_cast<uint32_t>(total - used) : 0;
    return S_OK;
}

HRESULT PersistentHeap::GetOffset(void* data, int32_t* offset)
{
    if (!offset)
        return E_POINTER;
    const auto* at = static_cast<const uint8_t*>(data);
    if (!MappingBase() || at < MappingBase() || at >= MappingBase() + MappingSize())
        return E_INVALIDARG;
    *offset = static_cast<int32_t>(at - MappingBase());
    return S_OK;
}

HRESULT PersistentHeap::FlushFile(VARIANT_BOOL flag)
{
    // Without the flag nothing is flushed, and the call succeeds even with no file open.
    if (!flag)
        return S_OK;
    if (!IsOpen())
        return E_FAIL;
    return FlushFileBuffers(m_file) ? S_OK : LastErrorResult();
}

HRESULT PersistentHeap::FlushBlock(void* data, ULONG count)
{
    if (!MappingBase())
        return E_FAIL;
    void* start = MappingBase();
    size_t bytes = count;
    // Null data means a flush from the start of the mapping, with count 0 standing for its whole
    // length. Otherwise the range starts at the allocation's header, any given count runs from
    // there, and 0 covers the header and all the room behind it.
    if (!data) {
        if (bytes == 0)
            bytes = MappingSize();
    } else {
        start = static_cast<uint8_t*>(data) - kAllocationHeaderBytes;
        if (bytes == 0)
            bytes = RecordedSize(data) + kAllocationHeaderBytes;
    }
    const auto* from = static_cast<const uint8_t*>(start);
    if (from < MappingBase() || from >= MappingBase() + MappingSize())
        return E_INVALIDARG;
    // A count that reaches past the mapping is cut at its end; the check above ensures this
    // difference is positive.
    bytes = std::min<size_t>(bytes, MappingBase() + MappingSize() - from);
    return kernel::FlushFileView(start, bytes) ? S_OK : LastErrorResult();
}

HRESULT PersistentHeap::GetFolder(Kel::String* folder)
{
    if (!folder)
        return E_POINTER;
    *folder = m_folder;
    return S_OK;
}

HRESULT PersistentHeap::Grow()
{
    const auto end = reinterpret_cast<uintptr_t>(MappingBase()) + MappingSize();
    // A result other than S_OK ends the base Alloc's loop, and the Alloc of this class turns the
    // null it gets into an exception.
    if (!MappingBase() || m_highWater >= end) {
        m_full = true;
        return 1;
    }
    // A mapping of 524,288 bytes with the mark at 256 adds 524,032 bytes at once. The mark then
    // stands at the last whole unit, so the next call finds nothing to add and reports full.
    const size_t added = (end - m_highWater) / kSlotUnit * kSlotUnit;
    if (added == 0) {
        m_full = true;
        return 1;
    }
    AddRegion(reinterpret_cast<void*>(m_highWater), added);
    m_highWater += added;
    m_full = false;
    return S_OK;
}

uint32_t PersistentHeap::RecordedSize(const void* data) const
{
    const uint32_t slot = InMemHeap::RecordedSize(static_cast<const uint8_t*>(data) - kAllocationHeaderBytes);
    // A class 1 slot leaves 512 - 8 - 16 = 488 bytes. The comparison keeps the base's answer of 0,
    // given for an impossible class, from wrapping below zero.
    return slot > kAllocationHeaderBytes ? slot - kAllocationHeaderBytes : 0;
}

void PersistentHeap::Reset()
{
    // Bookkeeping alone is dropped here: the file handle and the mapping stay as they are, so
    // whoever holds an open file must close it before calling this.
    ClearExtents();
    m_version = 0;
    m_last = nullptr;
    m_highWater = 0;
    m_full = true;
    m_path.Empty();
}

void PersistentHeap::CloseMapping()
{
    // A reservation can be held without a view, so either one is reason to clear the region.
    if (m_region.View() || m_region.Reserved())
        m_region.ClearRegion();
}

void PersistentHeap::Close(bool deleteFile)
{
    if (deleteFile) {
        CloseAndDelete();
    } else if (IsOpen()) {
        // The offset is measured from the mapping's base, so it must be read before unmapping. The
        // unmapping in turn comes before the cut, because Windows does not shorten a file while a
        // view of it is mapped.
        const uint64_t used = HighWaterOffset();
        CloseMapping();
        CutFile(m_file, used);
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }
    // Nothing of the unmapped file may be handed out again.
    ClearExtents();
    m_last = nullptr;
    m_highWater = 0;
    m_full = true;
}

void PersistentHeap::CloseAndDelete()
{
    // Open refuses to run while this count is above zero, so the allocations lost with the file
    // must not be counted any longer.
    m_count = 0;
    if (m_path.IsEmpty()) {
        CloseMapping();
        return;
    }
    LogWithTicks(u"BackingFile.CloseFile(0) entered, ");
    CloseMapping();
    if (IsOpen()) {
        // If the deletion below fails, what stays behind is an empty file and not the full buffer.
        CutFile(m_file, 0);
        // The handle is closed before the deletion because the file was opened without delete
        // sharing.
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }
    const std::u16string path = m_path.ToU16String();
    LogWithTicks(u"DeleteFile(" + path + u") entered, ");
    DeleteFileW(m_path.c_str());
    LogWithTicks(u"DeleteFile(" + path + u") exited, ");
    m_path.Empty();
}

bool PersistentHeap::OpenFile(const Kel::String& folder, const char16_t* fileName)
{
    std::u16string privateFolder;
    if (folder.IsEmpty() || !kernel::PrivateFolderIn(folder.View(), kPrivateFolderStem, privateFolder))
        return false;
    Kel::String path;
    if (fileName && *fileName) {
        path = Joined(Kel::String(std::u16string_view(privateFolder)), fileName);
    } else {
        std::vector<char16_t> name(kPathCapacity, u'\0');
        // With a unique number of 0 the call creates the file as well as naming it. That is why
        // CREATE_ALWAYS is needed below, and why a failed open deletes the file again.
        if (GetTempFileNameW(privateFolder.c_str(), kTempPrefix, 0, name.data()) == 0)
            return false;
        path = Kel::String(name.data());
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // A file name given by the caller may belong to a file that existed before, so it is not
        // deleted here.
        if (!fileName || !*fileName)
            DeleteFileW(path.c_str());
        return false;
    }
    // Members change only once the file is open, so a failed attempt leaves nothing behind and
    // Open can try the next folder. m_folder keeps the folder passed in, not the private one
    // inside it.
    m_file = file;
    m_path = path;
    m_folder = folder;
    return true;
}

bool PersistentHeap::MapFile(uint64_t size, uint32_t growthStep, bool growable)
{
    LogWithTicks(u"Attempting to memmap Buffer File - fileSizeMax= " + Decimal(size) + u", ");
    // The reserver is given up before the first try, so Open has to read its Size before calling
    // this method.
    TheHeapReservers().persist.reset();
    while (!MappingBase()) {
        // Each failed try takes 90 % of the size before it. Starting at 1,000,000 the tries run
        // 900,000, 810,000, 729,000, 656,100, 590,490 and 531,441; the next value, about 478,000,
        // is below the minimum and ends the attempt with a message.
        if (size < kMinMapBytes) {
            ShowMessage(kMsgCannotMap, kIconWarning);
            return false;
        }
        const uint64_t allocSize = kernel::RoundUpToGranularity(static_cast<size_t>(size));
        // A growable mapping starts with one growth step and treats the rounded size as its
        // ceiling; a fixed one takes the full size from the start.
        const uint64_t initial = growable ? growthStep : allocSize;
        LogWithTicks(u"Attempting Virtual Alloc - allocSize= " + Decimal(allocSize) + u", ");
        // A probe first: a mapping that cannot fit is not tried.
        if (void* probe = VirtualAlloc(nullptr, allocSize, MEM_RESERVE, PAGE_NOACCESS)) {
            // The probe must be released at once, or it would occupy the address range the mapping
            // needs.
            VirtualFree(probe, 0, MEM_RELEASE);
            try {
                m_region.Open(m_file, STGM_READWRITE, allocSize, initial, growable ? growthStep : 0, 0);
            } catch (...) {
                // An exception counts as a failed try: the half-made region is cleared, and the
                // missing base address leads to the shrinking below.
                CloseMapping();
            }
        }
        if (MappingBase()) {
            LogWithTicks(u"Succeeded memmapping Buffer File - allocSize= " + Decimal(allocSize) + u", ");
            m_maximum = allocSize;
            m_initialSize = initial;
            return true;
        }
        CloseMapping();
        // The failed try may have lengthened the file, so its space is given back before a smaller
        // size is tried.
        CutFile(m_file, 0);
        LogWithTicks(u"Buffer File failed to memmap - allocSize= " + Decimal(allocSize) + u", ");
        size = static_cast<uint64_t>(kShrinkFactor * static_cast<double>(size));
    }
    return true;
}

// The steps: refuse while allocations exist; start afresh; choose the drive (the folder
// given, unless its drive is nearly full, else the drive with the most free space); create
// the file in the folder or in this user's folder on the best drive; choose the size;
// map the file, trying 90 % of the size after each failure; write the header.
bool PersistentHeap::Open(const char16_t* folderName, const char16_t* fileName, uint32_t unitSize,
                          uint32_t unitCount, uint8_t version, uint32_t maxSize, bool /*flag*/, bool growable)
{
    if (m_count != 0)
        return false;
    // A file still open from an earlier call is closed but not deleted. This has to precede Reset,
    // which forgets the path and leaves the handle alone.
    CloseMapping();
    if (IsOpen()) {
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }
    Reset();
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t fileTime = (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    // Serials start from the clock in tenths of a second, so a file opened ten seconds later
    // starts 100 higher. Cut to 32 bits, the start value wraps after about 13.6 years.
    m_serial = static_cast<uint32_t>(fileTime / kFileTimePerSerial);
    m_version = version;
    m_growthStep = unitSize * unitCount;
    m_maximum = 0;
    m_folder.Empty();

    // CloseAndDelete needs the path to remove the file, so it must run before Reset empties it.
    const auto fail = [this] {
        CloseAndDelete();
        Reset();
        return false;
    };

    std::vector<Kel::String> drives;
    std::vector<uint32_t> freeKiB;
    int best = -1;
    int second = -1;
    Kel::GetFixedDrives(drives, freeKiB, best, second);
    if (best < 0) {
        ShowMessage(kMsgNoFixedDrive, kIconWarning);
        return fail();
    }
    const Kel::String& bestRoot = drives[static_cast<size_t>(best)];
    const uint32_t bestKiB = freeKiB[static_cast<size_t>(best)];
    const uint32_t secondKiB = second >= 0 ? freeKiB[static_cast<size_t>(second)] : 0;

    // A drive's own folder for this user, never its top nor the temporary folder (which
    // may be memory): the buffer is to survive what it exists for.
    const Kel::String bestFolder(std::u16string_view(kernel::UserFolderOnVolume(bestRoot.View())));
    Kel::String folder = folderName ? Kel::String(folderName) : Kel::String();
    // A folder that is just the root of a listed drive is replaced by the user's folder on that
    // drive; a deeper folder is taken as given.
    for (const Kel::String& drive : drives)
        if (!folder.IsEmpty() && folder == drive)
            folder = Kel::String(std::u16string_view(kernel::UserFolderOnVolume(drive.View())));
    // The switch needs both a nearly full folder drive and a better best drive. With 500 KiB free
    // at the folder and 50,000 on the best drive the buffer moves; with 600 on the best drive the
    // given folder is kept.
    if (folder.IsEmpty()) {
        folder = bestFolder;
    } else if (Kel::GetDiskFreeKB(folder) <= kTooLittleFreeKiB && bestKiB >= kTooLittleFreeKiB) {
        ShowMessage(kMsgSwitchingDrive, kIconInformation, folder, bestRoot);
        folder = bestFolder;
    }

    // The best drive's folder is the fallback when the first cannot take the file; if both are the
    // same folder, it is tried twice.
    const Kel::String attempts[] = {folder, bestFolder};
    bool created = false;
    for (const Kel::String& attempt : attempts) {
        if (OpenFile(attempt, fileName)) {
            created = true;
            break;
        }
    }
    if (!created) {
        ShowMessage(kMsgCannotCreate, kIconWarning, folder);
        return fail();
    }

    // Free space is read from m_folder, which names the folder that really took the file and may
    // differ from the one first chosen.
    const uint32_t folderBytes = BytesOfKiB(Kel::GetDiskFreeKB(m_folder));
    const uint32_t bestBytes = BytesOfKiB(bestKiB);
    const uint32_t secondBytes = BytesOfKiB(secondKiB);
    uint64_t maximum = maxSize;
    // The size is half the best drive's space or all of the second's, whichever is more, within
    // the folder's own space and less the kept room. With 2,048,000,000 bytes free on the best
    // drive, which also holds the folder, and 512,000,000 on the second, that is 1,024,000,000 -
    // 204,800 = 1,023,795,200.
    if (maximum == 0) {
        // Unsigned as the sizes are: a drive with less than the kept room gives a size no
        // drive has, which the check below turns into the message about space.
        const uint32_t chosen = std::min(std::max(bestBytes / 2, secondBytes), folderBytes) - kKeptFreeBytes;
        // The reserver's size bounds the choice if there is one; otherwise 60 % of the available
        // address space does.
        const auto& reserver = TheHeapReservers().persist;
        maximum = std::min<uint64_t>(chosen, reserver ? reserver->Size() : AvailableVirtualShare());
    }
    // A maximum passed in by the caller goes through this limit and the space check too.
    maximum = std::min(maximum, kMaxBufferFileBytes);
    if (maximum > bestBytes) {
        ShowMessage(kMsgNoSpace, kIconWarning, m_folder);
        return fail();
    }
    if (!MapFile(maximum, m_growthStep, growable))
        return fail();

    // Version 3 gives the word 0xAA035555.
    Store32(MappingBase(), kHeaderWordBase | (uint32_t{version} << kVersionShift));
    // Starting the mark at 256 keeps the header word out of the slots. No extent is entered here;
    // the first Alloc brings in the memory through Grow.
    m_highWater = reinterpret_cast<uintptr_t>(MappingBase()) + kFirstSlot;
    m_version = version;
    // No attempt to grow has failed in the new file.
    m_full = false;
    // The stream is made last, when the path is final and the file is mapped.
    m_stream = Kel::BlkIStreamRef((new Kel::FileBlkIStream(m_path, this))->Intern());
    return true;
}

} // namespace KelUtil
