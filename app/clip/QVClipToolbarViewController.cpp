/*
 * Builds a small fixed-size bar with two buttons side by side and passes their clicks on to the
 * delegate, doing nothing when none is set. The view is created without a parent, so this object
 * owns it until another widget adopts it.
 */
#include "app/clip/QVClipToolbarViewController.h"

#include <QHBoxLayout>

#include "app/text/QVLocalizedText.h"
#include "app/uikit/QVButton.h"

namespace {

QVButton* TitledButton(QWidget* parent, const char* title) {
  auto* button = new QVButton(parent);
  button->setText(QVLocalizedText(title));
  button->setTextColor(Qt::white);
  button->setFlat(true);
  button->setFixedSize(64, 26);
  button->setCursor(Qt::ArrowCursor);
  return button;
}

}  // namespace

QVClipToolbarViewController::QVClipToolbarViewController() : view_(new QWidget) {
  view_->setAttribute(Qt::WA_StyledBackground);
  // The style sheet selects by this name, so the dark background stays off the buttons inside.
  view_->setObjectName("QVClipToolbarViewController");
  view_->setStyleSheet(
      "#QVClipToolbarViewController { background: rgba(30, 30, 32, 230); border-radius: 4px; }");
  // Holds the buttons exactly in height, 5 + 26 + 5 = 36, and with 4 pixels spare in width, 6 + 64
  // + 6 + 64 + 6 = 146.
  view_->setFixedSize(150, 36);
  auto* layout = new QHBoxLayout(view_);
  layout->setContentsMargins(6, 5, 6, 5);
  layout->setSpacing(6);
  cancelButton_ = TitledButton(view_, "Cancel");
  clipButton_ = TitledButton(view_, "OK");
  layout->addWidget(cancelButton_);
  layout->addWidget(clipButton_);
  QObject::connect(clipButton_, &QVButton::clicked, view_, [this] { clipButtonClick(); });
  QObject::connect(cancelButton_, &QVButton::clicked, view_, [this] { cancelButtonClick(); });
}

QVClipToolbarViewController::~QVClipToolbarViewController() {
  // The guarded pointer is null if a parent has already deleted the view, which prevents a second
  // delete.
  if (view_ && !view_->parent()) delete view_;
}

void QVClipToolbarViewController::clipButtonClick() {
  if (delegate_) delegate_->clipToolbarViewControllerCliped(*this);
}

void QVClipToolbarViewController::cancelButtonClick() {
  if (delegate_) delegate_->clipToolbarViewControllerCancel(*this);
}
