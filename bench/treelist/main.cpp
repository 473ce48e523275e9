// Assigns a tree with 100,000 children under its root to a tree list, opens the root and scrolls
// to the last row, painting each state. Prints the seconds taken (goal: under 1 second).
#include "components/KTTreeListBox.h"
#include "tree/NodeIcon.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <cstdio>

namespace {
// Peak resident memory of the process in MB, from /proc.
double peakMegabytes()
{
    // Reads the kernel's high-water mark of resident memory, which is given in kB: "VmHWM: 204800
    // kB" gives 200 MB. A missing file or line gives 0.
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// The list calls `EnterValueFromTree` for each cell value it shows, and `ValidTreeWasAdded` once a
// tree is assigned. Opening row 0 there means the assignment timing includes opening the root.
// `list` must be set before `TreeRoot` is called.
class Owner : public KTTreeListBox::Events {
public:
    KTTreeListBox* list = nullptr;
    void EnterValueFromTree(int, int column, QString& value) override
    {
        // The C locale keeps the text the same on any machine's language settings.
        if (column == 1) // as the preview list does: a byte count becomes a readable size
            value = QLocale::c().formattedDataSize(value.toLongLong());
    }
    void ValidTreeWasAdded() override { list->setRowExpanded(0, true); }
};
} // namespace

int main(int argc, char** argv)
{
    // Without a display this still runs; a platform the caller set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString(argv[1]).toInt() : 100000;

    QElapsedTimer timer;
    timer.start();
    auto root = KTTreeNode::create();
    root->Value(0, "Destination");
    // The qint64 keeps the product from overflowing an int: 1,000,000 × 4096 is 4,096,000,000,
    // above the int maximum.
    root->Value(1, QString::number(qint64(count) * 4096));
    root->Attribs->NodePicture = NodeIcon::folderKey();
    // One attribute set serves as the template for every child.
    KTTreeNodeAttribs file;
    file.NodePicture = NodeIcon::keyForFileName("photo.jpg");
    for (int i = 0; i < count; ++i) {
        auto child = root->AddChild(file);
        child->Value(0, QString("photo %1.jpg").arg(i));
        child->Value(1, QStringLiteral("4096"));
    }
    const double built = timer.nsecsElapsed() / 1e9;

    KTTreeListBox list;
    Owner owner;
    owner.list = &list;
    list.setEvents(&owner);
    list.setColumnCount(2);
    list.setColumnWidths("4*,1*");
    list.resize(600, 400);
    list.show();
    // Lets the first showing finish before the timed part starts.
    QCoreApplication::processEvents();

    timer.restart();
    list.TreeRoot(root);
    // After this the benchmark holds no reference of its own to the tree.
    root.reset();
    // Paints now rather than later, so painting falls inside the timing.
    list.viewport()->repaint();
    const double assigned = timer.nsecsElapsed() / 1e9;
    list.scrollToBottom();
    list.viewport()->repaint();
    QCoreApplication::processEvents();
    const double total = timer.nsecsElapsed() / 1e9;

    // With the root open, the row count is the root plus all its children; the scroll bar at its
    // maximum shows the last row was reached.
    const bool ok =
        list.ObjectCount() == count + 1 && list.verticalScrollBar()->value() == list.verticalScrollBar()->maximum();
    std::printf("tree list: %d children; tree built in %.3f s; assigned and opened in %.3f s; "
                "assigned, opened and scrolled to the end in %.3f s (goal < 1 s)%s\n",
                count, built, assigned, total, ok ? "" : " -- WRONG ROW COUNT OR POSITION");

    // Closing and opening the big folder again, as a user would.
    timer.restart();
    list.setRowExpanded(0, false);
    list.viewport()->repaint();
    const double collapsed = timer.nsecsElapsed() / 1e9;
    // Closed, only the root row remains.
    const bool closedOk = list.ObjectCount() == 1;
    timer.restart();
    list.setRowExpanded(0, true);
    list.scrollToBottom();
    list.viewport()->repaint();
    const double reopened = timer.nsecsElapsed() / 1e9;
    const bool reopenedOk = list.ObjectCount() == count + 1;
    std::printf("tree list: closed in %.3f s, opened again and scrolled to the end in %.3f s%s\n", collapsed, reopened,
                closedOk && reopenedOk ? "" : " -- WRONG ROW COUNT");

    timer.restart();
    // Clearing the root; the time covers taking the tree apart.
    list.TreeRoot(nullptr);
    std::printf("tree list: cleared and taken apart in %.3f s; peak memory %.0f MB\n", timer.nsecsElapsed() / 1e9,
                peakMegabytes());
    return ok && closedOk && reopenedOk ? 0 : 1;
}
