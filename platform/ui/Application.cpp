#include "platform/ui/Application.h"

#include <QApplication>

#include <stdexcept>

#include "platform/ui/internal/Native.h"

namespace {

TApplication* g_application = nullptr;

int g_argc = 1;
char g_programName[] = "kymar";
char* g_argv[] = {g_programName, nullptr};

void FlushDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

void EnsureToolkit()
{
    if (!QCoreApplication::instance())
        new QApplication(g_argc, g_argv);  // lives for the process unless a TApplication owns it
}

TApplication* GetApplicationObject() { return g_application; }

TApplication::TApplication(std::u16string name) : TModule(std::move(name))
{
    if (g_application)
        throw std::logic_error("one application object per process");
    if (!QCoreApplication::instance()) {
        new QApplication(g_argc, g_argv);
        ownsToolkit_ = true;
    }
    g_application = this;
}

TApplication::~TApplication()
{
    g_application = nullptr;
    FlushDeferredDeletes();
    if (ownsToolkit_)
        delete QCoreApplication::instance();
}

int TApplication::Run()
{
    InitMainWindow();
    if (mainWindow_ && !mainWindow_->GetHandle()) {
        if (!mainWindow_->Create())
            return -1;
        mainWindow_->Show(SW_SHOW);
    }
    return MessageLoop();
}

void TApplication::PumpWaitingMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    FlushDeferredDeletes();
}

int TApplication::MessageLoop() { return QCoreApplication::exec(); }

void TApplication::PostQuitMessage(int exitCode) { QCoreApplication::exit(exitCode); }
