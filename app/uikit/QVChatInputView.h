// A text input that shows a placeholder while it is empty: in its font
// (the 12-pt system font when none was set) and the placeholder colour
// (grey when none was set), 6 pt in from the left, wrapped at words. Main
// thread.
#pragma once

#include <QColor>
#include <QString>
#include <QTextEdit>

#include <optional>

class QVChatInputView : public QTextEdit {
 public:
  explicit QVChatInputView(QWidget* parent = nullptr);

  const QString& placeHolder() const { return placeHolder_; }
  void setPlaceHolder(const QString& text);
  const std::optional<QColor>& placeHolderTextColor() const { return placeHolderTextColor_; }
  void setPlaceHolderTextColor(const std::optional<QColor>& color);
  // Where the placeholder goes in a view of that width.
  QRectF placeHolderRect(double width) const;
  // Whether the last paint drew the placeholder.
  bool drewPlaceHolder() const { return drewPlaceHolder_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString placeHolder_;
  std::optional<QColor> placeHolderTextColor_;
  bool drewPlaceHolder_ = false;
};
