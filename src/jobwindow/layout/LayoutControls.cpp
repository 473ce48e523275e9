/*
 * Two widgets used by the job window's layout. The picture canvas keeps the picture's name and
 * icon and paints the icon centred in its whole rectangle, drawing nothing when the name yields no
 * icon. The folder drop box takes drops only after being given a non-empty type list. It accepts
 * drags whose data holds a file address, and on a drop it emits the local paths.
 */
#include "jobwindow/layout/LayoutControls.h"

#include "components/Pictures.h"
#include "platform/gui/Drops.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>

PictureCanvas::PictureCanvas(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void PictureCanvas::setBackdrop(const QString& pictureName)
{
    m_name = pictureName;
    m_icon = Pictures::icon(pictureName);
    update();
}

void PictureCanvas::paintEvent(QPaintEvent*)
{
    // A name without a picture leaves the canvas unpainted, showing its parent's background.
    if (m_icon.isNull())
        return;
    QPainter painter(this);
    // The icon picks the picture drawn for the screen's pixel ratio (the @2x file on a doubled screen).
    m_icon.paint(&painter, rect(), Qt::AlignCenter);
}

FolderDropBox::FolderDropBox(QWidget* parent) : QGroupBox(parent) {}

void FolderDropBox::acceptFileTypes(const QString& types)
{
    m_types = types;
    // An empty list turns drops off again.
    setAcceptDrops(!types.isEmpty());
}

void FolderDropBox::dragEnterEvent(QDragEnterEvent* event)
{
    if (Drops::holdsFileUrl(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void FolderDropBox::dragMoveEvent(QDragMoveEvent* event)
{
    if (Drops::holdsFileUrl(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void FolderDropBox::dropEvent(QDropEvent* event)
{
    const QList<QByteArray> paths = Drops::localPaths(event->mimeData());
    // A drag accepted on entering may still give no local path. Such a drop is refused and
    // DropObject is not emitted.
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit DropObject(paths);
}
