#pragma once
class QWidget;

// Asks for a repaint of the widget from any thread: at once on its own thread, queued from any other (and dropped
// when the widget is gone by then). Safe from any thread: it changes no state, it only asks for a paint of what
// the widget holds, and a late paint of a widget of an ended job shows what that widget shows anyway.
void repaintFromAnyThread(QWidget* widget);
