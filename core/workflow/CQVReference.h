// One reference of a to-do to files and pages of its board: a BoardReference
// of the to-do's current content, whose snapshot board names the referenced
// page groups, pages, folders or reference links. The to-do makes and
// refreshes it; the reference holds the board and the to-do weakly and never
// talks to the server.
//
// Held by CQVReferencePtr. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "core/object/CQVBoardRecordItem.h"

class BoardReference;
class CQVFile;
class CQVPage;
class IQVBoardHost;
class QVReply;
template <class T>
class QVPropertyTable;

class CQVReference : public CQVBoardRecordItem {
 public:
  // The reference of that key among the references of the owner's record (a
  // BoardTodo).
  CQVReference(const std::shared_ptr<IQVBoardHost>& board, std::weak_ptr<QVRecordItem> owner, uint64_t sequence,
               std::string client_uuid);
  ~CQVReference() override;

  const char* GetClassName() override;
  const google::protobuf::Message* GetRecord() override;
  // "RETRIEVE_LIST" of "reference_files" and "RETRIEVE_PROPERTY".
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  // "is_original_file_deleted", else the reference's field of that name.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;

  // Null when the owner or the record is gone.
  const BoardReference* GetBoardReference();
  // The board's files the snapshot names: through its live reference links
  // when it has any, else the live files of its innermost folder, else its
  // live top-level files. Nothing when the board is gone.
  void GetReferencedFiles(std::list<std::shared_ptr<CQVFile>>& out);
  // The board's pages the snapshot names that are not deleted.
  void GetReferencedPages(std::list<std::shared_ptr<CQVPage>>& out);
  // Neither a file nor a page is found.
  bool IsOriginalFileDeleted();
  // For "reference_files", appends the item ids of the referenced files and
  // pages; any other name adds nothing. Answered (10000) either way.
  long GetReferenceFileIds(const std::string& name, std::list<std::string>& file_ids,
                           std::list<std::string>& page_ids);
  // Whether the name is one the reference computes ("is_original_file_deleted").
  static bool IsReferenceProperty(const std::string& name);
  // Fills "out" for a computed name; any other name leaves it as it is.
  // Answered (10000) either way.
  long GetReferenceProperty(const std::string& name, CQVVariant& out);

 private:
  static const QVPropertyTable<CQVReference>& Properties();
  long HandleRetrieveList(const JsonRequestParameters& params, QVReply& reply);
  long HandleRetrieveProperty(const JsonRequestParameters& params, QVReply& reply);
  long HandleReferenceFilesList(const JsonRequestParameters& params, QVReply& reply);

  std::weak_ptr<IQVBoardHost> m_board;
  std::weak_ptr<QVRecordItem> m_owner;
};

using CQVReferencePtr = std::shared_ptr<CQVReference>;
