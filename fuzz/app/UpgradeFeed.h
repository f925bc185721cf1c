// The server's feed of the client's own downloads, for the harnesses of the
// upgrades: a folder of the process's own that the client reads through
// file:// URLs (the network access manager reads those as it reads the
// server's answers), holding the file the input gives and one real package: a
// zip archive whose sole top folder is kTopFolder, an application of version
// kVersion that carries the meeting plug-in kPluginName, signed for kVersion
// with a key of the harness's own, whose public half is the installation's
// key. The
// input names the package's MD5 and size as "$MD5" and "$SIZE". Header-only;
// main thread.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "app/installer/QVPackageCheck.h"
#include "fuzz/common/QvFuzzCheck.h"
#include "fuzz/common/QvFuzzFolder.h"
#include "platform/services/ZipFileRender.h"

namespace qvfuzz {

class UpgradeFeed {
 public:
  static constexpr char kVersion[] = "9.9.9";
  static constexpr char kTopFolder[] = "Quorvel.app";
  static constexpr char kPluginName[] = "Quorvel Plugin";

  // folder: where the client reads below the feed ("client/mac").
  explicit UpgradeFeed(const std::string& folder, const std::string& package_name) : folder_(folder) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    KeepTemporaryFilesInOwnFolder("qvupgrade");
    static int argc = 1;
    static char name[] = "fuzz_upgrade";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    namespace fs = std::filesystem;
    fs::create_directories(Root() / "feed" / folder_);
    const fs::path source = Root() / "package";
    const fs::path contents = source / kTopFolder / "Contents";
    fs::create_directories(contents / "MacOS");
    std::ofstream(contents / "MacOS" / "quorvel") << "#!/bin/sh\n";
    std::ofstream(contents / "Info.plist") << Plist("CFBundleShortVersionString", kVersion);
    // The meeting plug-in the application carries.
    const fs::path plugin = contents / "Frameworks" / "QuorvelPlugin.plugin" / "Contents";
    fs::create_directories(plugin);
    std::ofstream(plugin / "Info.plist") << Plist("WebPluginName", kPluginName);
    const fs::path package = Root() / "feed" / folder_ / package_name;
    QV_FUZZ_CHECK(ZipFileRender::zipFolder(source.string(), package.string()), "the package is made");
    package_ = ReadFile(package);
    std::ofstream(package.string() + ".sig", std::ios::binary) << Sign(std::string(kVersion) + "\n" + package_);
  }

  std::string DomainUrl() const { return "file://" + (Root() / "feed").string(); }
  std::string PublicKeyPath() const { return (Root() / "key.pem").string(); }
  // A folder of the harness's own below the process's, made empty.
  std::string EmptyFolder(const std::string& name) const {
    std::error_code error;
    std::filesystem::remove_all(Root() / name, error);
    std::filesystem::create_directories(Root() / name, error);
    return (Root() / name).string();
  }
  // The input as the feed's file of that name, "$MD5" and "$SIZE" standing for
  // the package's. A name the file gives climbs out of the feed with ".."
  // only here, where the feed is on the local disk (the server's URLs stay on
  // the server): "/dev/zero" would never end.
  void Put(const std::string& name, std::string text) const {
    Replace(text, "..", "__");
    Replace(text, "$MD5", QVPackageCheck::md5Hex(package_));
    Replace(text, "$SIZE", std::to_string(package_.size()));
    std::ofstream(Root() / "feed" / folder_ / name, std::ios::binary | std::ios::trunc) << text;
  }
  // Everything below the feed's own folder but what lies in except, with
  // the contents of the files.
  std::map<std::string, std::string> Listing(const std::string& except) const {
    std::map<std::string, std::string> listing = Files(Root().string());
    std::erase_if(listing, [&except](const auto& entry) { return entry.first.rfind(except, 0) == 0; });
    return listing;
  }
  // The files and folders below folder, with the contents of the files.
  static std::map<std::string, std::string> Files(const std::string& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      files[it->path().string()] = it->is_regular_file() ? ReadFile(it->path()) : std::string("<folder>");
    }
    return files;
  }
  // Runs the event loop until done() or for at most seconds.
  static void RunUntil(const std::function<bool()>& done, int seconds = 5) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < seconds * 1000) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
  }

 private:
  static const std::filesystem::path& Root() { return OwnFolder("qvupgrade"); }
  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static std::string Plist(const std::string& key, const std::string& value) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>" + key +
           "</key><string>" + value + "</string></dict></plist>\n";
  }
  static void Replace(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  // Signs with the feed's key, made on the first call, its public half written.
  std::string Sign(const std::string& message) const {
    static EVP_PKEY* const key = [this] {
      EVP_PKEY* made = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
      QV_FUZZ_CHECK(made != nullptr, "a signing key is made");
      FILE* out = std::fopen(PublicKeyPath().c_str(), "w");
      QV_FUZZ_CHECK(out && PEM_write_PUBKEY(out, made) == 1, "the public key is written");
      std::fclose(out);
      return made;
    }();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::string signature(64, '\0');
    size_t length = signature.size();
    const bool signed_ =
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key) == 1 &&
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(context);
    QV_FUZZ_CHECK(signed_ && length == 64, "the package is signed");
    return signature;
  }

  std::string folder_;
  std::string package_;
};

}  // namespace qvfuzz
