/*
 * Reads parts of a ZIP package held in memory through libzip. open checks that the package parses
 * and caps its entry count. read streams one part to a callback in 64 KiB pieces, checking the
 * bytes against the entry's declared size and against a decompression budget that every read on
 * the same Archive draws down. read_all gathers a part into a string. The zip handle belongs to
 * one Archive at a time and is discarded when that Archive is destroyed.
 */
#include "interchange/archive.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "interchange/libzip.hpp"

namespace tabrin::interchange {

Result<Archive> Archive::open(std::string_view bytes, std::uint64_t max_inflated) {
  zip_error_t error;
  zip_error_init(&error);
  // libzip reads straight from `bytes` without copying, so they must outlive the Archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return common::make_error("the file is not a readable ZIP package: " + text);
  }
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (zip == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    // A failed open leaves the source for the caller to free.
    zip_source_free(source);
    return common::make_error("the file is not a readable ZIP package: " + text);
  }
  zip_error_fini(&error);
  Archive archive;
  archive.zip_ = zip;
  archive.budget_ = max_inflated;
  const zip_int64_t entries = zip_get_num_entries(zip, 0);
  // Returning the error destroys `archive`, whose destructor discards the handle.
  if (entries < 0 || static_cast<std::uint64_t>(entries) > max_archive_entries) {
    return common::make_error(fmt::format("the package has more than {} entries", max_archive_entries));
  }
  return archive;
}

// Nulling the source's handle means only one object discards it.
Archive::Archive(Archive&& other) noexcept : zip_(other.zip_), budget_(other.budget_) { other.zip_ = nullptr; }

Archive& Archive::operator=(Archive&& other) noexcept {
  if (this != &other) {
    if (zip_ != nullptr) zip_discard(zip_);
    zip_ = other.zip_;
    budget_ = other.budget_;
    other.zip_ = nullptr;
  }
  return *this;
}

Archive::~Archive() {
  if (zip_ != nullptr) zip_discard(zip_);
}

bool Archive::contains(std::string_view name) const {
  return zip_name_locate(zip_, std::string(name).c_str(), 0) >= 0;
}

Result<void> Archive::read(std::string_view name, const std::function<bool(std::string_view)>& consume) {
  const std::string part(name);
  const zip_int64_t index = zip_name_locate(zip_, part.c_str(), 0);
  if (index < 0) return common::make_error(fmt::format("the package has no part {}", part));
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
    return common::make_error(fmt::format("the package part {} cannot be read", part));
  }
  // Encrypted parts are refused, since no password is supplied.
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
    return common::make_error(fmt::format("the package part {} is encrypted", part));
  }
  const auto too_large = [&] {
    return common::make_error(fmt::format("the package part {} is too large when decompressed (zip bomb?)", part));
  };
  // The declared size is checked up front, and the bytes actually inflated are checked again
  // below, since a declared size need not match the data.
  if (st.size > budget_) return too_large();
  zip_file_t* file = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) {
    return common::make_error(fmt::format("the package part {} cannot be opened: {}", part, zip_strerror(zip_)));
  }
  std::vector<char> buffer(64 * 1024);
  std::uint64_t total = 0;
  Result<void> outcome;
  for (;;) {
    const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
    if (got < 0) {
      outcome = common::make_error(fmt::format("the package part {} is damaged: {}", part, zip_file_strerror(file)));
      break;
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    if (total > st.size) {
      outcome = common::make_error(fmt::format("the package part {} is larger than its entry declares", part));
      break;
    }
    if (total > budget_) {
      outcome = too_large();
      break;
    }
    // A callback returning false stops the read with an error that carries an empty message.
    if (!consume(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
      outcome = common::make_error(std::string());
      break;
    }
  }
  zip_fclose(file);
  // Checked only when no earlier error was set.
  if (outcome && total != st.size) {
    outcome = common::make_error(fmt::format("the package part {} is shorter than its entry declares", part));
  }
  // The budget shrinks by what was inflated, even on failure, and min keeps it from wrapping. With
  // 100 MB left, a 30 MB part leaves 70 MB for later reads.
  budget_ -= std::min(total, budget_);
  return outcome;
}

std::optional<std::uint64_t> Archive::declared_size(std::string_view name) const {
  const std::string part(name);
  const zip_int64_t index = zip_name_locate(zip_, part.c_str(), 0);
  if (index < 0) return std::nullopt;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
    return std::nullopt;
  }
  return st.size;
}

Result<std::string> Archive::read_all(std::string_view name) {
  std::string out;
  // Reserving at most the remaining budget keeps a huge declared size from allocating up front.
  if (const auto size = declared_size(name)) out.reserve(static_cast<std::size_t>(std::min(*size, budget_)));
  auto done = read(name, [&](std::string_view piece) {
    out.append(piece);
    return true;
  });
  TABRIN_CHECK(done);
  return out;
}

}  // namespace tabrin::interchange
