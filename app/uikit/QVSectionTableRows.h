// The rows of a sectioned table as one flat list: a header row per section,
// then the data rows of the section while it is expanded. Translates flat rows
// to index paths (section, row within the section) and back, and expands,
// collapses, inserts and deletes rows, telling an observer before and after
// each change so a view can follow. Plain C++, no platform.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/uikit/QVSTDataEntity.h"
#include "app/uikit/QVSTIndexPath.h"
#include "app/uikit/QVSTSectionEntity.h"

class QVSectionTableRows {
 public:
  // One flat row: a header (header set) or a data row (data set).
  struct Entry {
    std::shared_ptr<QVSTSectionEntity> header;
    std::shared_ptr<QVSTDataEntity> data;
  };
  enum class Change { kReload, kInsert, kRemove };
  // Told around every change: the run of flat rows inserted or removed (for a
  // reload, 0 and the new number of rows afterwards).
  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void rowsWillChange(Change change, int64_t first, int64_t count) = 0;
    virtual void rowsDidChange(Change change, int64_t first, int64_t count) = 0;
  };
  // A section's number of data rows and whether it is expanded, asked in
  // that order.
  using SectionState = std::function<std::pair<int64_t, bool>(int64_t section)>;

  // Not owned: the observer must outlive the rows or be cleared first.
  void setObserver(Observer* observer) { observer_ = observer; }

  // Rebuilds the list: every section is asked for its state, collapsed ones
  // too, and gets its data rows only while expanded.
  void reload(int64_t sectionsCount, const SectionState& state);
  // Adds a collapsed section's rowCount data rows, or removes every data row
  // an expanded section shows; false when the section is missing or already
  // in that state.
  bool expandSection(int64_t section, bool expand, int64_t rowCount);
  // Inserts one data row at the index path, counted in the current state;
  // false (nothing inserted) when the section is missing or the row lies
  // outside 0 … the number of rows the section shows.
  bool insertRow(const QVSTIndexPath& indexPath);
  // Removes count data rows from the index path on; false (nothing removed)
  // unless they all are rows the section shows.
  bool deleteRows(const QVSTIndexPath& indexPath, int64_t count);

  // -1 for a missing section; the row is not checked against the section.
  int64_t flatRow(const QVSTIndexPath& indexPath) const;
  // -1 for a row past the list.
  int64_t sectionForRow(int64_t row) const;
  // The row within the section, a header being row 0; -1 for a missing
  // section or a row past the list.
  int64_t relativeRowForRow(int64_t row, int64_t section) const;
  bool isHeaderRow(int64_t row) const;
  bool isExpandForSection(int64_t section) const;
  // The data rows the section shows now; 0 for a missing section.
  int64_t shownRowCount(int64_t section) const;
  bool hasSection(int64_t section) const {
    return section >= 0 && section < static_cast<int64_t>(sectionsArray_.size());
  }

  int64_t sectionsCount() const { return sectionsCount_; }
  int64_t rowCount() const { return static_cast<int64_t>(contentsArray_.size()); }
  const std::vector<std::shared_ptr<QVSTSectionEntity>>& sectionsArray() const { return sectionsArray_; }
  const std::vector<Entry>& contentsArray() const { return contentsArray_; }

 private:
  void insertDataRows(int64_t section, int64_t first, int64_t count);
  void removeRows(int64_t section, int64_t first, int64_t count);
  // Moves the header of every section after this one by delta rows.
  void shiftSectionsAfter(int64_t section, int64_t delta);
  void willChange(Change change, int64_t first, int64_t count);
  void didChange(Change change, int64_t first, int64_t count);

  std::vector<std::shared_ptr<QVSTSectionEntity>> sectionsArray_;
  std::vector<Entry> contentsArray_;
  int64_t sectionsCount_ = 0;
  Observer* observer_ = nullptr;
};
