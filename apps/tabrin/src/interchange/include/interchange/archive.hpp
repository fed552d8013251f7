// Reading the parts of a ZIP package (XLSX, ODS) from memory with bounds: a cap on the number of
// entries, on the decompressed bytes of every part read together, and on each part's own declared
// size (a part that inflates past what its entry declares is refused, so a false size cannot
// smuggle a zip bomb in); the CRC of every part is checked as it is read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "interchange/sheet.hpp"

typedef struct zip zip_t;

namespace tabrin::interchange {

class Archive {
 public:
  // Opens the package held in `bytes` (which must outlive the archive).
  [[nodiscard]] static Result<Archive> open(std::string_view bytes,
                                            std::uint64_t max_inflated = max_inflated_bytes);

  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();

  bool contains(std::string_view name) const;

  // Streams the part `name` to `consume` in pieces; `consume` returns false to stop early (its
  // own error is then the caller's). Fails on a missing part, a read or CRC error, a part larger
  // than it declares, or when the decompressed total would pass the cap.
  [[nodiscard]] Result<void> read(std::string_view name,
                                  const std::function<bool(std::string_view)>& consume);

  // The whole part as text (bounded like read), read in large blocks into one buffer of the size
  // the entry declares.
  [[nodiscard]] Result<std::string> read_all(std::string_view name);
  // The decompressed size the entry of `name` declares; none for a missing part.
  std::optional<std::uint64_t> declared_size(std::string_view name) const;
  // The decompressed bytes still allowed; set_budget restores it before a part is read again.
  std::uint64_t budget() const { return budget_; }
  void set_budget(std::uint64_t budget) { budget_ = budget; }

 private:
  Archive() = default;
  zip_t* zip_ = nullptr;
  std::uint64_t budget_ = 0;
};

}  // namespace tabrin::interchange
