// Who hears the global search page: the action delegate (the application
// manager) gets what a click on a result asks for; the UI delegate (the
// popup header) gets the content height and the start and end of each
// search. Main thread.
#pragma once

#include <cstdint>
#include <string>

class QVGlobalSearchResultViewController;

class QVGlobalSearchResultViewControllerActionDelegate {
 public:
  virtual ~QVGlobalSearchResultViewControllerActionDelegate() = default;
  virtual void globalSearchResultViewControllerStartMeetWithEmail(QVGlobalSearchResultViewController& page,
                                                                  const std::string& email) = 0;
  virtual void globalSearchResultViewControllerStartChatWithEmail(QVGlobalSearchResultViewController& page,
                                                                  const std::string& email) = 0;
  // Never sent by the page: to-do rows open nothing.
  virtual void globalSearchResultViewControllerOpenToDo(QVGlobalSearchResultViewController& page,
                                                        const std::string& binderId, int64_t sequence) = 0;
  virtual void globalSearchResultViewControllerOpenPage(QVGlobalSearchResultViewController& page,
                                                        const std::string& binderId, int64_t sequence) = 0;
  virtual void globalSearchResultViewControllerOpenFeed(QVGlobalSearchResultViewController& page,
                                                        const std::string& binderId, int64_t sequence) = 0;
  virtual void globalSearchResultViewControllerOpenTeamWithTeamId(QVGlobalSearchResultViewController& page,
                                                                  const std::string& teamId) = 0;
};

class QVGlobalSearchResultViewControllerUIDelegate {
 public:
  virtual ~QVGlobalSearchResultViewControllerUIDelegate() = default;
  virtual void globalSearchResultViewControllerRefreshHeight(QVGlobalSearchResultViewController& page,
                                                             double height) = 0;
  virtual void globalSearchResultViewControllerDidStartedSearch(QVGlobalSearchResultViewController& page) = 0;
  virtual void globalSearchResultViewControllerDidFinishedSearch(QVGlobalSearchResultViewController& page) = 0;
  // A result was clicked and its action sent.
  virtual void globalSearchResultViewControllerDidStopSearch(QVGlobalSearchResultViewController& /*page*/) {}
};
