// The job window's side of the copy stage's duplicate question and rename prompt.
#include "jobwindow/flow/DuplicatePane.h"
#include "jobwindow/flow/Main.h"

namespace Main {

DuplicatePane* Main::makeDuplicatePane(Main* window)
{
    return new DuplicatePane(*window); // owned by the window
}

int Main::duplicateFound(FolderItem source, FolderItem destination, int number, int total)
{
    return m_duplicatePane->DuplicateFound(source, destination, number, total);
}

int Main::manualRename(const QString& headline, QString& name, int selStart, int selLength)
{
    return m_duplicatePane->ManualRename(headline, name, selStart, selLength);
}

void Main::stopDuplicatePane()
{
    m_duplicatePane->stop();
}

} // namespace Main
