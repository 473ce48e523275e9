#include "components/Mr_Manual.h"

namespace Mr_Manual {
QString GetHelpString(const QString&)
{
    return {}; // the texts come with the help-text table
}
} // namespace Mr_Manual
