#include "app/popup/QVTimelineRowViews.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>

#include "app/popup/QVTimeLineTopicCellView.h"
#include "app/popup/QVTimeLineTopicMeetCellView.h"
#include "app/popup/QVTimeline.h"
#include "model/binder/QVBinder.h"

namespace {

void FillRowView(QWidget& view, bool meet, const std::shared_ptr<QVBinder>& binder) {
  if (meet) {
    auto& cell = static_cast<QVTimeLineTopicMeetCellView&>(view);
    cell.setBinder(binder);
    cell.updateContents();
  } else {
    auto& cell = static_cast<QVTimeLineTopicCellView&>(view);
    cell.setBinder(binder);
    cell.updateContents();
  }
}

}  // namespace

QVTimelineRowViews::QVTimelineRowViews(QTableView& table, const QVTimeline& timeline, int minimumRows,
                                       Prepare prepare)
    : QObject(&table), table_(table), timeline_(timeline), minimumRows_(minimumRows), prepare_(std::move(prepare)) {
  connect(table_.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { layoutRows(); });
  table_.viewport()->installEventFilter(this);
}

bool QVTimelineRowViews::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table_.viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
    layoutRows();
  return QObject::eventFilter(watched, event);
}

QWidget* QVTimelineRowViews::take(bool meet) {
  std::vector<QWidget*>& spare = spare_[meet ? 1 : 0];
  if (!spare.empty()) {
    QWidget* view = spare.back();
    spare.pop_back();
    return view;
  }
  // The viewport's children, so they never outlive the table.
  QWidget* view = meet ? static_cast<QWidget*>(new QVTimeLineTopicMeetCellView(table_.viewport()))
                       : static_cast<QWidget*>(new QVTimeLineTopicCellView(table_.viewport()));
  if (prepare_) prepare_(*view, meet);
  return view;
}

void QVTimelineRowViews::layoutRows() {
  const QAbstractItemModel* model = table_.model();
  const int rows = model ? std::min(model->rowCount(), static_cast<int>(timeline_.topicArray().size())) : 0;
  const int rowHeight = std::max(1, table_.verticalHeader()->defaultSectionSize());
  const int height = std::max(table_.viewport()->height(), minimumRows_ * rowHeight);
  const int first = rows == 0 ? 0 : std::max(0, table_.rowAt(0));
  // The row cut at the bottom, and one more for a scroll that is under way.
  const int last = std::min(rows - 1, first + height / rowHeight + 1);

  // Widgets that still show their binder in view stay on it; the others are
  // free for the rows that need one.
  std::vector<Shown> kept;
  std::vector<int> needed;
  for (int row = first; row <= last; ++row) {
    const std::shared_ptr<QVBinder>& binder = timeline_.topicArray()[static_cast<size_t>(row)];
    const auto found = std::find_if(shown_.begin(), shown_.end(),
                                    [&](const Shown& shown) { return shown.view && shown.binder == binder; });
    if (found == shown_.end()) {
      needed.push_back(row);
      continue;
    }
    kept.push_back({found->view, found->meet, binder, row});
    found->view = nullptr;
  }
  for (const Shown& shown : shown_) {
    if (!shown.view) continue;
    // A widget that leaves its binder takes the focus (its pressed Accept,
    // say) with it: kept, it would sit on another row; handed on as the
    // widget hides, it would make the table choose a row of its own.
    if (QWidget* focus = QApplication::focusWidget(); focus && shown.view->isAncestorOf(focus)) focus->clearFocus();
    spare_[shown.meet ? 1 : 0].push_back(shown.view);
  }
  for (const int row : needed) {
    const std::shared_ptr<QVBinder>& binder = timeline_.topicArray()[static_cast<size_t>(row)];
    const bool meet = binder->isMeet();
    QWidget* view = take(meet);
    FillRowView(*view, meet, binder);
    kept.push_back({view, meet, binder, row});
  }
  shown_ = std::move(kept);
  // The table's one column spans the viewport: the row widgets follow its
  // width, which the hidden header's section learns only later.
  for (const Shown& shown : shown_) {
    shown.view->setGeometry(0, table_.rowViewportPosition(shown.row), table_.viewport()->width(),
                            table_.rowHeight(shown.row));
    shown.view->show();
  }
  for (const std::vector<QWidget*>& spare : spare_) {
    for (QWidget* view : spare) view->hide();
  }
}

void QVTimelineRowViews::refresh(const QVEntityList<QVBinder>& binders) {
  for (Shown& shown : shown_) {
    const bool changed = std::any_of(binders.begin(), binders.end(), [&](const std::shared_ptr<QVBinder>& binder) {
      return binder && shown.binder && binder->isEqualToEntry(*shown.binder);
    });
    if (changed) shown.binder.reset();
  }
  layoutRows();
}

void QVTimelineRowViews::refreshAll() {
  for (Shown& shown : shown_) shown.binder.reset();
  layoutRows();
}

QWidget* QVTimelineRowViews::viewAt(int row) const {
  for (const Shown& shown : shown_) {
    if (shown.row == row) return shown.view;
  }
  return nullptr;
}

std::optional<int> QVTimelineRowViews::rowOf(const QWidget* inside) const {
  for (const Shown& shown : shown_) {
    if (shown.view == inside || shown.view->isAncestorOf(inside)) return shown.row;
  }
  return std::nullopt;
}
