// The binder picker's rules without a window: which binders are offered
// (plain binders the user belongs to and may write to), their order (newest
// activity first), the shown part of them under a search text (ignoring case
// and diacritics), which are chosen (the chosen flag of each binder entity),
// and what each change of the binder list does to both lists. Binders are
// matched by model entry (item and object id). Main thread.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "model/entry/QVEntryBase.h"

class QVBinder;

class QVTopicSelection {
 public:
  using Binders = QVEntityList<QVBinder>;
  static constexpr int kStatusMember = 0;

  // Not a meeting, the user a member (not only invited), read-write or owner.
  static bool isOffered(QVBinder& binder);
  // The last feed's time, else the update time.
  static uint64_t activityTime(QVBinder& binder);
  // Newest activity first; equal times keep their order.
  static void sortTopicListArray(Binders& binders);

  // The offered binders of the list, sorted, none chosen, all shown; the
  // search text is dropped.
  void reloadDataWithArray(const Binders& binders);
  // The offered binders of the list again. Binders offered before keep their
  // choice (a new entity of one takes it over) and the search text stays; the
  // others come in unchosen.
  void didUpdateBinders(const Binders& binders);
  // Each created binder not yet offered is chosen; those that pass the offer
  // rule come first. The search text is applied again.
  void didCreateBinders(const Binders& binders);
  // The deleted binders leave both lists; the search text is applied again.
  void didDeleteBinders(const Binders& binders);

  // Shows the offered binders whose shown name contains the text; an empty
  // text shows all.
  void queryForIdentitiesByName(const QString& text);
  // Clears the search text and every shown binder's choice.
  void deselectAll();
  // Flips the choice of the shown row; its new state, none past the rows.
  std::optional<bool> toggleRow(size_t row);
  // The chosen binders among those shown, in shown order.
  Binders selectedBinder() const;

  const Binders& allArray() const { return allArray_; }
  // The binders shown (despite the name).
  const Binders& selectedArray() const { return selectedArray_; }
  const QString& searchText() const { return searchText_; }
  std::optional<size_t> indexOfBinder(const QVBinder& binder) const { return indexIn(selectedArray_, binder); }
  std::optional<size_t> indexOfAllBinder(const QVBinder& binder) const { return indexIn(allArray_, binder); }

 private:
  static std::optional<size_t> indexIn(const Binders& list, const QVBinder& binder);
  // The offered binders of the list, sorted, into allArray_.
  void offer(const Binders& binders);

  Binders allArray_;
  Binders selectedArray_;
  QString searchText_;
};
