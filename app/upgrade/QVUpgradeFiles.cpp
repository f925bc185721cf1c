/*
 * Reads a file whole and hands its bytes on unchanged, provided they decode as UTF-8.
 */
#include "app/upgrade/QVUpgradeFiles.h"

#include <QStringDecoder>

#include "app/installer/QVInstallFiles.h"

std::optional<std::string> QVUpgradeFiles::readText(const std::string& path) {
  std::optional<std::string> bytes = QVInstallFiles::readBytes(path);
  if (!bytes) return std::nullopt;
  // Stateless makes a character cut short at the end count as an error.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoding runs when its result is taken.
  QString(utf8.decode(QByteArrayView(bytes->data(), static_cast<qsizetype>(bytes->size()))));
  if (utf8.hasError()) return std::nullopt;
  return bytes;
}
