// The files of one open binder: for each asking client (the sender, a binder
// handle) one live list of the files of one folder, kept up to date from the
// core's pushes and told to that handle's delegate, with the uploads in
// progress merged in; counts and lookups by file name; and the file commands
// (copy, move, delete, rename), each answered once. The binder's shared
// implementation holds one. Item id: none; object id: the binder id. Main
// thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/binder/QVSenderLists.h"
#include "model/entry/QVEntryBase.h"
#include "model/file/QVFile.h"

class QVBinderModel;
class QVBinderModelImp;
class QVConvertFeed;
class QVPage;

class QVBinderFiles : public QVEntryBase {
 public:
  // binder gives the binder's settings (held weakly).
  QVBinderFiles(std::string binderId, const std::shared_ptr<QVBinderModelImp>& binder);

  // filesInFolder:sender:: a copy of the sender's list of the folder's (null:
  // the top level's) files, with the uploads in progress into that folder at
  // its end. Subscribed at the first call, and again for another folder
  // object; a failed list is dropped, so the next call asks again. A sign
  // folder answers the binder's signature documents not in preparation and
  // leaves the sender's list as it is.
  QVEntityList<QVFile> filesInFolder(const std::shared_ptr<QVFolder>& folder,
                                     const std::shared_ptr<QVBinderModel>& sender);
  // The pages of the files filesInFolder lists for the folder, in order.
  QVEntityList<QVPage> pagesInFolder(const std::shared_ptr<QVFolder>& folder,
                                     const std::shared_ptr<QVBinderModel>& sender);
  // Of the first file of that name in the sender's current list (whatever
  // folder is named); 0 without one.
  uint64_t pageCountOfFile(const std::string& name, const std::shared_ptr<QVFolder>& folder,
                           const std::shared_ptr<QVBinderModel>& sender);
  uint64_t elementCountOfFile(const std::string& name, const std::shared_ptr<QVFolder>& folder,
                              const std::shared_ptr<QVBinderModel>& sender);
  uint64_t commentCountOfFile(const std::string& name, const std::shared_ptr<QVFolder>& folder,
                              const std::shared_ptr<QVBinderModel>& sender);
  // Lists the folder, then deletes the first file of that name in it.
  void deleteFileWithFileName(const std::string& name, const std::shared_ptr<QVFolder>& folder,
                              const std::shared_ptr<QVBinderModel>& sender, Completion completion);
  // Drops the lists of senders that have gone, which ends their subscriptions.
  void dropGoneSenders() { lists_.dropGoneSenders(); }
  size_t subscribedSenders() const { return lists_.size(); }

  // The file of that id in the sender's current list; none without one (the
  // list is not asked for).
  std::shared_ptr<QVFile> listedFile(const std::string& fileId, const std::shared_ptr<QVBinderModel>& sender);

  // ---- Asked of the core at once ----
  uint64_t fileCountWithName(const std::string& name);
  bool isFileExistWithName(const std::string& name, const std::shared_ptr<QVFolder>& folder);

  // ---- Commands: a missing file list, binder or name is error 400 ----
  void copyFiles(const QVEntityList<QVFile>& files, bool copyComments, bool copyAnnotations,
                 const std::shared_ptr<QVFolder>& folder, const std::string& binderId, Completion completion);
  void copyFiles(const QVEntityList<QVFile>& files, bool copyComments, bool copyAnnotations,
                 const std::optional<std::string>& newBinder, Completion completion);
  void moveFiles(const QVEntityList<QVFile>& files, const std::optional<std::string>& newBinder, Completion completion);
  // targetBinderId: the id of the binder moved to; absent is error 400.
  void moveFiles(const QVEntityList<QVFile>& files, const std::shared_ptr<QVFolder>& folder,
                 const std::optional<std::string>& targetBinderId, Completion completion);
  // One signature document goes alone ("DELETE_BOARD_SIGNATURE"); with other
  // files it is error 400 and nothing is sent.
  void deleteFiles(const std::optional<QVEntityList<QVFile>>& files, Completion completion);
  // The file's rename; error 400 without a file.
  void updateFile(const std::shared_ptr<QVFile>& file, const std::string& name, Completion completion);

  // File name to the placeholder feed of an upload being prepared; its file
  // is listed in the folder it goes to (filled by the binder's uploads).
  std::map<std::string, std::shared_ptr<QVConvertFeed>>& downloadingItemsMap() { return downloadingItemsMap_; }

 private:
  using List = QVSenderLists<QVFile>::List;

  void mergeUploads(List& list, const std::shared_ptr<QVFolder>& folder);
  void handleRetreveAllFilesUpdate(const std::string& requestId, const QVErrorOpt& error,
                                   const QVISDKResponsePtr& response);
  // The conversion outcome of a file the server added, told to its list's sender.
  void checkConversion(const std::weak_ptr<QVBinderModel>& sender, const std::shared_ptr<QVFile>& file);
  // The first file of that name in the sender's list, or in files; none for
  // an empty name.
  std::shared_ptr<QVFile> fileNamed(const std::string& name, const std::shared_ptr<QVBinderModel>& sender);
  static std::shared_ptr<QVFile> fileNamed(const std::string& name, const QVEntityList<QVFile>& files);
  // The sum of count over the pages of the file fileNamed finds; 0 without one.
  uint64_t sumOverPages(const std::string& name, const std::shared_ptr<QVBinderModel>& sender,
                        uint64_t (QVPage::*count)() const);
  QVISDKRequest filesRequest(const std::string& type, const QVEntityList<QVFile>& files) const;

  std::weak_ptr<QVBinderModelImp> binder_;
  QVSenderLists<QVFile> lists_;
  std::map<std::string, std::shared_ptr<QVConvertFeed>> downloadingItemsMap_;
};
