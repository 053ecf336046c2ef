#include "freeformat.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

namespace sv {

namespace {

std::string quoted(std::string_view text, size_t limit) {
  std::string out = "\"";
  size_t n = 0;
  for (unsigned char c : text) {
    if (++n > limit) {
      out += "...";
      break;
    }
    if (c >= 32 && c < 127)
      out += static_cast<char>(c);
    else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\"";
}

// Nothing has been read from an empty input, so there is no line to name.
[[noreturn]] void fail_in(const std::string& where, long line, const std::string& what) {
  if (line == 0) throw Failure(where + ": empty, " + what);
  throw Failure(where + ", line " + std::to_string(line) + ": " + what);
}

}  // namespace

void fail_at(const std::string& file, long line, const std::string& what) { fail_in(quoted_name(file), line, what); }

std::string quote(std::string_view text) { return quoted(text, 40); }

// Names are shown whole: a cut name could point at another file.
std::string quoted_name(std::string_view name) { return quoted(name, std::string_view::npos); }

bool strip_byte_order_mark(std::string& line) {
  if (!line.starts_with(kByteOrderMark)) return false;
  line.erase(0, kByteOrderMark.size());
  return true;
}

namespace {

template <class I>
bool parse_integer(std::string_view tok, I& v) {
  // One sign at most: from_chars takes a minus itself, so "+-1" must stop here.
  if (!tok.empty() && tok[0] == '+') {
    tok.remove_prefix(1);
    if (tok.empty() || tok[0] == '+' || tok[0] == '-') return false;
  }
  if (tok.empty()) return false;
  I x{};
  auto [p, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), x);
  if (ec != std::errc() || p != tok.data() + tok.size()) return false;
  v = x;
  return true;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

template <class F>
bool parse_real(std::string_view tok, F& v) {
  bool neg = false;
  if (!tok.empty() && (tok[0] == '+' || tok[0] == '-')) {
    neg = tok[0] == '-';
    tok.remove_prefix(1);
  }
  if (tok.empty()) return false;
  if (iequals(tok, "nan")) {
    v = std::numeric_limits<F>::quiet_NaN();
    return true;
  }
  if (iequals(tok, "inf") || iequals(tok, "infinity")) {
    v = neg ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
    return true;
  }
  if (!(std::isdigit(static_cast<unsigned char>(tok[0])) || tok[0] == '.')) return false;
  // A D exponent is an E exponent; copy only when one is present.
  char tmp[128];
  const char* first = tok.data();
  if (tok.find_first_of("dD") != std::string_view::npos) {
    if (tok.size() + 1 > sizeof tmp) return false;
    for (size_t i = 0; i < tok.size(); ++i) tmp[i] = (tok[i] == 'd' || tok[i] == 'D') ? 'e' : tok[i];
    first = tmp;
  }
  const char* last = first + tok.size();
  F x{};
  auto [p, ec] = std::from_chars(first, last, x, std::chars_format::general);
  if (ec != std::errc() || p != last) return false;
  v = neg ? -x : x;
  return true;
}

}  // namespace

bool parse_value(std::string_view tok, int32_t& v) { return parse_integer(tok, v); }
bool parse_value(std::string_view tok, int64_t& v) { return parse_integer(tok, v); }
bool parse_value(std::string_view tok, float& v) { return parse_real(tok, v); }
bool parse_value(std::string_view tok, double& v) { return parse_real(tok, v); }

FreeReader::FreeReader(const std::string& path) : name_(path) {
  owned_ = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!*owned_) throw Failure("cannot open " + quoted_name(path) + ": " + std::strerror(errno));
  in_ = owned_.get();
}

FreeReader::FreeReader(std::istream& in, std::string name) : in_(&in), name_(std::move(name)) {}

FreeReader::FreeReader(std::istream& in, StandardInput) : in_(&in), name_("standard input"), answers_(true) {}

bool FreeReader::next_line(std::string& line) {
  have_line_ = false;
  if (!std::getline(*in_, line)) {
    if (in_->bad()) fail(std::string("read error: ") + std::strerror(errno));
    return false;
  }
  if (++line_no_ == 1 && strip_byte_order_mark(line) && line.empty() && in_->eof()) {
    // A mark alone is an empty file, not a file of one empty line.
    line_no_ = 0;
    return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

std::string FreeReader::line(const char* what) {
  std::string s;
  if (!next_line(s)) {
    if (answers_) fail_end(std::string("where ") + what + " was expected");
    if (line_no_ == 0) fail(std::string(what) + " was expected");
    fail(std::string("end of input where ") + what + " was expected");
  }
  return s;
}

bool FreeReader::next_token(std::string_view& tok, bool fresh) {
  if (fresh) have_line_ = false;
  for (;;) {
    if (!have_line_) {
      if (!next_line(buf_)) return false;
      have_line_ = true;
      pos_ = 0;
    }
    const size_t n = buf_.size();
    while (pos_ < n && is_separator(buf_[pos_])) ++pos_;
    if (pos_ < n) {
      size_t start = pos_;
      while (pos_ < n && !is_separator(buf_[pos_])) ++pos_;
      tok = std::string_view(buf_).substr(start, pos_ - start);
      return true;
    }
    have_line_ = false;  // line used up: the read goes on with the next one
  }
}

void FreeReader::fail(const std::string& what) const {
  // Standard input is no file: its name stays unquoted.
  if (answers_) fail_in(name_, line_no_, what);
  fail_at(name_, line_no_, what);
}

void FreeReader::fail_end(const std::string& what) const {
  // The line number of the last answer, not of the missing one, so that
  // an answer file can be mended where it stopped.
  if (line_no_ == 0) throw Failure(name_ + ": end of input before the first answer line, " + what);
  throw Failure(name_ + ": end of input after answer line " + std::to_string(line_no_) + ", " + what);
}

void FreeReader::fail_eof(size_t missing) const {
  const std::string values = std::to_string(missing) + (missing == 1 ? " value" : " values");
  if (answers_) fail_end("with " + values + " still to read");
  if (line_no_ == 0) fail(values + " expected");
  fail("end of input with " + values + " still to read");
}

}  // namespace sv
