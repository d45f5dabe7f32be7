// The About box: the program's name and version and its maker, with the
// maker's web address; a plain box without an icon. Window thread.
#pragma once

#include <QString>

class QWidget;

namespace tarvel {

QString about_text();
void show_about_box(QWidget* owner);

}  // namespace tarvel
