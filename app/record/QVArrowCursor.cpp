/*
 * Finds an arrow cursor image and its hot spot for use without asking the window system. The
 * theme's left_ptr file is read and decoded as an Xcursor file, then a theme it inherits is tried,
 * then Adwaita, and at last an arrow is painted here. A null image means "not found" at each stage
 * and sends the search on, so unreadable or malformed files need no error path of their own.
 */
#include "app/record/QVArrowCursor.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QSettings>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

constexpr uint32_t kImageChunk = 0xfffd0002;

// Past the end of the data it gives 0, which the caller's checks turn away as an empty width or
// height. The copy avoids reading from an unaligned address.
uint32_t Word(const std::vector<char>& bytes, size_t at) {
  uint32_t value = 0;
  if (at + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + at, 4);  // the format is little-endian
  return value;
}

std::vector<char> ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray all = file.readAll();
  return std::vector<char>(all.begin(), all.end());
}

QStringList SearchPath() {
  const char* path = std::getenv("XCURSOR_PATH");
  if (path && *path) return QString::fromLocal8Bit(path).split(':', Qt::SkipEmptyParts);
  return {QDir::homePath() + "/.icons", "/usr/share/icons", "/usr/share/pixmaps"};
}

// The theme's arrow, else the first one among the themes it inherits.
QVArrowCursor FromTheme(const QString& theme, std::set<QString>& seen) {
  // Themes can inherit each other in a circle; a theme already visited gives an empty cursor,
  // which ends the recursion.
  if (!seen.insert(theme).second) return {};
  const QStringList folders = SearchPath();
  // All folders are searched for the theme's own arrow first, so one in the last folder still goes
  // before an inherited arrow.
  for (const QString& folder : folders) {
    const QVArrowCursor cursor = QVArrowCursor::fromXcursorFile(ReadFile(folder + "/" + theme + "/cursors/left_ptr"));
    if (!cursor.image.isNull()) return cursor;
  }
  for (const QString& folder : folders) {
    const QString index = folder + "/" + theme + "/index.theme";
    if (!QFile::exists(index)) continue;
    const QSettings settings(index, QSettings::IniFormat);
    for (const QString& parent : settings.value("Icon Theme/Inherits").toString().split(',', Qt::SkipEmptyParts)) {
      const QVArrowCursor cursor = FromTheme(parent.trimmed(), seen);
      if (!cursor.image.isNull()) return cursor;
    }
  }
  return {};
}

}  // namespace

QVArrowCursor QVArrowCursor::fromXcursorFile(const std::vector<char>& bytes, int size) {
  if (bytes.size() < 16 || std::memcmp(bytes.data(), "Xcur", 4) != 0) return {};
  const uint32_t count = Word(bytes, 12);
  size_t best = 0;
  int bestDistance = -1;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = 16 + static_cast<size_t>(i) * 12;
    // A count larger than the table that is really there ends the scan; the entries read so far
    // still count.
    if (entry + 12 > bytes.size()) break;
    if (Word(bytes, entry) != kImageChunk) continue;
    const int distance = std::abs(static_cast<int>(Word(bytes, entry + 4)) - size);
    // The nearest nominal size wins and a tie keeps the earlier entry: for a size of 24, images of
    // 16 and then 32 are both 8 away, and 16 is taken.
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = Word(bytes, entry + 8);
    }
  }
  if (bestDistance < 0) return {};
  // Chunk header: size, type, nominal size, version, then width, height, hot spot, delay, pixels.
  const uint32_t width = Word(bytes, best + 16);
  const uint32_t height = Word(bytes, best + 20);
  // The nine header words take 36 bytes, and the pixels follow them.
  const size_t pixels = best + 36;
  // The limit on the sides keeps the pixel data below 4 GiB, and the sum is made in size_t before
  // it is compared with the file's length.
  if (width == 0 || height == 0 || width > 0x7fff || height > 0x7fff ||
      pixels + static_cast<size_t>(width) * height * 4 > bytes.size()) {
    return {};
  }
  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32_Premultiplied);
  for (uint32_t row = 0; row < height; ++row) {
    // The file's pixels are premultiplied 32-bit ARGB like the image's, so rows are copied without
    // conversion.
    std::memcpy(image.scanLine(static_cast<int>(row)), bytes.data() + pixels + static_cast<size_t>(row) * width * 4,
                width * 4);
  }
  return {image, QPoint(static_cast<int>(Word(bytes, best + 24)), static_cast<int>(Word(bytes, best + 28)))};
}

QVArrowCursor QVArrowCursor::fromTheme() {
  std::set<QString> seen;
  const char* theme = std::getenv("XCURSOR_THEME");
  QVArrowCursor cursor = FromTheme(theme && *theme ? QString::fromLocal8Bit(theme) : QString("default"), seen);
  // The set is shared with the first search, so Adwaita is not searched again if it was already
  // reached by inheritance.
  if (cursor.image.isNull()) cursor = FromTheme("Adwaita", seen);
  return cursor.image.isNull() ? drawn() : cursor;
}

QVArrowCursor QVArrowCursor::drawn() {
  QImage image(12, 19, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath arrow;
  // The half-pixel coordinates centre the one-pixel outline on whole pixels, and the tip falls in
  // pixel (0, 0), the hot spot.
  arrow.moveTo(0.5, 0.5);
  arrow.lineTo(0.5, 16);
  arrow.lineTo(4.5, 12.5);
  arrow.lineTo(7.5, 18);
  arrow.lineTo(9.5, 17);
  arrow.lineTo(6.5, 11.5);
  arrow.lineTo(11.5, 11.5);
  arrow.closeSubpath();
  painter.setPen(QPen(Qt::white, 1));
  painter.setBrush(Qt::black);
  painter.drawPath(arrow);
  return {image, QPoint(0, 0)};
}
