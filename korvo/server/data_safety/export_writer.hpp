// The export document's text written from cursors into an open file, piece
// by piece: memory holds one piece and the row being read, never the
// document. The download and the desktop's file both write it so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "korvo/server/config/service_config.hpp"

namespace korvo::data_safety {

// The size of the pieces the text goes to the file in: the writer's buffer
// is flushed once it holds this much.
inline constexpr std::size_t EXPORT_PIECE_BYTES = std::size_t{1} << 20;

// A text value longer than this goes into the buffer in slices of it, so
// that one long value does not grow the buffer to its own size.
inline constexpr std::size_t EXPORT_TEXT_SLICE_BYTES = std::size_t{64} << 10;

// Writes the export document's text, byte for byte json::dump_indented of
// export_payload() (lines end in LF), into `fd` from offset 0: a regular
// file open for writing and empty. The tables are read in one read
// transaction; the moment "exported_at" is taken once they have been read
// and written into the place kept for it. Returns the text's size. Throws
// store::SqliteError, and korvo::Error (internal) with the platform's text
// and `shown_as` when a write fails (a full disk among them); the file's
// content is then undefined. Safe from several threads on distinct files.
std::uint64_t write_export(const ServiceConfig& config, int fd, const std::filesystem::path& shown_as);

}  // namespace korvo::data_safety
