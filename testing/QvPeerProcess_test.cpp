#include "QvPeerProcess.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

using qvtest::QvPeerProcess;

TEST(QvPeerProcess, ReadsReadyLineAndStopsChild) {
  QvPeerProcess p;
  ASSERT_TRUE(p.Start({qvtest::kPython, "-u", "-c",
                       "import time; print('noise'); print('PORT 4242'); print('PORT 4343'); time.sleep(60)"}));
  EXPECT_EQ(p.WaitForLine("PORT "), "4242");
  EXPECT_EQ(p.WaitForLine("PORT "), "4343");
  int status = p.Stop();
  EXPECT_TRUE(WIFSIGNALED(status));
}

TEST(QvPeerProcess, ChildThatEndsGivesNoLine) {
  QvPeerProcess p;
  ASSERT_TRUE(p.Start({"true"}));
  EXPECT_EQ(p.WaitForLine("PORT ", std::chrono::seconds(5)), "");
}
