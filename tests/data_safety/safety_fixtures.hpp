// Shared helpers of the data-safety tests: a service whose temporary folder
// is private (so leftover temporary directories can be counted), seeded
// rows in all nine tables, whole-table reads, hand-made archives, and an
// independent reader in Python.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common_core/core/json.hpp"
#include "korvo/server/data_safety/zip_archive.hpp"
#include "korvo/server/store/connection.hpp"
#include "tests/support/needed_programs.hpp"
#include "tests/support/test_service.hpp"

namespace korvo::testing::safety {

namespace fs = std::filesystem;
using json::Json;

inline const std::vector<std::string>& all_tables() {
  static const std::vector<std::string> tables = {"settings", "objects",      "workers",    "catalog_groups", "catalog",
                                                  "works",    "work_workers", "work_items", "work_expenses"};
  return tables;
}

using testing::read_file;
using testing::work_request;
using testing::write_file;

// Every row of every table as a plain full read gives them.
inline Json all_rows() {
  store::ClosingConnection c = korvo::testing::test_db().connect();
  Json tables = Json::object();
  for (const auto& table : all_tables()) {
    Json rows = Json::array();
    for (auto& row : c.query("SELECT * FROM " + table)) rows.push_back(std::move(row));
    tables[table] = std::move(rows);
  }
  return tables;
}

// Rows in all nine tables, with Latvian text, floats, nulls and ids with gaps.
inline void seed_all_tables() {
  store::ClosingConnection c = korvo::testing::test_db().connect();
  c.execute_script(R"sql(
    UPDATE settings SET value = 'Jānis Bērziņš' WHERE key = 'profile_name';
    INSERT INTO objects(id, name, created_at) VALUES (1, 'Rīgas nams', '2025-03-01T10:00:00'),
                                                     (4, 'Ēka "A"', '2025-03-02T11:00:00');
    INSERT INTO workers(id, name, active, created_at) VALUES (1, 'Anna', 1, '2025-03-01T10:00:00'),
                                                             (2, 'Ēriks', 0, '2025-03-01T10:05:00');
    INSERT INTO catalog_groups(id, name, prefix, created_at, updated_at)
      VALUES (1, 'Santehnika', 'SAN', '2025-03-01T10:00:00', '2025-03-01T10:00:00');
    INSERT INTO catalog(id, code, group_id, group_name, name, unit, price, active, use_count, created_at, updated_at)
      VALUES (1, 'SAN.1', 1, 'Santehnika', 'Caurules maiņa', 'm', 12.5, 1, 2, '2025-03-01T10:00:00', '2025-03-01T10:00:00'),
             (3, 'SAN.2', 1, 'Santehnika', 'Krāns', 'gab.', 40, 0, 0, '2025-03-01T10:00:00', '2025-03-01T10:00:00');
    INSERT INTO works(id, document_id, revision, work_date, address, notes, work_coefficient, transport_coefficient,
                      transport_price, created_at, updated_at, vat_rate, mechanism_rate, service_base, expense_total,
                      mechanism_amount, work_coefficient_amount, transport_amount, subtotal, vat_amount, total)
      VALUES (7, 'KV-ABC123-2025-00001', 2, '2025-03-07', 'Brīvības iela 1', 'Piezīme: ūdens', 1.1, 1.0, 15, 
              '2025-03-07T14:05:09', '2025-03-08T09:00:00', 21, 6, 25, 3.25, 1.5, 2.5, 15, 47.25, 9.93, 57.18);
    INSERT INTO work_workers(work_id, worker_name) VALUES (7, 'Anna'), (7, 'Ēriks');
    INSERT INTO work_items(id, work_id, catalog_id, code, name, unit, quantity, unit_price, mechanism)
      VALUES (1, 7, 1, 'SAN.1', 'Caurules maiņa', 'm', 2, 12.5, 1),
             (5, 7, NULL, 'X.1', 'Cits darbs', 'h', 0.5, 0.1, 0);
    INSERT INTO work_expenses(id, work_id, description, amount) VALUES (1, 7, 'Materiāli', 3.25);
  )sql");
  c.commit();
}

// The tables of the customer's document, after the nine.
inline const std::vector<std::string>& document_tables() {
  static const std::vector<std::string> tables = {
      "customers",     "customer_objects", "work_customers",   "signatures",   "invoice_series",    "invoices",
      "invoice_lines", "invoice_works",    "invoice_payments", "customer_vat", "catalog_group_vat", "catalog_vat"};
  return tables;
}

// Every row of the four tables as a plain full read gives them.
inline Json document_rows() {
  store::ClosingConnection c = korvo::testing::test_db().connect();
  Json tables = Json::object();
  for (const auto& table : document_tables()) {
    Json rows = Json::array();
    for (auto& row : c.query("SELECT * FROM " + table)) rows.push_back(std::move(row));
    tables[table] = std::move(rows);
  }
  return tables;
}

// Customers of objects 1 and 4, the customer of record 7 and its two
// signatures, on top of seed_all_tables().
inline void seed_document_tables() {
  store::ClosingConnection c = korvo::testing::test_db().connect();
  c.execute_script(R"sql(
    INSERT INTO customers(id, name, reg_number, personal_code, address, email, phone, notes, created_at, updated_at)
      VALUES (2, 'SIA "Bērziņš"', '40003123456', '', 'Rīga, Brīvības iela 1', 'birojs@berzins.lv', '+371 20000000',
              'Zvanīt pirms', '2025-03-01T10:00:00', '2025-03-02T10:00:00'),
             (5, 'Ēriks Ozols', '', '010190-12345', '', '', '', '', '2025-03-03T10:00:00', '2025-03-03T10:00:00');
    INSERT INTO customer_objects(customer_id, object_id) VALUES (2, 1), (2, 4), (5, 4);
    INSERT INTO work_customers(work_id, customer_id) VALUES (7, 2);
    INSERT INTO signatures(id, work_id, role, signer_name, signed_at, revision, width, height, strokes, customer_id)
      VALUES (3, 7, 'customer', 'Jānis Bērziņš', '2025-03-08T09:10:00', 2, 300, 100, '[[[1,2],[3.5,4]]]', 2),
             (4, 7, 'worker', 'Anna', '2025-03-07T15:00:00', 1, 300, 100, '[[[10,10]]]', 2);
  )sql");
  c.commit();
}

// Every row of all twenty-one tables.
inline Json every_row() {
  Json rows = all_rows();
  Json added = document_rows();
  for (auto& [table, table_rows] : added.items()) rows[table] = table_rows;
  return rows;
}

// A service on a private temporary folder (TMPDIR), so that the temporary
// directories of backups and restores can be counted.
class SafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_tmpdir_ = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
    service_ = std::make_unique<TestService>();
  }

  void TearDown() override {
    service_.reset();
    if (previous_tmpdir_) {
      ::setenv("TMPDIR", previous_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  TestService& service() const { return *service_; }
  fs::path backups() const { return korvo::testing::current_service().config().backups(); }
  fs::path db() const { return korvo::testing::current_service().config().db(); }

  // File names in the backups folder, sorted; the record of the archives'
  // kinds that lies beside them is not one of them.
  std::vector<std::string> backup_files() const {
    std::vector<std::string> names;
    if (!fs::exists(backups())) return names;
    for (const auto& item : fs::directory_iterator(backups())) {
      std::string name = item.path().filename().string();
      if (name != "korvo-backup-kinds.json") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Temporary directories of backups and restores still in the temporary folder.
  int leftover_temp_dirs() const {
    int count = 0;
    for (const auto& item : fs::directory_iterator(tmp_.path())) {
      std::string name = item.path().filename().string();
      if (name.starts_with("korvo-backup-") || name.starts_with("korvo-restore-")) ++count;
    }
    return count;
  }

  // Writes an archive with `members` into the backups folder.
  fs::path put_archive(const std::string& name, const std::vector<data_safety::ZipMember>& members) const {
    fs::create_directories(backups());
    fs::path path = backups() / name;
    data_safety::write_zip(path, members);
    return path;
  }

 private:
  TempDir tmp_;
  std::optional<std::string> previous_tmpdir_;
  std::unique_ptr<TestService> service_;
};

struct ProcessResult {
  int exit_code = -1;
  std::string output;
};

// Runs a Python script (stdout and stderr together) with `args`.
inline ProcessResult run_python(const std::string& script, const std::vector<std::string>& args) {
  TempDir scratch;
  fs::path file = scratch.path() / "check.py";
  write_file(file, script);
  std::string command = "python3 '" + file.string() + "'";
  for (const auto& arg : args) command += " '" + arg + "'";
  command += " 2>&1";
  ProcessResult result;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  int status = ::pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A copy of the live database file (prepared by the service) under `folder`.
inline fs::path copy_of_live_db(const fs::path& folder, const std::string& name) {
  fs::path copy = folder / name;
  fs::copy_file(korvo::testing::current_service().config().db(), copy, fs::copy_options::overwrite_existing);
  return copy;
}

// The addresses of every work record in the given database files and in the
// "korvo.db" member of the given archives, as Python's zipfile and sqlite3
// read them (one address a line, sorted); empty when Python fails.
inline std::vector<std::string> addresses_read_by_python(const std::vector<fs::path>& databases,
                                                         const std::vector<fs::path>& archives) {
  const std::string script = R"py(
import os, sqlite3, sys, tempfile, zipfile
databases, archives = [], []
target = databases
for arg in sys.argv[1:]:
    if arg == "--archives":
        target = archives
    else:
        target.append(arg)
folder = tempfile.mkdtemp()
for n, path in enumerate(archives):
    with zipfile.ZipFile(path) as archive:
        out = os.path.join(folder, "%d.db" % n)
        with open(out, "wb") as f:
            f.write(archive.read("korvo.db"))
        databases.append(out)
found = set()
for path in databases:
    db = sqlite3.connect(path)
    found.update(row[0] for row in db.execute("SELECT address FROM works"))
    db.close()
for address in sorted(found):
    print(address)
)py";
  std::vector<std::string> args;
  for (const auto& path : databases) args.push_back(path.string());
  args.emplace_back("--archives");
  for (const auto& path : archives) args.push_back(path.string());
  ProcessResult result = run_python(script, args);
  std::vector<std::string> lines;
  if (result.exit_code != 0) {
    ADD_FAILURE() << result.output;
    return lines;
  }
  std::size_t start = 0;
  while (start < result.output.size()) {
    std::size_t end = result.output.find('\n', start);
    if (end == std::string::npos) end = result.output.size();
    lines.push_back(result.output.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace korvo::testing::safety
