#include "QVUpgradeFiles.h"

#include <QStringDecoder>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "QvTracerClient.h"

std::optional<std::string> QVUpgradeFiles::readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::optional<std::string> QVUpgradeFiles::readText(const std::string& path) {
  std::optional<std::string> bytes = readBytes(path);
  if (!bytes) return std::nullopt;
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoding runs when its result is taken.
  QString(utf8.decode(QByteArrayView(bytes->data(), static_cast<qsizetype>(bytes->size()))));
  if (utf8.hasError()) return std::nullopt;
  return bytes;
}

bool QVUpgradeFiles::removeFileAtPath(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error) QV_LOG_ERROR("Could not remove old files. Error:%s", error.message().c_str());
  return !error;
}

bool QVUpgradeFiles::isSingleComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}
