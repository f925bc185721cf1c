// One result of the global search: the model object it stands for (a
// contact, team, binder, feed, page or to-do), its title and picture, and
// for a binder the content rows found in it and its expand state. Pictures
// that are not yet on disk arrive later: the fetch holds the item, and
// imageChanged (when set) hears of it. Main thread.
#pragma once

#include <QImage>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QVEntryBase;

class QVGlobalSearchResultItem : public std::enable_shared_from_this<QVGlobalSearchResultItem> {
 public:
  // Expand states of a binder item.
  enum State : int64_t {
    kStateTitleMatch = 0,
    kStateCollapsed = 1,
    kStateSearching = 2,
    kStateExpanded = 3,
  };

  // A new item of the object, its title and picture by the object's class;
  // the picture of a contact, a binder or a page is fetched.
  static std::shared_ptr<QVGlobalSearchResultItem> fetchResultItemWithObject(
      const std::shared_ptr<QVEntryBase>& object);

  bool isSubItem() const { return isSubItem_; }
  void setIsSubItem(bool isSubItem) { isSubItem_ = isSubItem; }
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const QImage& image() const { return image_; }
  void setImage(const QImage& image);
  const std::shared_ptr<QVEntryBase>& baseObject() const { return baseObject_; }
  void setBaseObject(std::shared_ptr<QVEntryBase> object) { baseObject_ = std::move(object); }
  const std::vector<std::shared_ptr<QVGlobalSearchResultItem>>& subItems() const { return subItems_; }
  // Marks the item a content row and appends it.
  void addSubItem(const std::shared_ptr<QVGlobalSearchResultItem>& item);
  int64_t state() const { return state_; }
  void setState(int64_t state) { state_ = state; }
  // Told when a picture arrives after the item was made.
  void setImageChanged(std::function<void()> changed) { imageChanged_ = std::move(changed); }

 private:
  void fetchImage();

  bool isSubItem_ = false;
  std::string title_;
  QImage image_;
  std::shared_ptr<QVEntryBase> baseObject_;
  std::vector<std::shared_ptr<QVGlobalSearchResultItem>> subItems_;
  int64_t state_ = kStateTitleMatch;
  std::function<void()> imageChanged_;
};
