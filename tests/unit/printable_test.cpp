/*
 * Checks the text that goes into messages: printable turns control characters and malformed UTF-8
 * into visible escapes, and failure_text joins a name, a complaint and the system's reason. fatal
 * must throw a Stop with that same text.
 */
#include "io/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

struct Case {
  const char *why;
  std::string text;
  std::string shown;
};

TEST(Printable, ControlsAndStrayBytesAreEscapedTextIsKept) {
  // Bad sequences are escaped byte by byte. C0 AF would decode to 2F, a slash in two bytes; F4 90
  // 80 80 would be U+110000. "\x9b" and "2J" are separate literals because the 2 would otherwise
  // be read as part of the hex escape.
  const Case cases[] = {
      {"plain text", "8821CEL0.DDF: fine", "8821CEL0.DDF: fine"},
      {"an escape sequence", "a\x1b[2Jb", "a\\x1b[2Jb"},
      {"a forged line", "x\nvaldoren: ok", "x\\x0avaldoren: ok"},
      {"carriage return, tab, DEL", "\r\t\x7f", "\\x0d\\x09\\x7f"},
      {"a NUL byte", std::string("a\0b", 3), "a\\x00b"},
      {"UTF-8 letters", "M\xc3\xbcnchen \xe6\x9d\xb1",
       "M\xc3\xbcnchen \xe6\x9d\xb1"},
      {"a four-byte character", "\xf0\x9f\x97\xbb", "\xf0\x9f\x97\xbb"},
      {"a C1 control in UTF-8",
       "\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},
      {"a raw C1 byte",
       "\x9b"
       "2J",
       "\\x9b2J"},
      {"a cut character", "ab\xc3", "ab\\xc3"},
      {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(printable(c.text), c.shown) << c.why;
}

TEST(FailureText, NamesWhatAndTheSystemsReasonAnEmptyPartLeftOut) {
  // The wording differs between systems, so it is asked for here.
  const std::string no_space = std::strerror(ENOSPC);
  const struct {
    const char *name, *what, *text;
  } cases[] = {
      {"o.tga", "cannot write", "o.tga: cannot write: "},
      {"o.tga", "", "o.tga: "},
      {"", "cannot write", "cannot write: "},
      {"", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + "|" + c.what);
    EXPECT_EQ(failure_text(c.name, c.what, ENOSPC), c.text + no_space);
    try {
      fatal(c.name, c.what, ENOSPC);
      ADD_FAILURE() << "fatal returned";
    } catch (const Stop &stop) {
      EXPECT_EQ(stop.what(), c.text + no_space);
    }
  }
}

} // namespace
