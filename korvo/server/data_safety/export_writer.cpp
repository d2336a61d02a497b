// The streamed export: every table's rows read by one cursor each, in the
// document's order, written as the indented text straight into a buffer of
// one piece that goes to the file whenever it is full.
#include "korvo/server/data_safety/export_writer.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "common_core/core/error.hpp"
#include "common_core/core/json.hpp"
#include "common_core/platform/files.hpp"
#include "korvo/server/data_safety/export_import.hpp"
#include "korvo/server/store/connection.hpp"
#include "korvo/server/store/local_time.hpp"

namespace korvo::data_safety {
namespace fs = std::filesystem;

namespace {

// The page cache of the export's scan, in KiB (SQLite's default is 2000).
constexpr int SCAN_PAGE_CACHE_KIB = 128;

// The text on its way to the file: at most about one piece is held.
class PieceBuffer {
 public:
  PieceBuffer(int fd, const fs::path& shown_as) : fd_(fd), shown_as_(shown_as) {
    // Room for a full piece and the escaped slice that may top it, so that
    // the buffer is never moved.
    text_.reserve(EXPORT_PIECE_BYTES + EXPORT_TEXT_SLICE_BYTES + 4096);
  }

  std::string& text() { return text_; }
  void flush_when_full() {
    if (text_.size() >= EXPORT_PIECE_BYTES) flush();
  }
  void flush() {
    platform::write_all(fd_, text_, shown_as_);
    written_ += text_.size();
    text_.clear();
  }
  std::uint64_t offset() const { return written_ + text_.size(); }

  // Writes `bytes` at `offset` of the file, over what the text holds there;
  // only after flush().
  void overwrite(std::uint64_t offset, std::string_view bytes) const {
    while (!bytes.empty()) {
      ssize_t done = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
      if (done < 0) {
        if (errno == EINTR) continue;
        throw internal_error(platform::platform_error_text(errno, shown_as_));
      }
      bytes.remove_prefix(static_cast<std::size_t>(done));
      offset += static_cast<std::uint64_t>(done);
    }
  }

 private:
  int fd_;
  const fs::path& shown_as_;
  std::string text_;
  std::uint64_t written_ = 0;
};

// A text as a JSON string; a long one in slices, each escaped on its own
// (escapes are of single bytes, so a slice may end anywhere), the buffer
// flushed between them.
void append_text(PieceBuffer& out, std::string_view text) {
  if (text.size() <= EXPORT_TEXT_SLICE_BYTES) {
    json::append_string(out.text(), text);
    return;
  }
  out.text() += '"';
  while (!text.empty()) {
    std::string_view slice = text.substr(0, EXPORT_TEXT_SLICE_BYTES);
    std::string& buffer = out.text();
    const std::size_t at = buffer.size();
    json::append_string(buffer, slice);
    buffer.erase(at, 1);  // the slice's own quotes
    buffer.pop_back();
    text.remove_prefix(slice.size());
    out.flush_when_full();
  }
  out.text() += '"';
}

// A value as a plain read gives it, in the form the JSON writers give it.
void append_value(PieceBuffer& out, const store::RowView& row, int column) {
  switch (row.type(column)) {
    case store::RowView::Type::integer:
      json::append_integer(out.text(), row.integer(column));
      break;
    case store::RowView::Type::real:
      json::append_float(out.text(), row.real(column));
      break;
    case store::RowView::Type::text:
      append_text(out, row.text(column));
      break;
    case store::RowView::Type::null:
      out.text() += "null";
      break;
  }
}

// What stands before each column's value in a row: the line, the key and
// ": ", the same for every row of one statement.
std::vector<std::string> column_keys(const store::RowView& row) {
  std::vector<std::string> keys;
  for (int column = 0; column < row.size(); ++column) {
    std::string key = column == 0 ? "\n        " : ",\n        ";
    json::append_string(key, row.name(column));
    key += ": ";
    keys.push_back(std::move(key));
  }
  return keys;
}

void write_table(PieceBuffer& out, store::ClosingConnection& c, const std::string& table) {
  json::append_string(out.text(), table);
  out.text() += ": [";
  bool first_row = true;
  std::vector<std::string> keys;
  c.each_row("SELECT * FROM " + table, {}, [&](const store::RowView& row) {
    if (first_row) keys = column_keys(row);
    out.text() += first_row ? "\n      {" : ",\n      {";
    first_row = false;
    for (int column = 0; column < row.size(); ++column) {
      out.text() += keys[static_cast<std::size_t>(column)];
      append_value(out, row, column);
      out.flush_when_full();
    }
    out.text() += row.size() == 0 ? "}" : "\n      }";
  });
  out.text() += first_row ? "]" : "\n    ]";
}

}  // namespace

std::uint64_t write_export(const ServiceConfig& config, int fd, const fs::path& shown_as) {
  PieceBuffer out(fd, shown_as);
  out.text() = "{\n  \"app\": \"KORVO\",\n  \"type\": \"export\",\n  \"version\": ";
  json::append_integer(out.text(), EXPORT_VERSION);
  // The moment is taken once the tables have been read; its place is kept.
  out.text() += ",\n  \"exported_at\": ";
  const std::uint64_t stamp_at = out.offset();
  const std::string_view stamp_place = "\"0000-00-00T00:00:00\"";
  out.text() += stamp_place;
  out.text() += ",\n  \"tables\": {";
  {
    // A handle of its own, closed at the end: each page is read once, so
    // the scan needs no more page cache than the B-trees' upper levels.
    store::ClosingConnection c(config.db());
    c.execute("PRAGMA cache_size = -" + std::to_string(SCAN_PAGE_CACHE_KIB));
    // One read transaction: the tables show one committed state. The
    // connection rolls it back when it closes; nothing was written.
    c.execute("BEGIN");
    bool first_table = true;
    for (const auto& table : exported_tables()) {
      out.text() += first_table ? "\n    " : ",\n    ";
      first_table = false;
      write_table(out, c, table);
    }
    out.text() += first_table ? "}" : "\n  }";
  }
  out.text() += "\n}";
  std::string stamp;
  json::append_string(stamp, store::now());
  if (stamp.size() != stamp_place.size()) throw internal_error("Eksporta laika zīmogs neatbilst gaidītajam garumam.");
  const std::uint64_t size = out.offset();
  out.flush();
  out.overwrite(stamp_at, stamp);
  return size;
}

}  // namespace korvo::data_safety
