// The widgets over the timeline's table: one for each row in view (and a row
// beyond), made as rows scroll in and reused for the rows that scroll in
// after them; the other rows have none. A widget keeps its binder while its
// row stays in view, and is filled anew when it comes to show another binder
// or its binder is told changed. Binder rows and meeting rows are widgets of
// two kinds, each reused for its own kind. Main thread.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "model/entry/QVEntryBase.h"

class QTableView;
class QVBinder;
class QVTimeline;

class QVTimelineRowViews final : public QObject {
 public:
  // Sets up a widget just made for a row (its buttons' actions).
  using Prepare = std::function<void(QWidget& view, bool meet)>;

  // "table" and "timeline" must outlive this; the table's rows are the
  // timeline's. At least minimumRows rows get widgets even while the table
  // is not laid out yet.
  QVTimelineRowViews(QTableView& table, const QVTimeline& timeline, int minimumRows, Prepare prepare);

  // Places widgets on the rows in view, as the rows are now.
  void layoutRows();
  // The rows of these binders are filled anew, then placed.
  void refresh(const QVEntityList<QVBinder>& binders);
  // Every row filled anew (a new list), then placed.
  void refreshAll();
  // The row's widget; none while the row is out of view.
  QWidget* viewAt(int row) const;
  // The row whose widget holds the widget; none when no shown row does.
  std::optional<int> rowOf(const QWidget* inside) const;
  // How many widgets there are, shown or kept for reuse.
  size_t madeViews() const { return shown_.size() + spare_[0].size() + spare_[1].size(); }

 private:
  struct Shown {
    QWidget* view;
    bool meet;
    // Its binder; none once it is to be filled anew.
    std::shared_ptr<QVBinder> binder;
    int row;
  };

  bool eventFilter(QObject* watched, QEvent* event) override;
  QWidget* take(bool meet);

  QTableView& table_;
  const QVTimeline& timeline_;
  int minimumRows_;
  Prepare prepare_;
  std::vector<Shown> shown_;
  // Hidden widgets to reuse: binder rows, meeting rows.
  std::vector<QWidget*> spare_[2];
};
