// Where the main window opens from its saved position: a position saved on
// a screen that is no longer there (a second monitor unplugged, a smaller
// resolution) would open it where nobody can see it. Window thread only.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace tarvel {

// The window's top-left corner for a window of that size wanted at
// wanted: kept when any part of the window falls on one of the screens'
// available areas, else the top-left corner of the primary screen's.
QPoint visible_position(QPoint wanted, QSize size,
                        const QList<QRect>& available_areas,
                        QRect primary_area);

// The same on the screens Qt knows now.
QPoint visible_position(QPoint wanted, QSize size);

}  // namespace tarvel
