// Which copy of the program this is, among the copies the user runs at
// once: copy 1, 2, 3 ... Each copy holds a lock on a file of its number in
// $XDG_RUNTIME_DIR (else the temporary folder); the system drops the lock
// when the process ends, however it ends, so a crashed copy frees its
// number. Window thread.
#pragma once

#include <QPoint>
#include <QString>

namespace tarvel {

// How far each further copy's window lies from the one before, in pixels.
inline constexpr int kCopyWindowOffset = 32;

class InstanceSlot {
 public:
  // Takes the lowest free number in folder (empty: the user's runtime
  // folder). Number 1 when no folder or lock can be had.
  explicit InstanceSlot(const QString& folder = QString());
  ~InstanceSlot();
  InstanceSlot(const InstanceSlot&) = delete;
  InstanceSlot& operator=(const InstanceSlot&) = delete;

  int number() const { return number_; }
  // Where this copy's window goes, from where the first copy's goes.
  QPoint window_offset() const;

 private:
  int number_ = 1;
  int lock_fd_ = -1;
};

}  // namespace tarvel
