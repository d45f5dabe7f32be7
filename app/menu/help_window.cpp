/*
 * Keeps one help window behind a static guarded pointer and points its browser at pages in the
 * built-in resources. A show request gets the window from help_window_for, which makes it when
 * there is none, then sets the page and brings the window to the front. Escape, Ctrl+W or the
 * close button only hide the window, so its history is still there next time; close_help_window
 * deletes it, and the next request starts afresh. Page addresses come from help_page, which
 * registers the resources first.
 */
#include "app/menu/help_window.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/main_window/message_box.h"

// The pages live in the program's static library, whose resources are
// registered only when asked for.
static void register_help_pages() {
  // Q_INIT_RESOURCE declares an external function and must be used outside any namespace, so this
  // function cannot move into tarvel. The static's initializer runs it once, however often a page
  // is asked for.
  static const bool registered = [] {
    Q_INIT_RESOURCE(help);
    return true;
  }();
  (void)registered;
}

namespace tarvel {
namespace {

constexpr const char* kContentsPage = "qrc:/help/index.html";
constexpr const char* kUsingHelpPage = "qrc:/help/using_help.html";
constexpr const char* kMidiSetupPage = "qrc:/help/midi_setup.html";
constexpr int kWindowWidth = 560;
constexpr int kWindowHeight = 520;
// A new window opens this far right of its owner's left edge.
constexpr int kOffsetFromOwner = 40;

// QPointer turns null by itself when the window is deleted, so a stale pointer is not handed out.
QPointer<HelpWindow>& the_window() {
  static QPointer<HelpWindow> window;
  return window;
}

HelpWindow* help_window_for(QWidget* owner) {
  QPointer<HelpWindow>& window = the_window();
  if (window) return window;
  window = new HelpWindow();
  if (owner)
    window->move(owner->frameGeometry().topLeft() +
                 QPoint(kOffsetFromOwner, kOffsetFromOwner));
  // Made without a parent so that a modal dialog of the main window (MIDI
  // Setup) does not block it; it goes with the application.
  static bool closes_with_application = false;
  // The window can be deleted and made again within one run; without this flag each new one would
  // add another aboutToQuit connection.
  if (!closes_with_application) {
    QObject::connect(QCoreApplication::instance(),
                     &QCoreApplication::aboutToQuit,
                     [] { close_help_window(); });
    closes_with_application = true;
  }
  return window;
}

}  // namespace

QUrl help_page(HelpTopic topic) {
  register_help_pages();
  switch (topic) {
    case HelpTopic::UsingHelp: return QUrl(QString::fromLatin1(kUsingHelpPage));
    case HelpTopic::MidiSetup: return QUrl(QString::fromLatin1(kMidiSetupPage));
    // Contents shares the return below, which also covers a value outside the enum.
    case HelpTopic::Contents: break;
  }
  return QUrl(QString::fromLatin1(kContentsPage));
}

QUrl help_page_for_context(int context) {
  return context == kHelpContextMidiSetup ? help_page(HelpTopic::MidiSetup)
                                          : help_page(HelpTopic::Contents);
}

HelpWindow::HelpWindow() : QWidget(nullptr, Qt::Window) {
  // A help window left open must not keep the application running once its other windows have
  // closed.
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowTitle(
      QStringLiteral("%1 Help").arg(QString::fromLatin1(kProgramTitle)));
  resize(kWindowWidth, kWindowHeight);

  browser_ = new QTextBrowser(this);
  browser_->setOpenExternalLinks(false);
  browser_->setOpenLinks(true);

  auto* contents = new QPushButton(tr("&Contents"), this);
  auto* back = new QPushButton(tr("&Back"), this);
  auto* forward = new QPushButton(tr("&Forward"), this);
  // There is no history yet; the browser's backwardAvailable and forwardAvailable signals switch
  // these buttons later.
  back->setEnabled(false);
  forward->setEnabled(false);
  connect(contents, &QPushButton::clicked, this,
          [this] { show_page(help_page(HelpTopic::Contents)); });
  connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
  connect(forward, &QPushButton::clicked, browser_, &QTextBrowser::forward);
  connect(browser_, &QTextBrowser::backwardAvailable, back,
          &QPushButton::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward,
          &QPushButton::setEnabled);
  connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
    // Read on sourceChanged, when the new page is loaded; a page without a title gets the general
    // caption.
    const QString title = browser_->documentTitle();
    setWindowTitle(title.isEmpty() ? QStringLiteral("%1 Help").arg(
                                         QString::fromLatin1(kProgramTitle))
                                   : title);
  });

  // As a Linux desktop's other windows close.
  for (const QKeySequence& keys :
       {QKeySequence(Qt::Key_Escape), QKeySequence(QStringLiteral("Ctrl+W"))}) {
    auto* shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, this, &QWidget::close);
  }

  auto* buttons = new QHBoxLayout();
  buttons->addWidget(contents);
  buttons->addWidget(back);
  buttons->addWidget(forward);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(browser_);
}

void HelpWindow::show_page(const QUrl& page) {
  browser_->setSource(page);
}

void show_help(QWidget* owner, HelpTopic topic) {
  HelpWindow* window = help_window_for(owner);
  // The page is set before the window is shown, so a new window does not first appear empty.
  window->show_page(help_page(topic));
  window->show();
  window->raise();
  window->activateWindow();
}

void show_help_context(QWidget* owner, int context) {
  if (context == kHelpContextMidiSetup)
    show_help(owner, HelpTopic::MidiSetup);
  else
    show_help(owner, HelpTopic::Contents);
}

HelpWindow* existing_help_window() {
  return the_window();
}

void close_help_window() {
  QPointer<HelpWindow>& window = the_window();
  // Deleting null does nothing, so the main window and aboutToQuit may both end up here in either
  // order.
  delete window.data();
  window = nullptr;
}

}  // namespace tarvel
