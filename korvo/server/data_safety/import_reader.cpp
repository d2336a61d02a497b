// The two SAX walks of an import document, over its file. Each handler
// keeps a stack of the containers it is in, with the role each plays in
// the document, and looks only at the values its role cares about.
#include "korvo/server/data_safety/import_reader.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "common_core/core/error.hpp"
#include "korvo/server/data_safety/document_file.hpp"

namespace korvo::data_safety {

using json::Json;

namespace {

using String = Json::string_t;
using Binary = Json::binary_t;

// What the outline handler is inside of.
enum class Role {
  document,      // the top-level object
  tables,        // the `tables` object
  tables_array,  // `tables` given as an array (only its emptiness counts)
  table,         // the array of one of the named tables
  first_row,     // the first element of such an array
  other,         // anything the outline does not look into
};

enum class Kind { object, array, scalar };

// Each value start goes through begin_value, which judges the value by the role on top of the
// stack, that of the container around it; a container then pushes the role it was given. The
// callbacks return true throughout, so a walk is cut short by an exception, not by a return value.
class OutlineHandler {
 public:
  OutlineHandler(const DocumentFile& file, const std::vector<std::string>& table_names)
      : file_(file), table_names_(table_names) {}

  DocumentOutline outline;

  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool value) { return scalar(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return scalar(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return scalar(Json(value)); }
  bool number_float(Json::number_float_t value, const String&) { return scalar(Json(value)); }
  bool string(String& value) {
    if (!in(Role::document)) return scalar(Json());  // a text it ignores is never copied
    return scalar(Json(std::move(value)));
  }
  bool binary(Binary&) { return scalar(Json()); }

  bool start_object(std::size_t) {
    stack_.push_back(begin_value(Kind::object, nullptr));
    return true;
  }
  bool start_array(std::size_t) {
    stack_.push_back(begin_value(Kind::array, nullptr));
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool end_array() {
    // The parser has just read the "]", so the offset is one past it. With "[" at byte 40 and "]"
    // at byte 55, begin is 41 - 1 = 40 and end is 56. The last-byte test catches a parser that has
    // read further, which would shift the range read_rows opens later.
    if (in(Role::table)) {
      current_table_->end = file_.offset();
      if (file_.last_byte() != ']') throw invalid_input("Importa faila tabulas robežas neizdevās noteikt.");
    }
    stack_.pop_back();
    return true;
  }
  bool key(String& name) {
    if (in(Role::first_row)) {
      auto& keys = current_table_->first_row_keys;
      if (std::find(keys.begin(), keys.end(), name) == keys.end()) keys.push_back(name);
    } else if (in(Role::document) || in(Role::tables)) {
      // Keys of deeper containers are not kept: key_ is read when a value directly inside the
      // document or `tables` starts, right after its own key was stored.
      key_ = std::move(name);
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& error) {
    json::raise_parse_error(error);
  }

 private:
  bool in(Role role) const { return !stack_.empty() && stack_.back() == role; }

  bool scalar(const Json& value) {
    begin_value(Kind::scalar, &value);
    return true;
  }

  // Notes what a value starting here means and gives the role of the
  // container it opens (when it is one).
  Role begin_value(Kind kind, const Json* scalar) {
    // An empty stack means the top-level value. If that is an array, it and everything below it
    // get Role::other, and the rest of the outline keeps its defaults.
    if (stack_.empty()) {
      outline.is_object = kind == Kind::object;
      return kind == Kind::object ? Role::document : Role::other;
    }
    switch (stack_.back()) {
      case Role::document:
        return document_member(kind, scalar);
      case Role::tables:
        return tables_member(kind);
      case Role::tables_array:
        // Runs for each element with the same result: [1, 2, 3] ends as [null], while an empty
        // array stays [].
        outline.tables_value = Json::array({nullptr});
        return Role::other;
      case Role::table: {
        TableOutline& table = *current_table_;
        // Elements of any kind count as rows, but keys are gathered from the first alone.
        // Containers inside that first row fall to the default case, so their keys are not taken
        // for columns.
        if (++table.rows > 1) return Role::other;
        table.first_row_is_object = kind == Kind::object;
        return kind == Kind::object ? Role::first_row : Role::other;
      }
      default:
        return Role::other;
    }
  }

  Role document_member(Kind kind, const Json* scalar) {
    // `scalar` is null for a container, so "app": {} gives false. Results are assigned anew for
    // each duplicate: "app": "KORVO" followed by "app": 5 ends as false.
    auto is_text = [&](const char* wanted) { return scalar && scalar->is_string() && *scalar == wanted; };
    if (key_ == "app") {
      outline.app_is_korvo = is_text("KORVO");
    } else if (key_ == "type") {
      outline.type_is_export = is_text("export");
    } else if (key_ == "version") {
      outline.has_version = true;
      outline.version = scalar ? *scalar : kind == Kind::object ? Json::object() : Json::array();
    } else if (key_ == "tables") {
      outline.has_tables = true;
      outline.tables_is_object = kind == Kind::object;
      // A second `tables` drops what the first one gave. No table's array is open here, so
      // current_table_ is not in use while its entry goes.
      outline.tables.clear();
      if (kind == Kind::object) return Role::tables;
      if (kind == Kind::array) {
        outline.tables_value = Json::array();
        return Role::tables_array;
      }
      outline.tables_value = scalar->is_string() ? Json(scalar->get_ref<const String&>().empty() ? "" : "x") : *scalar;
    }
    return Role::other;
  }

  Role tables_member(Kind kind) {
    if (std::find(table_names_.begin(), table_names_.end(), key_) == table_names_.end()) return Role::other;
    TableOutline& table = outline.tables[key_];
    // A named table given twice starts afresh: after an array of two rows and then the number 5,
    // is_array is false and rows is 0.
    table = TableOutline{};
    if (kind != Kind::array) return Role::other;
    table.is_array = true;
    table.begin = file_.offset() - 1;  // the parser has just read the "["
    if (file_.last_byte() != '[') throw invalid_input("Importa faila tabulas robežas neizdevās noteikt.");
    current_table_ = &table;
    return Role::table;
  }

  const DocumentFile& file_;
  const std::vector<std::string>& table_names_;
  std::vector<Role> stack_;
  std::string key_;
  // Points into outline.tables, whose map entries stay in place when others are added. It is set
  // as a table's array opens and used while that array is on the stack.
  TableOutline* current_table_ = nullptr;
};

// What the row handler is inside of.
enum class RowRole { rows, row, other };

// Takes one table's array as its whole input. A key picks the slot, the scalar after it fills that
// slot, and the row's closing brace hands the values to each_row, so a repeated key has its last
// value by then.
class RowHandler {
 public:
  using EachRow = std::function<void(std::size_t, std::vector<RowValue>&)>;

  RowHandler(const std::string& table, const std::vector<std::string>& columns, const EachRow& each_row)
      : table_(table), columns_(columns), each_row_(each_row) {}

  bool null() { return scalar(nullptr); }
  bool boolean(bool value) { return scalar(value); }
  // The parser reports negative whole numbers here and the others as unsigned: -5 is held as
  // std::int64_t, 5 as std::uint64_t.
  bool number_integer(Json::number_integer_t value) { return scalar(std::int64_t{value}); }
  bool number_unsigned(Json::number_unsigned_t value) { return scalar(std::uint64_t{value}); }
  bool number_float(Json::number_float_t value, const String&) { return scalar(double{value}); }
  bool string(String& value) { return scalar(std::move(value)); }
  bool binary(Binary&) { return scalar(nullptr); }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() {
    if (in(RowRole::row)) each_row_(position_, values_);
    stack_.pop_back();
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool key(String& name) {
    if (!in(RowRole::row)) return true;
    auto found = std::find(columns_.begin(), columns_.end(), name);
    slot_ = found == columns_.end() ? NO_SLOT : static_cast<std::size_t>(found - columns_.begin());
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& error) {
    json::raise_parse_error(error);
  }

 private:
  static constexpr std::size_t NO_SLOT = static_cast<std::size_t>(-1);

  bool in(RowRole role) const { return !stack_.empty() && stack_.back() == role; }

  void element_starts(bool is_object) {
    ++position_;
    if (!is_object) throw invalid_input("Tabulas " + table_ + " ieraksts nav objekts.");
    // Without this reset a key missing from this row would keep the previous row's value. With
    // columns id and name, {"id": 3} after a full row gives 3 and null.
    values_.assign(columns_.size(), nullptr);
  }

  bool open(bool is_object) {
    // The first container is the table's array itself, not a row, so it is pushed without being
    // counted.
    if (stack_.empty()) {
      stack_.push_back(RowRole::rows);
      return true;
    }
    if (in(RowRole::rows)) {
      element_starts(is_object);
      stack_.push_back(RowRole::row);
      return true;
    }
    // Only a listed column refuses a nested value; under an unlisted key the container becomes
    // RowRole::other and its contents are skipped.
    if (in(RowRole::row) && slot_ != NO_SLOT) {
      throw invalid_input("Tabulas " + table_ + " kolonnas \"" + columns_[slot_] + "\" vērtība nav vienkārša vērtība.");
    }
    stack_.push_back(RowRole::other);
    return true;
  }

  bool scalar(RowValue value) {
    // A scalar directly in the array is an element that is no object, so this call throws.
    if (in(RowRole::rows)) element_starts(false);
    if (in(RowRole::row) && slot_ != NO_SLOT) values_[slot_] = std::move(value);
    return true;
  }

  const std::string& table_;
  const std::vector<std::string>& columns_;
  const EachRow& each_row_;
  std::vector<RowRole> stack_;
  std::vector<RowValue> values_;
  std::size_t slot_ = NO_SLOT;
  std::size_t position_ = 0;
};

}  // namespace

DocumentOutline outline_document(const std::filesystem::path& file, std::uint64_t start,
                                 const std::vector<std::string>& table_names) {
  DocumentFile text(file, start);
  OutlineHandler handler(text, table_names);
  Json::sax_parse(text.begin(), text.end(), &handler);
  // A member of a local object is not moved on return by itself; without std::move the outline
  // would be copied.
  return std::move(handler.outline);
}

// Rows reach each_row as they are read, so those before a refused element have already been handed
// over when the exception leaves.
void read_rows(const std::filesystem::path& file, const TableOutline& range, const std::string& table,
               const std::vector<std::string>& columns,
               const std::function<void(std::size_t, std::vector<RowValue>&)>& each_row) {
  DocumentFile text(file, range.begin, range.end);
  RowHandler handler(table, columns, each_row);
  Json::sax_parse(text.begin(), text.end(), &handler);
}

}  // namespace korvo::data_safety
