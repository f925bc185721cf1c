/*
 * Fills a row for one page directly in setPageItem: the page's type picks the picture, and its
 * names supply the text. The finished picture is kept in coverImage_ as well as in the label,
 * while the page is held only weakly. A null page changes nothing but the stored reference.
 */
#include "app/popup/QVSearchPageCell.h"

#include <QHBoxLayout>

#include "app/uikit/QVImageExtension.h"
#include "app/uikit/QVPopupImages.h"
#include "app/uikit/QVTailTruncatedLabel.h"
#include "model/file/QVPage.h"

QVSearchPageCell::QVSearchPageCell(QWidget* parent)
    : QWidget(parent), coverImageView_(new QLabel(this)), textField_(new QVTailTruncatedLabel(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(56, 4, 10, 4);
  coverImageView_->setFixedSize(24, 24);
  layout->addWidget(coverImageView_);
  layout->addWidget(textField_, 1);
}

void QVSearchPageCell::setPageItem(const std::shared_ptr<QVPage>& page) {
  pageItem_ = page;
  if (!page) return;
  const unsigned type = page->type();
  if (type == QVPage::kPageTypeUrl) {
    coverImage_ = QVPopupImages::imageNamed("search_webpage.png");
  } else if (type == QVPage::kPageTypeNote) {
    coverImage_ = QVPopupImages::imageNamed("search_note.png");
  } else {
    QImage image = QVPopupImages::imageFromPath(page->thumbnailPath());
    if (image.isNull()) image = QVPopupImages::imageNamed("search_page.png");
    // Read before the resize, because the resized image takes this one's place and the name is
    // then written onto it.
    const QString name = QVPopupImages::nameOf(image);
    coverImage_ = QVImageExtension::imageWithSize(image, coverImageView_->size());
    if (!name.isEmpty()) coverImage_.setText("name", name);
  }
  coverImageView_->setPixmap(QPixmap::fromImage(coverImage_));
  std::string title = page->name();
  // The original document's name stands in for a page without a name of its own.
  if (title.empty()) title = page->originalDocumentName();
  if (!title.empty()) textField_->setText(QString::fromStdString(title));
  textField_->setToolTip(textField_->text());
}
