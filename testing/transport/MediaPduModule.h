// testing/peers/media_pdu.py, the media-server and QoS messages written from
// their wire tables, asked in one run: one answer a request. Tests only.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"

namespace qvtest {

inline std::vector<std::string> AskMediaPduModule(const std::vector<std::string>& requests) {
  std::string input;
  for (const std::string& request : requests) input += request + "\n";
  const ToolResult result = RunTool(std::string(kPython) + " " QV_SOURCE_DIR "/testing/peers/media_pdu.py", input);
  EXPECT_EQ(result.status, 0);
  std::vector<std::string> answers;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) answers.push_back(line);
  EXPECT_EQ(answers.size(), requests.size());
  answers.resize(requests.size());
  return answers;
}

}  // namespace qvtest
