/*
 * Keeps two lists of shared binder entities: allArray_ holds the offered binders, and
 * selectedArray_ the part of them that matches searchText_. Changes of the binder list edit the
 * first and then run the search again to rebuild the second. The choice is a flag on the entity
 * itself, so both lists see it at once. Row numbers and the final choice refer to the shown list
 * only.
 */
#include "app/transfer/QVTopicSelection.h"

#include <algorithm>

#include "app/text/QVStringExtension.h"
#include "app/uikit/QVBinderDisplay.h"
#include "model/binder/QVBinder.h"

// The access test relies on the numeric order of the access types: read-write and whatever ranks
// above it pass.
bool QVTopicSelection::isOffered(QVBinder& binder) {
  return !binder.isMeet() && binder.status() == kStatusMember &&
         binder.accessType() >= static_cast<int>(QVBinder::kAccessTypeReadWrite);
}

uint64_t QVTopicSelection::activityTime(QVBinder& binder) {
  // A binder with feed time 0 and update time 500 ranks as 500, ahead of one whose last feed was
  // at 400.
  const uint64_t lastFeed = binder.lastFeedTimestamp();
  return lastFeed != 0 ? lastFeed : binder.updatedTime();
}

void QVTopicSelection::sortTopicListArray(Binders& binders) {
  std::stable_sort(binders.begin(), binders.end(),
                   [](const auto& a, const auto& b) { return activityTime(*a) > activityTime(*b); });
}

std::optional<size_t> QVTopicSelection::indexIn(const Binders& list, const QVBinder& binder) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i]->isEqualToEntry(binder)) return i;
  return std::nullopt;
}

void QVTopicSelection::offer(const Binders& binders) {
  allArray_.clear();
  // Null entries are skipped before they are read, and of two entries for the same binder the
  // first one stays.
  for (const auto& binder : binders)
    if (binder && isOffered(*binder) && !indexIn(allArray_, *binder)) allArray_.push_back(binder);
  sortTopicListArray(allArray_);
}

void QVTopicSelection::reloadDataWithArray(const Binders& binders) {
  offer(binders);
  // The flag lives on the entity and not in this class, so a choice made earlier would otherwise
  // show up again.
  for (const auto& binder : allArray_) QVBinderDisplay::setSelected(*binder, false);
  searchText_.clear();
  selectedArray_ = allArray_;
}

void QVTopicSelection::didUpdateBinders(const Binders& binders) {
  // offer() clears allArray_, so the old entities are copied first; their flags are read below.
  const Binders before = allArray_;
  offer(binders);
  for (const auto& binder : allArray_) {
    const auto kept = indexIn(before, *binder);
    QVBinderDisplay::setSelected(*binder, kept && QVBinderDisplay::isSelected(*before[*kept]));
  }
  queryForIdentitiesByName(searchText_);
}

void QVTopicSelection::didCreateBinders(const Binders& binders) {
  for (const auto& binder : binders) {
    // A binder already offered is skipped, so a repeated report does not choose it again after the
    // user unchose it.
    if (!binder || indexIn(allArray_, *binder)) continue;
    QVBinderDisplay::setSelected(*binder, true);
    // Each one goes to the very front without sorting: creating X and then Y gives Y, X and then
    // the older rows.
    if (isOffered(*binder)) allArray_.insert(allArray_.begin(), binder);
  }
  queryForIdentitiesByName(searchText_);
}

void QVTopicSelection::didDeleteBinders(const Binders& binders) {
  for (const auto& binder : binders) {
    if (!binder) continue;
    if (const auto row = indexIn(allArray_, *binder)) allArray_.erase(allArray_.begin() + static_cast<long>(*row));
  }
  queryForIdentitiesByName(searchText_);
}

void QVTopicSelection::queryForIdentitiesByName(const QString& text) {
  searchText_ = text;
  if (text.isEmpty()) {
    selectedArray_ = allArray_;
    return;
  }
  selectedArray_.clear();
  for (const auto& binder : allArray_) {
    const QString name = QString::fromStdString(QVBinderDisplay::displayName(*binder));
    if (QVStringExtension::containsIgnoringCaseAndDiacritics(name, text)) selectedArray_.push_back(binder);
  }
}

void QVTopicSelection::deselectAll() {
  // The search goes first, so that the shown list is the whole list and binders it had hidden are
  // unchosen too.
  queryForIdentitiesByName(QString());
  for (const auto& binder : selectedArray_) QVBinderDisplay::setSelected(*binder, false);
}

std::optional<bool> QVTopicSelection::toggleRow(size_t row) {
  if (row >= selectedArray_.size()) return std::nullopt;
  QVBinder& binder = *selectedArray_[row];
  const bool chosen = !QVBinderDisplay::isSelected(binder);
  QVBinderDisplay::setSelected(binder, chosen);
  return chosen;
}

QVTopicSelection::Binders QVTopicSelection::selectedBinder() const {
  Binders chosen;
  for (const auto& binder : selectedArray_)
    if (QVBinderDisplay::isSelected(*binder)) chosen.push_back(binder);
  return chosen;
}
