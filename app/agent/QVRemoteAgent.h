// What the file agent keeps across launches: the computer's name, the agent
// token of the last start the core accepted, the shared folders and whether
// all folders (the home folder) are shared, each written to the settings at
// once; and the access code, kept in the Secret Service only. It maps a path
// that another device asks for to a local path under the sharing rules.
//
// The access code is a secret: it is never logged nor written to the
// settings. The settings hold only a mark that a code is set, so that a code
// the Secret Service cannot give back is told apart from no code (which
// would let every request in). Main thread only; both stores must outlive
// the object.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/services/SecretStore.h"

class SettingsStore;

class QVRemoteAgent {
 public:
  // A shared folder: its display name (how the server addresses it) and its
  // absolute local path.
  struct Folder {
    std::string name;
    std::string path;
    bool operator==(const Folder&) const = default;
  };

  static constexpr char kNameKey[] = "TarnelName";
  static constexpr char kPassWordKey[] = "AgentPassWord";  // an earlier plain code, moved to the secrets once
  static constexpr char kPassWordSetKey[] = "AgentPassWordSet";
  static constexpr char kTokenKey[] = "AgentToken";
  static constexpr char kFoldersKey[] = "AgentFolders";
  static constexpr char kSelectedAllFolderKey[] = "AgentSelectedAllFolder";

  // Loads every value; moves a plain code of an earlier version into the
  // secrets (it stays until that succeeds).
  QVRemoteAgent(SettingsStore& settings, SecretStore& secrets);
  QVRemoteAgent(const QVRemoteAgent&) = delete;
  QVRemoteAgent& operator=(const QVRemoteAgent&) = delete;

  // Empty: none.
  const std::string& agentName() const { return agentName_; }
  const std::string& passWord() const { return passWord_; }
  const std::string& agentToken() const { return agentToken_; }
  const std::vector<Folder>& folders() const { return folders_; }
  bool selectedAllFolder() const { return selectedAllFolder_; }
  bool hasFolders() const { return !folders_.empty(); }
  // A code is set but the Secret Service did not give it back: passWord()
  // is empty then, and the agent must not start with it.
  bool passWordUnreadable() const { return passWordUnreadable_; }
  // Folder path -> folder path of the shared folders whose access started.
  // Linux needs no grant to read a folder, so the three access operations
  // only keep this record.
  const std::map<std::string, std::string>& folderAccessUrls() const { return folderAccessUrls_; }

  void setAgentName(const std::string& name);
  // An empty code removes it. The mark is set even when the secret could
  // not be stored, so that the next launch does not start without a code.
  void setPassWord(const std::string& passWord);
  void setAgentToken(const std::string& token);
  void setSelectedAllFolder(bool selected);
  // An empty list removes the key.
  void setFolders(const std::vector<Folder>& folders);
  void removeAgentName();
  void removePassWord();
  void removeAgentToken();
  void removeSelectedAllFolder();
  // The four removals above; the folders stay.
  void clearAll();
  void removeFolders();
  // Folder access is the user's file permissions on Linux: there is no
  // access to save or end. Starting only records each shared folder's path.
  void saveAccessingSecurity(const std::string& folderPath);
  void startAccessingSecurity();
  void stopAccessingSecurity(const std::string& folderPath);

  // The local path of what the server asks for, canonical (links resolved),
  // or empty when it is outside what is shared, below a hidden component of
  // a shared folder, or does not exist.
  // - Folders shared: a folder matches when the path is its display name, or
  //   begins with it followed by "/" or "\"; the rest is taken below the
  //   folder's path with "\" as "/".
  // - All folders shared: a path with ":" names the absolute path after the
  //   first ":", any other one a path below the home folder (the empty path:
  //   the home folder); either must lie in the home folder.
  // - Nothing shared: nothing.
  std::string getPath(const std::string& path) const;

 private:
  void writeFolders();

  SettingsStore& settings_;
  SecretStore& secrets_;
  std::string agentName_;
  std::string passWord_;
  bool passWordUnreadable_ = false;
  std::string agentToken_;
  std::vector<Folder> folders_;
  bool selectedAllFolder_ = false;
  std::map<std::string, std::string> folderAccessUrls_;
};
