// catalogue_floor: the least a catalogue's file work can cost on Linux. For
// each transfer it makes the image and each sidecar as an unnamed file in
// the output folder (O_TMPFILE), writes each as many bytes as the
// catalogue writes, the image in pieces of the converter's 64 KiB buffer,
// names each with one linkat through /proc (the image first, then its
// sidecars, as the catalogue does) and closes them; with --read it first reads
// the two modules of the transfer's folder whole, 64 KiB a call. Nothing
// else: no lookups of the names, no status calls, the output folder opened
// once. The transfers are taken in turn by N threads.
//
// With --list and --also it does the reading the program does besides: the
// transfer's folder listed, and the modules named by --also (the DDSH and
// the reference modules, say) read whole too. What the program takes beyond
// that is its own work on the bytes.
//
//   catalogue_floor -j N --outdir DIR --sizes IMAGE[,TGW,AUX,PRJ]
//                   [--read LDEF CEL0 [--list] [--also NAME[,NAME...]]]
//                   TRANSFER...
//
// IMAGE is the size of NAME.tga, and the sidecars' sizes, when given, those
// of NAME.tgw, NAME.tga.aux.xml and NAME.prj, where NAME is the transfer's
// last path component. LDEF and CEL0 are the modules' file names inside
// each transfer's folder.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t piece = 65536;
const char *const suffixes[] = {".tga", ".tgw", ".tga.aux.xml", ".prj"};

struct Job {
  int folder = -1;
  std::vector<std::int64_t> sizes;
  std::string ldef, cel0;
  bool list = false;
  std::vector<std::string> also;
  std::vector<std::string> transfers;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
};

bool fail(const std::string &file, const char *what) {
  std::fprintf(stderr, "catalogue_floor: %s: %s\n", file.c_str(), what);
  return false;
}

std::string last_component(std::string path) {
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool read_whole(const std::string &path, char *buffer, unsigned &sum) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return fail(path, std::strerror(errno));
  ssize_t got;
  while ((got = ::read(fd, buffer, piece)) > 0)
    sum += static_cast<unsigned char>(buffer[got - 1]);
  const int error = errno;
  ::close(fd);
  return got == 0 || fail(path, std::strerror(error));
}

bool write_whole(int fd, const char *buffer, std::int64_t bytes,
                 const std::string &name) {
  while (bytes > 0) {
    const std::size_t n = bytes < static_cast<std::int64_t>(piece)
                              ? static_cast<std::size_t>(bytes)
                              : piece;
    const ssize_t put = ::write(fd, buffer, n);
    if (put <= 0)
      return fail(name, put < 0 ? std::strerror(errno) : "nothing written");
    bytes -= put;
  }
  return true;
}

bool one_transfer(Job &job, const std::string &transfer, char *buffer) {
  const std::string name = last_component(transfer);
  const std::size_t files = job.sizes.size();
  int fds[4] = {-1, -1, -1, -1};
  bool ok = true;
  // The image's file first, as the catalogue makes it before reading.
  fds[0] = ::openat(job.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fds[0] < 0)
    return fail(name + suffixes[0], std::strerror(errno));
  unsigned sum = 0;
  if (job.list) {
    DIR *d = ::opendir(transfer.c_str());
    if (!d)
      return fail(transfer, std::strerror(errno));
    while (const dirent *e = ::readdir(d))
      sum += static_cast<unsigned char>(e->d_name[0]);
    ::closedir(d);
  }
  if (!job.ldef.empty())
    ok = read_whole(transfer + "/" + job.ldef, buffer, sum) &&
         read_whole(transfer + "/" + job.cel0, buffer, sum);
  for (std::size_t k = 0; ok && k < job.also.size(); ++k)
    ok = read_whole(transfer + "/" + job.also[k], buffer, sum);
  buffer[0] = static_cast<char>(sum);
  if (ok)
    ok = write_whole(fds[0], buffer, job.sizes[0], name + suffixes[0]);
  for (std::size_t k = 1; ok && k < files; ++k) {
    fds[k] = ::openat(job.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    ok = fds[k] >= 0
             ? write_whole(fds[k], buffer, job.sizes[k], name + suffixes[k])
             : fail(name + suffixes[k], std::strerror(errno));
  }
  // The image is named first, then its sidecars, as the catalogue names
  // them: a sidecar never stands without its image.
  for (std::size_t k = 0; ok && k < files; ++k) {
    char proc[32];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fds[k]);
    const std::string final_name = name + suffixes[k];
    if (::linkat(AT_FDCWD, proc, job.folder, final_name.c_str(),
                 AT_SYMLINK_FOLLOW) != 0)
      ok = fail(final_name, std::strerror(errno));
  }
  for (int fd : fds)
    if (fd >= 0)
      ::close(fd);
  return ok;
}

void worker(Job &job) {
  std::vector<char> buffer(piece, '\x5a');
  for (std::size_t i = job.next++; i < job.transfers.size() && !job.failed;
       i = job.next++)
    if (!one_transfer(job, job.transfers[i], buffer.data()))
      job.failed = true;
}

int usage() {
  std::fprintf(stderr, "usage: catalogue_floor -j N --outdir DIR --sizes "
                       "IMAGE[,TGW,AUX,PRJ] [--read LDEF CEL0 [--list] "
                       "[--also NAME[,NAME...]]] TRANSFER...\n");
  return 2;
}

bool parse_sizes(const char *text, std::vector<std::int64_t> &sizes) {
  for (const char *p = text;;) {
    char *end = nullptr;
    errno = 0;
    const long long n = std::strtoll(p, &end, 10);
    if (end == p || errno != 0 || n < 0 || (*end != ',' && *end != '\0'))
      return false;
    sizes.push_back(n);
    if (*end == '\0')
      break;
    p = end + 1;
  }
  return sizes.size() == 1 || sizes.size() == 4;
}

} // namespace

int main(int argc, char **argv) {
  Job job;
  long jobs = 1;
  const char *outdir = nullptr;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const std::string opt = argv[i];
    if (opt == "-j" && i + 1 < argc) {
      char *end = nullptr;
      jobs = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || jobs < 1 || jobs > 1024)
        return usage();
    } else if (opt == "--outdir" && i + 1 < argc) {
      outdir = argv[++i];
    } else if (opt == "--sizes" && i + 1 < argc) {
      if (!parse_sizes(argv[++i], job.sizes))
        return usage();
    } else if (opt == "--read" && i + 2 < argc) {
      job.ldef = argv[++i];
      job.cel0 = argv[++i];
    } else if (opt == "--list") {
      job.list = true;
    } else if (opt == "--also" && i + 1 < argc) {
      for (const char *p = argv[++i]; *p;) {
        const char *comma = std::strchr(p, ',');
        const std::size_t n =
            comma ? static_cast<std::size_t>(comma - p) : std::strlen(p);
        job.also.emplace_back(p, n);
        p += n + (comma ? 1 : 0);
      }
    } else {
      return usage();
    }
  }
  if (!outdir || job.sizes.empty() || i == argc ||
      ((job.list || !job.also.empty()) && job.ldef.empty()))
    return usage();
  job.transfers.assign(argv + i, argv + argc);

  // The catalogue makes its output folder when it is missing.
  if (::mkdir(outdir, 0777) != 0 && errno != EEXIST)
    return fail(outdir, std::strerror(errno)), 1;
  job.folder = ::open(outdir, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (job.folder < 0)
    return fail(outdir, std::strerror(errno)), 1;

  const std::size_t threads =
      std::min(static_cast<std::size_t>(jobs), job.transfers.size());
  std::vector<std::thread> pool;
  for (std::size_t t = 0; t < threads; ++t)
    pool.emplace_back(worker, std::ref(job));
  for (std::thread &t : pool)
    t.join();
  ::close(job.folder);
  return job.failed ? 1 : 0;
}
