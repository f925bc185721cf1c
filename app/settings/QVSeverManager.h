// The six server endpoints that the server-settings window shows and edits,
// kept in a property list of their own ("ServerSettingPList.plist" in the
// application's Plist folder, which other plist files share). The core reads
// its endpoints from the configuration facade, not from here. Main thread.
#pragma once

#include <string>

class QVSeverManager {
 public:
  // Loads the file in folder, or creates it there with the defaults.
  explicit QVSeverManager(const std::string& folder);
  QVSeverManager(const QVSeverManager&) = delete;
  QVSeverManager& operator=(const QVSeverManager&) = delete;

  // The one of the process, over $XDG_DATA_HOME/<display name>/Plist, made on first use.
  static QVSeverManager& sharedInstance();

  static constexpr char kFileName[] = "ServerSettingPList.plist";

  // Writes the six values into the file, keeping every other key in it (the
  // save, despite its name). Nothing is written when the file cannot be read.
  void reset();

  // Each setter ignores an empty text.
  void setDomainUrl(const std::string& value) { store(domainUrl_, value); }
  void setDomainWSS(const std::string& value) { store(domainWSS_, value); }
  void setEmailDomain(const std::string& value) { store(emailDomain_, value); }
  void setWebApiVersion(const std::string& value) { store(webApiVersion_, value); }
  void setSrcDomainCN(const std::string& value) { store(srcDomainCN_, value); }
  void setSrcDomainUS(const std::string& value) { store(srcDomainUS_, value); }
  const std::string& domainUrl() const { return domainUrl_; }
  const std::string& domainWSS() const { return domainWSS_; }
  const std::string& emailDomain() const { return emailDomain_; }
  const std::string& webApiVersion() const { return webApiVersion_; }
  const std::string& srcDomainCN() const { return srcDomainCN_; }
  const std::string& srcDomainUS() const { return srcDomainUS_; }
  const std::string& plistPath() const { return plistPath_; }
  void setPlistPath(const std::string& path) { plistPath_ = path; }

 private:
  struct Field;
  static const Field kFields[];

  static void store(std::string& property, const std::string& value) {
    if (!value.empty()) property = value;
  }

  std::string domainUrl_;
  std::string domainWSS_;
  std::string emailDomain_;
  std::string webApiVersion_;
  std::string srcDomainCN_;
  std::string srcDomainUS_;
  std::string plistPath_;
};
