#pragma once
#include <QToolBar>

class QAction;

// The job window's toolbar: the split and unsplit forms, a flexible space, the log files and the
// preferences. Text under 32-pixel pictures; it cannot be moved, floated or hidden (the window's page
// heights count on it). The window tells the items apart by their names.
class QuilletToolBar : public QToolBar {
    Q_OBJECT
public:
    explicit QuilletToolBar(QWidget* parent = nullptr);

    QAction* OpenSplit = nullptr;
    QAction* OpenUnSplit = nullptr;
    QAction* Space = nullptr; // the flexible space
    QAction* OpenLogFiles = nullptr;
    QAction* OpenPreferences = nullptr;

    QAction* item(const QString& name) const;

signals:
    void Action(QAction* item);

private:
    QAction* addItem(const QString& name, const QString& caption, const QString& picture);
};
