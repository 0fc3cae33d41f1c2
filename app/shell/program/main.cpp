// The program kymar: the system's arguments as UTF-16 words, the subsystems' parts of the
// start-up, then the program's main function.
#include <string>
#include <vector>

#include "app/shell/OwlMain.h"
#include "app/shell/ProgramVersion.h"
#include "app/shell/program/ClipboardParts.h"
#include "app/shell/program/DocumentParts.h"
#include "app/shell/program/DrawingParts.h"
#include "base/oem/OemNames.h"
#include "platform/com/CodePage.h"

int main(int argc, char** argv)
{
    Kel::SetOemTokenReplacer(&Kel::ReplaceOemTokens);
    Kymar::RegisterProgramVersionTable();
    Kymar::InstallDocumentParts();
    Kymar::InstallClipboardParts();
    Kymar::InstallDrawingParts();
    std::vector<std::u16string> words;
    for (int i = 0; i < argc; ++i)
        words.push_back(Utf8ToUtf16(argv[i]));
    std::vector<const char16_t*> arguments;
    for (const std::u16string& word : words)
        arguments.push_back(word.c_str());
    arguments.push_back(nullptr);
    return OwlMain(argc, arguments.data());
}
