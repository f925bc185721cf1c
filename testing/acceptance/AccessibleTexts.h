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
#include <set>
#include <string>
#include <vector>

#include "testing/QvPeerProcess.h"
#include "testing/ScopedEnvironment.h"
#include "testing/acceptance/QuorvelRun.h"

namespace qvtest {

class AccessibleTexts {
 public:
  struct Text {
    std::string window;  // the top-level window's accessible name (its title)
    std::string name;
    std::string description;
    std::string role;  // AT-SPI's role name: "label", "push button", "text", ...
    std::string text;  // an edit field's contents
    QRect frame;       // where it shows on the screen
  };
  using Texts = std::vector<Text>;

  // Made before the run starts the application.
  explicit AccessibleTexts(QuorvelRun& run) : run_(run) {
    environment_.Set("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  }
  AccessibleTexts(const AccessibleTexts&) = delete;
  AccessibleTexts& operator=(const AccessibleTexts&) = delete;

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
    if (!reader_.WriteInput("read " + std::to_string(std::max(run_.Pid(), 0)) + "\n"))
      return texts;
    Json::Value all;
    if (!Json::Reader().parse(reader_.WaitForLine("texts "), all) || !all.isArray()) return texts;
    for (const Json::Value& object : all) {
      if (!object["showing"].asBool()) continue;
      if (object["unnamed"].asBool()) {
        ReportUnnamed(object["window"].asString(), object["role"].asString(), object["path"].asString());
        continue;
      }
      texts.push_back({object["window"].asString(), object["name"].asString(),
                       object["description"].asString(), object["role"].asString(),
                       object["text"].asString(),
                       QRect(object["x"].asInt(), object["y"].asInt(), object["width"].asInt(),
                             object["height"].asInt())});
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
  // A showing field of the window holds the text within the time.
  bool WaitForFieldText(const std::string& text, const std::string& window,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return WaitFor(
        [&](const Texts& texts) {
          return std::any_of(texts.begin(), texts.end(),
                             [&](const Text& shown) { return shown.window == window && shown.text == text; });
        },
        timeout);
  }
  static const Text* Find(const Texts& texts, const std::string& name, const std::string& window = {}) {
    for (const Text& text : texts) {
      if (text.name == name && (window.empty() || text.window == window)) return &text;
    }
    return nullptr;
  }

  // Clicks the middle of the first showing object of that name in the window
  // (any window when empty) that lies inside the area (anywhere when empty),
  // as the user clicks a control they see, once it shows with a place on the
  // screen; false when it did not in time.
  bool Click(const std::string& name, const std::string& window = {}, const QRect& area = {},
             std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    QPoint middle;
    const bool found = WaitFor(
        [&](const Texts& texts) {
          for (const Text& text : texts) {
            if (text.name != name || (!window.empty() && text.window != window) || text.frame.isEmpty() ||
                (!area.isEmpty() && !area.contains(text.frame)))
              continue;
            middle = text.frame.center();
            return true;
          }
          return false;
        },
        timeout);
    if (found) run_.desktop().ClickAt(middle.x(), middle.y());
    return found;
  }

  // Presses the first showing object of that role and name below the table
  // cell or window named within, as an assistive program does (its action,
  // no pointer); false when none took the press within the time.
  bool Press(const std::string& role, const std::string& name, const std::string& within,
             std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    Json::Value wanted;
    wanted["role"] = role;
    wanted["name"] = name;
    wanted["within"] = within;
    Json::StreamWriterBuilder oneLine;
    oneLine["indentation"] = "";
    const std::string line =
        "press " + std::to_string(std::max(run_.Pid(), 0)) + " " + Json::writeString(oneLine, wanted) + "\n";
    return QuorvelRun::WaitFor(
        [&] {
          Showing();  // the reader runs, and knows the popups shown so far
          return reader_.WriteInput(line) && reader_.WaitForLine("pressed ") == "true";
        },
        timeout);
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
  void ReportUnnamed(const std::string& window, const std::string& role, const std::string& path) {
    if (!unnamed_.insert(path).second) return;
    ADD_FAILURE() << "a " << role << " without an accessible name in the window \"" << window
                  << "\": " << path << " (give it one: the words it shows, or setAccessibleName; a table's "
                  << "row by Qt::AccessibleTextRole)";
  }

  QuorvelRun& run_;
  ScopedEnvironment environment_;
  QvPeerProcess reader_;
  Texts last_;
  // The paths of the unnamed controls reported so far.
  std::set<std::string> unnamed_;
};

}  // namespace qvtest
