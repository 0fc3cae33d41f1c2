/*
 * Moves a list of proportions to and from a binary stream as part of an id message. Writing and
 * reading both let the id message base go first and then handle the floats, so the two must keep
 * the same order. Incoming values are gathered in a local array and assigned to the message at the
 * end, so a corrupt record leaves the earlier proportions in place. Corruption travels as an XKel
 * exception inside the reader and leaves Read as a result code.
 */
#include "app/recording_window/view/PositionDragRectsMsg.h"

#include <cmath>
#include <cstring>
#include <algorithm>

#include "base/errors/Errors.h"
#include "base/errors/ResultCodes.h"
#include "framework/client/messages/MessageClassObjects.h"

namespace {

// Room reserved before the values are read: a count is believed only as far as the
// stream really holds values.
constexpr int32_t kMostReservedAhead = 256;

const QuonPersistClass<PositionDragRectsMsg> gPositionDragRectsClass;

ULONG FlagsFor(TQuonId viewTypeId)
{
    return PositionDragRectsMsg::kFlags | (viewTypeId ? MsgFlags::kViewSpecific : 0);
}

} // namespace

PositionDragRectsMsg::PositionDragRectsMsg(TQuonId id, const AssignableArray<float>& proportions,
                                           TQuonId viewTypeId, ULONG viewInstance)
    : AssignableArray<float>(proportions), PersistentIdMessage(id, FlagsFor(viewTypeId), viewTypeId, viewInstance)
{
}

PositionDragRectsMsg::PositionDragRectsMsg() : AssignableArray<float>(kDefaultCount)
{
    // The constructor argument just reserves room; the zeros must be added for Count() to report
    // 16.
    for (int32_t i = 0; i < kDefaultCount; ++i)
        Add(0.0f);
}

PositionDragRectsMsg::PositionDragRectsMsg(const PositionDragRectsMsg& other)
    : AssignableArray<float>(other), PersistentIdMessage(other)
{
}

HRESULT PositionDragRectsMsg::Write(IBinOutStream* stream)
{
    const HRESULT hr = QuonIdMessage::Write(stream);
    if (FAILED(hr))
        return hr;
    return WriteFloats(stream);
}

HRESULT PositionDragRectsMsg::WriteFloats(IBinOutStream* stream) const
{
    const auto count = static_cast<ULONG>(Count());
    stream->WriteWord32(count);
    // The negated count lets the reader detect corruption: 2 is followed by 0xFFFFFFFE, and the
    // two add up to 0 in 32 bits.
    stream->WriteWord32(0u - count);
    for (float value : *this) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        // Shifting out the low byte first fixes the byte order whatever the machine: 1.0f has the
        // bits 0x3F800000 and is written as 00 00 80 3F.
        const uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                                  static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
        stream->WriteBytes(bytes, sizeof bytes);
    }
    // Results of the single writes are not looked at; the stream's state answers for all of them.
    return stream->StreamState();
}

HRESULT PositionDragRectsMsg::Read(IBinInStream* stream)
{
    HRESULT hr = QuonIdMessage::Read(stream);
    if (FAILED(hr))
        return hr;
    try {
        ReadFloats(stream);
    } catch (const XKel& error) {
        return error.Code();
    }
    return stream->StreamState();
}

void PositionDragRectsMsg::ReadFloats(IBinInStream* stream)
{
    ULONG count = 0;
    ULONG check = 0;
    stream->ReadWord32(&count);
    stream->ReadWord32(&check);
    // A count of 0 with a check of 0 passes and gives an empty list. Failed reads could leave that
    // same pair of zeros, which is why the stream state is tested too. The upper limit keeps the
    // cast to int32_t from going negative.
    if (count + check != 0 || count > 0x7FFFFFFF || FAILED(stream->StreamState()))
        throw XKel(Kel::KEL_E_ARRAYSIZE);
    const auto wanted = static_cast<int32_t>(count);
    AssignableArray<float> values(std::min(wanted, kMostReservedAhead));
    for (int32_t i = 0; i < wanted; ++i) {
        uint8_t bytes[4] = {};
        if (FAILED(stream->ReadBytes(bytes, sizeof bytes)) || FAILED(stream->StreamState()))
            throw XKel(Kel::KEL_E_ARRAYSIZE);
        // The top byte is widened before its shift because a byte of 128 or more shifted by 24
        // does not fit a signed int.
        const uint32_t bits = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        // NaN compares false with 0, so the finite test is what rejects it.
        if (!std::isfinite(value) || value < 0)
            throw XKel(Kel::KEL_E_ARRAYSIZE);
        values.Add(value);
    }
    // Only a whole, sound record replaces the proportions.
    AssignableArray<float>::operator=(values);
}
