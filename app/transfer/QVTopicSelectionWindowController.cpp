/*
 * Lays the picker above a row of three buttons and passes each click on to the delegate. Save
 * reads the choice from the picker at the moment of the click, so the window keeps no copy. No
 * handler here closes or hides the window; that is left to the delegate.
 */
#include "app/transfer/QVTopicSelectionWindowController.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/transfer/QVUploadSendSteps.h"
#include "app/uikit/QVButtonTextColor.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVWindowCancel.h"
#include "base/QvTracerClient.h"

// The window has no parent, so whoever creates it must delete it; the picker and the buttons are
// its children and go with it.
QVTopicSelectionWindowController::QVTopicSelectionWindowController(std::unique_ptr<QVTopicSelectionSource> source)
    : QWidget(nullptr, Qt::Window),
      topicSelectionViewController_(new QVTopicSelectionViewController(std::move(source), this)),
      saveButton_(new QPushButton(tr("Save"), this)),
      cancleButton_(new QPushButton(tr("Cancel"), this)),
      topicNewButton_(new QPushButton(QVUploadSendSteps::newBinderTitle(), this)) {
  resize(420, 480);
  QVButtonTextColor::setTextColor(*topicNewButton_, QVColorExtension::quorvelBrandingColor());
  topicNewButton_->setFlat(true);
  auto* column = new QVBoxLayout(this);
  // Only the bottom has a margin, so the picker reaches the window's edges; the button row sets
  // its own 12 at each side, leaving it 396 of the initial 420.
  column->setContentsMargins(0, 0, 0, 12);
  column->addWidget(topicSelectionViewController_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(12, 0, 12, 0);
  buttons->addWidget(topicNewButton_);
  buttons->addStretch();
  buttons->addWidget(cancleButton_);
  buttons->addWidget(saveButton_);
  column->addLayout(buttons);
  saveButton_->setDefault(true);
  connect(saveButton_, &QPushButton::clicked, this, &QVTopicSelectionWindowController::saveButtonClick);
  connect(cancleButton_, &QPushButton::clicked, this, &QVTopicSelectionWindowController::cancleButtonClick);
  QVWindowCancel::install(*this, *cancleButton_);
  connect(topicNewButton_, &QPushButton::clicked, this, &QVTopicSelectionWindowController::topicNewButtonClick);
}

void QVTopicSelectionWindowController::saveButtonClick() {
  QV_LOG_INFO("binder picker window: save");
  // An empty choice is reported too, as an empty list.
  if (delegate_)
    delegate_->topicSelectionViewControllerDidSelectedBoards(*this, topicSelectionViewController_->selectedBinder());
}

void QVTopicSelectionWindowController::cancleButtonClick() {
  QV_LOG_INFO("binder picker window: cancel");
  if (delegate_) delegate_->topicSelectionWindowControllerCancle(*this);
}

void QVTopicSelectionWindowController::topicNewButtonClick() {
  QV_LOG_INFO("binder picker window: create new");
  // The picker's own createNewTopic is not called here; without a delegate the click is only
  // logged.
  if (delegate_) delegate_->topicSelectionWindowControllerCreateNewBoard(*this);
}
