#include "sdts/first_record.h"

#include "iso8211/record.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace sdts {

std::string trimmed(const std::string &s) {
  const std::size_t from = s.find_first_not_of(' ');
  if (from == std::string::npos)
    return std::string();
  return s.substr(from, s.find_last_not_of(' ') + 1 - from);
}

double real_value(const char *text, char **end) {
#if defined(__cpp_lib_to_chars)
  // A plain decimal of at most 15 digits in all ("-30.00000000": a sign,
  // digits, a point and digits), as the modules write their reals, is read
  // by from_chars. Its value is an integer below 2^53 over a power of ten
  // that is itself a double, which a strtod rounds in one division, as
  // from_chars rounds it, even one (MinGW's) that misrounds longer texts.
  // Anything else (more digits, an exponent, a '+', spaces) goes to strtod.
  constexpr int most_digits = 15;
  int count = 0;
  const auto digits = [&count](const char *c) {
    for (; *c >= '0' && *c <= '9'; ++c)
      ++count;
    return c;
  };
  const char *const from = *text == '-' ? text + 1 : text;
  const char *at = digits(from);
  bool plain = at != from;
  if (plain && *at == '.') {
    const char *const fraction = at + 1;
    at = digits(fraction);
    plain = at != fraction;
  }
  if (plain && *at == '\0' && count <= most_digits) {
    double v = 0;
    std::from_chars(text, at, v);
    *end = const_cast<char *>(at);
    return v;
  }
#endif
  return std::strtod(text, end);
}

namespace {

// The first records of a module, as far as one read of them goes: the DDR
// and the first data record, each at most the longest record.
constexpr std::size_t most_read = 2 * iso8211::longest_record;

// The bytes of a module are read in pieces of this size.
constexpr std::size_t piece_bytes = 16384;

[[noreturn]] void unreadable(const std::string &name, int error) {
  throw Unreadable(failure_text(name, "cannot be read", error));
}

// The module's first bytes. Its buffer's Stop (an archive found damaged as
// it is read) is no fault of the module's own, nor is a read the system
// failed.
std::string first_bytes(std::istream &in, const std::string &name) {
  std::string bytes;
  char piece[piece_bytes];
  for (;;) {
    const std::size_t left = most_read - bytes.size();
    std::streamsize got = 0;
    errno = 0;
    try {
      got = in.rdbuf()->sgetn(piece,
                              static_cast<std::streamsize>(
                                  left < sizeof piece ? left : sizeof piece));
    } catch (const Stop &stop) {
      throw Unreadable(stop.what());
    } catch (const std::bad_alloc &) {
      unreadable(name, ENOMEM);
    } catch (const std::exception &) {
      const int error = errno;
      unreadable(name, error != 0 ? error : EIO);
    }
    if (got <= 0) {
      // A file's buffer ends a failed read as it ends the file under some
      // libraries (LLVM's), saying so only in errno.
      const int error = errno;
      if (error != 0 && dynamic_cast<std::filebuf *>(in.rdbuf()))
        unreadable(name, error);
      break;
    }
    try {
      bytes.append(piece, static_cast<std::size_t>(got));
    } catch (const std::bad_alloc &) {
      unreadable(name, ENOMEM);
    }
  }
  return bytes;
}

} // namespace

struct FirstRecord::Read {
  std::string bytes;
  const std::string &name;
};

FirstRecord::FirstRecord(std::istream &in, const std::string &shown)
    : FirstRecord(Read{first_bytes(in, shown), shown}) {}

FirstRecord::FirstRecord(Read read)
    : bytes_(std::move(read.bytes)),
      module_(std::string_view(bytes_), read.name) {
  if (!module_.next(record_))
    fatal(module_.path(), "holds no data record");
}

bool FirstRecord::choose(const char *tag, bool needed) {
  tag_ = tag;
  field_ = record_.find(tag);
  if (!field_ && needed)
    fatal(module_.path(),
          std::string("data record 1 has no ") + tag + " field");
  return field_ != nullptr;
}

const iso8211::Subfield &FirstRecord::subfield(const char *label) const {
  const iso8211::Subfield *s = field_->find(label);
  if (!s)
    fatal(module_.path(), tag_ + " field has no " + label + " subfield");
  return *s;
}

bool FirstRecord::has(const char *label) const {
  return field_->find(label) != nullptr;
}

std::string FirstRecord::text(const char *label) const {
  return trimmed(subfield(label).text);
}

const std::string &FirstRecord::code(const char *label) const {
  return subfield(label).text;
}

double FirstRecord::real(const char *label) const {
  return number<double>(
      label, "a finite number", [](const char *t, char **end) {
        const double v = real_value(t, end);
        return std::isfinite(v) ? v : throw std::range_error("not finite");
      });
}

long FirstRecord::integer(const char *label) const {
  return number<long>(label, "an integer", [](const char *t, char **end) {
    return std::strtol(t, end, 10);
  });
}

// The subfield as a binary integer, or its text read whole by `parse`;
// anything else stops, saying what the value should have been.
template <typename T, typename Parse>
T FirstRecord::number(const char *label, const char *should_be,
                      Parse parse) const {
  const iso8211::Subfield &s = subfield(label);
  if (s.defn->type == 'B')
    return static_cast<T>(s.binary);
  const std::string t = trimmed(s.text);
  char *end = nullptr;
  errno = 0;
  try {
    const T v = parse(t.c_str(), &end);
    if (!t.empty() && *end == '\0' && errno != ERANGE)
      return v;
  } catch (const std::range_error &) {
  }
  fatal(module_.path(),
        tag_ + " field's " + label + " \"" + t + "\" is not " + should_be);
}

} // namespace sdts
