// Makes the inner boards that the signed-in user's entries read their board
// through, and those of its favourites and mentions. Boards sit above the user
// and its entries, so board/ implements this (its boards' maker) and the
// object manager installs it at start; a program that makes a user without
// the manager installs it itself. Null while nothing is installed: an entry
// then has no inner board, and the user no favourites or mentions. Main
// thread only.
#pragma once

#include <memory>
#include <string>

class Board;
class IQVEntryBoard;
class IQVFavoriteBoard;

class IQVBoardMaker {
 public:
  // An entry's inner board over a record the entry keeps alive as long as the
  // board may read it, its content loaded; not registered anywhere.
  virtual std::shared_ptr<IQVEntryBoard> MakeInnerBoard(const std::string& id, const Board* content) = 0;
  // The inner board of a favourite or mention, over its own copy of the
  // board, its content loaded; not registered anywhere.
  virtual std::shared_ptr<IQVFavoriteBoard> MakeFavoriteBoard(const std::string& id, const Board& board) = 0;

  static IQVBoardMaker* Current() { return current_; }
  static void Install(IQVBoardMaker* maker) { current_ = maker; }

 protected:
  ~IQVBoardMaker() = default;

 private:
  static inline IQVBoardMaker* current_ = nullptr;
};
