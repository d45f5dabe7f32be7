// The program's own help window: the user's guide, shipped as HTML pages in
// the program's resources, in a browser with Contents, Back and Forward.
// One help window per program, reused by every help command. Window thread.
#pragma once

#include <QUrl>
#include <QWidget>

class QTextBrowser;

namespace tarvel {

// Help contexts that code asks for by number.
inline constexpr int kHelpContextMidiSetup = 2;

enum class HelpTopic { Contents, UsingHelp, MidiSetup };

// The page of a topic, and of a context number (unknown numbers show the
// contents).
QUrl help_page(HelpTopic topic);
QUrl help_page_for_context(int context);

class HelpWindow : public QWidget {
  Q_OBJECT

 public:
  HelpWindow();
  void show_page(const QUrl& page);
  QTextBrowser* browser() const { return browser_; }

 private:
  QTextBrowser* browser_;
};

// Shows the topic in the help window, making the window when it does not
// exist yet, and raises it. owner places a new window beside itself.
void show_help(QWidget* owner, HelpTopic topic);
void show_help_context(QWidget* owner, int context);

// The help window, or nullptr while none exists.
HelpWindow* existing_help_window();

// Closes and deletes the help window; the main window calls it when it
// goes away.
void close_help_window();

}  // namespace tarvel
