/*
 * Checks how the wrapper picks and loads the transport library and what its calls do with and
 * without it. The first test goes through the process-wide instance and needs the real library at
 * its default location. The load tests build wrappers of their own from candidate lists, so a
 * failed load there leaves the shared instance as it was.
 */
#include "core/net/TransportWrapper.h"

#include <gtest/gtest.h>

#include "testing/QvTransportLibrary.h"
#include "transport/api/QvTransportSinkBase.h"

namespace {

using namespace quorvel::internal_sdk_core;

// Keeps the trailing slash, so a file name can be appended directly. For a path without any slash,
// rfind gives npos, npos + 1 wraps to 0 and the folder is empty.
std::string LibraryFolder() {
  const std::string path = qvtest::TransportLibraryPath();
  return path.substr(0, path.rfind('/') + 1);
}

TEST(TransportWrapperTest, FindsTheBuildsLibraryAndMakesAnHttpTransport) {
  TransportWrapper* wrapper = TransportWrapper::GetInstance();
  ASSERT_TRUE(wrapper->IsLoaded());
  EXPECT_EQ(wrapper, TransportWrapper::GetInstance());
  QvTransportSinkBase sink;
  IQvTransport* transport = wrapper->CreateTransport(&sink, QV_SESSION_HTTP);
  ASSERT_NE(transport, nullptr);
  wrapper->DestroyTransport(transport);
}

TEST(TransportWrapperTest, LoadsTheFirstCandidateThatOpens) {
  struct Case {
    const char* name;
    std::vector<std::string> candidates;
    bool loaded;
    bool creates;
    // What the start would show.
    std::string failure;
  };
  const std::string folder = LibraryFolder();
  const std::string missing = ": cannot open shared object file: No such file or directory";
  // The failure text joins the dlopen message of each candidate with "; ", in the order tried. The
  // last row opens a real library that lacks the entry points: IsLoaded is true and LoadFailure
  // empty, yet CreateTransport returns null.
  const Case cases[] = {
      {"nothing", {}, false, false, "libqvtp.so could not be loaded: the program's own folder is unknown"},
      {"missing files",
       {"/nonexistent/libqvtp.so", "/nonexistent/b/libqvtp.so"},
       false,
       false,
       "libqvtp.so could not be loaded: /nonexistent/libqvtp.so" + missing + "; /nonexistent/b/libqvtp.so" +
           missing},
      {"second place", {"/nonexistent/libqvtp.so", folder + "libqvtp.so"}, true, true, ""},
      {"library without the entry points", {folder + "libqvtracer.so"}, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransportWrapper wrapper(c.candidates);
    EXPECT_EQ(wrapper.IsLoaded(), c.loaded);
    EXPECT_EQ(wrapper.LoadFailure(), c.failure);
    QvTransportSinkBase sink;
    IQvTransport* transport = wrapper.CreateTransport(&sink, QV_SESSION_HTTP);
    EXPECT_EQ(transport != nullptr, c.creates);
    // Runs for the rows that created nothing too, which relies on DestroyTransport accepting null.
    wrapper.DestroyTransport(transport);
  }
}

TEST(TransportWrapperTest, ANullSinkGetsNoTransport) {
  EXPECT_EQ(TransportWrapper::GetInstance()->CreateTransport(nullptr, QV_SESSION_HTTP), nullptr);
}

TEST(TransportWrapperTest, WithoutTheLibraryEveryCallDoesNothing) {
  TransportWrapper wrapper({"/nonexistent/libqvtp.so"});
  QvTransportSinkBase sink;
  for (QvSessionType type : {QV_SESSION_BIZ, QV_SESSION_HTTP, QV_SESSION_HTTP_POLLING}) {
    EXPECT_EQ(wrapper.CreateTransport(&sink, type), nullptr);
  }
  // Would crash if the pointer reached a library.
  wrapper.DestroyTransport(reinterpret_cast<IQvTransport*>(&sink));
  wrapper.SetReachabilityNetworkStatus(1);
  QV_TPCERTCONFIG cert{};
  wrapper.SetCertConfig(&cert);
}

}  // namespace
