/*
 * Keeps two structures in step: the flat list of entries, and the section headers, each of which
 * holds the flat row it stands on. An edit checks its index path, splices data rows into or out of
 * the flat list and shifts the headers of later sections by the same number, all between the
 * observer's two calls. The translations between flat rows and index paths work from the header
 * positions alone, so they hold only while those are exact.
 */
#include "app/uikit/QVSectionTableRows.h"

#include <algorithm>

void QVSectionTableRows::reload(int64_t sectionsCount, const SectionState& state) {
  // The count here is the old number of rows; the call at the end passes the new one.
  willChange(Change::kReload, 0, rowCount());
  sectionsArray_.clear();
  contentsArray_.clear();
  sectionsCount_ = sectionsCount;
  for (int64_t section = 0; section < sectionsCount_; ++section) {
    auto header = QVSTSectionEntity::sectionEntity();
    // Taken before the header is appended, so it is the row the header is about to get: two
    // expanded sections of 2 and 3 rows have headers at 0 and 3.
    header->index = rowCount();
    sectionsArray_.push_back(header);
    const auto [rows, expanded] = state(section);
    header->isExpand = expanded;
    contentsArray_.push_back({header, nullptr});
    if (!expanded) continue;
    for (int64_t row = 0; row < rows; ++row)
      contentsArray_.push_back({nullptr, QVSTDataEntity::dataEntity(header)});
  }
  didChange(Change::kReload, 0, rowCount());
}

bool QVSectionTableRows::expandSection(int64_t section, bool expand, int64_t rowCount) {
  if (!hasSection(section)) return false;
  QVSTSectionEntity& header = *sectionsArray_[section];
  if (header.isExpand == expand) return false;
  if (expand)
    insertDataRows(section, header.index + 1, std::max<int64_t>(rowCount, 0));
  else
    // The rows shown, whatever the data source counts now: a count that
    // changed meanwhile would otherwise take rows of the next sections.
    removeRows(section, header.index + 1, shownRowCount(section));
  // Set after the observer was told, so isExpandForSection still gives the old state during its
  // callbacks.
  header.isExpand = expand;
  return true;
}

bool QVSectionTableRows::insertRow(const QVSTIndexPath& indexPath) {
  if (!hasSection(indexPath.section)) return false;
  // A row beyond the section's end would land among the next section's rows,
  // or past the list.
  if (indexPath.row < 0 || indexPath.row > shownRowCount(indexPath.section)) return false;
  // A row equal to the shown count appends: with 2 rows shown, row 2 takes the place of the next
  // header, which moves down by one.
  insertDataRows(indexPath.section, flatRow(indexPath), 1);
  return true;
}

bool QVSectionTableRows::deleteRows(const QVSTIndexPath& indexPath, int64_t count) {
  if (!hasSection(indexPath.section) || count < 1) return false;
  if (indexPath.row < 0 || indexPath.row + count > shownRowCount(indexPath.section)) return false;
  removeRows(indexPath.section, flatRow(indexPath), count);
  return true;
}

int64_t QVSectionTableRows::flatRow(const QVSTIndexPath& indexPath) const {
  if (!hasSection(indexPath.section)) return -1;
  // The 1 steps over the header: with headers at 0 and 3, section 1 row 1 is 3 + 1 + 1 = 5.
  return sectionsArray_[indexPath.section]->index + indexPath.row + 1;
}

int64_t QVSectionTableRows::sectionForRow(int64_t row) const {
  if (row < 0 || row >= rowCount()) return -1;
  // Headers are in ascending order: the row's section is the last one whose
  // header is not below it.
  const auto after = std::upper_bound(sectionsArray_.begin(), sectionsArray_.end(), row,
                                      [](int64_t flat, const auto& header) { return flat < header->index; });
  if (after == sectionsArray_.begin()) return -1;
  // With headers at 0 and 3, row 2 stops at section 1 and gives 0; row 3 runs to the end and gives
  // 1.
  return after - sectionsArray_.begin() - 1;
}

int64_t QVSectionTableRows::relativeRowForRow(int64_t row, int64_t section) const {
  if (!hasSection(section) || row < 0 || row >= rowCount()) return -1;
  // A header would come out as -1 and is raised to 0, the same as its first data row; isHeaderRow
  // tells the two apart.
  return std::max<int64_t>(row - sectionsArray_[section]->index - 1, 0);
}

bool QVSectionTableRows::isHeaderRow(int64_t row) const {
  return row >= 0 && row < rowCount() && contentsArray_[row].header != nullptr;
}

bool QVSectionTableRows::isExpandForSection(int64_t section) const {
  return hasSection(section) && sectionsArray_[section]->isExpand;
}

int64_t QVSectionTableRows::shownRowCount(int64_t section) const {
  if (!hasSection(section)) return 0;
  const int64_t end = section + 1 < static_cast<int64_t>(sectionsArray_.size())
                          ? sectionsArray_[section + 1]->index
                          : rowCount();
  // With headers at 0 and 3 in a list of 7, the sections show 3 - 0 - 1 = 2 and 7 - 3 - 1 = 3
  // rows.
  return end - sectionsArray_[section]->index - 1;
}

void QVSectionTableRows::insertDataRows(int64_t section, int64_t first, int64_t count) {
  // An empty run is not announced, as an observer working out its last row would get one before
  // the first.
  if (count == 0) return;
  willChange(Change::kInsert, first, count);
  std::vector<Entry> rows;
  rows.reserve(count);
  for (int64_t i = 0; i < count; ++i)
    rows.push_back({nullptr, QVSTDataEntity::dataEntity(sectionsArray_[section])});
  contentsArray_.insert(contentsArray_.begin() + first, rows.begin(), rows.end());
  // Must come before didChange, because the observer may translate rows from inside that call.
  shiftSectionsAfter(section, count);
  didChange(Change::kInsert, first, count);
}

void QVSectionTableRows::removeRows(int64_t section, int64_t first, int64_t count) {
  if (count == 0) return;
  willChange(Change::kRemove, first, count);
  contentsArray_.erase(contentsArray_.begin() + first, contentsArray_.begin() + first + count);
  shiftSectionsAfter(section, -count);
  didChange(Change::kRemove, first, count);
}

void QVSectionTableRows::shiftSectionsAfter(int64_t section, int64_t delta) {
  for (auto it = sectionsArray_.begin() + section + 1; it != sectionsArray_.end(); ++it)
    (*it)->index += delta;
}

void QVSectionTableRows::willChange(Change change, int64_t first, int64_t count) {
  if (observer_) observer_->rowsWillChange(change, first, count);
}

void QVSectionTableRows::didChange(Change change, int64_t first, int64_t count) {
  if (observer_) observer_->rowsDidChange(change, first, count);
}
