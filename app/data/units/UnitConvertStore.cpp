// The stored form of a units conversion, version 5, and every older form.
#include "app/data/units/UnitConvertInfo.h"
#include "app/data/units/UnitLibrary.h"
#include "base/number/NumberText.h"

namespace {

// Stream formats up to this one store no conversion version.
constexpr ULONG kLastUnversionedFormat = 2;
// Versions that changed the user part.
constexpr ULONG kUserBlockVersion = 2;
constexpr ULONG kCreationFlagsVersion = 4;
constexpr ULONG kUserUnitFlagVersion = 5;
constexpr size_t kOldNameBytes = 32;

// Reads are made in groups and the stream state is tested once after each group, before the values
// are relied on.
void ThrowIfShort(IBinInStream* stream)
{
    if (FAILED(stream->StreamState()))
        throw XKel(Kel::KEL_E_MAPSTREAMREAD);
}

Kel::String ReadText(IBinInStream* stream)
{
    Kel::String text;
    const HRESULT hr = stream->ReadKelString(text.OutArg());
    if (FAILED(hr))
        throw XKel(hr);
    ThrowIfShort(stream);
    return text;
}

} // namespace

HRESULT UnitConvertInfo::Write(IBinOutStream* stream) const
{
    if (!stream)
        return E_POINTER;
    // Read looks for this number only in stream formats above 2, so the target stream must have
    // such a format.
    stream->WriteWord32(kStoredVersion);
    base.Write(stream);
    // The user block: s, o, decimals, prefix index, unit flag, active (28 bytes).
    stream->WriteDouble(user.scale);
    stream->WriteDouble(user.offset);
    stream->WriteWord32(static_cast<ULONG>(user.decimals));
    stream->WriteWord32(static_cast<ULONG>(user.prefixIndex));
    // Both flags are cut to 16 bits; Read widens them through int16_t, so a stored 0xFFFF comes
    // back as -1.
    stream->WriteWord16(static_cast<unsigned short>(user.unitFlag));
    stream->WriteWord16(static_cast<unsigned short>(user.active));
    stream->WriteWord32(static_cast<ULONG>(creationFlags));
    // The name goes without its prefix, which Read rebuilds from the prefix index.
    stream->WriteKelString(userUnits.baseName.Interface());
    // Numbers in the texts are stored with neutral separators.
    for (const Kel::String& text : calibrationTexts)
        stream->WriteKelString(LocaleToCText(text).Interface());
    stream->WriteByte(onePoint ? 1 : 0);
    return stream->StreamState();
}

void UnitConvertInfo::Read(IBinInStream* stream)
{
    ULONG format = 0;
    stream->GetVersion(&format);
    ULONG version = 0;
    // Older formats leave the version at 0, which selects the oldest user block and skips the
    // one-point byte.
    if (format > kLastUnversionedFormat) {
        stream->ReadWord32(&version);
        ThrowIfShort(stream);
        if (version > kStoredVersion)
            throw XKel(Kel::KEL_E_NEWERVERSION2);
    }
    base.Read(stream);
    ReadUserPart(stream, version);
    // Each stored form has the four texts after the user part. They return to the user's
    // separators here, the reverse of the step in Write.
    for (Kel::String& text : calibrationTexts)
        text = CToLocaleText(ReadText(stream), false);
    onePoint = false;
    if (version != 0) {
        unsigned char stored = 0;
        stream->ReadByte(&stored);
        ThrowIfShort(stream);
        onePoint = stored != 0;
    }
    // The prefixed scale is not stored, so it is derived again once the user part is known.
    UpdatePrefixedUserScale();
    // Kept last, so that a read that throws adds nothing to the program's user units.
    AddUserUnit(GetUserUnit());
}

void UnitConvertInfo::ReadUserPart(IBinInStream* stream, ULONG version)
{
    creationFlags = 0;
    // This block holds the offset before the scale, the reverse of the later one. Locals take the
    // values, so the user fields change only after the short-stream test.
    if (version < kUserBlockVersion) {
        double offset = 0, scale = 0;
        unsigned short decimals = 0, active = 0;
        // The extra byte stays zero and ends a name that fills all 32 bytes.
        char name[kOldNameBytes + 1] = {};
        stream->ReadDouble(&offset);
        stream->ReadDouble(&scale);
        stream->ReadWord16(&decimals);
        stream->ReadWord16(&active);
        stream->ReadBytes(name, kOldNameBytes);
        ThrowIfShort(stream);
        user.scale = scale;
        user.offset = offset;
        user.decimals = static_cast<int16_t>(decimals);
        user.active = static_cast<int16_t>(active);
        user.unitFlag = 0;
        // The first byte is the prefix character, one byte of the old code page.
        user.prefixIndex = PrefixIndexOf(static_cast<char16_t>(static_cast<unsigned char>(name[0])));
        userUnits.Set(Kel::String(name + 1), PrefixAtIndex(user.prefixIndex));
        return;
    }
    ULONG decimals = 0, prefixIndex = 0;
    unsigned short unitFlag = 0, active = 0;
    stream->ReadDouble(&user.scale);
    stream->ReadDouble(&user.offset);
    stream->ReadWord32(&decimals);
    stream->ReadWord32(&prefixIndex);
    stream->ReadWord16(&unitFlag);
    stream->ReadWord16(&active);
    ThrowIfShort(stream);
    user.decimals = static_cast<int32_t>(decimals);
    user.prefixIndex = static_cast<int32_t>(prefixIndex);
    // Versions 2 to 4 have this word in the stream too; it must be read to keep the position, but
    // its content is ignored.
    user.unitFlag = version < kUserUnitFlagVersion ? 0 : static_cast<int16_t>(unitFlag);
    user.active = static_cast<int16_t>(active);
    if (version >= kCreationFlagsVersion) {
        ULONG flags = 0;
        stream->ReadWord32(&flags);
        ThrowIfShort(stream);
        creationFlags = static_cast<int32_t>(flags);
    }
    // The prefix index has to be read first, since it supplies the prefix character of the name.
    userUnits.Set(ReadText(stream), PrefixAtIndex(user.prefixIndex));
}
