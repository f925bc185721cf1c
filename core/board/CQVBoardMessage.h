// Building and reading the partial Board messages that name one thing of a
// board: the folder path down to a file, a page with one comment, one
// session. Server requests about an item carry such a message; a flow names
// its base object with one. No state; main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "core/object/QVItemObject.h"
#include "core/reflection/CProtoBase.h"
#include "core/workflow/CQVFlowBaseObjectType.h"

class Board;
class BoardFolder;
class BoardPageGroup;
class CQVFolder;
class IQVBoardHost;
using CQVFolderPtr = std::shared_ptr<CQVFolder>;

class CQVBoardMessage {
 public:
  // The folder and its ancestors, outermost first.
  static std::list<CQVFolderPtr> GetFolderChain(const CQVFolderPtr& folder);
  // Appends to the board the folder's path, each level carrying only its
  // sequence, and writes the innermost level (where the caller adds the file
  // or sub-folder) to `innermost`. Nothing for a null folder or board.
  static void BuildFolderPath(const CQVFolderPtr& folder, BoardFolder** innermost, Board* board);
  // The deepest folder down the first sub-folders of the last top-level
  // folder. The outputs here are written only when something is found.
  static void GetInnermostFolder(const Board& board, const BoardFolder** folder);
  // The first file of the folder, else of its sub-folders in order (the last
  // sub-folder holding files wins), with the folder that holds it.
  static void FindFirstFileInFolder(const BoardFolder& folder, const BoardPageGroup** file,
                                    const BoardFolder** holder);
  // The first top-level file, else the first file found in the folders; the
  // holder stays untouched for a top-level file.
  static void GetFirstFile(const Board& board, const BoardPageGroup** file);
  static void GetFirstFileAndFolder(const Board& board, const BoardPageGroup** file, const BoardFolder** holder);
  // Adds the minimal message that names the item (page, position or board
  // comment, signature, meeting entry, file, transaction); `session_sequence`
  // is a meeting entry's session sequence where known, else 0.
  static void AddItemObjectToBoard(Board* board, const QVItemObjectPtr& item, uint64_t session_sequence);
  // The kind of object the message names; `container` resolves a page and its
  // comment (null: no position comments are told apart).
  static CQVFlowBaseObjectType GetFlowBaseObjectType(const Board& board, IQVBoardHost* container);

  // The element of that sequence in a field sorted by sequence (with local
  // elements of sequence 0 trailing); null for none and for sequence 0.
  template <class T>
  static const T* FindItemBySequence(const google::protobuf::RepeatedPtrField<T>& items, uint64_t sequence) {
    return CProtoBase::GetObjectFromRepeatedObjects(items, sequence);
  }
};
