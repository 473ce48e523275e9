#include "app/QuilletApplication.h"

int main(int argc, char** argv)
{
    QuilletApplication app(argc, argv);
    return app.run();
}
