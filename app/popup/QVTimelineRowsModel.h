// The timeline's rows as the table sees them: one row per binder of the
// timeline, whose cell names the binder and tells the unread count its badge
// shows, for screen readers (the rows' widgets sit over the cells). Cells are
// worked out when asked for, so a long timeline costs nothing per row until a
// row is read. The page tells each change of the timeline's rows as it
// applies it; the row count is the model's own, so that a batch of changes
// the timeline made at once is told one change at a time. Main thread.
#pragma once

#include <QAbstractListModel>

class QVTimeline;

class QVTimelineRowsModel final : public QAbstractListModel {
 public:
  // "timeline" must outlive the model.
  QVTimelineRowsModel(const QVTimeline& timeline, QObject* parent);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // The rows anew from the timeline.
  void reset();
  void insertAt(int row);
  void removeAt(int row);
  // The row's binder changed.
  void changedAt(int row);

 private:
  const QVTimeline& timeline_;
  int rows_ = 0;
};
