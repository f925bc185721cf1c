// The model_answers harness's mutation in the fuzzer's build: half the time
// libFuzzer's own, else one JSON answer of the input changed as JSON, so that
// the answers keep the shape the models parse and merge (lists of entries
// with ids, events, properties) while their values and members change. Keys
// added come from the harness's dictionary (the keys the models read).
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(std::uint8_t* data, size_t size, size_t maxSize);

namespace {

// The dictionary's words, without their quotes.
const std::vector<std::string>& Words() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> read;
    std::ifstream dict(QV_SOURCE_DIR "/fuzz/dict/model_answers.dict");
    for (std::string line; std::getline(dict, line);) {
      const size_t open = line.find('"');
      const size_t close = line.rfind('"');
      if (open != std::string::npos && close > open + 1) read.push_back(line.substr(open + 1, close - open - 1));
    }
    if (read.empty()) read.push_back("id");
    return read;
  }();
  return words;
}

// A node of the answer with where it hangs: parent null for the root.
struct Slot {
  Json::Value* parent;
  std::string key;  // in an object parent
  Json::ArrayIndex index;  // in an array parent
  Json::Value* node;
};

void Collect(Json::Value* parent, const std::string& key, Json::ArrayIndex index, Json::Value* node,
             std::vector<Slot>& slots) {
  slots.push_back({parent, key, index, node});
  if (node->isObject()) {
    for (const std::string& name : node->getMemberNames()) Collect(node, name, 0, &(*node)[name], slots);
  } else if (node->isArray()) {
    for (Json::ArrayIndex i = 0; i < node->size(); ++i) Collect(node, {}, i, &(*node)[i], slots);
  }
}

Json::Value AnyValue(std::minstd_rand& random) {
  const std::string& word = Words()[random() % Words().size()];
  switch (random() % 11) {
    case 0: return Json::Value();
    case 1: return Json::Value(random() % 2 == 0);
    case 2: return Json::Value(0);
    case 3: return Json::Value(-1);
    case 4: return Json::Value(Json::UInt64(18446744073709551615ULL));
    case 5: return Json::Value(1.5);
    case 6: return Json::Value("");
    case 7: return Json::Value(word);
    case 8: return Json::Value(Json::objectValue);
    case 9: return Json::Value(Json::arrayValue);
    default: {
      Json::Value entry(Json::objectValue);
      entry["id"] = word;
      return entry;
    }
  }
}

// Changes one node of the answer; false when there is nothing to change.
bool Change(Json::Value& root, std::minstd_rand& random) {
  std::vector<Slot> slots;
  Collect(nullptr, {}, 0, &root, slots);
  const Slot slot = slots[random() % slots.size()];
  switch (random() % 5) {
    case 0:  // a value of another kind
      *slot.node = AnyValue(random);
      return true;
    case 1:  // a member or an entry dropped
      if (!slot.parent) return false;
      if (slot.parent->isObject()) {
        slot.parent->removeMember(slot.key);
      } else {
        Json::Value removed;
        slot.parent->removeIndex(slot.index, &removed);
      }
      return true;
    case 2:  // a member added, or an entry appended
      if (slot.node->isObject()) {
        (*slot.node)[Words()[random() % Words().size()]] = AnyValue(random);
        return true;
      }
      if (slot.node->isArray()) {
        slot.node->append(AnyValue(random));
        return true;
      }
      return false;
    case 3:  // an entry doubled: the same id twice in one list
      if (!slot.parent || !slot.parent->isArray()) return false;
      slot.parent->append(Json::Value(*slot.node));
      return true;
    default:  // a value copied from elsewhere in the answer
      *slot.node = Json::Value(*slots[random() % slots.size()].node);
      return true;
  }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(std::uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
  std::minstd_rand random(seed);
  if (random() % 2 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The answer lines: "TYPE {...}".
  std::vector<std::pair<size_t, size_t>> answers;  // start of the JSON, its end
  for (size_t at = 0; at < input.size();) {
    const size_t end = std::min(input.find('\n', at), input.size());
    const size_t space = input.find(' ', at);
    if (space < end && space + 1 < end && input[space + 1] == '{') answers.emplace_back(space + 1, end);
    at = end + 1;
  }
  if (answers.empty()) return LLVMFuzzerMutate(data, size, maxSize);
  const auto [begin, end] = answers[random() % answers.size()];
  Json::Value root;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  if (!reader->parse(input.data() + begin, input.data() + end, &root, &errors) || !Change(root, random)) {
    return LLVMFuzzerMutate(data, size, maxSize);
  }
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  const std::string changed = input.substr(0, begin) + Json::writeString(writer, root) + input.substr(end);
  if (changed.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
  std::memcpy(data, changed.data(), changed.size());
  return changed.size();
}
