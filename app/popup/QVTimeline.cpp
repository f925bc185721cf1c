#include "app/popup/QVTimeline.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/popup/QVSortInsert.h"
#include "model/binder/QVBinder.h"
#include "model/binder/QVMeetBinder.h"

namespace {

bool IsMeeting(QVBinder& binder) {
  const std::shared_ptr<QVMeetBinder> meet = binder.toMeetBinder();
  return meet && meet->isMeet();
}

// What orders the rows: the status, then the time key, both larger first.
struct SortKey {
  int status;
  uint64_t time;
  static SortKey of(QVBinder& binder) { return {binder.status(), QVTimeline::timeKey(binder)}; }
  // -1, 0 or 1 as this comes before, with, or after other.
  int compare(const SortKey& other) const {
    if (status != other.status) return status > other.status ? -1 : 1;
    if (time != other.time) return time > other.time ? -1 : 1;
    return 0;
  }
};

}  // namespace

bool QVTimeline::isListed(QVBinder& binder) {
  return binder.unreadFeedCount() != 0 || binder.status() == kStatusInvited || binder.isMeet();
}

uint64_t QVTimeline::timeKey(QVBinder& binder) {
  if (IsMeeting(binder)) {
    const std::shared_ptr<QVMeetBinder> meet = binder.toMeetBinder();
    return meet->isMeetStarted() ? meet->meetStartTime() : binder.createdTime();
  }
  const uint64_t lastFeed = binder.lastFeedTimestamp();
  return lastFeed != 0 ? lastFeed : binder.updatedTime();
}

int QVTimeline::compare(QVBinder& a, QVBinder& b) {
  return SortKey::of(a).compare(SortKey::of(b));
}

bool QVTimeline::movesRows(const Changes& changes) {
  return std::any_of(changes.begin(), changes.end(), [](const Change& change) {
    return change.kind == Change::kMove || change.kind == Change::kRemove;
  });
}

double QVTimeline::rowsHeight(size_t rows, double rowHeight, double spacing) {
  const double row = rowHeight + spacing;
  if (rows == 0) return 2 * row;
  if (rows <= kVisibleRows) return static_cast<double>(rows) * row;
  return kVisibleRows * row + 0.5 * rowHeight;
}

void QVTimeline::reload(const QVEntityList<QVBinder>& binders) {
  topicArray_.clear();
  // Each binder's key read once: comparing reads them from the core, and a
  // sort compares each binder many times. The rows are searched for an equal
  // binder only when one of them has its hash.
  std::vector<std::pair<SortKey, std::shared_ptr<QVBinder>>> rows;
  std::unordered_set<uint64_t> hashes;
  for (const std::shared_ptr<QVBinder>& binder : binders) {
    if (!binder || !isListed(*binder)) continue;
    if (!hashes.insert(binder->hash()).second && indexOf(*binder)) continue;
    topicArray_.push_back(binder);
    rows.emplace_back(SortKey::of(*binder), binder);
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
  for (size_t i = 0; i < rows.size(); ++i) topicArray_[i] = std::move(rows[i].second);
}

size_t QVTimeline::insertNewBinder(const std::shared_ptr<QVBinder>& binder) {
  return QVSortInsert::insertObject(topicArray_, binder,
                                    [](const std::shared_ptr<QVBinder>& existing,
                                       const std::shared_ptr<QVBinder>& inserted) {
                                      return compare(*existing, *inserted);
                                    });
}

int64_t QVTimeline::totalUnreadFeedCount() const {
  int64_t total = 0;
  for (const std::shared_ptr<QVBinder>& binder : topicArray_) {
    if (binder->isMeet()) continue;
    total += binder->status() == kStatusInvited ? 1 : static_cast<int64_t>(binder->unreadFeedCount());
  }
  return total;
}

std::optional<size_t> QVTimeline::indexOf(const QVBinder& binder) const {
  for (size_t i = 0; i < topicArray_.size(); ++i) {
    if (topicArray_[i]->isEqualToEntry(binder)) return i;
  }
  return std::nullopt;
}

QVTimeline::Changes QVTimeline::didCreateBinders(const QVEntityList<QVBinder>& binders) {
  Changes changes;
  for (const std::shared_ptr<QVBinder>& binder : binders) {
    if (indexOf(*binder)) continue;
    if (binder->unreadFeedCount() == 0 && binder->status() != kStatusInvited) continue;
    changes.push_back({Change::kInsert, insertNewBinder(binder)});
  }
  return changes;
}

QVTimeline::Changes QVTimeline::didUpdateBinders(const QVEntityList<QVBinder>& binders) {
  Changes changes;
  for (const std::shared_ptr<QVBinder>& binder : binders) {
    const std::optional<size_t> row = indexOf(*binder);
    const bool invited = binder->status() == kStatusInvited;
    const bool unread = binder->unreadFeedCount() != 0;
    if (!row) {
      if (!invited && unread) changes.push_back({Change::kInsert, insertNewBinder(binder)});
      continue;
    }
    if (invited) {
      changes.push_back({Change::kReload, *row});
    } else if (unread) {
      changes.push_back({Change::kReload, *row});
      topicArray_.erase(topicArray_.begin() + static_cast<std::ptrdiff_t>(*row));
      const size_t to = insertNewBinder(binder);
      if (to != *row) changes.push_back({Change::kMove, *row, to});
    } else {
      topicArray_.erase(topicArray_.begin() + static_cast<std::ptrdiff_t>(*row));
      changes.push_back({Change::kRemove, *row});
    }
  }
  return changes;
}

QVTimeline::Changes QVTimeline::didDeleteBinders(const QVEntityList<QVBinder>& binders) {
  Changes changes;
  for (const std::shared_ptr<QVBinder>& binder : binders) {
    const std::optional<size_t> row = indexOf(*binder);
    if (!row) continue;
    topicArray_.erase(topicArray_.begin() + static_cast<std::ptrdiff_t>(*row));
    changes.push_back({Change::kRemove, *row});
  }
  return changes;
}

QVTimeline::Changes QVTimeline::didUpdatedMeets(const QVEntityList<QVBinder>& meets) {
  Changes changes;
  for (const std::shared_ptr<QVBinder>& meet : meets) {
    if (const std::optional<size_t> row = indexOf(*meet)) changes.push_back({Change::kReload, *row});
  }
  return changes;
}
