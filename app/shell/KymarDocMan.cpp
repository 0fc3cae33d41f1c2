/*
 * Keeps the process's one document manager pointer: the first instance made takes it, and that
 * instance alone clears it.
 */
#include "app/shell/KymarDocMan.h"

namespace {
KymarDocMan* g_documentManager = nullptr;
} // namespace

KymarDocMan* KymarDocMan::Instance() { return g_documentManager; }

KymarDocMan::KymarDocMan()
{
    if (!g_documentManager)
        g_documentManager = this;
}

KymarDocMan::~KymarDocMan()
{
    if (g_documentManager == this)
        g_documentManager = nullptr;
}
