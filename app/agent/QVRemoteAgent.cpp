/*
 * Keeps the agent's values in memory and writes each change through to its store, so the getters
 * read neither the settings nor the secrets. The constructor loads everything once and settles
 * where the access code comes from: a plain value still in the settings, else the secret store if
 * the mark says a code exists. getPath uses the loaded sharing choice to build a local candidate
 * and its root, then resolves both and refuses whatever does not lie under that root.
 */
#include "app/agent/QVRemoteAgent.h"

#include <json/reader.h>
#include <json/writer.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "app/tools/QVFileUtility.h"
#include "base/QvTracerClient.h"
#include "platform/services/SettingsStore.h"

namespace {

namespace fs = std::filesystem;

const SecretStore::Attributes kCodeAttributes = {{"agent", "access-code"}};
constexpr char kCodeLabel[] = "Quorvel file agent access code";

// The canonical form of path (links resolved); empty when it does not exist.
std::string Canonical(const std::string& path) {
  if (path.empty()) return std::string();
  // With an error code, a path that does not exist is reported here instead of thrown as an
  // exception.
  std::error_code error;
  const fs::path canonical = fs::canonical(path, error);
  return error ? std::string() : canonical.string();
}

// Whether path is root or lies below it, compared by whole components, with
// no hidden component below root.
bool IsServable(const fs::path& path, const fs::path& root) {
  // Both paths must be canonical, as a ".." left in path would pass the comparison. Whole
  // components keep /home/u/Work2 from counting as below /home/u/Work.
  auto part = path.begin();
  for (const fs::path& component : root) {
    if (part == path.end() || *part != component) return false;
    ++part;
  }
  // Only what follows the root is tested, so a shared folder that itself lies in a hidden
  // directory can still be served.
  for (; part != path.end(); ++part) {
    if (QVFileUtility::isHiddenPath(part->string())) return false;
  }
  return true;
}

std::vector<QVRemoteAgent::Folder> ParseFolders(const std::optional<std::string>& text) {
  std::vector<QVRemoteAgent::Folder> folders;
  if (!text) return folders;
  Json::Value list;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  if (!reader->parse(text->data(), text->data() + text->size(), &list, &errors) || !list.isArray()) return folders;
  for (const Json::Value& folder : list) {
    // The object test comes first because a lookup by key is not valid on other JSON values such
    // as strings or arrays.
    if (!folder.isObject() || !folder["path"].isString()) continue;
    folders.push_back({folder.get("name", "").asString(), folder["path"].asString()});
  }
  return folders;
}

}  // namespace

QVRemoteAgent::QVRemoteAgent(SettingsStore& settings, SecretStore& secrets) : settings_(settings), secrets_(secrets) {
  agentName_ = settings_.stringValue(kNameKey).value_or(std::string());
  agentToken_ = settings_.stringValue(kTokenKey).value_or(std::string());
  folders_ = ParseFolders(settings_.stringValue(kFoldersKey));
  selectedAllFolder_ = settings_.boolValue(kSelectedAllFolderKey);
  // The plain value wins while it exists. If the secret store refuses it, the settings stay
  // untouched and the next construction tries the move again.
  if (const std::optional<std::string> plain = settings_.stringValue(kPassWordKey)) {
    passWord_ = *plain;
    if (plain->empty()) {
      settings_.remove(kPassWordKey);
    } else if (secrets_.store(SecretStore::Kind::AgentAccessCode, kCodeLabel, kCodeAttributes, *plain)) {
      QV_LOG_INFO("access code moved into the secret service");
      // The mark is set before the plain value goes, so at no step do the settings lack both.
      settings_.setBool(kPassWordSetKey, true);
      settings_.remove(kPassWordKey);
    }
    return;
  }
  if (!settings_.boolValue(kPassWordSetKey)) return;
  const auto found = secrets_.find(SecretStore::Kind::AgentAccessCode, kCodeAttributes);
  // A failed lookup, no match and an empty secret all count as unreadable, because the mark
  // promised a code.
  if (found && !found->empty() && !found->front().secret.empty()) {
    passWord_ = found->front().secret;
  } else {
    QV_LOG_ERROR("an access code is set but the secret service did not give it back");
    passWordUnreadable_ = true;
  }
}

void QVRemoteAgent::setAgentName(const std::string& name) {
  QV_LOG_INFO("agent name [%s]", name.c_str());
  agentName_ = name;
  settings_.setString(kNameKey, name);
}

void QVRemoteAgent::setPassWord(const std::string& passWord) {
  if (passWord.empty()) return removePassWord();
  QV_LOG_INFO("access code set");
  passWord_ = passWord;
  passWordUnreadable_ = false;
  if (!secrets_.store(SecretStore::Kind::AgentAccessCode, kCodeLabel, kCodeAttributes, passWord)) {
    QV_LOG_ERROR("the access code could not be stored in the secret service");
  }
  settings_.setBool(kPassWordSetKey, true);
  // The constructor reads this key first, so an old plain code left here would replace the new one
  // at the next load.
  if (settings_.contains(kPassWordKey)) settings_.remove(kPassWordKey);
}

void QVRemoteAgent::setAgentToken(const std::string& token) {
  QV_LOG_INFO("agent token [%s]", token.c_str());
  agentToken_ = token;
  settings_.setString(kTokenKey, token);
}

void QVRemoteAgent::setSelectedAllFolder(bool selected) {
  QV_LOG_INFO("all folders [%d]", selected ? 1 : 0);
  selectedAllFolder_ = selected;
  settings_.setBool(kSelectedAllFolderKey, selected);
}

void QVRemoteAgent::setFolders(const std::vector<Folder>& folders) {
  folders_ = folders;
  writeFolders();
}

void QVRemoteAgent::writeFolders() {
  if (folders_.empty()) {
    settings_.remove(kFoldersKey);
    return;
  }
  Json::Value list(Json::arrayValue);
  for (const Folder& folder : folders_) {
    Json::Value item(Json::objectValue);
    item["name"] = folder.name;
    item["path"] = folder.path;
    list.append(item);
  }
  Json::StreamWriterBuilder writer;
  // No indentation puts the whole list on one line.
  writer["indentation"] = "";
  settings_.setString(kFoldersKey, Json::writeString(writer, list));
}

void QVRemoteAgent::removeAgentName() {
  agentName_.clear();
  settings_.remove(kNameKey);
}

void QVRemoteAgent::removePassWord() {
  // Without a code the Secret Service is not asked at all.
  const bool set = settings_.boolValue(kPassWordSetKey) || !passWord_.empty();
  // Cleared only after set was worked out, which needs the old value: a plain code that never
  // reached the secrets has no mark.
  passWord_.clear();
  passWordUnreadable_ = false;
  if (set) QV_LOG_INFO("access code removed");
  if (set && !secrets_.clear(SecretStore::Kind::AgentAccessCode, kCodeAttributes)) {
    QV_LOG_ERROR("the access code could not be removed from the secret service");
  }
  settings_.remove(kPassWordSetKey);
  if (settings_.contains(kPassWordKey)) settings_.remove(kPassWordKey);
}

void QVRemoteAgent::removeAgentToken() {
  agentToken_.clear();
  settings_.remove(kTokenKey);
}

void QVRemoteAgent::removeSelectedAllFolder() {
  selectedAllFolder_ = false;
  settings_.remove(kSelectedAllFolderKey);
}

void QVRemoteAgent::clearAll() {
  removeAgentName();
  removePassWord();
  removeAgentToken();
  removeSelectedAllFolder();
}

void QVRemoteAgent::removeFolders() {
  for (const Folder& folder : folders_) stopAccessingSecurity(folder.path);
  // Drops the settings key through writeFolders; the entries in folderAccessUrls_ remain.
  setFolders({});
}

void QVRemoteAgent::saveAccessingSecurity(const std::string&) {}

// Keyed by path, so repeated calls add no duplicates. Entries of folders no longer shared are not
// taken out.
void QVRemoteAgent::startAccessingSecurity() {
  for (const Folder& folder : folders_) {
    if (!folder.path.empty()) folderAccessUrls_[folder.path] = folder.path;
  }
}

void QVRemoteAgent::stopAccessingSecurity(const std::string&) {}

// Both strings stay empty when nothing matches, which the final check turns into a refusal.
std::string QVRemoteAgent::getPath(const std::string& path) const {
  std::string local;
  std::string root;
  if (hasFolders()) {
    for (const Folder& folder : folders_) {
      const std::string& name = folder.name;
      if (name.empty() || path.compare(0, name.size(), name) != 0) continue;
      // The name must end at a separator or at the end of the path: for "Workshop" and the folder
      // "Work", the character at index 4 is "s", so the folder is skipped.
      if (path.size() > name.size() && path[name.size()] != '/' && path[name.size()] != '\\') continue;
      root = folder.path;
      // The rest keeps its leading separator: "Work\Reports" leaves "\Reports", which is appended
      // as "/Reports".
      local = folder.path + QVFileUtility::convertBackslashToSlash(path.substr(name.size()));
      // The first match decides, even if the file is missing there; a later folder with the same
      // name is not tried.
      break;
    }
  } else if (selectedAllFolder_) {
    root = QVFileUtility::RealHomeDirectory();
    local = QVFileUtility::convertBackslashToSlash(QVFileUtility::getFullPathWithRoot(std::string(), path));
  }
  const std::string canonicalRoot = Canonical(root);
  const std::string canonical = Canonical(local);
  // The root is resolved too, or a folder shared through a link would never match its own
  // contents. An empty root must be refused here, since it has no components for IsServable to
  // compare and would let through paths anywhere. "Work\..\Work2\x" resolves outside Work and is
  // refused even when Work2 is shared as well.
  if (canonicalRoot.empty() || canonical.empty() || !IsServable(canonical, canonicalRoot)) {
    QV_LOG_INFO("path [%s] is not shared", path.c_str());
    return std::string();
  }
  return canonical;
}
