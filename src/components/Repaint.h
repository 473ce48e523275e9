#pragma once
class QWidget;

// Asks for a repaint of the widget from any thread: at once on its own thread, queued from any other (and dropped
// when the widget is gone by then).
void repaintFromAnyThread(QWidget* widget);
