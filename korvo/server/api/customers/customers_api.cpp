// The customer register's routes: the search listing, one customer,
// create, change and delete.
#include "korvo/server/api/customers/customers_api.hpp"

#include <string>
#include <vector>

#include "common_core/core/error.hpp"
#include "common_core/core/integer_readers.hpp"
#include "common_core/core/text.hpp"
#include "korvo/server/api/customers/customer_record.hpp"
#include "korvo/server/api/customers/customer_search.hpp"
#include "korvo/server/document_rules/document_fields.hpp"
#include "korvo/server/store/local_time.hpp"

namespace korvo::api {
namespace {

// Lists, reads, creates and changes customers, and decides whether one may be deleted. Listing
// loads the whole table, then sorts and filters it in memory, because the search keys and the
// Latvian order are computed in C++. Create and change build their SQL from the columns
// read_customer_fields returns, with values bound in the same order. update_customer and
// delete_customer_step work on a connection the caller passes in, while the other routes open
// their own block and send their own answer.
constexpr std::int64_t DEFAULT_PAGE = 50;
constexpr std::int64_t LARGEST_PAGE = 500;

// A paging parameter: absent gives `fallback`; otherwise digits (blanks
// around allowed) from `lowest` up to `highest`.
std::int64_t page_parameter(const H& h, const char* name, std::int64_t fallback, std::int64_t lowest,
                            std::int64_t highest) {
  std::optional<std::string> value = h.query_param(name);
  if (!value) return fallback;
  auto number = core::read_whole_number(text::strip(*value), {.sign = false});
  // A number too long for 64 bits becomes nullopt here and is refused like text that is no number.
  std::optional<std::int64_t> whole = number ? number->to_int64() : std::nullopt;
  if (!whole || *whole < lowest || *whole > highest)
    throw invalid_input("Nederīgs " + std::string(name) + " parametrs.");
  return *whole;
}

bool wants_reveal(const H& h) { return h.query_param("reveal") == std::optional<std::string>("1"); }

std::string text_column(const Json& row, const char* column) {
  const Json& value = row.at(column);
  return value.is_string() ? value.get<std::string>() : std::string();
}

// The columns of an insert or update come from the field table, never from
// the request.
std::string column_list(const CustomerFields& fields, const char* separator, const char* suffix) {
  std::string sql;
  for (const auto& [column, value] : fields.columns) {
    // Columns name and phone give "name, phone" with an empty suffix and "name = ?, phone = ?"
    // with " = ?"; no fields give an empty string, which callers must allow for.
    if (!sql.empty()) sql += separator;
    sql += column + suffix;
  }
  return sql;
}

void require_name(const CustomerFields& fields) {
  const std::string* name = fields.find("name");
  rules::check_customer_name(name ? *name : std::string_view());
}

}  // namespace

void get_customers(const store::Database& db, H& h, const RouteParams&, const Json&) {
  CustomerQuery query(h.query_param("q").value_or(""));
  std::int64_t limit = page_parameter(h, "limit", DEFAULT_PAGE, 1, LARGEST_PAGE);
  std::int64_t offset = page_parameter(h, "offset", 0, 0, INT64_MAX);
  Json page = Json::array();
  std::int64_t total = 0;
  store::with_block(db, [&](store::ClosingConnection& c) {
    c.begin_read();
    std::vector<store::Row> rows = c.query("SELECT * FROM customers");
    sort_by_name(rows);
    for (auto& row : rows) {
      if (!query.matches(text_column(row, "name"), text_column(row, "reg_number"), text_column(row, "personal_code"))) {
        continue;
      }
      // Here total is the match's zero-based position: offset 50 and limit 50 take positions 50 to
      // 99. Subtracting avoids the overflow that offset + limit would hit with an offset near
      // INT64_MAX. Matches outside the page skip customer_object and its link query but are still
      // counted.
      if (total >= offset && total - offset < limit) page.push_back(customer_object(c, std::move(row), false));
      ++total;
    }
  });
  h.send_json(Json{{"customers", std::move(page)}, {"total", total}, {"limit", limit}, {"offset", offset}});
}

void get_customer(const store::Database& db, H& h, const RouteParams& params, const Json&) {
  std::optional<std::int64_t> id = params.id_if_fits();
  std::optional<Json> customer;
  if (id) {
    customer = store::with_block(db, [&](store::ClosingConnection& c) {
      c.begin_read();
      return find_customer(c, *id, wants_reveal(h));
    });
  }
  if (!customer) throw not_found("Klients nav atrasts.");
  h.send_json(*customer);
}

void post_customer(const store::Database& db, H& h, const RouteParams&, const Json& body) {
  CustomerFields fields = read_customer_fields(body);
  // Must come before the SQL is built: the name it demands keeps the column list from being empty,
  // and the insert puts a comma after that list.
  require_name(fields);
  Json customer = store::with_block(db, [&](store::ClosingConnection& c) {
    std::string stamp = store::now();
    store::Params values;
    for (const auto& [column, value] : fields.columns) values.emplace_back(value);
    // The two stamps follow the fields, as in the column list: name and phone make four values and
    // the marks "?, ?, ?, ?".
    values.emplace_back(stamp);
    values.emplace_back(stamp);
    std::string marks;
    for (std::size_t i = 0; i < values.size(); ++i) marks += i == 0 ? "?" : ", ?";
    c.execute(
        "INSERT INTO customers(" + column_list(fields, ", ", "") + ", created_at, updated_at) VALUES(" + marks + ")",
        values);
    return *find_customer(c, c.last_insert_rowid(), false);
  });
  h.send_json(customer, 201);
}

std::optional<http::Answer> update_customer(store::ClosingConnection& c, std::int64_t id, const Json& body) {
  CustomerFields fields = read_customer_fields(body);
  // A body without a name leaves the stored one alone; a name that is sent must pass the same rule
  // as on create.
  if (fields.find("name")) require_name(fields);
  if (!customer_exists(c, id)) throw not_found("Klients nav atrasts.");
  store::Params values;
  for (const auto& [column, value] : fields.columns) values.emplace_back(value);
  values.emplace_back(store::now());
  values.emplace_back(id);
  std::string assignments = column_list(fields, ", ", " = ?");
  // With no known field in the body only updated_at changes, and the separating comma is dropped
  // along with the assignments.
  c.execute("UPDATE customers SET " + assignments + (assignments.empty() ? "" : ", ") + "updated_at = ? WHERE id = ?",
            values);
  return http::Answer{200, *find_customer(c, id, false)};
}

std::optional<http::Answer> delete_customer_step(store::ClosingConnection& c, std::int64_t id, const Json&) {
  auto named = c.query_one("SELECT COUNT(*) AS n FROM work_customers WHERE customer_id = ?", {id});
  std::int64_t records = named ? named->at("n").get<std::int64_t>() : 0;
  if (records > 0) {
    throw conflict("Klientu nevar dzēst: tas ir norādīts darba ierakstos (" + std::to_string(records) + ").");
  }
  // nullopt leaves the deletion itself to the caller; this step only refuses it while
  // work_customers still names the customer.
  return std::nullopt;
}

}  // namespace korvo::api
