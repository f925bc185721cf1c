/*
 * Builds a section header whose title takes the spare width beside a button of fixed size. Nothing
 * here is connected to the button: its clicks are left to the owner, who passes the image name for
 * the new state to setExpandImage.
 */
#include "app/popup/QVSearchResultSectionCell.h"

#include <QHBoxLayout>

#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVPopupImages.h"
#include "app/uikit/QVTailTruncatedLabel.h"

QVSearchResultSectionCell::QVSearchResultSectionCell(QWidget* parent)
    : QWidget(parent),
      titleTextField_(new QVTailTruncatedLabel(this)),
      expandButton_(new QVCursorButton(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 0, 10, 0);
  QFont font = titleTextField_->font();
  font.setBold(true);
  titleTextField_->setFont(font);
  // A copy of the label's palette with one role changed, so the other colours stay as they were.
  QPalette palette = titleTextField_->palette();
  palette.setColor(QPalette::WindowText, QVColorExtension::quorvelGray60Color());
  titleTextField_->setPalette(palette);
  expandButton_->setFlat(true);
  expandButton_->setFixedSize(20, 20);
  expandButton_->setCursor(Qt::PointingHandCursor);
  layout->addWidget(titleTextField_, 1);
  layout->addWidget(expandButton_);
}

void QVSearchResultSectionCell::setTitle(const QString& title) {
  titleTextField_->setText(title);
  titleTextField_->setToolTip(title);
}

void QVSearchResultSectionCell::setExpandImage(const QString& name) {
  expandImage_ = name;
  expandButton_->setIcon(QPixmap::fromImage(QVPopupImages::imageNamed(name)));
  // The button shows an icon without text, so the accessible name has to change along with the
  // image.
  expandButton_->setAccessibleName(QVPopupImages::expandButtonName(name));
}
