/*
 * Builds the About text from constants and shows it through show_message_box, so an installed
 * presenter receives it too.
 */
#include "app/menu/about_box.h"

#include "app/main_window/message_box.h"
#include "app/menu/web_site.h"

namespace tarvel {
namespace {

constexpr const char* kVersion = "1.0";
constexpr const char* kMakerLine = "Made by Mossgrove";

}  // namespace

QString about_text() {
  // One arg() call fills all four places together, so a % inside a value is not substituted again.
  return QStringLiteral("%1\nVersion %2\n\n%3\n%4")
      .arg(QString::fromLatin1(kProgramTitle), QString::fromLatin1(kVersion),
           QString::fromLatin1(kMakerLine),
           QString::fromLatin1(kMakerWebAddress));
}

void show_about_box(QWidget* owner) {
  show_message_box({owner, about_text(), BoxIcon::None, BoxButtons::Ok, false});
}

}  // namespace tarvel
