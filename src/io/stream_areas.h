// A stream buffer's bytes where they lie. An istream hands its buffer's
// bytes out only as copies or a byte a call, and an ostream takes them the
// same way; the loops over cells read from and write into the buffer
// itself. Naming a buffer's protected members through a class of our own is
// the way the language leaves for that, and every stream buffer has them.
#ifndef VALDOREN_IO_STREAM_AREAS_H
#define VALDOREN_IO_STREAM_AREAS_H

#include <cstddef>
#include <streambuf>

// The bytes a buffer holds and has not handed out yet.
class GetArea : public std::streambuf {
public:
  static std::size_t count(std::streambuf &buffer) {
    return static_cast<std::size_t>((buffer.*&GetArea::egptr)() -
                                    (buffer.*&GetArea::gptr)());
  }
  static const char *next(std::streambuf &buffer) {
    return (buffer.*&GetArea::gptr)();
  }
  // Hands out `n` of the bytes held, at most what count() gives.
  static void pass(std::streambuf &buffer, std::size_t n) {
    (buffer.*&GetArea::gbump)(static_cast<int>(n));
  }
};

// The room left in a buffer's put area.
class PutArea : public std::streambuf {
public:
  static std::size_t room(std::streambuf &buffer) {
    return static_cast<std::size_t>((buffer.*&PutArea::epptr)() -
                                    (buffer.*&PutArea::pptr)());
  }
  static char *next(std::streambuf &buffer) {
    return (buffer.*&PutArea::pptr)();
  }
  // Takes in `n` bytes written at next(), at most room().
  static void fill(std::streambuf &buffer, std::size_t n) {
    (buffer.*&PutArea::pbump)(static_cast<int>(n));
  }
};

#endif
