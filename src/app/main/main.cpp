#include "app/QuilletApplication.h"
#include "platform/DescriptorBudget.h"
#include "platform/MemoryPages.h"

int main(int argc, char** argv)
{
    MemoryPages::preferLargePages();
    (void)DescriptorBudget::raiseLimit(); // a limit that stays low is told at a job's start, with what it needs
    QuilletApplication app(argc, argv);
    return app.run();
}
