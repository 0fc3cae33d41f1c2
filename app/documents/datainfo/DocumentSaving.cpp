/*
 * Writes a recording document to disk in a chosen file type and makes copies under generated
 * names. SaveCopy splits a path into folder and base name, lets GeneratedCopyPath find a free name
 * and passes the result to SaveDocumentInFormat. There RunWriter picks the writer: the document
 * itself for data, text and settings, a registered module for other types. Codes and exceptions
 * from the writer are merged into one result and at most one message box. File types come from the
 * process-wide descriptor list, which has to be filled before a copy or a module save can work.
 */
#include "app/documents/datainfo/DocumentSaving.h"

#include <span>

#include "app/documents/datainfo/FileDescriptors.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/documents/recording/TextExport.h"
#include "base/errors/Errors.h"
#include "base/files/FileOps.h"
#include "framework/client/handlers/MessageHandler.h"
#include "platform/kernel/File.h"
#include "platform/kernel/FileSystem.h"
#include "platform/kernel/SafeFiles.h"
#include "platform/kernel/TemporaryFiles.h"
#include "platform/resource/Resource.h"

namespace Kymar {

namespace {

constexpr double kMaxSamplingRateForCopies = 3201.0;
constexpr int kClockOfLocale = 8;

constexpr resource::StringResource kSavingTexts[] = {
    {kIdsSamplingTooFastToSave, u"The program is sampling too fast to save a copy now."},
};

Kel::String SavingText(UINT id)
{
    // The static registers the table once, on the first call, and has to stand before the load
    // that relies on it.
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kSavingTexts));
    return Kel::String(resource::LoadText(resource::ProgramModule(), id));
}

void ShowBox(const Kel::String& text, const Kel::String& caption)
{
    Kel::MessageBoxCall call;
    call.text = text;
    call.caption = caption;
    Kel::AppMessageBox(call);
}

// Accepts both kinds of slash and drops the last one: "C:/data\run.txt" has it at index 7 and
// gives "C:/data". A bare file name gives an empty string, which callers replace with ".".
Kel::String FolderOfPath(const Kel::String& path)
{
    const int slash = path.FindLastOf(u"/\\", path.Length() - 1);
    return slash < 0 ? Kel::String() : path.Mid(0, slash);
}

Kel::String NameOfPath(const Kel::String& path)
{
    const int slash = path.FindLastOf(u"/\\", path.Length() - 1);
    return slash < 0 ? path : path.Mid(slash + 1, path.Length() - slash - 1);
}

// Cuts at the last dot only, so "run.2.txt" becomes "run.2". A dot at index 0 does not count as an
// extension, so ".txt" stays whole instead of becoming empty.
Kel::String WithoutExtension(const Kel::String& name)
{
    const int dot = name.FindLastOf(u".", name.Length() - 1);
    return dot <= 0 ? name : name.Mid(0, dot);
}

Kel::String Joined(const Kel::String& folder, const Kel::String& name)
{
    Kel::String path = folder;
    if (!path.IsEmpty() && !path.View().ends_with(u'/'))
        path += u"/";
    path += name;
    return path;
}

// A module's writer writes beside the target first, so that a failure keeps the old file.
HRESULT SaveThroughModule(DKymarDocument&, const Kel::String& path, int32_t kind, ULONG flags, TQuonId formatId)
{
    // The writer is looked up by id in the registered list, so an unknown type fails before a
    // temporary file exists.
    IDocFileDescr* registered = FindFileDescriptor(formatId);
    if (!registered)
        return E_FAIL;
    char16_t temporary[MAX_PATH] = {};
    const Kel::String folder = FolderOfPath(path);
    // The temporary file has to be in the target's folder because the move below is not allowed to
    // copy between volumes. A path without a folder uses the current one.
    if (kernel::CreateListedTemporaryFile((folder.IsEmpty() ? Kel::String(u".") : folder).c_str(), u"KYS", temporary) ==
        0)
        return E_FAIL;
    HRESULT hr = E_FAIL;
    Kel::COMPtr<IFileSaveAsClass2> writer2;
    Kel::COMPtr<IFileSaveAsClass> writer;
    // The newer interface is preferred because only it can be told to stay without dialogs. The
    // other bits of flags are masked out and do not reach the module.
    if (SUCCEEDED(registered->QueryInterface(IFileSaveAsClass2::iid, writer2.ClearForOutputVoid())) && writer2)
        hr = writer2->SaveAs(nullptr, temporary, kind, (flags & kSaveWithoutDialogs) ? kSaveWithoutDialogs : 0, nullptr);
    else if (SUCCEEDED(registered->QueryInterface(IFileSaveAsClass::iid, writer.ClearForOutputVoid())) && writer)
        hr = writer->SaveAs(nullptr, temporary, kind, nullptr);
    // Only S_OK puts the new file in place; another success code such as S_FALSE counts as not
    // written. A failed move becomes E_FAIL, so the next step also removes the temporary file.
    if (hr == S_OK && !MoveFileExW(temporary, path.c_str(), MOVEFILE_REPLACE_EXISTING))
        hr = E_FAIL;
    if (hr != S_OK)
        DeleteFileW(temporary);
    return hr;
}

// Routes by format id. The document's own writers that answer with a bool are mapped to S_OK or
// E_FAIL, and exceptions pass through to SaveDocumentInFormat, which turns them into a result and
// a text.
HRESULT RunWriter(DKymarDocument& document, const Kel::String& path, int32_t kind, ULONG flags, TQuonId formatId)
{
    const bool selection = kind == kSaveSelection;
    if (formatId == SaveFormatIdData()) {
        DocumentSelection range;
        // Asking for the selection when the document has none is a failure, not a save of the
        // whole. For a whole save the range keeps its initial values and goes along with selection
        // set to false.
        if (selection && !GetDocumentSelection(document, range))
            return E_FAIL;
        return document.SaveAsFile(path, selection, range.start, range.end) ? S_OK : E_FAIL;
    }
    if (formatId == SaveFormatIdText())
        return document.SaveAsText(path, selection, (flags & kSaveWithoutDialogs) != 0);
    if (formatId == SaveFormatIdSettings())
        return document.SaveSettingsFile(path) ? S_OK : E_FAIL;
    // The Data Pad writes its own files.
    if (formatId == SaveFormatIdDataPadText() || formatId == SaveFormatIdDataPadWorkbook())
        return E_FAIL;
    return SaveThroughModule(document, path, kind, flags, formatId);
}

// Results that need no message box: success, a cancelled save, a failure already shown, and one
// meant to stay quiet. Leaving out kSaveReported would show the same failure twice.
bool IsSilent(HRESULT hr) { return hr == S_OK || hr == kSaveAborted || hr == kSaveReported || hr == kSaveSilent; }

} // namespace

HRESULT SaveDocumentInFormat(DKymarDocument& document, const Kel::String& path, int32_t kind, ULONG flags,
                             IDocFileDescr* descriptor, const SaveNotifications* notifications)
{
    // Without a descriptor the data file is meant. The id falls back to the data format even when
    // the list holds no descriptor for it, so a plain save does not depend on the list.
    if (!descriptor)
        descriptor = FindFileDescriptor(SaveFormatIdData());
    const TQuonId formatId = descriptor ? FormatIdOf(descriptor) : SaveFormatIdData();
    // The selection in the data format is not a plain save, so observers hear of it as they do of
    // every other format.
    const bool plain = formatId == SaveFormatIdData() && kind != kSaveSelection;
    const bool notify = !plain && notifications;
    if (notify && notifications->began)
        notifications->began(path, kind, formatId);

    HRESULT result = S_OK;
    Kel::String message;
    try {
        result = RunWriter(document, path, kind, flags, formatId);
    } catch (const Kel::XCompleteExceptionDescription& error) {
        // This exception's text is shown as it is, while the two handlers below put the general
        // write-error text and a blank line in front of theirs.
        result = error.Code();
        message = error.Message();
    } catch (const XKel& error) {
        result = error.Code();
        message = DataFile::Text(DataFile::kIdsWriteError);
        message += u"\n\n";
        message += error.Message();
    } catch (const std::exception& error) {
        result = E_FAIL;
        message = DataFile::Text(DataFile::kIdsWriteError);
        message += u"\n\n";
        message += Kel::String(error.what());
    }
    // An exception may carry code 0. Without this step it would pass as S_OK and the failure would
    // go unreported.
    if (result == 0 && !message.IsEmpty())
        result = DataFile::kDamagedData;

    if (IsSilent(result)) {
        if (notify && notifications->ended)
            notifications->ended(path, result, message);
        return result;
    }
    // A writer that failed with a code alone has left no text, so one is made from the code.
    if (message.IsEmpty())
        message = XKel(result).Message();
    // Observers get the original code and are told before the box opens; the caller gets
    // kSaveReported instead, so that it does not report the failure again.
    if (notify && notifications->ended)
        notifications->ended(path, result, message);
    ShowBox(message, Kel::String(document.GetTitle().c_str()));
    return kSaveReported;
}

// Tries up to kMaxCopyNameTries names and returns the first that is not on disk. Numbering takes
// precedence over date and time. With base "run" and counter 4 the first try is "run5"; if that
// exists, "run6" follows and the counter stays at 6, so the next copy goes on from 7.
Kel::String GeneratedCopyPath(const Kel::String& folder, const Kel::String& baseName, const Kel::String& extension,
                              ULONG flags, int32_t& counter, const TimeDate& now)
{
    for (int attempt = 0; attempt < kMaxCopyNameTries; ++attempt) {
        Kel::String name = baseName;
        if (flags & kCopyNumbered) {
            name += Kel::String(std::to_string(++counter).c_str());
        } else {
            if (flags & kCopyDate) {
                name += now.FormatDate(false, false);
                // The first dated name has no number; later tries add " 1", " 2" and so on to get
                // past files that already exist.
                if (attempt > 0) {
                    name += u" ";
                    name += Kel::String(std::to_string(attempt).c_str());
                }
            }
            if (flags & kCopyTime) {
                if (flags & kCopyDate)
                    name += u" ";
                name += now.FormatTime(0, false, kClockOfLocale);
            }
        }
        // Slashes and colons cannot stand in a file name.
        name.ReplaceChar(u'/', u'-');
        // A time such as 10:45 becomes 10;45. The replacement covers the base name too, and runs
        // before the folder is joined on, so the path's own slashes and drive colon survive.
        name.ReplaceChar(u':', u';');
        Kel::String path = Joined(folder, name);
        if (!extension.IsEmpty()) {
            path += u".";
            path += extension;
        }
        if (!Kel::FileExists(path))
            return path;
    }
    return Kel::String();
}

void SaveCopy(DKymarDocument& document, const Kel::String& path, TQuonId formatId, ULONG flags, int32_t& counter,
              DocumentHostAccess* host, const TimeDate& now, const SaveNotifications* notifications)
{
    // A null host skips this check. The limit itself is still allowed, since only a higher total
    // rate refuses the copy.
    if (host && host->IsAnyUnitSampling() && host->TotalSamplingRate() > kMaxSamplingRateForCopies) {
        ShowBox(SavingText(kIdsSamplingTooFastToSave), Kel::String(u"Kymar"));
        return;
    }
    // The path only supplies the folder and the base name; its extension is dropped and the
    // descriptor's own is used.
    Kel::String folder = FolderOfPath(path);
    const Kel::String baseName = WithoutExtension(NameOfPath(path));
    // A missing folder is created first, and the copy is given up without a message if that fails.
    if (!folder.IsEmpty() && GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES &&
        !kernel::CreateFolderPath(folder.View()))
        return;
    if (folder.IsEmpty())
        folder = Kel::String(u".");
    IDocFileDescr* descriptor = FindFileDescriptor(formatId);
    if (!descriptor)
        return;
    const Kel::String target = GeneratedCopyPath(folder, baseName, ExtensionOf(descriptor), flags, counter, now);
    if (target.IsEmpty())
        return;
    // The copy flags have their own meaning and are not passed on; 0 leaves the writer's dialogs
    // allowed. The result can be ignored because a failure has already been shown inside the call.
    SaveDocumentInFormat(document, target, (flags & kCopySelection) ? kSaveSelection : kSaveWhole, 0, descriptor,
                         notifications);
}

HRESULT SendSaveCopyMessage(IMessageHandler* target, const Kel::String& path, TQuonId formatId, ULONG flags)
{
    if (!target)
        return E_POINTER;
#pragma pack(push, 1)
    // Packed so that the fields follow one another without gaps, in the order in which the
    // descriptor word lists their kinds. The string goes in as a bare pointer, with no reference
    // taken here.
    struct Record {
        TQuonId id;
        uint32_t descriptor;
        IAutoKelString* path;
        uint32_t formatId;
        uint32_t flags;
    };
#pragma pack(pop)
    // The payload's kinds, one code each from the lowest bits: a text, two 32-bit values.
    constexpr uint32_t kTextAndTwoWords = 0x117;
    const Record record{kSaveCopyMessageId, kTextAndTwoWords, path.Interface(), formatId, flags};
    QuonMessageSender sender(target, false);
    return sender.SendDataMessage(target, &record, kSaveCopyMessageFlags);
}

} // namespace Kymar
