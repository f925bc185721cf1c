/*
 * Builds a heading row and one or two link-styled buttons in a vertical stack, and passes each
 * click on to a callback that the owner may set. The constructor creates everything once, the
 * buttons through one factory that ties a click to a member function. That member function looks
 * at the public callback only when the click comes, so callbacks can be set or replaced after
 * construction.
 */
#include "app/login/QVOtherWayLogInView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/login/QVLoginLook.h"
#include "app/text/QVLocalizedText.h"
#include "app/uikit/QVCursorButton.h"
#include "app/uikit/QVFontExtension.h"

namespace {

QWidget* GreyLine() {
  auto* line = new QWidget;
  line->setFixedSize(60, 1);
  // A child widget does not fill its background by default; without this the Window color set
  // below would not show.
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, Qt::lightGray);
  line->setPalette(palette);
  return line;
}

}  // namespace

QVOtherWayLogInView::QVOtherWayLogInView(unsigned kind, QWidget* parent)
    : QWidget(parent), topView_(new QWidget) {
  auto* heading = new QHBoxLayout(topView_);
  heading->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(QVLocalizedText("Or Log in with"));
  QVSetTextColor(label, Qt::lightGray);
  heading->addWidget(GreyLine(), 0, Qt::AlignLeft | Qt::AlignVCenter);
  heading->addStretch();
  heading->addWidget(label, 0, Qt::AlignCenter);
  heading->addStretch();
  heading->addWidget(GreyLine(), 0, Qt::AlignRight | Qt::AlignVCenter);
  topView_->setFixedHeight(25);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // topView_ was created without a parent; the layout gives it to this view, which then deletes
  // it.
  layout->addWidget(topView_);
  layout->addSpacing(15);  // the first button's top is 40 below the view's
  if (kind == 0) {
    ssoButton_ = fetchButtonWithTitle("Single Sign On", &QVOtherWayLogInView::ssoLoginButtonClicked);
    layout->addWidget(ssoButton_);
    // Puts the Google button's top at 40 + 25 + 10 = 75; for other kinds it sits at 40.
    layout->addSpacing(10);
  }
  googleButton_ = fetchButtonWithTitle("Google", &QVOtherWayLogInView::googleLoginButtonClicked);
  layout->addWidget(googleButton_);
  layout->addStretch();
}

QVCursorButton* QVOtherWayLogInView::fetchButtonWithTitle(
    const char* title, void (QVOtherWayLogInView::*action)(QVCursorButton*)) {
  auto* button = new QVCursorButton;
  button->setText(QVLocalizedText(title));
  button->setFlat(true);
  button->setFont(QVFontExtension::operationTextLabelFont());
  QVSetLinkColor(button);
  button->setCursor(Qt::PointingHandCursor);
  button->setFixedHeight(25);
  // The clicked signal carries no sender, so the lambda supplies the button.
  connect(button, &QPushButton::clicked, this, [this, button, action] { (this->*action)(button); });
  return button;
}

void QVOtherWayLogInView::ssoLoginButtonClicked(QVCursorButton* sender) {
  // Calling an empty std::function would throw, so a click without a callback does nothing.
  if (ssoBtnClicked) ssoBtnClicked(sender);
}

void QVOtherWayLogInView::googleLoginButtonClicked(QVCursorButton* sender) {
  if (googleBtnClicked) googleBtnClicked(sender);
}
