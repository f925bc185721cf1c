// Every field and every enum value of the schema, as the build's generated
// descriptors hold them, against the tables of the format kept beside the
// schema (boarddef_fields.tsv, boarddef_enum_values.tsv): each row of a table
// must be in the descriptors and each field or value of the descriptors in a
// table, with the same number, label, type, declared default, lazy option and
// place.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

// A table's rows: the columns of each line, the "#" heading left out.
std::vector<std::vector<std::string>> ReadTable(const std::string& name) {
  std::ifstream in(std::string(QV_SCHEMA_DIR) + "/" + name);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> columns;
    std::stringstream split(line);
    for (std::string column; std::getline(split, column, '\t');) columns.push_back(column);
    // A trailing empty column leaves no field for getline.
    if (line.back() == '\t') columns.emplace_back();
    rows.push_back(columns);
  }
  return rows;
}

std::string Label(const FieldDescriptor* field) {
  switch (field->label()) {
    case FieldDescriptor::LABEL_REPEATED:
      return "repeated";
    case FieldDescriptor::LABEL_REQUIRED:
      return "required";
    default:
      return "optional";
  }
}

std::string TypeOf(const FieldDescriptor* field) {
  if (field->message_type()) return field->message_type()->name();
  if (field->enum_type()) return field->enum_type()->name();
  return field->type_name();
}

std::string DefaultOf(const FieldDescriptor* field) {
  if (!field->has_default_value()) return "";
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_ENUM:
      return field->default_value_enum()->name();
    case FieldDescriptor::CPPTYPE_BOOL:
      return field->default_value_bool() ? "true" : "false";
    case FieldDescriptor::CPPTYPE_UINT64:
      return std::to_string(field->default_value_uint64());
    case FieldDescriptor::CPPTYPE_INT64:
      return std::to_string(field->default_value_int64());
    case FieldDescriptor::CPPTYPE_STRING:
      return field->default_value_string();
    default:
      return "unexpected type " + std::string(field->cpp_type_name());
  }
}

// The rows of the descriptors, in the tables' form and order.
std::vector<std::vector<std::string>> FieldRows(const FileDescriptor* file) {
  std::vector<std::vector<std::string>> rows;
  for (int m = 0; m < file->message_type_count(); ++m) {
    const Descriptor* message = file->message_type(m);
    for (int f = 0; f < message->field_count(); ++f) {
      const FieldDescriptor* field = message->field(f);
      rows.push_back({message->name(), field->name(), std::to_string(field->number()), Label(field),
                      TypeOf(field), DefaultOf(field), field->options().lazy() ? "lazy" : ""});
    }
  }
  return rows;
}

std::vector<std::vector<std::string>> EnumRows(const FileDescriptor* file) {
  std::vector<std::vector<std::string>> rows;
  for (int e = 0; e < file->enum_type_count(); ++e) {
    const EnumDescriptor* type = file->enum_type(e);
    for (int v = 0; v < type->value_count(); ++v)
      rows.push_back({type->name(), type->value(v)->name(), std::to_string(type->value(v)->number())});
  }
  return rows;
}

std::string Join(const std::vector<std::string>& columns) {
  std::string text;
  for (const std::string& column : columns) text += (text.empty() ? "" : " | ") + column;
  return text;
}

// Compares both ways by the first two columns (the owner and the name), then
// the rest of each row and the place of each row among all.
void ExpectSameRows(const std::vector<std::vector<std::string>>& table,
                    const std::vector<std::vector<std::string>>& built) {
  std::map<std::pair<std::string, std::string>, size_t> at_table, at_built;
  for (size_t i = 0; i < table.size(); ++i) at_table[{table[i][0], table[i][1]}] = i;
  for (size_t i = 0; i < built.size(); ++i) at_built[{built[i][0], built[i][1]}] = i;
  for (const auto& [key, i] : at_table) {
    const auto found = at_built.find(key);
    if (found == at_built.end()) {
      ADD_FAILURE() << "in the table, not in the descriptors: " << Join(table[i]);
      continue;
    }
    EXPECT_EQ(Join(table[i]), Join(built[found->second]));
    EXPECT_EQ(i, found->second) << "declared at another place: " << Join(table[i]);
  }
  for (const auto& [key, i] : at_built)
    if (!at_table.count(key)) ADD_FAILURE() << "in the descriptors, not in the table: " << Join(built[i]);
  EXPECT_EQ(table.size(), built.size());
}

const FileDescriptor* Schema() {
  return DescriptorPool::generated_pool()->FindFileByName("boarddef.proto");
}

TEST(BoardDefTables, EveryFieldAsTheFieldTableHasIt) {
  ASSERT_NE(Schema(), nullptr);
  const auto table = ReadTable("boarddef_fields.tsv");
  ASSERT_EQ(table.size(), 1474u) << "the table is read whole";
  for (const auto& row : table) ASSERT_EQ(row.size(), 7u) << Join(row);
  ExpectSameRows(table, FieldRows(Schema()));
}

TEST(BoardDefTables, EveryEnumValueAsTheValueTableHasIt) {
  ASSERT_NE(Schema(), nullptr);
  const auto table = ReadTable("boarddef_enum_values.tsv");
  ASSERT_EQ(table.size(), 870u) << "the table is read whole";
  for (const auto& row : table) ASSERT_EQ(row.size(), 3u) << Join(row);
  ExpectSameRows(table, EnumRows(Schema()));
}

}  // namespace
