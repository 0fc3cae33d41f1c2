/*
 * Writes and reads two lists in binary streams: channel names, and runs of units handles.
 * WriteCount puts a count and its check word in front, and ReadCount tests both before a reader
 * clears or reserves its vector. A later failure throws out of the element loop and leaves the
 * list partly filled.
 */
#include "app/data/recording/ChannelLists.h"

#include "app/data/segments/SegmentStreams.h"
#include "base/errors/Errors.h"

namespace Kymar {

namespace {

// The least a name (a length word) and a run (a handle word and a segment word) take.
constexpr uint64_t kMinNameBytes = 4;
constexpr uint64_t kMinRunBytes = 8;

void Check(HRESULT hr)
{
    if (FAILED(hr))
        throw XKel(hr);
}

// The count after its check word; refuses counts that the bytes left cannot hold.
uint32_t ReadCount(IBinInStream* stream, uint64_t elementBytes)
{
    ULONG count = 0;
    ULONG check = 0;
    Check(stream->ReadWord32(&count));
    Check(stream->ReadWord32(&check));
    // The sum wraps to zero in 32 bits: a count of 3 is followed by 0xFFFFFFFD.
    if (count + check != 0)
        throw XKel(Kel::KEL_E_ARRAYSIZE);
    const uint64_t left = BytesLeft(stream);
    // UINT64_MAX from BytesLeft turns the size test off. The product is taken in 64 bits, so a
    // huge count cannot wrap past it.
    if (left != UINT64_MAX && uint64_t{count} * elementBytes > left)
        throw XKel(Kel::KEL_E_ARRAYSIZE);
    return count;
}

void WriteCount(IBinOutStream* stream, size_t count)
{
    stream->WriteWord32(static_cast<ULONG>(count));
    stream->WriteWord32(0u - static_cast<ULONG>(count));
}

} // namespace

void WriteNamesList(IBinOutStream* stream, const std::vector<Kel::String>& names)
{
    WriteCount(stream, names.size());
    for (const Kel::String& name : names)
        stream->WriteKelString(name.Interface());
}

void ReadNamesList(IBinInStream* stream, std::vector<Kel::String>& names)
{
    const uint32_t count = ReadCount(stream, kMinNameBytes);
    names.clear();
    names.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        IAutoKelString* text = nullptr;
        Check(stream->ReadKelString(&text));
        names.emplace_back(text);
        // Gives back the reference that ReadKelString handed out, once the list has its own entry.
        if (text)
            text->Release();
    }
}

void WriteUnitsRunList(IBinOutStream* stream, const std::vector<UnitsRun>& runs)
{
    WriteCount(stream, runs.size());
    for (const UnitsRun& run : runs) {
        Check(run.units.Write(stream));
        stream->WriteWord32(static_cast<ULONG>(run.firstSegment));
    }
}

void ReadUnitsRunList(IBinInStream* stream, std::vector<UnitsRun>& runs)
{
    const uint32_t count = ReadCount(stream, kMinRunBytes);
    runs.clear();
    runs.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        UnitsRun& run = runs.emplace_back();
        // E_INVALIDARG becomes the stream-read error; other codes pass through unchanged.
        if (const HRESULT hr = run.units.Read(stream); FAILED(hr))
            throw XKel(hr == E_INVALIDARG ? Kel::KEL_E_MAPSTREAMREAD : hr);
        ULONG first = 0;
        Check(stream->ReadWord32(&first));
        run.firstSegment = static_cast<int32_t>(first);
    }
}

} // namespace Kymar
