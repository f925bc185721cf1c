#include "app/uikit/QVTableViewAccessible.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QPointer>

#include "app/uikit/QVTableView.h"

namespace {

QModelIndex RowIndex(const QVTableView& view, int row) {
  return view.model() ? view.model()->index(row, 0, view.rootIndex()) : QModelIndex();
}

int RowCount(const QVTableView& view) {
  return view.model() ? view.model()->rowCount(view.rootIndex()) : 0;
}

// The widget over the row: the one the table placed there, or else a widget
// on the viewport laid over the row by its owner; null while the row is out
// of view.
QWidget* WidgetOverRow(const QVTableView& view, int row) {
  const QModelIndex index = RowIndex(view, row);
  if (QWidget* placed = view.indexWidget(index)) return placed;
  const QRect place = view.visualRect(index);
  if (place.isEmpty() || !view.viewport()->rect().intersects(place)) return nullptr;
  for (QWidget* child : view.viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isVisibleTo(view.viewport()) && child->geometry().contains(place.center())) return child;
  }
  return nullptr;
}

// The row the widget is over; -1 when it is over none.
int RowUnderWidget(const QVTableView& view, const QWidget* widget) {
  const int row = view.indexAt(widget->geometry().center()).row();
  return row >= 0 && WidgetOverRow(view, row) == widget ? row : -1;
}

QVTableViewAccessible* TableOf(QVTableView* view) {
  return dynamic_cast<QVTableViewAccessible*>(QAccessible::queryAccessibleInterface(view));
}

// One row of the table: no object of its own; its one child is the widget
// over the row, when the row has one.
class RowCell final : public QAccessibleInterface {
 public:
  RowCell(QVTableView* view, int row) : view_(view), row_(row) {}

  bool isValid() const override { return view_ && row_ < RowCount(*view_); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return parent() ? parent()->window() : nullptr; }
  QAccessibleInterface* parent() const override { return view_ ? QAccessible::queryAccessibleInterface(view_) : nullptr; }
  int childCount() const override { return widget() ? 1 : 0; }
  QAccessibleInterface* child(int index) const override {
    QWidget* placed = widget();
    return index == 0 && placed ? QAccessible::queryAccessibleInterface(placed) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && child->object() && child->object() == widget() ? 0 : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    QAccessibleInterface* placed = child(0);
    return placed && placed->rect().contains(x, y) ? placed : nullptr;
  }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    if (!isValid()) return QString();
    if (t == QAccessible::Name) return RowIndex(*view_, row_).data(Qt::AccessibleTextRole).toString();
    if (t == QAccessible::Description) return RowIndex(*view_, row_).data(Qt::AccessibleDescriptionRole).toString();
    return QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return QRect();
    const QRect shown = view_->visualRect(RowIndex(*view_, row_)) & view_->viewport()->rect();
    if (shown.isEmpty()) return QRect();
    return QRect(view_->viewport()->mapToGlobal(shown.topLeft()), shown.size());
  }
  QAccessible::Role role() const override { return QAccessible::Cell; }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) {
      state.invalid = true;
      return state;
    }
    state.selectable = true;
    state.focusable = true;
    state.selected = view_->selectionModel() && view_->selectionModel()->isRowSelected(row_, view_->rootIndex());
    state.focused = view_->hasFocus() && view_->currentIndex().row() == row_;
    state.invisible = !view_->isVisible();
    state.offscreen = rect().isEmpty();
    return state;
  }

 private:
  QWidget* widget() const { return isValid() ? WidgetOverRow(*view_, row_) : nullptr; }

  QPointer<QVTableView> view_;
  int row_;
};

// A widget on the table's viewport: inside the cell of the row it is over,
// not beside the table.
class RowWidget final : public QAccessibleWidget {
 public:
  RowWidget(QWidget* widget, QVTableView* view) : QAccessibleWidget(widget, QAccessible::Grouping), view_(view) {}

  QAccessibleInterface* parent() const override {
    QVTableViewAccessible* table = view_ ? TableOf(view_) : nullptr;
    const int row = view_ ? RowUnderWidget(*view_, widget()) : -1;
    if (table && row >= 0) return table->cell(row);
    return QAccessibleWidget::parent();
  }

 private:
  QPointer<QVTableView> view_;
};

QAccessibleInterface* MakeInterface(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return nullptr;
  if (auto* view = dynamic_cast<QVTableView*>(widget)) return new QVTableViewAccessible(view);
  QWidget* viewport = widget->parentWidget();
  auto* view = viewport ? dynamic_cast<QVTableView*>(viewport->parentWidget()) : nullptr;
  // Asked as the widget comes onto the viewport, before it is placed over
  // its row.
  if (view && view->viewport() == viewport) return new RowWidget(widget, view);
  return nullptr;
}

}  // namespace

QVTableViewAccessible::QVTableViewAccessible(QVTableView* view) : QAccessibleWidget(view, QAccessible::Table) {}

QVTableViewAccessible::~QVTableViewAccessible() {
  for (const QAccessible::Id id : std::as_const(cells_)) QAccessible::deleteAccessibleInterface(id);
}

void QVTableViewAccessible::install() {
  static const bool installed = [] {
    QAccessible::installFactory(&MakeInterface);
    return true;
  }();
  (void)installed;
}

QVTableView* QVTableViewAccessible::view() const {
  return static_cast<QVTableView*>(widget());
}

int QVTableViewAccessible::childCount() const {
  return RowCount(*view());
}

QAccessibleInterface* QVTableViewAccessible::cell(int row) const {
  if (row < 0 || row >= childCount()) return nullptr;
  const auto found = cells_.constFind(row);
  if (found != cells_.constEnd()) return QAccessible::accessibleInterface(*found);
  auto* made = new RowCell(view(), row);
  cells_.insert(row, QAccessible::registerAccessibleInterface(made));
  return made;
}

QAccessibleInterface* QVTableViewAccessible::child(int index) const {
  return cell(index);
}

int QVTableViewAccessible::indexOfChild(const QAccessibleInterface* child) const {
  for (auto it = cells_.constBegin(); it != cells_.constEnd(); ++it) {
    if (QAccessible::accessibleInterface(it.value()) == child) return it.key() < childCount() ? it.key() : -1;
  }
  return -1;
}

QAccessibleInterface* QVTableViewAccessible::childAt(int x, int y) const {
  const QPoint inside = view()->viewport()->mapFromGlobal(QPoint(x, y));
  const int row = view()->rowAt(inside.y());
  return row >= 0 && view()->viewport()->rect().contains(inside) ? cell(row) : nullptr;
}
