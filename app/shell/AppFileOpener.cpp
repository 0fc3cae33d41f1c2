/*
 * Keeps a process-wide pointer to the first opener constructed, and clears it when that opener is
 * destroyed.
 */
#include "app/shell/AppFileOpener.h"

namespace {
AppFileOpener* g_opener = nullptr;
} // namespace

AppFileOpener* AppFileOpener::Instance() { return g_opener; }

AppFileOpener::AppFileOpener()
{
    if (!g_opener)
        g_opener = this;
}

AppFileOpener::~AppFileOpener()
{
    if (g_opener == this)
        g_opener = nullptr;
}
