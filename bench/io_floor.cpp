// io_floor: the least a conversion can cost. It reads every byte of the two
// modules and writes as many bytes as the image has, one byte at a time
// through the same stream buffers as the converter (std::filebuf, sbumpc and
// sputc), and does nothing else. Each byte read is folded into a sum, so the
// reads cannot be left out, and the sum is what the output bytes hold. The
// buffers are of the converter's size, 64 KiB.
//
//   io_floor LDEF CEL0 OUT BYTES
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

typedef std::filebuf::traits_type traits;

int fail(const char *file, const char *what) {
  std::fprintf(stderr, "io_floor: %s: %s\n", file, what);
  return 1;
}

// The loops stand in functions of their own, as the converter's do, so that
// the compiler treats them alike (code in main counts as run once).
unsigned read_all(std::filebuf &in) {
  unsigned sum = 0;
  for (traits::int_type c = in.sbumpc(); !traits::eq_int_type(c, traits::eof());
       c = in.sbumpc())
    sum += static_cast<unsigned>(c);
  return sum;
}

bool write_all(std::filebuf &out, long long bytes, char b) {
  for (long long n = 0; n < bytes; ++n)
    if (traits::eq_int_type(out.sputc(b), traits::eof()))
      return false;
  return true;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: io_floor LDEF CEL0 OUT BYTES\n");
    return 2;
  }
  char *end = nullptr;
  const long long bytes = std::strtoll(argv[4], &end, 10);
  if (end == argv[4] || *end != '\0' || bytes < 0)
    return fail(argv[4], "not a byte count");

  static char in_buffer[65536], out_buffer[65536];
  unsigned sum = 0;
  for (int i = 1; i <= 2; ++i) {
    std::filebuf in;
    in.pubsetbuf(in_buffer, sizeof in_buffer);
    if (!in.open(argv[i], std::ios::in | std::ios::binary))
      return fail(argv[i], "cannot open");
    sum += read_all(in);
  }

  std::filebuf out;
  out.pubsetbuf(out_buffer, sizeof out_buffer);
  if (!out.open(argv[3], std::ios::out | std::ios::trunc | std::ios::binary))
    return fail(argv[3], "cannot create");
  if (!write_all(out, bytes, static_cast<char>(sum)) || !out.close())
    return fail(argv[3], "write failed");
  return 0;
}
