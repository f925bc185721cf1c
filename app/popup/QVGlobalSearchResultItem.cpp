/*
 * Builds a search result from a model object by testing its class, first for the title and then
 * for the picture. Bundled pictures are set at once, while fetched ones come through a handler
 * that calls setImage(), which tells the listener.
 */
#include "app/popup/QVGlobalSearchResultItem.h"

#include "app/uikit/QVBinderDisplay.h"
#include "app/uikit/QVPopupImages.h"
#include "model/binder/QVBinder.h"
#include "model/feed/QVComment.h"
#include "model/feed/QVFeed.h"
#include "model/file/QVPage.h"
#include "model/member/QVContact.h"

namespace {

using Item = QVGlobalSearchResultItem;

// A fetch's answer: the file's picture, or the fallback's when the file gives
// none (no fallback: no picture).
QVEntryBase::PathCompletion ImageFromPath(const std::shared_ptr<Item>& item, const QString& fallback = QString()) {
  // The handler shares ownership of the item, so the item outlives the fetch. The error is not
  // looked at: a missing or empty path leaves the picture as it is, and the fallback serves only a
  // path whose image does not load.
  return [item, fallback](const QVErrorOpt&, const std::optional<std::string>& path) {
    if (!path || path->empty()) return;
    QImage image = QVPopupImages::imageFromPath(*path);
    if (image.isNull() && !fallback.isEmpty()) image = QVPopupImages::imageNamed(fallback);
    if (!image.isNull()) item->setImage(image);
  };
}

}  // namespace

// A feed without a comment, a page or another class not tested here keeps an empty title, which
// the caller can fill with setTitle().
std::shared_ptr<Item> Item::fetchResultItemWithObject(const std::shared_ptr<QVEntryBase>& object) {
  auto item = std::make_shared<Item>();
  item->baseObject_ = object;
  if (const auto contact = std::dynamic_pointer_cast<QVContact>(object)) {
    item->title_ = contact->name();
  } else if (const auto binder = std::dynamic_pointer_cast<QVBinder>(object)) {
    item->title_ = QVBinderDisplay::displayName(*binder);
  } else if (const auto feed = std::dynamic_pointer_cast<QVFeed>(object)) {
    if (const std::shared_ptr<QVComment> comment = feed->binderComment()) item->title_ = comment->text();
  }
  item->fetchImage();
  return item;
}

void Item::fetchImage() {
  // Needs an item already owned by a shared pointer, as the factory's make_shared provides;
  // calling this from a constructor would throw.
  const std::shared_ptr<Item> self = shared_from_this();
  if (const auto contact = std::dynamic_pointer_cast<QVContact>(baseObject_)) {
    contact->fetchProfilePicturePathWithType(QVBaseMember::kProfilePictureType2x, ImageFromPath(self));
  } else if (const auto binder = std::dynamic_pointer_cast<QVBinder>(baseObject_)) {
    binder->fetchCoverPathWithCompletionHandler(ImageFromPath(self));
  } else if (std::dynamic_pointer_cast<QVFeed>(baseObject_)) {
    // Assigned directly, without setImage(), since no listener can be set before the factory
    // returns the item.
    image_ = QVPopupImages::imageNamed("search_chat");
  } else if (const auto page = std::dynamic_pointer_cast<QVPage>(baseObject_)) {
    switch (page->type()) {
      case QVPage::kPageTypeWeb:
      case QVPage::kPageTypeUrl:
        image_ = QVPopupImages::imageNamed("search_webpage");
        break;
      case QVPage::kPageTypeNote:
        image_ = QVPopupImages::imageNamed("search_note");
        break;
      default:
        page->fetchThumbnailPathWithProgressHandler(nullptr, ImageFromPath(self, "search_page"));
    }
  }
}

void Item::setImage(const QImage& image) {
  // Stored before the listener runs, so that a listener reading image() gets the new picture.
  image_ = image;
  if (imageChanged_) imageChanged_();
}

void Item::addSubItem(const std::shared_ptr<Item>& item) {
  item->isSubItem_ = true;
  subItems_.push_back(item);
}
