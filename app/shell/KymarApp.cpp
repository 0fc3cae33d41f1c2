#include "app/shell/KymarApp.h"

namespace {
KymarApp* g_application = nullptr;
} // namespace

KymarApp* KymarApp::Instance() { return g_application; }

KymarApp::KymarApp()
{
    if (!g_application)
        g_application = this;
}

KymarApp::~KymarApp()
{
    if (g_application == this)
        g_application = nullptr;
}
