// An image well that takes files dropped on it: a drag that carries file
// names is accepted as a copy and highlights the well (a gray frame, 5 wide)
// until it leaves or drops; any other drag is refused. A drop keeps the
// whole list of paths and shows the first file's icon. Main thread.
#pragma once

#include <QLabel>
#include <QStringList>

class QMimeData;

class QVDragDropImageView : public QLabel {
 public:
  static constexpr int kFrameWidth = 5;

  explicit QVDragDropImageView(QWidget* parent = nullptr);

  const QStringList& files() const { return files_; }
  void setFiles(const QStringList& files) { files_ = files; }
  bool isHighlighted() const { return highlight_; }
  // The local files a drag carries; empty when it carries none.
  static QStringList localFiles(const QMimeData& data);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void setHighlight(bool highlight);

  QStringList files_;
  bool highlight_ = false;
};
