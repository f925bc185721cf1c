// A team found by the global search: its name and its member count, each cut
// at the tail with an ellipsis when the row is narrower. Main thread.
#pragma once

#include <QLabel>
#include <QWidget>

#include <memory>

class QVGlobalSearchResultItem;

class QVSearchTeamCell : public QWidget {
 public:
  explicit QVSearchTeamCell(QWidget* parent = nullptr);

  const std::shared_ptr<QVGlobalSearchResultItem>& item() const { return item_; }
  void setItem(std::shared_ptr<QVGlobalSearchResultItem> item) { item_ = std::move(item); }
  void updateContents();
  // "%ld Team Member" below 2, else "%ld Team Members", localized.
  static QString memberCountText(uint64_t count);

  QLabel* title() const { return title_; }
  QLabel* subTitle() const { return subTitle_; }

 private:
  std::shared_ptr<QVGlobalSearchResultItem> item_;
  QLabel* title_;
  QLabel* subTitle_;
};
