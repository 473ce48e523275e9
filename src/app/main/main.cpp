#include "app/QuilletApplication.h"
#include "platform/MemoryPages.h"

int main(int argc, char** argv)
{
    MemoryPages::preferLargePages();
    QuilletApplication app(argc, argv);
    return app.run();
}
