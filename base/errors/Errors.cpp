/*
 * Turns result codes into user texts and shows them. ErrorText() sends the program's own codes to
 * string resources and the others to a built-in copy of the platform's messages, which
 * SystemMessage() searches. XKel takes its message from there, and ErrorDescription combines a
 * file name with a detail taken from a code, an exception or plain text. Its setters store detail
 * and code and then call Compose(); Report() fills in the file name and passes the result to
 * AppMessageBox(). The box function and the one-time registration of the texts are shared by the
 * whole program.
 */
#include "base/errors/Errors.h"

#include <mutex>
#include <span>

#include "platform/resource/Resource.h"

namespace Kel {

namespace {

constexpr HRESULT kOwnTableFirst = ToHResult(0x80048200);
// Covers the low words 0x8200 to 0x8212, so the last entry, index 18, belongs to 0x80048212. The
// size must grow together with the table.
constexpr int kOwnTableSize = 19;

// Resource ids of the own codes 0x80048200 + i (0 = no text).
constexpr UINT kOwnCodeTexts[kOwnTableSize] = {
    IDS_ERR_MAPSTREAMREAD, IDS_ERR_OUTOFRANGE, IDS_ERR_UNEXPECTEDVALUE, IDS_ERR_ARRAYSIZE,
    IDS_ERR_NEWERVERSION,  IDS_ERR_NEWERVERSION, IDS_ERR_NOTVALIDFILE,  IDS_ERR_EMPTY1,
    IDS_ERR_MAPPEDFILECORRUPT, IDS_ERR_EMPTY2, 0, 0, 0, 0, 0, 0, 0, 0, IDS_ERR_BADOUTPUTSTREAM,
};

// The "%1" in the two cannot-be-read texts survives loading; ErrorDescription::Report() replaces
// it with the file name.
const resource::StringResource kEnglishTexts[] = {
    {IDS_ERR_MAPSTREAMREAD, u"The map input stream could not be read."},
    {IDS_ERR_OUTOFRANGE, u"An unsigned integer exceeded the allowed size."},
    {IDS_ERR_UNEXPECTEDVALUE, u"An unsigned integer differs from the expected value."},
    {IDS_ERR_ARRAYSIZE, u"An array in the file has the wrong size."},
    {IDS_ERR_NEWERVERSION,
     u"The file was probably written by a newer version of KYMAR, which may be able to read it."},
    {IDS_ERR_MAPPEDFILECORRUPT, u"The memory-mapped file is corrupted."},
    {IDS_ERR_NOTVALIDFILE, u"The file is not a valid OEM data file."},
    {IDS_ERR_CANNOTREAD, u"The file \"%1\" cannot be read."},
    {IDS_ERR_CANNOTREADUNKNOWN, u"The file \"%1\" cannot be read for an unknown reason."},
    {IDS_ERR_BADOUTPUTSTREAM, u"The output stream is invalid."},
};

// The platform's message table for the codes the program meets (keyed by HRESULT, or by
// the plain Win32 number for FACILITY_WIN32).
struct SystemText {
    uint32_t code;
    const char16_t* text;
};
// Searched from the top, the first match winning. Entries keep their CR LF because ErrorText() and
// SetCode() strip it themselves, and some have no closing period, which ErrorText() then adds.
const SystemText kSystemTexts[] = {
    {ERROR_SUCCESS, u"The operation completed successfully.\r\n"},
    {1, u"Incorrect function.\r\n"},
    {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified.\r\n"},
    {4, u"The system cannot open the file.\r\n"},
    {ERROR_ACCESS_DENIED, u"Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, u"The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, u"Not enough memory resources are available to process this command.\r\n"},
    {ERROR_INVALID_DATA, u"The data is invalid.\r\n"},
    {ERROR_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation.\r\n"},
    {15, u"The system cannot find the drive specified.\r\n"},
    {ERROR_NO_MORE_FILES, u"There are no more files.\r\n"},
    {ERROR_WRITE_PROTECT, u"The media is write protected.\r\n"},
    {21, u"The device is not ready.\r\n"},
    {23, u"Data error (cyclic redundancy check).\r\n"},
    {29, u"The system cannot write to the specified device.\r\n"},
    {30, u"The system cannot read from the specified device.\r\n"},
    {ERROR_SHARING_VIOLATION,
     u"The process cannot access the file because it is being used by another process.\r\n"},
    {ERROR_LOCK_VIOLATION,
     u"The process cannot access the file because another process has locked a portion of the file.\r\n"},
    {ERROR_HANDLE_EOF, u"Reached the end of the file.\r\n"},
    {ERROR_FILE_EXISTS, u"The file exists.\r\n"},
    {ERROR_INVALID_PARAMETER, u"The parameter is incorrect.\r\n"},
    {ERROR_DISK_FULL, u"There is not enough space on the disk.\r\n"},
    {ERROR_FILE_TOO_LARGE, u"The file size exceeds the limit allowed and cannot be saved.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, u"The data area passed to a system call is too small.\r\n"},
    {ERROR_INVALID_NAME, u"The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {ERROR_MOD_NOT_FOUND, u"The specified module could not be found.\r\n"},
    {ERROR_PROC_NOT_FOUND, u"The specified procedure could not be found.\r\n"},
    {ERROR_DIR_NOT_EMPTY, u"The directory is not empty.\r\n"},
    {ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists.\r\n"},
    {ERROR_MORE_DATA, u"More data is available.\r\n"},
    {ERROR_NO_MORE_ITEMS, u"No more data is available.\r\n"},
    {995, u"The I/O operation has been aborted because of either a thread exit or an application request.\r\n"},
    {1167, u"The device is not connected.\r\n"},
    {ERROR_CANCELLED, u"The operation was canceled by the user.\r\n"},
    {ERROR_RESOURCE_DATA_NOT_FOUND, u"The specified image file did not contain a resource section.\r\n"},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, u"The specified resource type cannot be found in the image file.\r\n"},
    {ERROR_RESOURCE_NAME_NOT_FOUND, u"The specified resource name cannot be found in the image file.\r\n"},
    {0x8000FFFF, u"Catastrophic failure\r\n"},
    {0x80004001, u"Not implemented\r\n"},
    {0x80004002, u"No such interface supported\r\n"},
    {0x80004003, u"Invalid pointer\r\n"},
    {0x80004004, u"Operation aborted\r\n"},
    {0x80004005, u"Unspecified error\r\n"},
    {0x8000000A, u"The data necessary to complete this operation is not yet available.\r\n"},
    {0x80040110, u"Class does not support aggregation (or class object is remote)\r\n"},
    {0x80040111, u"ClassFactory cannot supply requested class\r\n"},
    {0x80040154, u"Class not registered\r\n"},
    {0x800401F0, u"CoInitialize has not been called.\r\n"},
    {0x80020003, u"Member not found.\r\n"},
    {0x80020005, u"Type mismatch.\r\n"},
    {0x80030001, u"Unable to perform requested operation.\r\n"},
    {0x80030002, u"%1 could not be found.\r\n"},
    {0x80030003, u"The path %1 could not be found.\r\n"},
    {0x80030004, u"There are insufficient resources to open another file.\r\n"},
    {0x80030005, u"Access Denied.\r\n"},
    {0x80030006, u"Attempted an operation on an invalid object.\r\n"},
    {0x80030008, u"There is insufficient memory available to complete operation.\r\n"},
    {0x80030009, u"Invalid pointer error.\r\n"},
    {0x80030012, u"There are no more entries to return.\r\n"},
    {0x80030013, u"Disk is write-protected.\r\n"},
    {0x80030019, u"An error occurred during a seek operation.\r\n"},
    {0x8003001D, u"A disk error occurred during a write operation.\r\n"},
    {0x8003001E, u"A disk error occurred during a read operation.\r\n"},
    {0x80030020, u"A share violation has occurred.\r\n"},
    {0x80030021, u"A lock violation has occurred.\r\n"},
    {0x80030050, u"%1 already exists.\r\n"},
    {0x80030057, u"Invalid parameter error.\r\n"},
    {0x80030070, u"There is insufficient disk space to complete operation.\r\n"},
    {0x800300FB, u"The file %1 is not a valid compound file.\r\n"},
    {0x800300FC, u"The name %1 is not valid.\r\n"},
    {0x800300FD, u"An unexpected error occurred.\r\n"},
    {0x80030100, u"Attempted to use an object that is busy.\r\n"},
    {0x80030102, u"Attempted to use an object that has ceased to exist.\r\n"},
    {0x80030103, u"Unable to save file.\r\n"},
    {0x80030104, u"The compound file %1 was produced with an incompatible version of storage.\r\n"},
    {0x80030105, u"The compound file %1 was produced with a newer version of storage.\r\n"},
    {0x80030109, u"The compound file %1 is corrupted.\r\n"},
    {0x80030111, u"The compound file is too large for the current implementation.\r\n"},
};

String LoadText(HINSTANCE module, UINT id)
{
    HINSTANCE from = module ? module : resource::ProgramModule();
    // Compares handles instead of testing for null, so a caller that passes the program's module
    // explicitly also triggers the registration. Texts for any other module have to be registered
    // by its owner.
    if (from == resource::ProgramModule()) {
        static std::once_flag once;
        // Must run before the String below is loaded, or the first lookup would find no table.
        // call_once makes threads that arrive together wait until the table is in place.
        std::call_once(once, [] { RegisterErrorTexts(resource::ProgramModule()); });
    }
    return String(from, id, true);
}

bool IsOwnCode(HRESULT code)
{
    const auto bits = static_cast<uint32_t>(code);
    // The interface facility is shared with the platform, so the low word decides. 0x80048203 has
    // bit 0x8000 and is an own code; 0x80040154 has neither bit and goes to the system table.
    return HRESULT_FACILITY(code) == FACILITY_ITF && (bits & 0x8000u || bits & 0x200u);
}

bool IsSilentText(HRESULT code)
{
    // These codes yield an empty text. That is not the same as being hidden: ShouldReportError()
    // still returns true for KEL_E_BADARITHMETIC.
    return code == KEL_E_SILENT || code == KEL_E_BADARITHMETIC || code == KEL_E_SILENT2;
}

AppMessageBoxFunction& MessageBoxSlot()
{
    // A function-local static is built on first use, so the slot also works for callers that run
    // during static initialization. It starts empty, which means that no box function is
    // installed.
    static AppMessageBoxFunction function;
    return function;
}

} // namespace

void RegisterErrorTexts(HINSTANCE module)
{
    resource::AddStringTable(module, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), std::span(kEnglishTexts));
}

String SystemMessage(HRESULT code, const String* inserts, int insertCount)
{
    uint32_t key = static_cast<uint32_t>(code);
    // A failure that wraps a Win32 error is looked up by its plain number: 0x80070005 becomes 5
    // and finds "Access is denied." Other codes, including 0, are looked up whole.
    if (HRESULT_FACILITY(code) == FACILITY_WIN32 && HRESULT_SEVERITY(code))
        key = HRESULT_CODE(code);
    for (const SystemText& entry : kSystemTexts) {
        if (entry.code != key)
            continue;
        String text(entry.text);
        // Since %1 is filled last, a file name that itself contains "%2" is left as it is. With no
        // inserts the loop does not run and the markers stay in the text.
        for (int i = insertCount; i-- > 0;) { // %10 is never used; from the back keeps %1 apart
            // The digit is a single character, so at most nine inserts can be addressed.
            const char16_t mark[3] = {u'%', static_cast<char16_t>(u'1' + i), 0};
            size_t at = text.View().find(mark);
            while (at != std::u16string_view::npos) {
                text.Replace(static_cast<int>(at), 2, inserts[i]);
                // Continues behind the inserted text; a name containing "%1" would otherwise be
                // found again and the loop would never end.
                at = text.View().find(mark, at + static_cast<size_t>(inserts[i].Length()));
            }
        }
        return text;
    }
    return String();
}

uint32_t CheckRange(uint32_t value, uint32_t limit)
{
    // The limit itself is allowed: CheckRange(10, 10) returns 10, while 11 throws.
    if (value > limit)
        throw XOutOfRange();
    return value;
}

bool ShouldReportError(HRESULT code)
{
    // Only filters out particular codes. Success codes also give true, so the caller has to test
    // for failure separately.
    return code != E_ABORT && code != KEL_E_SILENT && code != KEL_E_SILENT2;
}

String ErrorText(HINSTANCE module, HRESULT code)
{
    // Replaced before the tests below so that the new code selects the text. The storage message
    // for the old one contains a "%1" that nothing in this function fills.
    if (code == STG_E_OLDDLL)
        code = KEL_E_NEWERVERSION2;
    // The system table has an entry for this code too; returning here puts the advice to the user
    // in its place.
    if (code == STG_E_DOCFILETOOLARGE)
        return String(u"Document write error.\nFile size limit exceeded. Please use Save Selection to save this "
                      u"file in 2 pieces.");
    if (IsOwnCode(code)) {
        if (IsSilentText(code))
            return String();
        // Signed arithmetic lets codes below the table come out negative and fail the range test.
        // 0x80048203 gives 3, the array size text; 0x80040200 gives a negative index and so an
        // empty text. An own code without a text never falls through to the system table.
        const int i = static_cast<int>(HRESULT_CODE(code)) - static_cast<int>(HRESULT_CODE(kOwnTableFirst));
        if (i < 0 || i >= kOwnTableSize || kOwnCodeTexts[i] == 0)
            return String();
        return LoadText(module, kOwnCodeTexts[i]);
    }
    // Called without inserts, so a "%1" in the message remains. When the text reaches
    // ErrorDescription through an exception, Compose() puts the file name there.
    String text = SystemMessage(code);
    // An unknown code has an empty message and must stay empty; the steps below would turn it into
    // a lone period.
    if (text.Length() <= 1)
        return text;
    // "Unspecified error\r\n" becomes "Unspecified error." and "Access is denied.\r\n" just loses
    // its line end. The CR LF has to go first, as it would hide an existing period from the next
    // test.
    if (text.View().ends_with(u"\r\n"))
        text.RemoveRange(text.Length() - 2, text.Length());
    if (!text.View().ends_with(u"."))
        text += u'.';
    return text;
}

AppMessageBoxFunction SetAppMessageBox(AppMessageBoxFunction function)
{
    AppMessageBoxFunction previous = std::move(MessageBoxSlot());
    // The slot must be assigned after the move, since a moved-from function has no specified
    // content. Handing back the previous function lets a caller restore it later.
    MessageBoxSlot() = std::move(function);
    return previous;
}

int AppMessageBox(const MessageBoxCall& call)
{
    return AppMessageBox(call, nullptr);
}

int AppMessageBox(const MessageBoxCall& call, const AppMessageBoxFunction& fallback)
{
    // An installed function takes precedence over the fallback. With neither present nothing is
    // shown and the call's own default is the answer, which is 1 for ErrorDescription::Report().
    if (const AppMessageBoxFunction& function = MessageBoxSlot())
        return function(call);
    return fallback ? fallback(call) : call.defaultAnswer;
}

// ---- ErrorDescription

ErrorDescription::ErrorDescription(HINSTANCE module, const String& context, HRESULT code)
    : m_module(module), m_contextText(context), m_code(code)
{
    // With a success code no text is composed, and Report() returns 0 until a setter stores a
    // failure.
    if (FAILED(code))
        SetCode(code);
}

void ErrorDescription::SetCode(HRESULT code)
{
    m_code = code;
    // These two storage codes get the program's own wording from the caller's module, unquoted,
    // instead of the platform's message.
    if (code == STG_E_OLDDLL) {
        m_detail = LoadText(m_module, IDS_ERR_NEWERVERSION);
    } else if (code == STG_E_OLDFORMAT) {
        m_detail = LoadText(m_module, IDS_ERR_NOTVALIDFILE);
    } else {
        // The file name stands for %1; the empty strings make any %2 to %4 disappear.
        const String inserts[4] = {m_contextText, String(), String(), String()};
        String message = SystemMessage(code, inserts, 4);
        const int n = message.Length();
        // Looks for a period just before the CR LF and removes all three characters, because the
        // period is set again after the closing quote: "Access is denied.\r\n" becomes "\"Access
        // is denied\"."
        if (n >= 3 && message[n - 3] == u'.')
            message.RemoveRange(n - 3, n); // the ending period, CR and LF
        m_detail = String(u"\"");
        m_detail += message;
        m_detail += u"\".";
    }
    Compose();
}

void ErrorDescription::SetFromException(const std::exception& error)
{
    m_detail = String(error.what());
    // A standard exception carries no result code. A failure code is needed all the same, as
    // Compose() and Report() do nothing without one. For an XKel, SetFromXKel() keeps the real
    // code.
    m_code = E_FAIL;
    Compose();
}

void ErrorDescription::SetFromXKel(const XKel& error)
{
    m_detail = error.Message();
    // An XKel may be built from text alone with code 0; stored unchanged, that would count as
    // success and its message would never be shown.
    m_code = error.Code() ? error.Code() : E_FAIL;
    Compose();
}

void ErrorDescription::SetDetail(const String& detail)
{
    m_detail = detail;
    // Replaces whatever code was there, so a description constructed with a success code becomes
    // reportable too.
    m_code = E_FAIL;
    Compose();
}

void ErrorDescription::Compose()
{
    // Leaves m_fullText as it was.
    if (!FAILED(m_code))
        return;
    // Loaded each time: a text asked for before the tables are in place must not stay empty.
    if (m_detail.IsEmpty()) {
        m_fullText = LoadText(nullptr, IDS_ERR_CANNOTREADUNKNOWN);
        return;
    }
    // The "%1" of this sentence is deliberately still open here. Report() fills a placeholder only
    // if it is the sole one in the text, which is why those of the detail are replaced below
    // first. For a.dat and the detail "%1 could not be found." the second paragraph reads "a.dat
    // could not be found."
    m_fullText = LoadText(nullptr, IDS_ERR_CANNOTREAD);
    m_fullText += u"\n\n";
    // A detail's own placeholder is the file too (the system's texts name it "%1").
    String detail = m_detail;
    // Works on a copy, so Detail() keeps its marker and Compose() can run again. The search
    // resumes after the inserted name, which is not scanned itself.
    for (size_t at = detail.View().find(u"%1"); at != std::u16string_view::npos;
         at = detail.View().find(u"%1", at + static_cast<size_t>(m_contextText.Length())))
        detail.Replace(static_cast<int>(at), 2, m_contextText);
    m_fullText += detail;
}

namespace {

// The position of the one placeholder of the format grammar, or -1 when there is not
// exactly one.
int SolePlaceholder(const String& text, int* length)
{
    int found = -1, count = 0;
    const std::u16string_view v = text.View();
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != u'%')
            continue;
        // A doubled percent sign is a literal one: in "%%1" both signs are skipped and the 1 is
        // ordinary text.
        if (i + 1 < v.size() && v[i + 1] == u'%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        int n = 0;
        // Stops once the number exceeds 20, so a long run of digits cannot overflow. "%12" gives
        // 12 with length 3; "%123" reaches 123 and is not counted, nor is a percent sign without
        // digits.
        while (j < v.size() && v[j] >= u'0' && v[j] <= u'9' && n <= 20)
            n = n * 10 + (v[j++] - u'0');
        if (n >= 1 && n <= 20) {
            ++count;
            found = static_cast<int>(i);
            *length = static_cast<int>(j - i);
        }
        // The loop's own increment then lands on the first character not yet read.
        i = j - 1;
    }
    // The length may have been written even when the result is -1; it is meaningful only together
    // with a valid position.
    return count == 1 ? found : -1;
}

} // namespace

int ErrorDescription::Report()
{
    // Here 0 means that no box was requested. The default answer of 1 below keeps that distinct
    // from a box call made while no function is installed.
    if (m_code == KEL_E_SILENT || m_code == E_ABORT || !FAILED(m_code))
        return 0;
    // A copy, so m_fullText keeps its placeholder and the description can be reported again.
    String text = m_fullText;
    int length = 0;
    const int at = SolePlaceholder(text, &length);
    // In the standard sentence the marker is at position 10 with length 2, giving The file "a.dat"
    // cannot be read. When there is no marker, or more than one, the text is shown unchanged.
    if (at >= 0)
        text.Replace(at, length, m_contextText);
    MessageBoxCall call;
    call.text = text;
    call.caption = m_contextText;
    call.style = MB_ICONHAND | MB_TASKMODAL;
    call.boxId = kFileErrorBoxId;
    call.defaultAnswer = 1;
    return AppMessageBox(call);
}

} // namespace Kel

// ---- XKel

XKel::XKel(HRESULT code, HINSTANCE module) : m_code(code), m_message(Kel::ErrorText(module, code)) {}

XKel::XKel(const Kel::String& text, HRESULT code, HINSTANCE module) : m_code(code), m_message(text)
{
    // Code 0 is excluded because its system text says that the operation succeeded. With
    // 0x80070005 the text "Load" becomes "Load\nAccess is denied."
    if (code != 0 && code != Kel::KEL_E_BADARITHMETIC && code != Kel::KEL_E_SILENT2) {
        m_message += u"\n";
        m_message += Kel::ErrorText(module, code);
    }
}

const char* XKel::what() const noexcept
{
    // The pointer belongs to m_message, so a caller that needs the text after the exception is
    // gone must copy it.
    return m_message.NarrowText();
}
