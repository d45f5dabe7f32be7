// The maker's web page, opened with the desktop's URL handler. Tests replace
// the opener so that no browser starts. Window thread.
#pragma once

#include <QUrl>
#include <functional>

namespace tarvel {

inline constexpr const char* kMakerWebAddress =
    "https://www.mossgrove.net/tarvel/";

using UrlOpener = std::function<void(const QUrl&)>;

// Installs an opener; an empty one restores the desktop's handler.
void set_url_opener(UrlOpener opener);

// Opens kMakerWebAddress; the handler's result is not examined.
void open_maker_web_site();

}  // namespace tarvel
