// Scratch folders for tests and the fuzz entries: made fresh, removed with
// everything in them.
#ifndef VALDOREN_TEST_SCRATCH_H
#define VALDOREN_TEST_SCRATCH_H

#include <string>

// A fresh scratch folder, removed with everything in it when it goes. Its
// path is at most 25 characters long, whatever TMPDIR says, so that names in
// it fit the dialogue's 39 characters (a longer TMPDIR is passed over for
// /tmp).
class ScratchDir {
public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  // Writes a file in the folder and returns its path.
  std::string write(const std::string &name, const std::string &bytes) const;
  // Makes a symbolic link in the folder to `target` and returns its path:
  // the dialogue takes names of at most 39 characters. On Windows, where a
  // link needs a privilege, a copy.
  std::string link(const std::string &name, const std::string &target) const;

private:
  std::string path_;
};

#endif
