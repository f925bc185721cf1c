// The timeline's rules without a window: which binders are rows (unread
// feeds, an invitation, or a meeting), their order (status, then the time
// key, both larger first), the unread total, the page's rows height, and
// what each change of the binder list does to the rows, as a list of row
// changes the page applies to its table. Rows are matched by model entry
// (item and object id). Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/entry/QVEntryBase.h"

class QVBinder;

class QVTimeline {
 public:
  static constexpr int kStatusInvited = 10;
  // Rows shown before the rest scrolls.
  static constexpr int kVisibleRows = 5;

  struct Change {
    enum Kind { kInsert, kReload, kMove, kRemove } kind;
    size_t row;
    // The row's new place, for a move.
    size_t to = 0;
    bool operator==(const Change&) const = default;
  };
  using Changes = std::vector<Change>;
  // Whether the changes take a row from its place (a move or a removal): a
  // highlight there would pass to whichever row takes the place.
  static bool movesRows(const Changes& changes);

  // Unread feeds, an invitation or a meeting.
  static bool isListed(QVBinder& binder);
  // -1, 0 or 1 as a comes before, with, or after b in the timeline.
  static int compare(QVBinder& a, QVBinder& b);
  static uint64_t timeKey(QVBinder& binder);
  // The rows' part of the page height: room for two rows when empty, the
  // rows up to five, five and a half beyond.
  static double rowsHeight(size_t rows, double rowHeight, double spacing);

  const QVEntityList<QVBinder>& topicArray() const { return topicArray_; }
  // The listed binders of the list, once each, in timeline order.
  void reload(const QVEntityList<QVBinder>& binders);
  void clear() { topicArray_.clear(); }
  // Inserts at the binder's place, after every row not later; its index.
  size_t insertNewBinder(const std::shared_ptr<QVBinder>& binder);
  // Invited binders count 1, other binders their unread feeds, meetings 0.
  int64_t totalUnreadFeedCount() const;
  // The row of the binder; none when it is not a row.
  std::optional<size_t> indexOf(const QVBinder& binder) const;

  // The list's changes. Created binders (and meetings) that have unread feeds
  // or are invited come in; an updated row is reloaded, moved or removed; an
  // updated binder that is not a row comes in with unread feeds unless it is
  // invited; deleted binders leave.
  Changes didCreateBinders(const QVEntityList<QVBinder>& binders);
  Changes didUpdateBinders(const QVEntityList<QVBinder>& binders);
  Changes didDeleteBinders(const QVEntityList<QVBinder>& binders);
  // Updated meetings that are rows are reloaded, nothing else.
  Changes didUpdatedMeets(const QVEntityList<QVBinder>& meets);

 private:
  QVEntityList<QVBinder> topicArray_;
};
