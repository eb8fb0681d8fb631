#include <algorithm>
#include <cstring>
#include <memory>

#include "check.h"

namespace korvidel::check {

namespace {

class memory_bytes final : public byte_source {
 public:
  explicit memory_bytes(std::string_view bytes) : bytes_(bytes) {}

  long read(char *into, std::size_t capacity) override {
    const std::size_t n = std::min(capacity, bytes_.size() - pos_);
    std::memcpy(into, bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

command_file_image read_lines(std::string bytes) {
  command_file_image file;
  file.bytes = std::move(bytes);
  const std::string_view all = file.bytes;

  memory_bytes source(all);
  const auto reader = std::make_unique<line_reader>(source);
  line_buffer buffer;
  std::size_t raw_begin = 0;
  // The reader yields one line per physical line: the rest of a cut line is dropped with its
  // line feed, so the n-th line read is the n-th line an editor shows.
  for (int number = 1;; ++number) {
    const line_read got = reader->next(buffer);
    if (got.status != read_status::line) break;
    const std::size_t lf = all.find('\n', raw_begin);
    const std::size_t raw_end = lf == std::string_view::npos ? all.size() : lf;
    file.lines.push_back({number, std::string(got.text), got.cut, raw_begin, raw_end});
    raw_begin = raw_end + 1;
  }
  return file;
}

}  // namespace korvidel::check
