// Start-up's own boxes, one at a time: while they show, the main window's
// timer, which answers the engine's messages (among them "You must
// configure your MIDI interface!" and the MIDI Setup dialog after it), is
// held back, so that no box of the engine's opens over one of start-up's.
// The engine's messages wait in their mailbox meanwhile and are answered
// once start-up's boxes are closed. Window thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

namespace tarvel {

class MainWindow;

class StartUpBoxes final : public QObject {
 public:
  // From before the window's first timer tick (its creation) on.
  explicit StartUpBoxes(QObject* main_window);
  // Lets the timer run again.
  ~StartUpBoxes() override;
  StartUpBoxes(const StartUpBoxes&) = delete;
  StartUpBoxes& operator=(const StartUpBoxes&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QObject> window_;
};

// Start-up's boxes in their order, from the message loop: "Couldn't read
// Setup file!" when the setup file is kept, then the arpeggio file of the
// command line (none: empty), loaded as File > Load File does, with its
// messages. Ends hold, so that the engine's messages are answered next.
void run_start_up_boxes(MainWindow& window, const QString& arp_file,
                        std::unique_ptr<StartUpBoxes>& hold);

}  // namespace tarvel
