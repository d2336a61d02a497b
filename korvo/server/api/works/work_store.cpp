// Document numbering, rates, child rows and use counts of work records.
#include "korvo/server/api/works/work_store.hpp"

#include <ctime>

#include "common_core/core/error.hpp"
#include "common_core/core/json_values.hpp"
#include "common_core/core/number_readers.hpp"
#include "common_core/core/text.hpp"
#include "korvo/server/store/document_numbers.hpp"

namespace korvo::api {
namespace {

// The first run of four digits in the work date; the current year if none.
std::string year_of(const std::string& work_date) {
  for (std::size_t i = 0; i + 4 <= work_date.size(); ++i) {
    if (text::all_ascii_digits(std::string_view(work_date).substr(i, 4))) {
      return work_date.substr(i, 4);
    }
  }
  std::time_t seconds = std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  return std::to_string(local.tm_year + 1900);
}

double setting_rate(store::ClosingConnection& c, const char* key, double fallback) {
  std::string value = store::setting(c, key);
  if (value.empty()) return fallback;
  return core::stored_number(value, std::string("Iestatījums \"") + key + "\"");
}

void insert_items(store::ClosingConnection& c, std::int64_t work_id, const std::vector<StoredItem>& items) {
  auto insert = c.prepare(
      "INSERT INTO work_items(work_id, catalog_id, code, name, unit, quantity, unit_price, mechanism) "
      "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
  auto count_use = c.prepare("UPDATE catalog SET use_count = use_count + 1 WHERE id = ?");
  std::size_t position = 0;
  for (const StoredItem& item : items) {
    ++position;
    if (!item.is_object) throw invalid_input("Darba ierakstam #" + std::to_string(position) + " jābūt objektam.");
    Json catalog_id = bound(item.catalog_id.get());
    c.run(insert, {work_id, catalog_id, bound(item.code.get()), bound(item.name.get()), bound(item.unit.get()),
                   item.quantity.get(), item.unit_price.get(), item.mechanism ? 1 : 0});
    // Counted once per item, also when several items name the same entry.
    if (item.names_catalog_entry) c.run(count_use, {catalog_id});
  }
}

void insert_expenses(store::ClosingConnection& c, std::int64_t work_id, const std::vector<StoredExpense>& expenses) {
  auto insert = c.prepare("INSERT INTO work_expenses(work_id, description, amount) VALUES(?, ?, ?)");
  std::size_t position = 0;
  for (const StoredExpense& expense : expenses) {
    ++position;
    if (!expense.is_object) {
      throw invalid_input("Citu izdevumu ierakstam #" + std::to_string(position) + " jābūt objektam.");
    }
    const std::string& description = expense.description.get();
    double amount = expense.amount.get();
    if (description.empty() && amount == 0.0) continue;
    c.run(insert, {work_id, description, amount});
  }
}

}  // namespace

std::string next_document_id(store::ClosingConnection& c, const std::string& work_date) {
  std::string code = store::setting(c, "installation_code");
  std::string prefix = "KV-" + code + "-" + year_of(work_date) + "-";
  std::string sequence = store::next_document_number(c, code, prefix);
  if (sequence.size() < 5) sequence.insert(0, 5 - sequence.size(), '0');
  return prefix + sequence;
}

Rates rates_for_create(store::ClosingConnection& c) {
  return Rates{setting_rate(c, "vat_rate", 21.0), setting_rate(c, "mechanism_rate", 6.0)};
}

Rates rates_for_change(store::ClosingConnection& c, double stored_vat_rate, double stored_mechanism_rate) {
  return Rates{setting_rate(c, "vat_rate", stored_vat_rate != 0.0 ? stored_vat_rate : 21.0),
               setting_rate(c, "mechanism_rate", stored_mechanism_rate != 0.0 ? stored_mechanism_rate : 6.0)};
}

void insert_work_rows(store::ClosingConnection& c, std::int64_t work_id, const WorkDraft& draft) {
  auto insert_worker = c.prepare("INSERT INTO work_workers(work_id, worker_name) VALUES(?, ?)");
  for (const auto& name : draft.workers) c.run(insert_worker, {work_id, name});
  insert_items(c, work_id, draft.items);
  insert_expenses(c, work_id, draft.expenses);
}

void release_use_counts(store::ClosingConnection& c, std::int64_t work_id) {
  // One relative update per entry: lowering by one per item and stopping at
  // 0 each time ends where lowering by the item count and stopping at 0 does.
  c.execute(
      "UPDATE catalog SET use_count = MAX(use_count - "
      "(SELECT COUNT(*) FROM work_items WHERE work_id = ?1 AND catalog_id = catalog.id), 0) "
      "WHERE id IN (SELECT catalog_id FROM work_items WHERE work_id = ?1 AND catalog_id IS NOT NULL)",
      {work_id});
}

}  // namespace korvo::api
