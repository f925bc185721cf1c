// The framed input of the login and sign-up forms: an optional icon at the
// left, a placeholder that becomes a small label at the top while the field
// is edited, and at the right a check mark or an X, a small spinner and, for
// passwords, a SHOW/HIDE button. It turns its inner fields' reports into its
// look and passes them on to its delegate; the forms decide what is valid.
// Main thread; the delegate must outlive the view or unset itself.
#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

#include "app/login/QVLoginSecureTextField.h"
#include "app/login/QVLoginTextField.h"

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QVCustomTextView;
class QVLineSpinnerView;

// Every message is optional.
class QVCustomTextViewDelegate {
 public:
  virtual ~QVCustomTextViewDelegate() = default;
  virtual void textViewDidChange(QVCustomTextView*) {}
  virtual void secureTextViewDidBeginEditing(QVCustomTextView*) {}
  virtual void secureTextViewDidChange(QVCustomTextView*) {}
  virtual void secureTextViewDidEndEditing(QVCustomTextView*) {}
  virtual void secureTextViewDidClickedEnterKey(QVCustomTextView*) {}
};

class QVCustomTextView : public QWidget, QVLoginTextFieldDelegate, QVLoginSecureTextFieldDelegate {
 public:
  // type 0: a plain field; any other: a secure one (1 also has SHOW/HIDE).
  // An empty image name: no icon.
  QVCustomTextView(const QString& imageName, const QString& placeholder, unsigned type, QWidget* parent = nullptr);
  ~QVCustomTextView() override;

  void setDelegate(QVCustomTextViewDelegate* delegate) { delegate_ = delegate; }
  unsigned type() const { return type_; }
  const QString& placeholder() const { return placeholder_; }
  bool hasImage() const { return hasImage_; }
  bool isEditing() const { return isEditing_; }
  const QColor& activeColor() const { return activeColor_; }
  void setActiveColor(const QColor& color) { activeColor_ = color; }
  // The frame's colour now.
  const QColor& frameColor() const { return frameColor_; }

  // The secure field's text for a secure view (also while SHOW shows it).
  QString text() const;
  // An empty text leaves the field unchanged.
  void setText(const QString& text);
  // Gives the keyboard focus to the field that takes typing.
  void becomeFirstResponder();

  // The mark in the colour: a check for result, an X otherwise; the frame
  // takes the colour until the next editing report.
  void showRightFlagViewWithColor(const QColor& color, bool result);
  void hideRightFlagView();
  void startAnimating();
  void stopAnimating();
  void updateContentWithEditing(bool editing);
  void showButtonClicked();

  QLabel* imageview() const { return imageview_; }
  QLabel* titleLabel() const { return titleLabel_; }
  QVLoginTextField* textField() const { return textField_; }
  QVLoginSecureTextField* secureField() const { return secureField_; }
  QLabel* flagTextField() const { return flagTextField_; }
  QVLineSpinnerView* progressIndicator() const { return progressIndicator_; }
  QPushButton* showButton() const { return showButton_; }
  // What the looks move, each where the look goes (the change between the
  // editing and the idle look is animated, kLookMilliseconds long): the inner
  // fields' left edge and vertical offset from the centre, the SHOW/HIDE
  // button's right edge, and the label's and the icon's opacity.
  static constexpr int kLookMilliseconds = 250;
  double textFieldLeft() const { return target_.left; }
  double textFieldCenterY() const { return target_.centerY; }
  double showButtonRight() const { return target_.buttonRight; }
  double titleOpacity() const { return target_.title; }
  double imageOpacity() const { return target_.image; }
  // The look's animation, running while the look changes.
  const QVariantAnimation& lookAnimation() const { return look_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void textFieldDidBeginEditing(QVLoginTextField*) override;
  void textFieldDidChange(QVLoginTextField*) override;
  void textFieldDidEndEditing(QVLoginTextField*) override;
  void secureTextFieldDidBeginEditing(QVLoginSecureTextField*) override;
  void secureTextFieldDidChange(QVLoginSecureTextField*) override;
  void secureTextFieldDidEndEditing(QVLoginSecureTextField*) override;
  void secureTextFieldDidClickedEnterKey(QVLoginSecureTextField*) override;
  struct Look {
    double left, centerY, buttonRight, title, image;
  };
  // Animates what is shown from where it stands to the look.
  void moveTo(const Look& look);
  void showLook(double progress);
  void placeSubviews();
  QLineEdit* typingField() const;

  unsigned type_;
  QString placeholder_;
  bool hasImage_;
  bool isEditing_ = false;
  QColor activeColor_;
  QColor frameColor_;
  QVCustomTextViewDelegate* delegate_ = nullptr;
  QLabel* imageview_ = nullptr;
  QLabel* titleLabel_;
  QVLoginTextField* textField_;
  QVLoginSecureTextField* secureField_;
  QLabel* flagTextField_;
  QVLineSpinnerView* progressIndicator_;
  QPushButton* showButton_;
  QGraphicsOpacityEffect* titleFade_;
  QGraphicsOpacityEffect* imageFade_ = nullptr;
  Look from_;
  Look shown_;
  Look target_;
  QVariantAnimation look_;
};
