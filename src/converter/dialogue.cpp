// The dialogue's three file-name prompts. Each asks again until its file opens,
// and leaves it open for the stage; when the console's input has ended there
// is nobody left to ask, and the run stops.
#include "valdoren.h"

#include "console/console.h"
#include "io/cleanup.h"
#include "io/errors.h"
#include "io/files.h"
#include "io/module_source.h"
#include "io/output_buffer.h"
#include "io/platform/platform.h"

#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// The hints the two module prompts give, line by line.
struct ModulePrompt {
  const char *lines[6];
  const char *stop;
};

const ModulePrompt ldef_prompt = {
    {"\n\nInput the SDTS ldef.ddf module.\n\n",
     "\nThe correct file will look like 'xxxxldef.ddf'\n",
     "\nNote 'el' not 'one'\n",
     "...where the 'xxxx' part should be four digits.\n",
     "Please type in the complete file name including the directory path\n",
     "for example: c:\\7018ldef.ddf\n\n"},
    "the LDEF module (xxxxldef.ddf)"};

const ModulePrompt cel0_prompt = {
    {"\n\nInput the SDTS cel0.ddf module.\n\n",
     "\nThe correct file will look like 'xxxxcel0.ddf'\n",
     "\nNote 'zero' not 'oh'\n",
     "...where the 'xxxx' part should be four digits.\n",
     "Please type in the complete file name including the directory path\n",
     "for example: c:\\7018cel0.ddf\n\n"},
    "the CEL0 module (xxxxcel0.ddf)"};

[[noreturn]] void input_ended(const char *wanted) {
  fatal("", std::string("standard input ended while asking for ") + wanted);
}

void cannot_open(Console &console, const char *name) {
  console.write("**Cannot open");
  console.write(name);
  console.write("**\n");
  console.flush();
  console.write("Please try again.\n\n");
}

// Shows the prompt and reads names until one opens as a module on
// `stream`, which is left open on it for the stage that reads it.
void ask_for_module(Console &console, const ModulePrompt &prompt,
                    std::ifstream &stream, char buffer[40]) {
  for (;;) {
    for (const char *line : prompt.lines)
      console.write(line);
    console.flush();
    if (!console.read_line(buffer))
      input_ended(prompt.stop);
    if (open_module(stream, buffer))
      return;
    cannot_open(console, buffer);
  }
}

// Whether the file open on `fd` is one of the modules read: then it is
// refused as a name that does not open, before anything is emptied. Told by
// device and inode, so no other path or link to a module gets past.
bool is_a_module_read(int fd, const char *const modules[2]) {
  platform::FileStatus out;
  if (!platform::status_of(fd, out))
    return false;
  for (int i = 0; i < 2; ++i) {
    platform::FileStatus in;
    if (platform::status_of_path(modules[i], in) &&
        platform::same_file(in, out))
      return true;
  }
  return false;
}

// Opens the image named at the prompt, created or emptied, on `stream`,
// with one open that does not wait (a FIFO nobody reads does not open).
// Through symbolic links the file they lead to is the one opened, and the
// one `unfinished` will remove if the run fails. False when it does not
// open, or is one of `modules`.
bool open_image(std::ofstream &stream, DescriptorBuffer &buffer,
                const char *name, const char *const modules[2],
                std::unique_ptr<RemovedUnlessKept> &unfinished) {
  // Opened, and created where it is missing, as the kernel allows through
  // any link; emptied only once it is known to be no module.
  OutputPlace place;
  PlaceFault fault;
  if (!open_output_place(name, O_CREAT, place, fault))
    return false;
  if (place.descriptor >= 0) {
    return platform::open_for_writes(place.descriptor) &&
           !is_a_module_read(place.descriptor, modules) &&
           attach_output(stream, buffer, place.descriptor);
  }
  const int file = place.file.get();
  platform::FileStatus info;
  if (!platform::status_of(file, info) ||
      info.kind == platform::FileStatus::Kind::folder ||
      is_a_module_read(file, modules))
    return false;
  if (info.kind == platform::FileStatus::Kind::regular) {
    if (::ftruncate(file, 0) != 0)
      return false;
    unfinished = std::make_unique<RemovedUnlessKept>();
    unfinished->watch(place.folder.get(), place.name, file);
  }
  return attach_output(stream, buffer, file);
}

} // namespace

void valdoren::Open_ldef_ForInput(std::ifstream &someFile,
                                  char somefileBuffer[40]) {
  ask_for_module(console_, ldef_prompt, someFile, somefileBuffer);
}

void valdoren::OpenForInput(std::ifstream &someFile, char somefileBuffer[40]) {
  // The one caller passes infileBuffer, so the name read is the name opened.
  ask_for_module(console_, cel0_prompt, someFile, somefileBuffer);
}

void valdoren::OpenForOutput(std::ofstream &otherFile, char nameBuffer[40]) {
  for (;;) {
    console_.write("\n\nInput the name of the output TGA file\n\n");
    console_.write("Please type in the complete file name including");
    console_.write(" the directory path\n");
    console_.write("for example: a:\\outfile.tga\n\n");
    console_.flush();
    if (!console_.read_line(nameBuffer))
      input_ended("the output TGA file");
    const char *const modules[2] = {ldef_fileBuffer, infileBuffer};
    if (open_image(otherFile, *image_buffer_, nameBuffer, modules,
                   unfinished_image_))
      return;
    unfinished_image_.reset();
    cannot_open(console_, nameBuffer);
  }
}
