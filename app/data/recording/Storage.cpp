// Writing a range of the recording as a map body and its blobs, and reading a map back.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/StdHeap.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/segments/SegmentStreams.h"
#include "app/documents/compound/StorageStreamBuf.h"
#include "base/bootlog/BootLog.h"
#include "base/errors/Errors.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/progress/Progress.h"

namespace Kymar {

namespace {

constexpr uint16_t kMapVersion = 3;
constexpr uint16_t kDataHeaderKind = 3;
// The length word and the text both count the terminating zero, so 18 characters are stored and
// compared as 19 bytes.
constexpr char kDataHeaderText[] = "Kelvane Kymar Data";
constexpr UINT kIdsSavingData = 19200;
// The smallest segment record: version word, information, channel and comment counts.
constexpr uint64_t kMinSegmentRecordBytes = 4 + kInfoBytes + 2 + 2;
constexpr uint64_t kMinOldSegmentRecordBytes = kOldInfoBytes + 2 + 2;
constexpr uint64_t kMinStringBytes = 4;
constexpr unsigned kOpenForReading = 1 | 32;

XKel ArraySizeError() { return XKel(Kel::String(u"KymarMemData array size error"), Kel::KEL_E_BADARITHMETIC); }

void WriteDataHeader(IBinOutStream* stream)
{
    stream->WriteWord16(static_cast<unsigned short>(sizeof kDataHeaderText));
    stream->WriteBytes(kDataHeaderText, sizeof kDataHeaderText);
    stream->WriteWord16(kDataHeaderKind);
}

bool ReadDataHeader(IBinInStream* stream)
{
    unsigned short length = 0;
    // The length must match before ReadBytes uses it, since text has room for exactly that many
    // bytes.
    if (FAILED(stream->ReadWord16(&length)) || length != sizeof kDataHeaderText)
        return false;
    char text[sizeof kDataHeaderText] = {};
    unsigned short kind = 0;
    return SUCCEEDED(stream->ReadBytes(text, length)) && std::memcmp(text, kDataHeaderText, length) == 0 &&
           SUCCEEDED(stream->ReadWord16(&kind)) && kind == kDataHeaderKind;
}

} // namespace

// Runs WriteBody and turns what it throws into a result code: an XKel gives its own code, another
// std::exception, running out of memory included, gives E_FAIL. What has already gone to the two
// streams is not undone.
HRESULT KymarMemData::Write(Kel::BlockStreamWriter* blockStream, IBinOutStream* mapStream, uint32_t start, uint32_t end)
{
    if (!blockStream || !mapStream)
        return E_POINTER;
    try {
        return WriteBody(blockStream, mapStream, start, end);
    } catch (const XKel& error) {
        BootLogLine(u"KymarMemData::Write XKel : " + std::u16string(error.Message().c_str()));
        return error.Code();
    } catch (const std::exception& error) {
        BootLogLine(u"KymarMemData::Write exception : " + std::u16string(Kel::String(error.what()).c_str()));
        return E_FAIL;
    }
}

// Cuts the range into parts, writes their blobs to the block stream and then the map fields:
// version, channel count, flag, segment records, names and two totals. Segments that are only
// partly covered at the ends of the range are cut out as copies. ReadMapBody reads the same fields
// in the same order, so the two must change together.
HRESULT KymarMemData::WriteBody(Kel::BlockStreamWriter* blockStream, IBinOutStream* mapStream, uint32_t start,
                                uint32_t end)
{
    const uint32_t endOfData = EndPosition();
    // Taken before end is clamped and normalised, because afterwards a request to the end can no
    // longer be told from an exact position.
    const bool toEnd = end >= endOfData;
    end = std::min(end, endOfData);
    NormalizeSegmentEnds(&start, &end);
    if (m_sampling && toEnd)
        end = std::max(end, start);
    if (end < start)
        return E_INVALIDARG;
    const auto count = static_cast<uint32_t>(m_segments.size());
    const bool whole = start == 0 && end == PackPosition(count, 0);
    const uint32_t startSegment = SegmentOf(start);
    const uint32_t endSegment = SegmentOf(end);
    const bool sameSegment = startSegment == endSegment;
    IHeap* heap = &KelUtil::TheStdHeap();

    AllChanRef firstPart;
    AllChanRef tail;
    if (TickOf(start) != 0 && startSegment < count)
        firstPart = Adopt(m_segments[startSegment]->MakeSubRange(TickOf(start), sameSegment ? TickOf(end) : 0xFFFF,
                                                                 heap, 0));
    // When both ends fall in one segment, firstPart already stops at TickOf(end) and a tail would
    // store those ticks twice. If such a range starts at tick 0 there is no firstPart, and the
    // tail alone covers it.
    if (TickOf(end) != 0 && endSegment < count && (!sameSegment || !firstPart))
        tail = Adopt(m_segments[endSegment]->MakeSubRange(0, TickOf(end), heap, 0));

    std::vector<AllChan*> parts;
    if (firstPart)
        parts.push_back(firstPart.get());
    // Whole segments run up to but not including endSegment. A range from segment 2, tick 100 to
    // segment 5, tick 40 gives a cut of 2, the whole of 3 and 4 and a cut of 5, so n is 4; from
    // tick 0 of 2 to tick 0 of 5 it gives 2, 3 and 4 without cuts.
    const uint32_t wholeFrom = firstPart ? startSegment + 1 : startSegment;
    const uint32_t wholeTo = sameSegment && firstPart ? wholeFrom : std::min(endSegment, count);
    for (uint32_t s = wholeFrom; s < wholeTo; ++s)
        parts.push_back(m_segments[s].get());
    if (tail)
        parts.push_back(tail.get());
    const auto n = static_cast<uint32_t>(parts.size());

    Kel::ShowProgress progress(n, Kel::LoadStringResource(nullptr, kIdsSavingData, true), Kel::String());
    WriteDataHeader(mapStream);
    if (!blockStream->WriteVersion(kBlockStreamVersion))
        return blockStream->Failure();
    const uint64_t blobAreaStart = blockStream->Position();
    uint64_t unpackedBytes = 0;
    for (AllChan* part : parts) {
        if (progress.IsCancelled())
            return E_ABORT;
        part->WriteBlocks(*blockStream);
        unpackedBytes += part->m_bytesWritten;
        if (!blockStream->IsOk())
            return blockStream->Failure();
        progress.Step();
    }
    const uint64_t blobAreaBytes = blockStream->Position() - blobAreaStart;

    mapStream->WriteWord16(kMapVersion);
    mapStream->WriteWord16(static_cast<unsigned short>(m_channelCount));
    mapStream->WriteByte(m_storedFlag);
    mapStream->WriteWord32(n);
    // The count is followed by its two's complement so that the reader can check it: 3 is stored
    // as 3 and 0xFFFFFFFD, which add up to 0 in 32 bits. An empty range stores 0 twice and passes
    // too.
    mapStream->WriteWord32(0u - n);
    for (uint32_t i = 0; i < n; ++i) {
        if (i > 0) {
            parts[i]->WriteMapRecord(mapStream, false);
            continue;
        }
        // The first record of a range starts its record: a copy is marked, never the
        // recording's own segment.
        AllChanRef first;
        // A cut piece is already a separate object and can be marked directly. When the tail is
        // parts[0] there is no firstPart, so the choice below picks the right one.
        if (parts[0] == firstPart.get() || parts[0] == tail.get())
            first = firstPart ? firstPart : tail;
        else
            first = Adopt(new AllChan(*parts[0], false, true));
        const AllChan& original = *m_segments[startSegment];
        // The position counts from the start of the original record: with 5000 ticks of the record
        // before this segment and a cut at tick 100, the value is 5100.
        first->MarkFirstWritten(static_cast<int32_t>(original.m_ticksBeforeInRecord + TickOf(start)));
        first->WriteMapRecord(mapStream, false);
    }
    auto* own = dynamic_cast<Kel::BinOutStreamImpl*>(mapStream);
    mapStream->WriteWord32(static_cast<ULONG>(m_names.size()));
    mapStream->WriteWord32(0u - static_cast<uint32_t>(m_names.size()));
    for (const Kel::String& name : m_names) {
        if (own)
            own->WriteString(name);
        else
            mapStream->WriteKelString(name.Interface());
    }
    // Only a write of the whole recording renews the totals; a partial range writes the values
    // already held from an earlier write or read.
    if (whole) {
        m_storedValues[0] = unpackedBytes;
        m_storedValues[1] = blobAreaBytes;
    }
    mapStream->WriteUInt64(&m_storedValues[0]);
    mapStream->WriteUInt64(&m_storedValues[1]);
    if (mapStream->StreamState() != S_OK)
        return Kel::KEL_E_BADOUTPUTSTREAM;
    return S_OK;
}

HRESULT KymarMemData::WriteToStorage(IStorage* storage, uint32_t start, uint32_t end)
{
    if (!storage)
        return E_POINTER;
    constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    Kel::COMPtr<IStream> map;
    Kel::COMPtr<IStream> blocks;
    HRESULT hr = storage->CreateStream(u"Map", kCreate, 0, 0, map.ClearForOutput());
    if (SUCCEEDED(hr))
        hr = storage->CreateStream(u"Blocks_0", kCreate, 0, 0, blocks.ClearForOutput());
    if (FAILED(hr))
        return hr;
    {
        // The inner scope flushes and then destroys the writers before the streams are committed,
        // so that buffered bytes reach the streams first.
        Kel::StorageStreamBuf buffer(map.get());
        Kel::BinOutStreamImpl mapStream(&buffer, false, false);
        Kel::BlockStreamWriter writer(blocks.get());
        hr = Write(&writer, &mapStream, start, end);
        mapStream.Flush();
    }
    // Streams of a storage that is not transacted have nothing to commit.
    auto commit = [](IStream* stream) {
        const HRESULT result = stream->Commit(0);
        return result == E_NOTIMPL ? S_OK : result;
    };
    if (SUCCEEDED(hr))
        hr = commit(map.get());
    if (SUCCEEDED(hr))
        hr = commit(blocks.get());
    return hr;
}

// Opens the blob stream, then the map that is given it as its source, and reads the map after
// checking its header. blockSource is changed only when all of this succeeds; on failure the
// caller keeps the source it had.
bool KymarMemData::ReadFromStorage(IStorage* storage, Kel::BlkIStreamRef& blockSource)
{
    if (!storage)
        return false;
    Kel::BlkIStream* source = (new Kel::KelBlkIStream(storage, Kel::String(u"Blocks_0")))->Intern();
    Kel::BlkIStreamRef held(source);
    if (!source->Open(0))
        return false;
    Kel::StorageMapIStream map(storage, u"Map", kOpenForReading, Kel::StorageStreamBuf::kNeverCreate, source);
    if (map.StreamState() != S_OK || !ReadDataHeader(&map))
        return false;
    if (FAILED(ReadMap(&map)))
        return false;
    blockSource = std::move(held);
    return true;
}

// Appends the map's segments to those already present, so the count before the call is where a
// rollback cuts, while the names are copied because reading may overwrite them in place.
HRESULT KymarMemData::ReadMap(IBinInStream* stream)
{
    if (!stream)
        return E_POINTER;
    const size_t before = m_segments.size();
    std::vector<Kel::String> names = m_names;
    HRESULT hr = S_OK;
    try {
        hr = ReadMapBody(stream);
    } catch (const XKel& error) {
        // An exception that carries a success code must still count as a failure, or the rollback
        // below would be skipped.
        hr = FAILED(error.Code()) ? error.Code() : Kel::KEL_E_MAPSTREAMREAD;
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        // Nothing of a damaged map stays.
        m_segments.resize(before);
        m_names = std::move(names);
        RebuildSegmentInfo();
    }
    return hr;
}

// The version decides how much follows the segment records: 1 ends there, 2 adds the names, 3 adds
// the two totals as well. The data header must already have been read.
HRESULT KymarMemData::ReadMapBody(IBinInStream* stream)
{
    m_mapLeftBytesUnread = false;
    unsigned short version = 0;
    if (FAILED(stream->ReadWord16(&version)))
        return Kel::KEL_E_MAPSTREAMREAD;
    if (version == 0)
        return Kel::KEL_E_NOTVALIDFILE;
    if (version > kMapVersion)
        return Kel::KEL_E_NEWERVERSION2;
    unsigned short channels = 0;
    unsigned char flag = 0;
    ULONG n = 0;
    ULONG m = 0;
    if (FAILED(stream->ReadWord16(&channels)) || FAILED(stream->ReadByte(&flag)) || FAILED(stream->ReadWord32(&n)) ||
        FAILED(stream->ReadWord32(&m)))
        return Kel::KEL_E_MAPSTREAMREAD;
    Kel::CheckRange(channels, kMaxChannels);
    if (static_cast<uint32_t>(n + m) != 0)
        throw ArraySizeError();
    ULONG streamVersion = 0;
    stream->GetVersion(&streamVersion);
    const uint64_t minRecord = streamVersion >= 5 ? kMinSegmentRecordBytes : kMinOldSegmentRecordBytes;
    // The product is 64-bit and cannot wrap. A damaged count is refused before reserve asks for
    // memory: the bytes left must hold at least n records of the smallest size.
    if (uint64_t{n} * minRecord > BytesLeft(stream))
        throw ArraySizeError();
    m_storedFlag = flag;
    m_segments.reserve(m_segments.size() + n);
    // Tick positions are 32-bit: a map whose segments add up to more is damaged.
    uint64_t totalTicks = static_cast<uint64_t>(std::max<int32_t>(m_totalTicks, 0));
    for (ULONG i = 0; i < n; ++i) {
        const AllChan* previous = m_segments.empty() ? nullptr : m_segments.back().get();
        AllChanRef segment = Adopt(new AllChan(stream, previous));
        if (stream->StreamState() != S_OK)
            return Kel::KEL_E_MAPSTREAMREAD;
        totalTicks += segment->m_info.length;
        if (totalTicks > static_cast<uint64_t>(INT32_MAX))
            return Kel::KEL_E_MAPSTREAMREAD;
        AppendSegment(segment);
    }
    if (version >= 2) {
        ULONG count = 0;
        ULONG check = 0;
        if (FAILED(stream->ReadWord32(&count)) || FAILED(stream->ReadWord32(&check)))
            return Kel::KEL_E_MAPSTREAMREAD;
        if (static_cast<uint32_t>(count + check) != 0 || uint64_t{count} * kMinStringBytes > BytesLeft(stream))
            throw ArraySizeError();
        auto* own = dynamic_cast<Kel::BinInStreamImpl*>(stream);
        std::vector<Kel::String> names(count);
        for (ULONG i = 0; i < count; ++i) {
            if (!own || FAILED(own->ReadString(names[i])))
                return Kel::KEL_E_MAPSTREAMREAD;
        }
        for (ULONG i = 0; i < count; ++i)
            SetChannelNameText(static_cast<int32_t>(i), names[i]);
    }
    // Maps before version 3 carry no totals, so both become 0 instead of keeping older values.
    m_storedValues[0] = 0;
    m_storedValues[1] = 0;
    if (version >= 3 && (FAILED(stream->ReadUInt64(&m_storedValues[0])) || FAILED(stream->ReadUInt64(&m_storedValues[1]))))
        return Kel::KEL_E_MAPSTREAMREAD;
    // A map is written whole, and read whole it ends where its stream ends.
    m_mapLeftBytesUnread = BytesLeft(stream) > 0;
    RebuildSegmentInfo();
    m_modified = false;
    return S_OK;
}

} // namespace Kymar
