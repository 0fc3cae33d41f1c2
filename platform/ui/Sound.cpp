/*
 * Starts wave files through a replaceable player, or through Qt when none is installed, and runs
 * delayed calls from Qt timers. CallAfterDelay keeps each call in a map under a new id; the timer
 * carries only that id to RunDelayedCall, so a call already run or cancelled is just not found.
 * The map and the id counter have no lock, so all these calls belong on one thread.
 */
#include "platform/ui/Sound.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <map>
#include <memory>
#include <utility>

#ifdef KYMAR_HAVE_QT_MULTIMEDIA
#include <QSoundEffect>
#include <QUrl>
#endif

namespace {

SoundPlayer& InstalledPlayer()
{
    static SoundPlayer player;
    return player;
}

bool SystemPlay(const std::u16string& path)
{
#ifdef KYMAR_HAVE_QT_MULTIMEDIA
    if (!QCoreApplication::instance())
        return false;
    // One effect at a time, as a new asynchronous sound stops the one playing.
    static QPointer<QSoundEffect> effect;
    // The application owns the effect and deletes it at its end; the QPointer then turns null, and
    // a later application gets a new effect.
    if (!effect)
        effect = new QSoundEffect(QCoreApplication::instance());
    effect->stop();
    effect->setSource(QUrl::fromLocalFile(QString::fromUtf16(path.data(), qsizetype(path.size()))));
    effect->play();
    return true;
#else
    (void)path;
    return false;
#endif
}

struct PendingCall {
    UINT delay = 0;
    std::function<void()> call;
    QPointer<QTimer> timer;
};

std::map<UINT_PTR, PendingCall>& PendingCalls()
{
    static std::map<UINT_PTR, PendingCall> calls;
    return calls;
}

UINT_PTR g_nextCallId = 0;

} // namespace

BOOL PlaySoundW(const char16_t* path, HMODULE, DWORD flags)
{
    if (!path || !*path || flags != (SND_ASYNC | SND_FILENAME))
        return FALSE;
    const std::u16string file(path);
    if (const SoundPlayer& player = InstalledPlayer())
        return player(file) ? TRUE : FALSE;
    return SystemPlay(file) ? TRUE : FALSE;
}

bool IsReadableSoundFile(const std::u16string& path)
{
    if (path.empty())
        return false;
    const QFileInfo file(QString::fromUtf16(path.data(), qsizetype(path.size())));
    return file.isFile() && file.isReadable();
}

// Handing back the previous player lets a caller put it back afterwards.
SoundPlayer SetSoundPlayer(SoundPlayer player) { return std::exchange(InstalledPlayer(), std::move(player)); }

UINT_PTR CallAfterDelay(UINT delayMs, std::function<void()> call)
{
    const UINT_PTR id = ++g_nextCallId;
    PendingCall& pending = PendingCalls()[id];
    // A delay of 0 is raised to 1, because GetDelayedCallDelay answers 0 for "none pending".
    pending.delay = delayMs ? delayMs : 1;
    pending.call = std::move(call);
    // Without an application there is no timer: the call stays pending until RunDelayedCall is
    // called for it.
    if (QCoreApplication::instance()) {
        auto* timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setInterval(int(pending.delay));
        QObject::connect(timer, &QTimer::timeout, timer, [id] { RunDelayedCall(id); });
        timer->start();
        pending.timer = timer;
    }
    return id;
}

bool CancelDelayedCall(UINT_PTR id)
{
    auto it = PendingCalls().find(id);
    if (it == PendingCalls().end())
        return false;
    if (it->second.timer)
        it->second.timer->deleteLater();
    PendingCalls().erase(it);
    return true;
}

UINT GetDelayedCallDelay(UINT_PTR id)
{
    auto it = PendingCalls().find(id);
    return it == PendingCalls().end() ? 0 : it->second.delay;
}

std::vector<UINT_PTR> PendingDelayedCalls()
{
    std::vector<UINT_PTR> ids;
    // Ids only count up and the map is sorted by id, which gives the order of creation.
    for (const auto& entry : PendingCalls())
        ids.push_back(entry.first);
    return ids;
}

bool RunDelayedCall(UINT_PTR id)
{
    auto it = PendingCalls().find(id);
    if (it == PendingCalls().end())
        return false;
    // The call is taken out and its entry erased before it runs, so it may add or cancel calls
    // itself; cancelling its own id then answers false.
    std::function<void()> call = std::move(it->second.call);
    // This may run inside the timer's own timeout signal, so the timer is deleted later, from the
    // event loop, and not under its own feet.
    if (it->second.timer)
        it->second.timer->deleteLater();
    PendingCalls().erase(it);
    if (call)
        call();
    return true;
}
