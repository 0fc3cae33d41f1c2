// A run that starts as the shell does: it takes its boot-log file, registers the boot-log
// object and writes its lines ("run <name> line <n>"). It starts when a line arrives on
// its standard input, so that a test can start several at once.
//     bootlog_test_writer <folder> <run name> <lines>
#include <iostream>
#include <string>

#include "base/bootlog/BootLog.h"
#include "base/bootlog/QuonBootLog.h"
#include "platform/com/CodePage.h"
#include "platform/comrt/ClassObjects.h"

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    std::string go;
    std::getline(std::cin, go);
    const std::string path = BootLogFilePath(argv[1]);
    auto* log = new QuonBootLog(Kel::String(Utf8ToUtf16(path)));
    log->AddRef();
    DWORD cookie = 0;
    if (FAILED(CoRegisterClassObject(Quon::CLSID_QuonBootLog, log, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie)))
        return 3;
    const int lines = std::stoi(argv[3]);
    for (int i = 0; i < lines; ++i)
        BootLogLine(Utf8ToUtf16("run " + std::string(argv[2]) + " line " + std::to_string(i)));
    CoRevokeClassObject(cookie);
    log->Release();
    return 0;
}
