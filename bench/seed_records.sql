-- The benchmarks' register in SQL, for sqlite3's shell over a prepared
-- database: records with dates over five years, six streets in six towns,
-- two workers of six, two catalog lines and one expense each, totals worked
-- out as the calculation does for them (21 % VAT, transport 15). The
-- benchmarks write the number of records in place of the placeholder below.
PRAGMA journal_mode = WAL;
BEGIN;
INSERT OR IGNORE INTO catalog_groups(name, prefix, created_at, updated_at) VALUES ('Elektrība', 'EL', 'x', 'x');
INSERT OR IGNORE INTO catalog(code, group_id, group_name, name, unit, price, created_at, updated_at)
  SELECT 'EL.' || n, (SELECT id FROM catalog_groups WHERE prefix = 'EL'), 'Elektrība', 'Darbs ' || n, 'h', 10 + n, 'x', 'x'
  FROM (WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 20) SELECT n FROM c);
CREATE TEMP TABLE seq AS WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < __RECORDS__) SELECT n FROM c;
CREATE TEMP TABLE base AS SELECT n,
  date('2022-01-01', '+' || ((n * 7919) % 1826) || ' days') AS d,
  ((n % 7) + 1) * 12.34 + 20 AS services,
  10 + (n % 5) AS expense
  FROM seq;
INSERT INTO works(id, document_id, revision, work_date, address, notes, transport_price, created_at, updated_at,
                  vat_rate, mechanism_rate, service_base, expense_total, transport_amount, subtotal, vat_amount, total)
  SELECT n, printf('KV-%s-%s-%06d', (SELECT value FROM settings WHERE key = 'installation_code'), substr(d, 1, 4), n), 1, d,
    (CASE n % 6 WHEN 0 THEN 'Rīga' WHEN 1 THEN 'Cēsis' WHEN 2 THEN 'Ogre' WHEN 3 THEN 'Liepāja' WHEN 4 THEN 'Ventspils' ELSE 'Jūrmala' END)
      || ', ' || (CASE (n / 6) % 6 WHEN 0 THEN 'Brīvības iela' WHEN 1 THEN 'Rīgas iela' WHEN 2 THEN 'Skolas iela' WHEN 3 THEN 'Jūras iela' WHEN 4 THEN 'Ostas iela' ELSE 'Dzirnavu iela' END)
      || ' ' || (n % 200 + 1),
    CASE WHEN n % 4 = 0 THEN 'Darbs pabeigts laikā.' ELSE '' END, 15, '2025-01-01T08:00:00', '2025-01-01T08:00:00',
    21, 6, round(services, 2), expense, 15, round(services + expense + 15, 2),
    round((services + expense + 15) * 0.21, 2), round(services + expense + 15, 2) + round((services + expense + 15) * 0.21, 2)
  FROM base;
INSERT INTO work_workers(work_id, worker_name)
  SELECT n, CASE n % 3 WHEN 0 THEN 'Jānis Bērziņš' WHEN 1 THEN 'Anna Ozola' ELSE 'Pēteris Jauniņš' END FROM seq
  UNION ALL SELECT n, CASE n % 3 WHEN 0 THEN 'Zane Liepa' WHEN 1 THEN 'Ēriks Krūmiņš' ELSE 'Līga Vītola' END FROM seq;
INSERT INTO work_items(work_id, catalog_id, code, name, unit, quantity, unit_price, mechanism)
  SELECT n, NULL, 'EL.' || (n % 20 + 1), 'Kabeļa ievilkšana', 'm', (n % 7) + 1, 12.34, n % 3 = 0 FROM seq
  UNION ALL SELECT n, NULL, 'SA.1', 'Caurules nomaiņa', 'gab.', 1, 20, 0 FROM seq;
INSERT INTO work_expenses(work_id, description, amount) SELECT n, 'Materiāli', 10 + (n % 5) FROM seq;
INSERT OR IGNORE INTO workers(name, active, created_at)
  VALUES ('Jānis Bērziņš', 1, 'x'), ('Anna Ozola', 1, 'x'), ('Pēteris Jauniņš', 1, 'x'), ('Zane Liepa', 1, 'x'), ('Ēriks Krūmiņš', 1, 'x'), ('Līga Vītola', 1, 'x');
INSERT OR REPLACE INTO settings(key, value) VALUES ('profile_name', 'Ilze Kalniņa');
COMMIT;
PRAGMA wal_checkpoint(TRUNCATE);
PRAGMA journal_mode = DELETE;
