// The maker's web page, opened with the desktop's URL handler. Tests replace
// the opener so that no browser starts. Window thread.
#pragma once

#include <QUrl>
#include <functional>

class QWidget;

namespace tarvel {

inline constexpr const char* kMakerWebAddress =
    "https://www.mossgrove.net/tarvel/";
inline constexpr const char* kNoBrowserAnswered =
    "No web browser answered. The web site is at:";

// Returns whether a handler took the address.
using UrlOpener = std::function<bool(const QUrl&)>;

// Installs an opener; an empty one restores the desktop's handler.
void set_url_opener(UrlOpener opener);

// Opens kMakerWebAddress with xdg-open (its own output kept off the
// terminal), or Qt's URL handling where there is no xdg-open. When no
// handler takes it, or xdg-open ends with a failure (no browser), a box
// owned by owner gives the address, so the user can type it in a browser;
// the failure of xdg-open is seen once it has ended, from the message loop.
void open_maker_web_site(QWidget* owner);

}  // namespace tarvel
