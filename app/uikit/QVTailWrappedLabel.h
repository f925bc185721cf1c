// A caption on two lines whose second line is cut at its end, wrapped again
// from the whole caption whenever the label's size changes: a row wraps at
// the width its layout gave the label, never at the width the label had
// before it was laid out. A label given less than two lines' height shows
// one line cut at its end. Main thread.
#pragma once

#include <QLabel>

class QVTailWrappedLabel : public QLabel {
 public:
  explicit QVTailWrappedLabel(QWidget* parent = nullptr);

  // The whole caption; the label shows it wrapped at its current width.
  void setCaption(const QString& caption);
  const QString& caption() const { return caption_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rewrap();

  QString caption_;
};
