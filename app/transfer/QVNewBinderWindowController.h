// The modal window that asks for a new binder's name: "Create a new
// <binder>", a name field, Done and Cancel. Done with a name hands the
// field's text (as typed) to the completion; Done with an empty field and
// Cancel only put the window away. Main thread.
#pragma once

#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;

class QVNewBinderWindowController : public QWidget {
 public:
  using Completion = std::function<void(const QString& name)>;

  // With a parent, the window belongs to the parent's window: kept above it
  // and modal to it alone.
  explicit QVNewBinderWindowController(Completion completion, QWidget* parent = nullptr);

  // Centres the window and shows it modal to the window it belongs to.
  void showModleWindow();
  void dismissModleWindow() { hide(); }
  void doneButtonClick();
  void cancleButtonClick() { dismissModleWindow(); }

  QLineEdit* titleTextField() const { return titleTextField_; }
  QPushButton* doneButton() const { return doneButton_; }
  QPushButton* cancleButton() const { return cancleButton_; }

 private:
  Completion completionBlock_;
  QLineEdit* titleTextField_;
  QPushButton* doneButton_;
  QPushButton* cancleButton_;
};
