// The other process of the X11 clipboard test.
//   clipboard_peer write TEXT CONTENTS   puts both on the clipboard, flushes, prints "ready",
//                                        and serves the clipboard until its input closes
//   clipboard_peer read                  prints "text=..." and "contents=..." of the clipboard
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com/CodePage.h"
#include "platform/ui/Application.h"
#include "platform/ui/clipboard/tests/TestDataObject.h"

namespace {

constexpr int kPollMs = 10;

bool InputClosed()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, kPollMs) <= 0)
        return false;
    char c;
    return ::read(STDIN_FILENO, &c, 1) <= 0;
}

int Write(TApplication& app, const char* text, const char* contents)
{
    auto* source = new TestDataObject(Utf8ToUtf16(text), contents);
    if (FAILED(OleSetClipboard(source)))
        return 2;
    source->Release();
    if (FAILED(OleFlushClipboard()))
        return 3;
    std::printf("ready\n");
    std::fflush(stdout);
    while (!InputClosed())
        app.PumpWaitingMessages();
    return 0;
}

int Read()
{
    IDataObject* clipboard = nullptr;
    if (FAILED(OleGetClipboard(&clipboard)))
        return 2;
    std::u16string text;
    std::string contents;
    const HRESULT textResult = ReadText(*clipboard, CF_UNICODETEXT, text);
    const HRESULT contentsResult = ReadContents(*clipboard, contents);
    clipboard->Release();
    std::printf("text=%s\n", SUCCEEDED(textResult) ? Utf16ToUtf8(text).c_str() : "<none>");
    std::printf("contents=%s\n", SUCCEEDED(contentsResult) ? contents.c_str() : "<none>");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    TApplication app(u"clipboard peer");
    if (argc == 4 && std::strcmp(argv[1], "write") == 0)
        return Write(app, argv[2], argv[3]);
    if (argc == 2 && std::strcmp(argv[1], "read") == 0)
        return Read();
    std::fprintf(stderr, "usage: clipboard_peer write TEXT CONTENTS | read\n");
    return 1;
}
