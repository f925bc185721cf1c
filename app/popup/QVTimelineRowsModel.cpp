/*
 * Cell contents are read from the timeline at the moment of each call, while the row count comes
 * from a counter. That counter changes only in reset, insertAt and removeAt, between Qt's begin
 * and end calls, which tell attached views of the change.
 */
#include "app/popup/QVTimelineRowsModel.h"

#include "app/popup/QVTimeline.h"
#include "app/uikit/QVBadgeImageView.h"
#include "app/uikit/QVBinderDisplay.h"
#include "model/binder/QVBinder.h"

QVTimelineRowsModel::QVTimelineRowsModel(const QVTimeline& timeline, QObject* parent)
    : QAbstractListModel(parent), timeline_(timeline) {}

int QVTimelineRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

QVariant QVTimelineRowsModel::data(const QModelIndex& index, int role) const {
  const auto row = static_cast<size_t>(index.row());
  // The counter can run ahead of the timeline in a batch: with two of five rows gone and neither
  // removal told yet, row 4 still counts but gets an empty value here.
  if (!index.isValid() || row >= timeline_.topicArray().size()) return {};
  QVBinder& binder = *timeline_.topicArray()[row];
  if (role == Qt::AccessibleTextRole) return QString::fromStdString(QVBinderDisplay::displayName(binder));
  if (role != Qt::AccessibleDescriptionRole) return {};
  const uint64_t unread = binder.isMeet() ? 0 : binder.unreadFeedCount();
  return unread ? QVBadgeImageView::badgeText(QString::number(static_cast<qulonglong>(unread))) : QString();
}

void QVTimelineRowsModel::reset() {
  beginResetModel();
  rows_ = static_cast<int>(timeline_.topicArray().size());
  endResetModel();
}

void QVTimelineRowsModel::insertAt(int row) {
  beginInsertRows({}, row, row);
  ++rows_;
  endInsertRows();
}

void QVTimelineRowsModel::removeAt(int row) {
  beginRemoveRows({}, row, row);
  --rows_;
  endRemoveRows();
}

void QVTimelineRowsModel::changedAt(int row) {
  emit dataChanged(index(row), index(row));
}
