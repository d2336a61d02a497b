// What an import checks in the rows of the tables of the service's own
// (customers, customer_objects, work_customers, signatures, invoice_series,
// invoices, invoice_lines, invoice_works, invoice_payments, customer_vat,
// catalog_group_vat, catalog_vat) and in the settings keys of its own (the
// firm's details, and keys it does not know): each value passes the reader
// its route reads it with (document_rules) and is stored in the form that
// reader gives, and each reference names a row that exists, so that
// nothing an import stores makes a route fail later.
// The nine tables of every KORVO database otherwise keep their import
// rules: any rows, foreign keys off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvo/server/data_safety/import_reader.hpp"
#include "korvo/server/store/connection.hpp"

namespace korvo::data_safety {

// The longest key and value of a settings row whose key the service does
// not know: such a row is kept as it is (a newer version may have written
// it), within bounds, since every start-up state carries every setting.
inline constexpr std::size_t MAX_UNKNOWN_SETTING_KEY_BYTES = 200;
inline constexpr std::size_t MAX_UNKNOWN_SETTING_VALUE_BYTES = std::size_t{64} * 1024;

class OwnRowCheck {
 public:
  // The check of the rows of `table` with the column list `columns` (the
  // keys of its first row) on the import's connection `c`, which must
  // outlive it; nullptr for a table without checks of its own. The tables
  // a row refers to are refilled before it.
  static std::unique_ptr<OwnRowCheck> for_table(store::ClosingConnection& c, const std::string& table,
                                                const std::vector<std::string>& columns);
  virtual ~OwnRowCheck() = default;

  // Before the insert of the row at `position` (from 1): replaces each
  // checked value by the form its reader gives; null values are left to the
  // schema. Throws korvo::Error "Tabulas <table> <position>. ieraksta
  // kolonna "<column>": <the reader's text>".
  virtual void before_insert(std::size_t position, std::vector<RowValue>& values) = 0;

  // After the insert of that row as `rowid`: throws korvo::Error as above
  // when a reference names no row.
  virtual void after_insert(std::size_t position, std::int64_t rowid) = 0;
};

}  // namespace korvo::data_safety
