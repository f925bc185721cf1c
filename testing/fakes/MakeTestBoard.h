// Tests of the board: a board over a cached holder whose board is given in
// protobuf text format.
#pragma once

#include <memory>
#include <string>

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/object/PBObject.h"

// A test failure names the text when it does not parse.
inline Board ParseTestBoard(const std::string& board_text) {
  Board board;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(board_text, &board)) << board_text;
  return board;
}

inline CQVBoardPtr MakeTestBoard(const std::string& board_text) {
  auto holder = std::make_shared<PBObject>("board");
  CacheObject object;
  *object.mutable_board() = ParseTestBoard(board_text);
  holder->SetObject(object, true);
  return std::make_shared<CQVBoard>(holder);
}
