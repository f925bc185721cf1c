// The verification code entry: a row of square boxes, one character each,
// that moves the focus from box to box as the user types or deletes and
// hands the whole code to its completion when the last box is filled. Any
// character enters a box; a click anywhere on the row focuses the first
// empty box (the last one when all are filled). Main thread.
#pragma once

#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <vector>

class QVVerifyTextView;

// One box. Only user edits are reported; text set by code is not typing.
class QVVerifyTextField : public QLineEdit {
 public:
  QVVerifyTextField(QVVerifyTextView* customDelegate, int tag, QWidget* parent);
  int tag() const { return tag_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  QVVerifyTextView* customDelegate_;
  int tag_;
};

class QVVerifyTextView : public QWidget {
 public:
  static constexpr int kFirstTag = 100;

  // count boxes as high as the frame, with equal gaps at both ends and
  // between; none below 1.
  QVVerifyTextView(const QRect& frame, int count, const QColor& borderColor,
                   std::function<void(const QString& code)> completion, QWidget* parent = nullptr);

  const std::vector<QVVerifyTextField*>& textFieldArray() const { return textFieldArray_; }
  // The boxes' texts joined from left to right.
  QString text() const;
  // Empties every box and focuses the first.
  void reset();
  // Routes the focus 0.1 s later, as a click on the row does.
  void becomeFirstResponder();
  void tapBttonClicked();

  // The box's user edit.
  void textDidChange(QVVerifyTextField* box);
  // Return and Tab are taken (nothing happens); Backspace in an empty box
  // after the first empties the box before it and focuses it. True when
  // the key is taken.
  bool doCommand(QVVerifyTextField* box, int key);

 private:
  QWidget* fetchSubViewWithWidth(int side, int tag, const QColor& borderColor);

  std::vector<QVVerifyTextField*> textFieldArray_;
  std::function<void(const QString& code)> completion_;
};
