// The words the application shows, read as an assistive program reads them:
// through the accessibility bridge (AT-SPI, whose bus the private session bus
// starts on demand) by accessible_texts.py beside this file, which runs for
// the length of the test. Made before the run starts the application, so
// that Qt's bridge is on without a screen reader asking for it.
#pragma once

#include <json/reader.h>
#include <json/writer.h>

#include <QRect>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "QuorvelRun.h"
#include "QvPeerProcess.h"

namespace qvtest {

class AccessibleTexts {
 public:
  struct Text {
    std::string window;  // the top-level window's accessible name (its title)
    std::string name;
    std::string description;
    std::string role;  // AT-SPI's role name: "label", "push button", "text", ...
    std::string text;  // an edit field's contents
  };
  using Texts = std::vector<Text>;

  // Made before the run starts the application.
  explicit AccessibleTexts(QuorvelRun& run) : run_(run) {
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
  }
  ~AccessibleTexts() { unsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"); }
  AccessibleTexts(const AccessibleTexts&) = delete;
  AccessibleTexts& operator=(const AccessibleTexts&) = delete;

  // Reads the application of that process from now on (the run's started
  // again), in place of the run's.
  void Follow(int pid) { pid_ = pid; }

  // What shows now, in the order of the windows' trees; empty while the
  // application is not on the bridge.
  // The reader starts at the first reading, once the run made its home (the
  // accessibility bus keeps its socket in the run's runtime folder); it sees
  // the popups that show after it.
  Texts Showing() {
    Texts texts;
    if (reader_.Pid() < 0) {
      if (!reader_.Start({kPython, QV_SOURCE_DIR "/testing/acceptance/accessible_texts.py"}, true))
        return texts;
      reader_.WaitForLine("ready");
    }
    if (!reader_.WriteInput("read " + std::to_string(std::max(pid_ ? pid_ : run_.Pid(), 0)) + "\n"))
      return texts;
    Json::Value all;
    if (!Json::Reader().parse(reader_.WaitForLine("texts "), all) || !all.isArray()) return texts;
    for (const Json::Value& object : all) {
      if (!object["showing"].asBool()) continue;
      texts.push_back({object["window"].asString(), object["name"].asString(),
                       object["description"].asString(), object["role"].asString(),
                       object["text"].asString()});
    }
    return texts;
  }

  // done(what shows) held within the time; last_ keeps the last reading for
  // the message of a check that fails.
  bool WaitFor(const std::function<bool(const Texts&)>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return QuorvelRun::WaitFor([&] { return done(last_ = Showing()); }, timeout);
  }
  // A showing object of the window (any window when empty) is named so.
  bool WaitForName(const std::string& name, const std::string& window = {},
                   std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return WaitFor([&](const Texts& texts) { return Find(texts, name, window) != nullptr; }, timeout);
  }
  static const Text* Find(const Texts& texts, const std::string& name, const std::string& window = {}) {
    for (const Text& text : texts) {
      if (text.name == name && (window.empty() || text.window == window)) return &text;
    }
    return nullptr;
  }

  // Where the showing objects of that name in the windows of that title (any
  // window when empty) are on the screen, as the bridge tells it, in the
  // order of the windows' trees.
  std::vector<QRect> Where(const std::string& name, const std::string& window = {}) {
    if (reader_.Pid() < 0) Showing();  // starts the reader
    Json::Value asked;
    asked["pid"] = std::max(pid_ ? pid_ : run_.Pid(), 0);
    asked["name"] = name;
    asked["window"] = window;
    Json::StreamWriterBuilder oneLine;
    oneLine["indentation"] = "";
    std::vector<QRect> places;
    if (!reader_.WriteInput("where " + Json::writeString(oneLine, asked) + "\n")) return places;
    Json::Value boxes;
    if (!Json::Reader().parse(reader_.WaitForLine("where "), boxes) || !boxes.isArray()) return places;
    for (const Json::Value& box : boxes) {
      if (box.isArray() && box.size() == 4)
        places.emplace_back(box[0].asInt(), box[1].asInt(), box[2].asInt(), box[3].asInt());
    }
    return places;
  }

  // The last reading, one object a line ("window | role | name | description
  // | text").
  std::string Last() const {
    std::string lines;
    for (const Text& text : last_) {
      lines += text.window + " | " + text.role + " | " + text.name + " | " + text.description + " | " +
               text.text + "\n";
    }
    return lines;
  }

 private:
  QuorvelRun& run_;
  QvPeerProcess reader_;
  int pid_ = 0;
  Texts last_;
};

}  // namespace qvtest
