/*
 * Builds a small window around one text field and hands the typed name to a callback. Done and the
 * Return key both lead to doneButtonClick, Cancel to cancleButtonClick. Either way the window is
 * hidden, not destroyed, and the field keeps its text for the next showing.
 */
#include "app/transfer/QVNewBinderWindowController.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/transfer/QVUploadSendSteps.h"
#include "app/uikit/QVWindowCancel.h"
#include "base/QvTracerClient.h"

QVNewBinderWindowController::QVNewBinderWindowController(Completion completion, QWidget* parent)
    : QWidget(parent, Qt::Dialog),
      completionBlock_(std::move(completion)),
      titleTextField_(new QLineEdit(this)),
      doneButton_(new QPushButton(tr("Done"), this)),
      cancleButton_(new QPushButton(tr("Cancel"), this)) {
  setWindowTitle(QVUploadSendSteps::newBinderTitle());
  setWindowModality(Qt::WindowModal);
  setMinimumWidth(360);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 16);
  column->setSpacing(16);
  // The field says what it asks for, to the eye and to a screen reader (the
  // label is its buddy).
  auto* label = new QLabel(tr("Name of the new %1:").arg(QVUploadSendSteps::binderWord()), this);
  label->setBuddy(titleTextField_);
  titleTextField_->setPlaceholderText(tr("For example: Team plans"));
  auto* field = new QVBoxLayout;
  field->setSpacing(6);
  field->addWidget(label);
  field->addWidget(titleTextField_);
  column->addLayout(field);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancleButton_);
  buttons->addWidget(doneButton_);
  column->addLayout(buttons);
  doneButton_->setDefault(true);
  connect(doneButton_, &QPushButton::clicked, this, &QVNewBinderWindowController::doneButtonClick);
  connect(cancleButton_, &QPushButton::clicked, this, &QVNewBinderWindowController::cancleButtonClick);
  // Needed beside setDefault: this is a plain QWidget, and only a QDialog passes Return on to its
  // default button.
  connect(titleTextField_, &QLineEdit::returnPressed, this, &QVNewBinderWindowController::doneButtonClick);
  QVWindowCancel::install(*this, *cancleButton_);
}

void QVNewBinderWindowController::showModleWindow() {
  adjustSize();
  // The size must be settled first, as the position depends on it: a 360 by 150 window on a free
  // area of 1920 by 1040 at the origin moves to (780, 445).
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  show();
  raise();
  activateWindow();
  titleTextField_->setFocus();
}

void QVNewBinderWindowController::doneButtonClick() {
  // Hidden before the completion runs, so this modal window no longer blocks its parent by then.
  dismissModleWindow();
  const QString name = titleTextField_->text();
  QV_LOG_INFO("new binder window done, name given: %s", name.isEmpty() ? "no" : "yes");
  // Only an empty text is held back; a name of blanks is passed on.
  if (completionBlock_ && !name.isEmpty()) completionBlock_(name);
}
