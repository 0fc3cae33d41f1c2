/*
 * Opens a file, folder or address through the desktop and reports the outcome as a Windows-style
 * code. ShellExecuteW checks the verb, strips the target's quotes and then takes one of two paths:
 * addresses go straight to Open, while anything else is resolved to an existing, readable file and
 * passed on as a file URL. Open prefers the opener set by SetShellOpener, which is shared by the
 * whole process, to the desktop's.
 */
#include "platform/ui/shell/ShellExecute.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "platform/kernel/Path.h"
#include "platform/ui/Application.h"
#include "platform/ui/internal/Native.h"

using ui_detail::FromQString;
using ui_detail::ToQString;

namespace {

ShellOpener& Opener()
{
    static ShellOpener opener;
    return opener;
}

HINSTANCE Result(int code) { return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(code)); }

// Trims outer spaces, then one pair of quotes; spaces inside the quotes stay. The length check
// keeps a lone quote from counting as both ends.
std::u16string Unquoted(std::u16string text)
{
    while (!text.empty() && text.front() == u' ')
        text.erase(text.begin());
    while (!text.empty() && text.back() == u' ')
        text.pop_back();
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"')
        text = text.substr(1, text.size() - 2);
    return text;
}

// A web or mail address, not a path (a drive letter is no scheme).
bool IsAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme().size() > 1 && !url.isLocalFile() &&
           (text.contains(QStringLiteral("://")) || url.scheme() == QStringLiteral("mailto"));
}

// The desktop's opener takes the address as its one argument: no shell, no browser guessed
// behind the desktop's back. Without an opener nothing took the address.
bool Open(const QUrl& url)
{
    const QString address = url.toString(QUrl::FullyEncoded);
    if (Opener())
        return Opener()(FromQString(address));
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    return QProcess::startDetached(opener, {address});
}

}  // namespace

ShellOpener SetShellOpener(ShellOpener opener)
{
    ShellOpener previous = std::move(Opener());
    Opener() = std::move(opener);
    return previous;
}

HINSTANCE ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR, LPCWSTR directory, int)
{
    const std::u16string verb = operation ? operation : u"open";
    const bool explore = verb == u"explore";
    // Verbs are compared exactly, and a null one means "open".
    if (!explore && verb != u"open")
        return Result(SE_ERR_NOASSOC);
    const std::u16string target = Unquoted(file ? file : u"");
    if (target.empty())
        return Result(SE_ERR_FNF);
    const QString text = ToQString(target);
    if (!explore && IsAddress(text))
        return Result(Open(QUrl(text)) ? kShellExecuteSucceeded : SE_ERR_NOASSOC);

    QString path = ToQString(kernel::ToNativePath(target));
    if (QFileInfo(path).isRelative()) {
        const QString base = directory && *directory ? ToQString(kernel::ToNativePath(directory)) : QDir::currentPath();
        path = QDir(base).filePath(path);
    }
    const QFileInfo info(QDir::cleanPath(path));
    // A missing file in an existing folder gives SE_ERR_FNF; if the folder is missing too,
    // SE_ERR_PNF.
    if (!info.exists())
        return Result(info.dir().exists() ? SE_ERR_FNF : SE_ERR_PNF);
    if (explore && !info.isDir())
        return Result(SE_ERR_PNF);
    if (!info.isReadable())
        return Result(SE_ERR_ACCESSDENIED);
    // True only means that the opener was started or took the address, not that a document
    // appeared.
    return Result(Open(QUrl::fromLocalFile(info.absoluteFilePath())) ? kShellExecuteSucceeded : SE_ERR_NOASSOC);
}
