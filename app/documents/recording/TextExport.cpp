/*
 * Writes a recording, or the selected part of it, as text into a temporary file and replaces the
 * target only once all rows are out. SaveAsText settles the range and options first, then pulls
 * rows from a KymarDataTextWriter into a stream. The stream's ConvertingFileBuf collects UTF-16,
 * turns it into UTF-8 through TranslationFailure_codecvt and writes the bytes to the ExportFile's
 * handle. The facet raises a flag shared with SaveAsText, which thereby tells text that cannot be
 * converted from a failed write. The remembered options and the asker are process-wide statics.
 */
#include "app/documents/recording/TextExport.h"

#include <array>
#include <initializer_list>
#include <span>
#include <vector>

#include "app/documents/recording/DataFileFormat.h"
#include "app/documents/recording/KymarDocument.h"
#include "base/errors/Errors.h"
#include "base/progress/Progress.h"
#include "base/time/ClockTime.h"
#include "platform/kernel/File.h"
#include "platform/kernel/FileSystem.h"
#include "platform/kernel/TemporaryFiles.h"
#include "platform/resource/Resource.h"

namespace Kymar {

namespace {

constexpr int32_t kRowsPerStep = 128;
constexpr UINT kExportWarningIcon = 0x30;

constexpr resource::StringResource kExportTexts[] = {
    {kIdsNoDataToWrite, u"There is no data to write."},
    {kIdsFormattingAsText, u"Formatting the data as text"},
    {kIdsRegionalOptionsMismatch,
     u"The file cannot be saved with the current regional and language options: channel names, unit names and "
     u"comments must be in a language that matches them. Choose \"Ignore regional options\" to save it anyway."},
    {kIdsSaveSelectionAsText, u"Save Selection as Text"},
    {kIdsSaveFileAsText, u"Save File as Text"},
};

Kel::String ExportText(UINT id)
{
    // Runs on the first call, so the texts are registered before the load below.
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kExportTexts));
    return Kel::String(resource::LoadText(resource::ProgramModule(), id));
}

TextOptionsAsker& TheTextOptionsAsker()
{
    // Empty until SetTextOptionsAsker fills it; SaveAsText then goes ahead without asking.
    static TextOptionsAsker asker;
    return asker;
}

// UTF-16 text converted through the facet into a file; a failed conversion or write makes
// the stream bad.
class ConvertingFileBuf final : public std::basic_streambuf<char16_t> {
public:
    // Borrows both the handle and the facet: they must outlive the buffer, and closing the file
    // stays with ExportFile.
    ConvertingFileBuf(HANDLE file, const std::codecvt<char16_t, char, std::mbstate_t>& facet)
        : m_file(file), m_facet(facet)
    {
        setp(m_wide.data(), m_wide.data() + m_wide.size());
    }
    // A failure here goes unnoticed, so whoever needs the outcome must flush the stream first.
    ~ConvertingFileBuf() override { Drain(); }

protected:
    // Called when the 2048 units are full. Drain leaves at most one unit behind, so there is room
    // for ch; an eof argument merely asks for the drain.
    int_type overflow(int_type ch) override
    {
        if (!Drain())
            return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }
    int sync() override { return Drain() ? 0 : -1; }

private:
    // Converts in passes because a full buffer can outgrow narrow: 2048 units of three bytes each
    // make 6144 bytes, so the first pass takes 1365 units (4095 bytes) and the second the
    // remaining 683.
    bool Drain()
    {
        const char16_t* from = pbase();
        const char16_t* end = pptr();
        while (from < end) {
            std::array<char, 4096> narrow;
            const char16_t* next = from;
            char* written = narrow.data();
            const auto result =
                m_facet.out(m_state, from, end, next, narrow.data(), narrow.data() + narrow.size(), written);
            if (result == std::codecvt_base::error)
                return Fail();
            // The 4096 bytes hold any single character, so no progress at all means that the input
            // ends in a high surrogate, not that room ran out.
            if (next == from && written == narrow.data()) {
                // Half of a surrogate pair waits for its other half.
                const char16_t kept = *from;
                setp(m_wide.data(), m_wide.data() + m_wide.size());
                m_wide[0] = kept;
                // Counts the kept unit as pending, so the next character lands right behind it and
                // the pair is converted together.
                pbump(1);
                return true;
            }
            DWORD count = 0;
            const auto bytes = static_cast<DWORD>(written - narrow.data());
            // A short write counts as a failure too.
            if (bytes > 0 && (!WriteFile(m_file, narrow.data(), bytes, &count, nullptr) || count != bytes))
                return Fail();
            from = next;
        }
        setp(m_wide.data(), m_wide.data() + m_wide.size());
        return true;
    }
    // Drops the pending text, so that the destructor's Drain does not try the same characters
    // again after a failure.
    bool Fail()
    {
        setp(m_wide.data(), m_wide.data() + m_wide.size());
        return false;
    }

    HANDLE m_file;
    const std::codecvt<char16_t, char, std::mbstate_t>& m_facet;
    std::mbstate_t m_state{};
    std::array<char16_t, 2048> m_wide{};
};

Kel::String ExportFolderOf(const Kel::String& path)
{
    const std::u16string text(path.View());
    // Either slash separates: "C:\out\a.txt" gives "C:\out", and a bare "a.txt" gives ".", the
    // current folder.
    const size_t slash = text.find_last_of(u"/\\");
    return Kel::String(std::u16string_view(slash == std::u16string::npos ? u"." : text.substr(0, slash)));
}

// The channels of the recording, limited to the selected ones.
uint32_t ExportedChannels(KymarMemData& data, const DocumentSelection* selection)
{
    const int32_t count = std::min<int32_t>(data.ChannelCount(), 32);
    // Shifting a 32-bit value by 32 is undefined, hence the separate full mask. Four channels give
    // 0xF; a selection mask of 0x5 leaves channels 0 and 2.
    uint32_t mask = count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1u;
    if (selection)
        mask &= selection->channelMask;
    return mask;
}

// The export's temporary file, removed unless it was moved over the target.
class ExportFile {
public:
    explicit ExportFile(const Kel::String& target) : m_target(target)
    {
        char16_t name[MAX_PATH] = {};
        // The temporary file goes into the target's own folder, because the final move is not
        // allowed to copy and would fail across volumes. If no name comes back, the handle stays
        // invalid and IsOpen reports it.
        if (kernel::CreateListedTemporaryFile(ExportFolderOf(target).c_str(), u"KYT", name) != 0)
            m_temporary = Kel::String(name);
        if (!m_temporary.IsEmpty())
            m_handle = CreateFileW(m_temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                   nullptr);
    }
    ~ExportFile()
    {
        // The handle shares nothing, so the file could not be deleted while it is open.
        Close();
        if (!m_temporary.IsEmpty() && !m_moved)
            DeleteFileW(m_temporary.c_str());
    }
    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Handle() const { return m_handle; }
    void Close()
    {
        if (IsOpen())
            CloseHandle(m_handle);
        // Makes a second Close harmless: the destructor calls it again after MoveIntoPlace.
        m_handle = INVALID_HANDLE_VALUE;
    }
    bool MoveIntoPlace()
    {
        // An open handle would block the rename. If the move fails, m_moved stays false and the
        // destructor removes the temporary file.
        Close();
        m_moved = MoveFileExW(m_temporary.c_str(), m_target.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
        return m_moved;
    }

private:
    Kel::String m_target;
    Kel::String m_temporary;
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    bool m_moved = false;
};

} // namespace

// Writes to selection only on success; a missing selection, a failed call or one that is not a
// range returns false and leaves it as it was.
bool GetDocumentSelection(const DKymarDocument& document, DocumentSelection& selection)
{
    IAutoKymarSelection* current = document.GetDocumentSelection();
    VARIANT_BOOL range = VARIANT_FALSE;
    ULONG start = 0;
    ULONG end = 0;
    if (!current || FAILED(current->IsRange(&range)) || !range || FAILED(current->GetRange(&start, &end)))
        return false;
    ULONG mask = 0;
    // More channels than a mask holds: all of them.
    if (FAILED(current->GetChannelMask(&mask)))
        mask = 0xFFFFFFFFu;
    selection = {start, end, mask};
    return true;
}

TextExportOptions& RememberedTextExportOptions()
{
    static TextExportOptions options;
    return options;
}

void SetTextOptionsAsker(TextOptionsAsker asker) { TheTextOptionsAsker() = std::move(asker); }

// The program's 8-bit code page is UTF-8: only a lone surrogate has no form in it.
TranslationFailure_codecvt::result TranslationFailure_codecvt::do_out(std::mbstate_t&, const char16_t* from,
                                                                      const char16_t* fromEnd,
                                                                      const char16_t*& fromNext, char* to,
                                                                      char* toEnd, char*& toNext) const
{
    // Writes a character's bytes entirely or not at all, so a full output never splits a sequence.
    auto put = [&](std::initializer_list<uint32_t> bytes) {
        if (toEnd - to < static_cast<ptrdiff_t>(bytes.size()))
            return false;
        for (uint32_t byte : bytes)
            *to++ = static_cast<char>(byte);
        return true;
    };
    result r = ok;
    while (from < fromEnd) {
        const uint32_t c = *from;
        size_t used = 1;
        bool room = true;
        if (c < 0x80) {
            room = put({c});
        } else if (c < 0x800) {
            // U+00E9 becomes C3 A9.
            room = put({0xC0 | c >> 6, 0x80 | (c & 0x3F)});
        } else if (c >= 0xD800 && c < 0xDC00 && fromEnd - from >= 2 && from[1] >= 0xDC00 && from[1] < 0xE000) {
            // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
            const uint32_t code = 0x10000 + ((c - 0xD800) << 10) + (from[1] - 0xDC00);
            room = put({0xF0 | code >> 18, 0x80 | ((code >> 12) & 0x3F), 0x80 | ((code >> 6) & 0x3F), 0x80 | (code & 0x3F)});
            used = 2;
        } else if (c >= 0xD800 && c < 0xDC00 && fromEnd - from < 2) {
            // The other half may come with the next call, so the unit is left unconsumed; Drain
            // carries it over.
            r = partial;
            break;
        } else if (c >= 0xD800 && c < 0xE000) {
            // Reached by a low surrogate with no high one before it, or a high one followed by
            // something else.
            if (!m_substitute) {
                m_failed = true;
                r = error;
                break;
            }
            room = put({'?'});
        } else {
            // U+20AC becomes E2 82 AC.
            room = put({0xE0 | c >> 12, 0x80 | ((c >> 6) & 0x3F), 0x80 | (c & 0x3F)});
        }
        // from still points at the character that did not fit, and the next call starts with it.
        if (!room) {
            r = partial;
            break;
        }
        from += used;
    }
    fromNext = from;
    toNext = to;
    return r;
}

HRESULT DKymarDocument::SaveAsText(const Kel::String& path, bool selectionOnly, bool quiet)
{
    DocumentSelection selection;
    // The qualification is needed: inside the class, the member of the same name hides the free
    // function.
    const bool hasSelection = selectionOnly && Kymar::GetDocumentSelection(*this, selection);
    KymarMemData* data = GetMemData();
    if (!data)
        return E_FAIL;
    uint32_t start = 0;
    uint32_t end = 0;
    if (selectionOnly) {
        start = hasSelection ? selection.start : 0;
        end = hasSelection ? selection.end : 0;
    } else if (!data->Segments().empty()) {
        const auto last = static_cast<uint32_t>(data->Segments().size() - 1);
        // A position holds the segment index in the upper 16 bits and the offset in the lower:
        // with three segments, the last 500 long, end is 0x201F4.
        end = last << 16 | (data->Segments().back()->m_info.length & 0xFFFF);
    }
    // Also catches a selection export without a selection, where both ends are 0.
    if (start >= end)
        throw Kel::XCompleteExceptionDescription(0, ExportText(kIdsNoDataToWrite));

    // The options are settled before any file is touched.
    TextExportOptions options = RememberedTextExportOptions();
    options.settings.valueFormat = TextExportSettings::kDefaultValueFormat;
    // Set anew for each export, since the remembered options may stem from a recording with other
    // channels.
    options.settings.channelMask = ExportedChannels(*data, hasSelection ? &selection : nullptr);
    const Kel::String title = ExportText(selectionOnly ? kIdsSaveSelectionAsText : kIdsSaveFileAsText);
    if (!quiet) {
        const TextOptionsAsker& asker = TheTextOptionsAsker();
        // Cancelling leaves before the options are remembered and before the temporary file
        // exists.
        if (asker && !asker(title, start, end, options))
            return E_ABORT;
    }
    RememberedTextExportOptions() = options;

    // From here on, any return or exception removes the temporary file unless it was moved.
    ExportFile file(path);
    if (!file.IsOpen()) {
        Kel::MessageBoxCall call;
        call.text = DataFile::Text(DataFile::kIdsWriteError);
        call.caption = Kel::String(GetTitle().c_str());
        call.style = kExportWarningIcon;
        Kel::AppMessageBox(call);
        return DataFile::kReported;
    }
    if (data->Segments().empty())
        return E_FAIL;

    bool conversionFailed = false;
    // The locale owns the facet and deletes it, so it must live as long as the buffer does. The
    // facet holds a reference to conversionFailed, declared before it.
    std::locale locale(std::locale::classic(), new TranslationFailure_codecvt(conversionFailed,
                                                                               options.ignoreRegionalOptions));
    const auto& facet = std::use_facet<std::codecvt<char16_t, char, std::mbstate_t>>(locale);
    HRESULT result = S_OK;
    {
        // The block ends the buffer's life while the handle is still open; MoveIntoPlace closes it
        // afterwards.
        ConvertingFileBuf buffer(file.Handle(), facet);
        Kel::WOStream stream(&buffer);
        const uint32_t timeFlags = options.absoluteTime ? ClockTime::kTimeOfDay : ClockTime::kFromRecordStart;
        KymarDataTextWriter writer(data, start, end, options.settings, timeFlags);
        const int32_t rows = writer.RowCount();
        Kel::ShowProgress progress(static_cast<unsigned>(rows / kRowsPerStep), ExportText(kIdsFormattingAsText),
                                   Kel::String());
        int32_t written = 0;
        bool more = true;
        while (more && stream.good()) {
            more = writer.WriteNextLine(stream);
            // Progress and cancellation are handled once per 128 rows: 1000 rows make 7 steps.
            if (++written % kRowsPerStep == 0) {
                progress.Step();
                if (progress.IsCancelled()) {
                    result = E_ABORT;
                    break;
                }
            }
        }
        // Pushes out the last partly filled buffer while its failure can still be seen in the
        // stream's state.
        stream.flush();
        if (result == S_OK && !stream.good())
            result = E_FAIL;
    }
    // A write failure leaves the flag unset and returns plain E_FAIL below.
    if (result == E_FAIL && conversionFailed)
        throw Kel::XCompleteExceptionDescription(0, ExportText(kIdsRegionalOptionsMismatch));
    if (result != S_OK)
        return result;
    return file.MoveIntoPlace() ? S_OK : E_FAIL;
}

} // namespace Kymar
