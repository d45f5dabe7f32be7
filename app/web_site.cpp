/*
 * Keeps one replaceable opener for the whole process and hands it the maker's address, turning to
 * the desktop's URL handler while the stored opener is empty.
 */
#include "app/web_site.h"

#include <QDesktopServices>

#include "app/message_box.h"

namespace tarvel {
namespace {

UrlOpener& installed_opener() {
  // Built on first use and empty until one is installed.
  static UrlOpener opener;
  return opener;
}

}  // namespace

void set_url_opener(UrlOpener opener) {
  installed_opener() = std::move(opener);
}

void open_maker_web_site(QWidget* owner) {
  const QUrl address(QString::fromLatin1(kMakerWebAddress));
  const bool opened = installed_opener() ? installed_opener()(address)
                                         : QDesktopServices::openUrl(address);
  if (!opened)
    show_warning(owner, QString::fromLatin1(kNoBrowserAnswered) +
                            QLatin1Char('\n') +
                            QString::fromLatin1(kMakerWebAddress));
}

}  // namespace tarvel
