/*
 * Holds the one application shell that job windows ask; null until set.
 */
#include "jobwindow/flow/Shell.h"

namespace Main {
namespace {
Shell* g_shell = nullptr;
}

void setShell(Shell* s)
{
    g_shell = s;
}

Shell* shell()
{
    return g_shell;
}
} // namespace Main
