/*
 * Handles the parts of a data file that tell what it is, the header and the version stream, and
 * supplies the texts for its messages. The checks report through exceptions: kNewerFormat when a
 * newer program wrote the file, kDamagedData with a wrapped message when it cannot be accepted.
 * The helpers at the end look into a storage without throwing, so a caller can tell a missing part
 * from an unreadable one. Reading mirrors writing field by field, so both sides must change
 * together.
 */
#include "app/documents/recording/DataFileFormat.h"

#include <cstring>
#include <span>

#include "base/persist/StorageStreams.h"
#include "platform/kernel/VersionTable.h"
#include "platform/resource/Module.h"
#include "platform/resource/Resource.h"

namespace Kymar::DataFile {

namespace {

// Written to the file with its terminating zero, so sizeof gives 19 for the 18 visible characters.
// A change to the text or its length makes files already written fail the header check.
constexpr char kHeaderText[] = "Kelvane Kymar Data";
constexpr int kWrapColumns = 70;
constexpr const char16_t* kBreakCharacters = u" \t,.\\;:?]})!/|";
// Structured storage requires exclusive sharing for opening the elements inside a storage. A
// stream already open elsewhere therefore cannot be opened a second time through this mode.
constexpr DWORD kReadExclusive = STGM_READ | STGM_SHARE_EXCLUSIVE;

// Placeholders such as %1 are not filled in by Text; whoever shows the message has to do that.
constexpr resource::StringResource kTexts[] = {
    {kIdsNotADataFile, u"This file is not a data file of this program."},
    {kIdsCannotReadVersion,
     u"This file cannot be read by this version of the program. Contact your supplier to have the data recovered."},
    {kIdsWrittenByNewer, u"This file was written by a newer version of the program (%1). Install that version or a "
                         u"later one to open it."},
    {kIdsSettingsUnreadable, u"The settings stored in this file cannot be read."},
    {kIdsOnlyDataRead, u"Only the data will be read; the default settings are used instead."},
    {kIdsRecoveryPartial, u"The recovery of the data ended part-way: some data may be missing."},
    {kIdsReopenFailed, u"The saved file could not be opened again."},
    {kIdsAppendSettings, u"Appending a settings file only appends its macros. Do you want to go on?"},
    {kIdsUntitled, u"Untitled"},
    {kIdsWriteError, u"The file could not be written. Check the folder, the file permissions and the free disk space."},
    {kIdsClearData, u"The data has changes that are not saved. Do you want to clear it anyway?"},
    {kIdsCloseWhileRecordingMacro, u"A macro is being recorded. Do you want to close the document anyway?"},
    {kIdsPrintStamp, u"Printed on %1 by user %2"},
    {kIdsNoDataPad, u"This document has no Data Pad."},
    {kIdsMapMissing, u"The block map of this file (its \"Map\" stream) is missing, so the recorded data in it cannot "
                     u"be found. The file is not opened and stays as it is."},
    {kIdsMapUnreadable, u"The block map of this file (its \"Map\" stream) cannot be read, so the recorded data in it "
                        u"cannot be found. The file is not opened and stays as it is."},
    {kIdsBlocksMissing, u"The recorded data of this file (its \"Blocks_0\" stream) is missing. The file is not opened "
                        u"and stays as it is."},
    {kIdsSettingsMissing, u"The settings stored in this file are missing."},
    {kIdsBlocksDamaged, u"Part of the data in %1 cannot be read: %2 of its %3 blocks are damaged or missing and show "
                        u"as gaps."},
    {kIdsMapDamaged, u"Part of the block map of %1 cannot be read: segments or channels listed after the damage "
                     u"are missing and show as gaps."},
    {kIdsReplacePartlyRead, u"%1 was only partly read when it was opened: %2 Saving replaces the file with what could "
                            u"be read, and the rest is lost for good; Save As keeps the original. Replace the file "
                            u"anyway?"},
};

void EnsureTexts()
{
    // A static local registers the table once, at the first request for a text, and keeps it
    // registered until the program ends. This avoids depending on the order in which global
    // objects are built.
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kTexts));
}

[[noreturn]] void ThrowNotADataFile() { throw XKel(Wrapped(Text(kIdsNotADataFile)), kDamagedData); }

} // namespace

Kel::String Text(UINT id)
{
    EnsureTexts();
    return Kel::String(resource::LoadText(resource::ProgramModule(), id));
}

Kel::String Wrapped(const Kel::String& text)
{
    Kel::String wrapped = text;
    wrapped.WrapLines(kWrapColumns, Kel::String(u"\n"), Kel::String(kBreakCharacters));
    return wrapped;
}

// The limit itself belongs to the large side: a recording of exactly kLargeRecordingTicks gets the
// large shift.
DWORD ClusterShiftFor(int64_t totalTicks)
{
    return totalTicks < kLargeRecordingTicks ? kSmallClusterShift : kLargeClusterShift;
}

// Writes the length 19, the 19 bytes of text and then the kind. CheckDataHeader reads them in this
// order.
void WriteDataHeader(IBinOutStream* stream)
{
    stream->WriteWord16(static_cast<unsigned short>(sizeof kHeaderText));
    stream->WriteBytes(kHeaderText, sizeof kHeaderText);
    stream->WriteWord16(kHeaderKind);
}

// Goes from the general to the particular: a usable stream, its version, the text, then the kind.
// Each step relies on the one before, and a return without an exception means that all passed.
void CheckDataHeader(IBinInStream* stream)
{
    if (!stream || stream->StreamState() != S_OK)
        ThrowNotADataFile();
    ULONG version = 0;
    stream->GetVersion(&version);
    // Tested before any content is read, since a newer stream version may lay out its content
    // differently and would then be mistaken for a foreign file.
    if (version > kMaxHeaderStreamVersion)
        throw XKel(kNewerFormat);
    unsigned short length = 0;
    // The length must match exactly before the text is read, because the read below goes into a
    // buffer of just that size.
    if (FAILED(stream->ReadWord16(&length)) || length != sizeof kHeaderText)
        ThrowNotADataFile();
    char text[sizeof kHeaderText] = {};
    if (FAILED(stream->ReadBytes(text, length)) || std::memcmp(text, kHeaderText, length) != 0)
        ThrowNotADataFile();
    unsigned short kind = 0;
    if (FAILED(stream->ReadWord16(&kind)))
        ThrowNotADataFile();
    if (kind > kHeaderKind)
        throw XKel(kNewerFormat);
    if (kind == kUnreadableKind)
        throw XKel(Wrapped(Text(kIdsCannotReadVersion)), kDamagedData);
}

// A map stream that cannot be opened is reported in the same way as a wrong header: not a data
// file.
void CheckMapHeader(IStorage* storage)
{
    Kel::StorageBinInStream map(storage, kMap, Kel::OpenMode::in | Kel::OpenMode::binary);
    if (map.OpenResult() != S_OK)
        ThrowNotADataFile();
    CheckDataHeader(&map);
}

Kel::String ProgramVersionText()
{
    std::u16string name;
    std::u16string version;
    kernel::QueryVersionValue(resource::ProgramModule(), kernel::kVersionProductName, name);
    kernel::QueryVersionValue(resource::ProgramModule(), kernel::kVersionProductVersion, version);
    return Kel::String(std::u16string_view(name + u" " + version));
}

bool WriteVersion(IStorage* storage, const VersionInfo& info)
{
    Kel::StorageBinOutStream out(storage, kVersion, Kel::OpenMode::out | Kel::OpenMode::trunc | Kel::OpenMode::binary);
    out.WriteString(info.creator);
    out.WriteString(info.lastWriter);
    out.WriteWord32(kVersionWord);
    // The state is asked for only after the flush, as an error in writing buffered data may not
    // show until then.
    out.Flush();
    return out.StreamState() == S_OK;
}

// False means that there is no usable version stream, and info is then left as it was. A file from
// a newer program is not a false but an exception.
bool ReadVersion(IStorage* storage, VersionInfo& info)
{
    if (!HasStream(storage, kVersion))
        return false;
    Kel::StorageBinInStream in(storage, kVersion, Kel::OpenMode::in | Kel::OpenMode::binary);
    Kel::String creator;
    Kel::String lastWriter;
    ULONG word = 0;
    if (in.OpenResult() != S_OK || FAILED(in.ReadString(creator)) || FAILED(in.ReadString(lastWriter)))
        return false;
    // Filled in before the version word is judged, so a caller that catches the exception can
    // still name the program that wrote the file.
    info.creator = creator;
    info.lastWriter = lastWriter;
    // A missing version word is tolerated: the two strings alone are enough for a true result.
    if (SUCCEEDED(in.ReadWord32(&word)) && word > kVersionWord)
        throw XKel(kNewerFormat);
    return true;
}

// Zero stands for an empty stream, a missing one and one that cannot be opened; HasStream tells
// the missing one apart.
uint64_t StreamSize(IStorage* storage, const char16_t* name)
{
    if (!storage)
        return 0;
    IStream* stream = nullptr;
    if (FAILED(storage->OpenStream(name, nullptr, kReadExclusive, 0, &stream)) || !stream)
        return 0;
    STATSTG stat{};
    // Without the name, Stat allocates no string that would have to be freed here.
    const HRESULT hr = stream->Stat(&stat, STATFLAG_NONAME);
    stream->Release();
    return SUCCEEDED(hr) ? stat.cbSize.QuadPart : 0;
}

bool HasStream(IStorage* storage, const char16_t* name)
{
    if (!storage)
        return false;
    IStream* stream = nullptr;
    const HRESULT hr = storage->OpenStream(name, nullptr, kReadExclusive, 0, &stream);
    if (stream)
        stream->Release();
    // Any error other than "not found" counts as present. A damaged or locked stream is thus
    // reported as unreadable when it is read, and not as missing.
    return hr != STG_E_FILENOTFOUND;
}

bool HasStorage(IStorage* storage, const char16_t* name)
{
    if (!storage)
        return false;
    IStorage* sub = nullptr;
    const HRESULT hr = storage->OpenStorage(name, nullptr, kReadExclusive, nullptr, 0, &sub);
    if (sub)
        sub->Release();
    // Stricter than HasStream: a sub-storage that exists but cannot be opened counts as absent.
    return SUCCEEDED(hr);
}

} // namespace Kymar::DataFile
