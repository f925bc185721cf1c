// A borderless text field with a light grey one-point line along its
// bottom that, while the field is edited, a blue two-point line covers,
// growing from the left edge to the full width; when editing ends the blue
// line goes at once. Main thread; the delegate must outlive the field or be
// cleared first.
#pragma once

#include <QLineEdit>

class QPropertyAnimation;
class QVBackgroundColorView;
class QVTextField;

class QVTextFieldDelegate {
 public:
  virtual ~QVTextFieldDelegate() = default;
  virtual void textFieldDidChange(QVTextField* field) = 0;
};

class QVTextField : public QLineEdit {
 public:
  // The growing line's colour.
  static QColor activeLineColor() { return QColor(45, 156, 245); }
  static constexpr int kGrowMilliseconds = 200;

  explicit QVTextField(QWidget* parent = nullptr);

  bool isEditing() const { return isEditing_; }
  QVTextFieldDelegate* qvDelegate() const { return qvDelegate_; }
  void setQvDelegate(QVTextFieldDelegate* delegate) { qvDelegate_ = delegate; }
  QWidget* inactiveBorderLine() const;
  QWidget* activeBorderLine() const;

  // Shows the blue line while editing (and grows it), hides it otherwise.
  void updateBorder();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool isEditing_ = false;
  QVTextFieldDelegate* qvDelegate_ = nullptr;
  QVBackgroundColorView* inactiveBorderLine_;
  QVBackgroundColorView* activeBorderLine_;
  QPropertyAnimation* grow_;
};
