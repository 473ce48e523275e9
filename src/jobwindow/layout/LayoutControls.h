#pragma once
#include <QByteArray>
#include <QGroupBox>
#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>

// A canvas that shows one of the program's pictures as its backdrop, sharp at any device pixel ratio.
class PictureCanvas : public QWidget {
    Q_OBJECT
public:
    explicit PictureCanvas(QWidget* parent = nullptr);
    void setBackdrop(const QString& pictureName);
    QString backdrop() const { return m_name; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    QIcon m_icon;
};

// The drop area of a folder box: a group box without caption that takes folders dragged from the file
// manager once it has been told which kinds it accepts. Entering with a drag looks only at the drag's
// addresses (nothing on the disk, so a dead network mount cannot freeze the window); a drop hands on the
// local paths in the drag's order, as bytes.
class FolderDropBox : public QGroupBox {
    Q_OBJECT
public:
    explicit FolderDropBox(QWidget* parent = nullptr);
    void acceptFileTypes(const QString& types); // turns drops on
    QString acceptedFileTypes() const { return m_types; }

signals:
    void DropObject(const QList<QByteArray>& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QString m_types;
};
