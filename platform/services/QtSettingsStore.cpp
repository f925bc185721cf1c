#include "platform/services/QtSettingsStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSettings>
#include <filesystem>

#include "base/QvTracerClient.h"
#include "platform/PrivateFiles.h"

namespace {

// Keys hold dots and other characters that QSettings would read as groups.
QString Key(const std::string& key) { return QString::fromStdString(key); }

// The settings hold account data (proxy user names, the agent's id): the
// file is made 0600 in a 0700 folder before QSettings first writes it, which
// keeps the mode of the file it replaces.
void MakePrivate(const QSettings& settings) {
  const std::string path = settings.fileName().toStdString();
  if (!PrivateFiles::makeFolder(std::filesystem::path(path).parent_path().string())) {
    QV_LOG_ERROR("no private folder for the settings file [%s]", path.c_str());
    return;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace

QtSettingsStore::QtSettingsStore()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Quorvel", "Quorvel")) {
  MakePrivate(*settings_);
}

QtSettingsStore::QtSettingsStore(const std::string& path)
    : settings_(std::make_unique<QSettings>(QString::fromStdString(path), QSettings::IniFormat)) {
  MakePrivate(*settings_);
}

QtSettingsStore::~QtSettingsStore() = default;

bool QtSettingsStore::contains(const std::string& key) const { return settings_->contains(Key(key)); }

std::optional<std::string> QtSettingsStore::stringValue(const std::string& key) const {
  const QVariant value = settings_->value(Key(key));
  if (!value.isValid()) return std::nullopt;
  return value.toString().toStdString();
}

void QtSettingsStore::setString(const std::string& key, const std::string& value) {
  settings_->setValue(Key(key), QString::fromStdString(value));
  settings_->sync();
  if (settings_->status() != QSettings::NoError) QV_LOG_ERROR("could not write the settings file for [%s]", key.c_str());
  notifyChanged(key);
}

void QtSettingsStore::remove(const std::string& key) {
  settings_->remove(Key(key));
  settings_->sync();
  notifyChanged(key);
}

std::vector<std::string> QtSettingsStore::keys() const {
  std::vector<std::string> keys;
  for (const QString& key : settings_->allKeys()) keys.push_back(key.toStdString());
  return keys;
}

std::string QtSettingsStore::fileName() const { return settings_->fileName().toStdString(); }
