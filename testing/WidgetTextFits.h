// Whether a laid-out window's texts fit the rectangles their widgets were
// given: every shown label's and button's text is measured in its own font
// (a wrapped label's lines at its width, a one-line label's inked height, a
// button's line) and compared with the room it has, inside its parent. A label that elides passes when what it shows
// fits: elided text is meant to be cut, and shows its "…".
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace qvtest {

// What a label shows: its text, unless the label paints another (a label that
// elides while painting says what it paints).
using ShownText = std::function<QString(const QLabel&)>;

inline std::string TextCut(const QWidget& widget, const QString& text, QSize needed) {
  const QSize room = widget.size();
  QRect inParent = widget.geometry();
  if (const QWidget* parent = widget.parentWidget(); parent && !widget.isWindow())
    inParent = inParent.intersected(parent->rect());
  if (needed.width() <= room.width() && needed.height() <= room.height() && inParent.size() == room) return {};
  return QString("%1 \"%2\" needs %3 x %4, has %5 x %6 (%7 x %8 inside its parent)")
      .arg(QString::fromLatin1(widget.metaObject()->className()), text)
      .arg(needed.width())
      .arg(needed.height())
      .arg(room.width())
      .arg(room.height())
      .arg(inParent.width())
      .arg(inParent.height())
      .toStdString();
}

inline int InkedHeight(const QFontMetrics& metrics, const QString& text) {
  return metrics.tightBoundingRect(text).height();
}

// A text broken into lines is as wide as its widest line.
inline int WidestLine(const QFontMetrics& metrics, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split('\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

// The texts of the window's shown labels and buttons that do not fit.
inline std::vector<std::string> CutTexts(const QWidget& window, const ShownText& shown = {}) {
  std::vector<std::string> cut;
  for (const QLabel* label : window.findChildren<QLabel*>()) {
    if (!label->isVisibleTo(&window) || !label->pixmap().isNull()) continue;
    const QString text = shown ? shown(*label) : label->text();
    if (text.isEmpty()) continue;
    // A wrapped text needs its lines; a line its inked height, so that a
    // line drawn in a tight box passes while a glyph cut through fails.
    QSize needed = label->wordWrap() ? QSize(0, label->heightForWidth(label->width()))
                                     : QSize(label->sizeHint().width(), InkedHeight(label->fontMetrics(), text));
    if (shown && !label->wordWrap()) needed.setWidth(WidestLine(label->fontMetrics(), text));
    std::string report = TextCut(*label, text, needed);
    if (!report.empty()) cut.push_back(std::move(report));
  }
  for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    if (!button->isVisibleTo(&window) || button->text().isEmpty()) continue;
    const QFontMetrics metrics = button->fontMetrics();
    int width = metrics.horizontalAdvance(button->text());
    if (!button->icon().isNull()) width += button->iconSize().width() + 4;
    if (qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button))
      width = button->sizeHint().width();
    // A button draws its text's whole line box centred, descenders and all.
    std::string report = TextCut(*button, button->text(), QSize(width, metrics.height()));
    if (!report.empty()) cut.push_back(std::move(report));
  }
  return cut;
}

// The text a widget shows, empty for one that shows none of its own.
inline QString OwnText(const QWidget& widget) {
  if (const auto* label = qobject_cast<const QLabel*>(&widget)) return label->pixmap().isNull() ? label->text() : "";
  if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) return button->text();
  return {};
}

// The window's shown text fields whose typing room lies under a shown sibling
// that draws a text of its own (a button or a mark raised over the field):
// what the user types would run under that text.
inline std::vector<std::string> CoveredFields(const QWidget& window) {
  std::vector<std::string> covered;
  for (const QLineEdit* field : window.findChildren<QLineEdit*>()) {
    const QWidget* parent = field->parentWidget();
    if (!parent || !field->isVisibleTo(&window)) continue;
    for (const QWidget* sibling : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (sibling == field || !sibling->isVisibleTo(&window) || OwnText(*sibling).isEmpty()) continue;
      if (!sibling->geometry().intersects(field->geometry())) continue;
      covered.push_back(QString("%1 \"%2\" at %3,%4 %5 x %6 lies under %7 \"%8\" at %9,%10")
                            .arg(QString::fromLatin1(field->metaObject()->className()), field->displayText())
                            .arg(field->x())
                            .arg(field->y())
                            .arg(field->width())
                            .arg(field->height())
                            .arg(QString::fromLatin1(sibling->metaObject()->className()), OwnText(*sibling))
                            .arg(sibling->x())
                            .arg(sibling->y())
                            .toStdString());
    }
  }
  return covered;
}

// The window's shown texts that the cover lies across without hiding them
// whole: a text is either under the cover or clear of it.
inline std::vector<std::string> HalfCoveredTexts(const QWidget& window, const QWidget& cover) {
  std::vector<std::string> half;
  const QRect covered(cover.mapTo(&window, QPoint()), cover.size());
  for (const QWidget* widget : window.findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(&window) || OwnText(*widget).isEmpty() || cover.isAncestorOf(widget)) continue;
    const QRect place(widget->mapTo(&window, QPoint()), widget->size());
    if (!place.intersects(covered) || covered.contains(place)) continue;
    half.push_back(QString("\"%1\" at y %2 to %3, the cover ends at %4")
                       .arg(OwnText(*widget))
                       .arg(place.top())
                       .arg(place.bottom())
                       .arg(covered.bottom())
                       .toStdString());
  }
  return half;
}

}  // namespace qvtest
