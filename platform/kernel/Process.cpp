/*
 * Starts child programs without a shell, collects them once they have ended, and splits command
 * lines into arguments. A caller keeps the id from StartProgram and passes it to ReapProgram until
 * that returns true; until then an ended child stays behind as a zombie.
 */
#include "platform/kernel/Process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/com/CodePage.h"
#include "platform/kernel/Path.h"

extern char** environ;

namespace kernel {

int StartProgram(const std::u16string& program, const std::vector<std::u16string>& arguments)
{
    if (program.empty())
        return 0;
    std::vector<std::string> texts;
    texts.push_back(NativePathBytes(program));
    // Arguments reach the program as given: only the caller knows which of them are paths.
    for (const std::u16string& argument : arguments)
        texts.push_back(Utf16ToUtf8(argument));
    std::vector<char*> argv;
    // Pointers are taken only after the last push_back, since growth of texts may move the strings
    // and their characters.
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp reports a program that cannot be run as its result, not as a child that fails.
    if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return 0;
    return int(child);
}

bool ReapProgram(int processId)
{
    // To waitpid, 0 and negative ids mean groups of children or any child.
    if (processId <= 0)
        return false;
    int status = 0;
    return ::waitpid(pid_t(processId), &status, WNOHANG) == pid_t(processId);
}

std::vector<std::u16string> SplitCommandLine(std::u16string_view line)
{
    std::vector<std::u16string> parts;
    std::u16string part;
    bool quoted = false, inPart = false;
    for (char16_t c : line) {
        if (c == u'"') {
            quoted = !quoted;
            // Marks a part even if nothing follows, so "" yields an empty argument: a "b c" ""
            // gives three parts.
            inPart = true;
            continue;
        }
        if (!quoted && (c == u' ' || c == u'\t')) {
            if (inPart)
                parts.push_back(std::move(part));
            part.clear();
            inPart = false;
            continue;
        }
        part += c;
        inPart = true;
    }
    if (inPart)
        parts.push_back(std::move(part));
    return parts;
}

void FailWritesPastTheFileSizeLimit()
{
    ::signal(SIGXFSZ, SIG_IGN);
}

} // namespace kernel
