#pragma once
#include <QWidget>

class QLabel;

// The About box: the program's icon, name and version, its copyright and badge. One at a time: asking for
// it again brings the open one to the front. Deleted when closed.
class AboutBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 284;
    static constexpr int kHeight = 222;

    // The open About box, or a new one; shown and in front.
    static AboutBox* showBox();
    static AboutBox* openBox(); // null when none is open

    QLabel* icon = nullptr;
    QLabel* name = nullptr;
    QLabel* version = nullptr;
    QLabel* description = nullptr;
    QLabel* BadgeCanvas = nullptr;

    bool _MenuCloseWindow_Action();

    static QString Text(const char* name);

private:
    AboutBox();
    void icon_Open();
    void version_Open();
};
