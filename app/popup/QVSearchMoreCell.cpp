/*
 * Switches a row between its button and its spinner by the item's progress flag. The cell does not
 * watch the item, so updateContents has to be called after each change of the item or its flag.
 */
#include "app/popup/QVSearchMoreCell.h"

#include <QHBoxLayout>

#include "app/text/QVLocalizedText.h"

QVSearchMoreCell::QVSearchMoreCell(QWidget* parent)
    : QWidget(parent), moreButton_(new QPushButton(this)), progressIndicator_(new QVLineSpinnerView(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(40, 2, 5, 2);
  progressIndicator_->setFixedSize(16, 16);
  layout->addWidget(moreButton_);
  layout->addWidget(progressIndicator_);
  layout->addStretch(1);
  moreButton_->setFlat(true);
  progressIndicator_->hide();
  connect(moreButton_, &QPushButton::clicked, this, [this] {
    if (moreButtonActioin_) moreButtonActioin_(moreButton_);
  });
}

void QVSearchMoreCell::updateContents() {
  // A row without an item counts as idle and shows the button.
  if (item_ && item_->isProgreess()) {
    progressIndicator_->show();
    moreButton_->hide();
    return;
  }
  progressIndicator_->hide();
  moreButton_->setText(QVLocalizedText("More..."));
  moreButton_->show();
}
