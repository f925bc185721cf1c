// Whether a laid-out window's texts fit the rectangles their widgets were
// given: every shown label's and button's text is measured in its own font
// (a wrapped label's lines at its width, a one-line label's inked height, a
// button's line) and compared with the room it has, inside its parent. A label that elides passes when what it shows
// fits: elided text is meant to be cut, and shows its "…".
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QWidget>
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
      .arg(widget.metaObject()->className(), text)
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
    if (shown) needed.setWidth(label->fontMetrics().horizontalAdvance(text));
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

}  // namespace qvtest
