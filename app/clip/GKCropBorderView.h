// The selection's border: a frame line one point outside the selection and
// eight handles in the branding colour. It only paints: the selection view
// under it handles the pointer (presses go through to it) and asks the
// geometry for the pointer shapes. Main thread.
#pragma once

#include <QColor>
#include <QWidget>

class GKCropBorderView final : public QWidget {
 public:
  explicit GKCropBorderView(QWidget* parent);
  // The arrow pointer again.
  ~GKCropBorderView() override;

  const QColor& borderColor() const { return borderColor_; }
  void setBorderColor(const QColor& color);
  bool hideHandleRect() const { return hideHandleRect_; }
  void setHideHandleRect(bool hide);
  // A press or drag on the selection is under way.
  bool beDragging() const { return beDragging_; }
  void setBeDragging(bool dragging) { beDragging_ = dragging; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor borderColor_;
  bool hideHandleRect_ = false;
  bool beDragging_ = false;
};
