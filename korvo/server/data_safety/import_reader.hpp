// Reading an import document without building it as a tree, or holding
// its text: nlohmann's SAX parser walks the file through a buffer, once for
// an outline of the whole document and then once more over each table's
// array, handing over one row at a time. What a walk holds is bounded by
// the document's depth and its longest string, never by its size.
// Duplicate keys count as a parsed tree counts them: the last value wins, in
// the place of the first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common_core/core/json.hpp"

namespace korvo::data_safety {

// What the outline knows of one of the named tables in `tables`.
struct TableOutline {
  bool is_array = false;
  std::size_t rows = 0;
  bool first_row_is_object = false;
  std::vector<std::string> first_row_keys;  // in their order, each once
  std::uint64_t begin = 0;                  // the array's bytes in the file: [begin, end)
  std::uint64_t end = 0;
};

// The document in outline: what the tests before the safety backup need.
struct DocumentOutline {
  bool is_object = false;
  bool app_is_korvo = false;    // `app` is the text "KORVO"
  bool type_is_export = false;  // `type` is the text "export"
  bool has_version = false;
  json::Json version;  // a scalar as written; an array or object as an empty one
  bool has_tables = false;
  bool tables_is_object = false;
  // `tables` when it is no object, in miniature: a scalar as written (a
  // text only as empty or not), an array as empty or holding one null.
  json::Json tables_value;
  std::map<std::string, TableOutline> tables;  // the named tables found in `tables`
};

// Walks the text of `file` from offset `start` to its end (already through
// json::TextCheck) once; the parser's byte numbers count from `start`.
// Throws json::ParseError with the Latvian text of the parser's failure, or
// korvo::Error with the platform's text when the file cannot be read.
DocumentOutline outline_document(const std::filesystem::path& file, std::uint64_t start,
                                 const std::vector<std::string>& table_names);

// One value of a row as it is bound: null (also for a listed key that the
// row lacks), a truth value, a whole number, a fraction or a text.
using RowValue = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string>;

// Walks the array of one table in `file` (the range the outline gave) and calls
// `each_row(position, values)` for each element in turn: position counts
// from 1, values follow `columns` (keys compared exactly; other keys of the
// element are ignored; `each_row` may change them). Throws korvo::Error "Tabulas <table> ieraksts nav
// objekts." for an element that is no object and "Tabulas <table> kolonnas
// "<key>" vērtība nav vienkārša vērtība." for a listed key whose value is an
// array or object; lets a failure of `each_row` pass on.
void read_rows(const std::filesystem::path& file, const TableOutline& range, const std::string& table,
               const std::vector<std::string>& columns,
               const std::function<void(std::size_t position, std::vector<RowValue>& values)>& each_row);

}  // namespace korvo::data_safety
