/*
 * Words the failures that end a run, throws them and prints them. The fatal functions join the
 * file name and the fault into one message and throw it unescaped. At the other end report_failure
 * passes the message through printable on its way to standard error and returns the exit status.
 */
#include "io/errors.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The length of the UTF-8 character that starts at `s[i]`, or 0 when the
// bytes there are none (an overlong form, a surrogate, past U+10FFFF, or a
// C1 control, which some terminals obey).
std::size_t utf8_length(const std::string &s, std::size_t i) {
  const auto at = [&](std::size_t k) {
    return static_cast<unsigned char>(s[k]);
  };
  const unsigned char b = at(i);
  std::size_t n = 0;
  unsigned long code = 0;
  // 0xC0 and 0xC1 could only begin overlong forms, so they are refused along with stray
  // continuation bytes.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    code = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    code = b & 0x0Fu;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    code = b & 0x07u;
  } else {
    return 0;
  }
  // Must come before the loop, which reads n - 1 bytes further.
  if (i + n > s.size())
    return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((at(i + k) & 0xC0u) != 0x80u)
      return 0;
    code = (code << 6) | (at(i + k) & 0x3Fu);
  }
  // Indexed by length: the lowest code that needs n bytes. E0 80 80 decodes to 0, below 0x800, and
  // is refused as overlong.
  const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[n] || code > 0x10FFFF ||
      (code >= 0xD800 && code <= 0xDFFF) || (code >= 0x80 && code <= 0x9F))
    return 0;
  return n;
}

} // namespace

std::string printable(const std::string &text) {
  static const char hex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) {
      shown += text[i++];
      continue;
    }
    const std::size_t n = b >= 0x80 ? utf8_length(text, i) : 0;
    if (n > 0) {
      shown.append(text, i, n);
      i += n;
      continue;
    }
    // Escapes one byte and tries again at the next, so a valid character after a broken one still
    // shows. A newline becomes \x0a.
    shown += "\\x";
    shown += hex[b >> 4];
    shown += hex[b & 0xFu];
    ++i;
  }
  return shown;
}

void fatal(const std::string &file, const std::string &what) {
  throw Stop(file.empty() ? what : file + ": " + what);
}

// As OutOfMemory is a Stop, a handler for it has to stand before one for Stop.
void fatal_no_memory(const std::string &file, const std::string &what) {
  throw OutOfMemory(file.empty() ? what : file + ": " + what);
}

std::string failure_text(const std::string &name, const std::string &what,
                         int error) {
  std::string text = name;
  for (const std::string &part : {what, std::string(std::strerror(error))}) {
    if (part.empty())
      continue;
    if (!text.empty())
      text += ": ";
    text += part;
  }
  return text;
}

void fatal(const std::string &name, const std::string &what, int error) {
  throw Stop(failure_text(name, what, error));
}

int report_failure(const std::exception &failure) {
  // Only a bare bad_alloc is reworded; an OutOfMemory derives from Stop and keeps its own message.
  if (dynamic_cast<const std::bad_alloc *>(&failure))
    return report_failure(std::string("not enough memory"));
  return report_failure(std::string(failure.what()));
}

int report_failure(const std::string &message) {
  std::fprintf(stderr, "valdoren: %s\n", printable(message).c_str());
  return 1;
}
