// Check boxes and radio buttons that do not change their own state when
// clicked: the window sets the state from the field the control writes, so
// a control never shows a value that the records do not hold.
#pragma once

#include <QCheckBox>
#include <QRadioButton>

namespace tarvel {

class PlainCheckBox final : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  void nextCheckState() override {}
};

class PlainRadioButton final : public QRadioButton {
 public:
  explicit PlainRadioButton(const QString& text, QWidget* parent = nullptr)
      : QRadioButton(text, parent) {
    setAutoExclusive(false);
  }

 protected:
  void nextCheckState() override {}
};

}  // namespace tarvel
