// The agent manager's preview images: a PDF page as PNG, a picture as JPEG,
// fitted into a maximum size without enlarging, painted over white.
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>
#include <cmath>

#include "app/agent/QVAgentManager.h"
#include "base/QvTracerClient.h"

namespace {

// The cast cuts off any fraction; 0.85 * 100 gives 85 on Qt's scale of 0 to 100. For PNG, which is
// lossless, the value affects how hard the data is compressed and not the picture.
constexpr int kQuality = static_cast<int>(QVAgentManager::kPreviewQuality * 100);

// Rounds each side to the nearest pixel but never below 1, because a QImage with a zero side is
// null and cannot be painted on: 33.3 x 100 becomes 33 x 100, and a side of 0.2 becomes 1.
QSize Pixels(QVAgentManager::Size size) {
  return QSize(std::max(1, static_cast<int>(std::lround(size.width))),
               std::max(1, static_cast<int>(std::lround(size.height))));
}

std::optional<QByteArray> Encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, format, kQuality)) return std::nullopt;
  return bytes;
}

// source drawn over white into an image of target's size.
QImage OverWhite(const QImage& source, QVAgentManager::Size target) {
  // RGB32 has no alpha channel, so transparency ends here. A new QImage holds uninitialized
  // pixels, so the fill must come before the drawing, or see-through parts would show garbage.
  QImage canvas(Pixels(target), QImage::Format_RGB32);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(QPointF(0, 0), canvas.size()), source, QRectF(source.rect()));
  return canvas;
}

}  // namespace

QVAgentManager::Size QVAgentManager::getScaledPageDimension(Size size, Size maxSize) {
  Size scaled = size;
  // The zero test keeps the divisions below from dividing by zero. The smaller ratio wins, so both
  // sides fit: 2000 x 1000 into 1024 x 1024 gives rx 0.512 and ry 1.024, hence 1024 x 512. The
  // limiting side is set to the maximum itself rather than multiplied, which keeps it free of
  // rounding error.
  if (size.width != 0 && size.height != 0 && (size.width > maxSize.width || size.height > maxSize.height)) {
    const double rx = maxSize.width / size.width;
    const double ry = maxSize.height / size.height;
    scaled = rx > ry ? Size{size.width * ry, maxSize.height} : Size{maxSize.width, size.height * rx};
  }
  QV_LOG_INFO("{%.02f, %.02f} into {%.02f, %.02f}: {%.02f, %.02f}", size.width, size.height, maxSize.width,
              maxSize.height, scaled.width, scaled.height);
  return scaled;
}

std::optional<QByteArray> QVAgentManager::createPDFPreview(const std::string& path, Size maxSize, int32_t page,
                                                           std::string* mimeType) {
  QV_LOG_INFO("file path:[%s] page:[%d]", path.c_str(), page);
  QPdfDocument document;
  const QPdfDocument::Error error = document.load(QString::fromStdString(path));
  if (error == QPdfDocument::Error::IncorrectPassword) {
    QV_LOG_ERROR("PDF locked.");
    return std::nullopt;
  }
  if (error != QPdfDocument::Error::None) {
    QV_LOG_ERROR("can't open file as PDF: [%s]", path.c_str());
    return std::nullopt;
  }
  if (document.pageCount() < page) {
    QV_LOG_ERROR("PDF total pages [%d], page [%d] extend to total pags.", document.pageCount(), page);
    return std::nullopt;
  }
  // Pages count from 1 here and from 0 in QPdfDocument, hence page - 1 below; a page of 0 would
  // ask for index -1.
  if (page < 1) return std::nullopt;
  const QSizeF points = document.pagePointSize(page - 1);
  // Rounded up to whole points, so a page of 595.3 x 841.9 counts as 596 x 842. If that fits into
  // maxSize it is rendered at one pixel per point.
  const Size crop{std::ceil(points.width()), std::ceil(points.height())};
  QV_LOG_INFO("KCGPDF crop pagesize {%.02f, %.02f, %.02f, %.02f} pageno [%d]", 0.0, 0.0, crop.width, crop.height, page);
  // Written as a negation so that a size that is not a number is refused as well.
  if (!(crop.width > 1 && crop.height > 1)) return std::nullopt;
  const Size target = getScaledPageDimension(crop, maxSize);
  const QImage rendered = document.render(page - 1, Pixels(target));
  if (rendered.isNull()) return std::nullopt;
  std::optional<QByteArray> bytes = Encoded(OverWhite(rendered, target), "PNG");
  // Set only when there are bytes, unlike in createImagePreview(), where the type can be set
  // although no preview comes back.
  if (bytes && mimeType) *mimeType = "image/png";
  return bytes;
}

std::optional<QByteArray> QVAgentManager::createImagePreview(const std::string& path, uint64_t fileSize, Size maxSize,
                                                             std::string* mimeType) {
  QV_LOG_INFO("file path: [%s] size: [{%.0f, %.0f}]", path.c_str(), maxSize.width, maxSize.height);
  // Read within the reader's allocation limit: a picture that would need
  // more memory is refused, not decoded.
  QImageReader reader(QString::fromStdString(path));
  const QImage image = reader.read();
  if (image.isNull() || image.width() == 0 || image.height() == 0) {
    QV_LOG_ERROR("can't open file as image: [%s]", path.c_str());
    return std::nullopt;
  }
  if (mimeType) *mimeType = "image/jpeg";
  const Size pixels{static_cast<double>(image.width()), static_cast<double>(image.height())};
  const Size target = getScaledPageDimension(pixels, maxSize);
  // A strip too thin to scale has no preview: 5000 x 1 into 1024 x 1024 becomes 1024 x 0.2048,
  // whose height rounds to 0. Without this test Pixels() would raise it to 1 and the picture would
  // come out distorted.
  if (std::lround(target.width) == 0 || std::lround(target.height) == 0) return std::nullopt;
  QV_LOG_INFO("file path: [%s] jpegSize: [{%.0f, %.0f}]", path.c_str(), target.width, target.height);
  std::optional<QByteArray> bytes = Encoded(OverWhite(image, target), "JPEG");
  QV_LOG_INFO("Compression [%s][image/jpeg]:[%llu] quality[%.02f]:[%d] original[%.0fx%.0f]to[%.0fx%.0f]", path.c_str(),
              static_cast<unsigned long long>(fileSize), kPreviewQuality, bytes ? static_cast<int>(bytes->size()) : 0,
              pixels.width, pixels.height, target.width, target.height);
  return bytes;
}
