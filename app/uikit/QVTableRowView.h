// The view behind one row of a QVTableView: it fills itself when selected and
// draws a one-pixel separator along its bottom edge, in colours its users
// may set. The row's cell view goes into it with setContentView; a cell view
// that is a QVTableCellBackground learns the ground under its texts. Main
// thread.
#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

class QVTableRowView : public QWidget {
 public:
  // How the table shows a selection; only kRegular uses this row's own fill.
  enum SelectionHighlightStyle { kRegular, kSourceList, kNone };

  explicit QVTableRowView(QWidget* parent = nullptr);

  // The cell view fills the row; the row owns it (a former one is deleted).
  void setContentView(QWidget* contentView);
  QWidget* contentView() const { return contentView_; }

  // The separator's colour; the palette's mid tone when unset.
  const std::optional<QColor>& gridColor() const { return gridColor_; }
  void setGridColor(const std::optional<QColor>& color);
  bool hideGrid() const { return hideGrid_; }
  void setHideGrid(bool hide);
  // The fill of a selected row; the inactive highlight at alpha 0.5 when
  // unset, whether or not the table has the focus.
  const std::optional<QColor>& secondarySelectedControlColor() const {
    return secondarySelectedControlColor_;
  }
  void setSecondarySelectedControlColor(const std::optional<QColor>& color);
  // Kept for the row's users and subclasses; the row's own drawing reads
  // neither.
  const std::optional<QColor>& primaryColor() const { return primaryColor_; }
  void setPrimaryColor(const std::optional<QColor>& color) { primaryColor_ = color; }
  bool isHideSelectedIndictaor() const { return isHideSelectedIndictaor_; }
  void setIsHideSelectedIndictaor(bool hide) { isHideSelectedIndictaor_ = hide; }

  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  SelectionHighlightStyle selectionHighlightStyle() const { return selectionHighlightStyle_; }
  void setSelectionHighlightStyle(SelectionHighlightStyle style);

  // The bottom line of the row, across its whole width; rows with inset
  // separators give their own.
  virtual QRect separatorRect() const;
  QColor selectionFillColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void tellContentView();
  void drawSelection(QPainter& painter, const QRect& rect);
  void drawSeparator(QPainter& painter);

  QWidget* contentView_ = nullptr;
  std::optional<QColor> gridColor_;
  std::optional<QColor> secondarySelectedControlColor_;
  std::optional<QColor> primaryColor_;
  bool hideGrid_ = false;
  bool isHideSelectedIndictaor_ = false;
  bool selected_ = false;
  SelectionHighlightStyle selectionHighlightStyle_ = kRegular;
};
