/*
 * Keeps the wanted corner as long as the window would overlap some screen; the two-argument
 * overload supplies the areas from Qt's current screens.
 */
#include "app/main_window/window_placement.h"

#include <QGuiApplication>
#include <QScreen>

namespace tarvel {

QPoint visible_position(QPoint wanted, QSize size,
                        const QList<QRect>& available_areas,
                        QRect primary_area) {
  const QRect window(wanted, size);
  for (const QRect& area : available_areas) {
    if (area.intersects(window)) return wanted;
  }
  // Without a primary screen the overload passes a default QRect, which is not valid, so the
  // wanted position stands.
  return primary_area.isValid() ? primary_area.topLeft() : wanted;
}

QPoint visible_position(QPoint wanted, QSize size) {
  QList<QRect> areas;
  for (const QScreen* screen : QGuiApplication::screens())
    areas.push_back(screen->availableGeometry());
  const QScreen* primary = QGuiApplication::primaryScreen();
  return visible_position(wanted, size, areas,
                          primary ? primary->availableGeometry() : QRect());
}

}  // namespace tarvel
