#include "app/web_site.h"

#include <QDesktopServices>

namespace tarvel {
namespace {

UrlOpener& installed_opener() {
  static UrlOpener opener;
  return opener;
}

}  // namespace

void set_url_opener(UrlOpener opener) {
  installed_opener() = std::move(opener);
}

void open_maker_web_site() {
  const QUrl address(QString::fromLatin1(kMakerWebAddress));
  if (installed_opener())
    installed_opener()(address);
  else
    QDesktopServices::openUrl(address);
}

}  // namespace tarvel
