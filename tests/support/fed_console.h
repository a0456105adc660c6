// A console fed from a string, for tests: one byte per key wait, like a pipe.
#ifndef VALDOREN_TEST_FED_CONSOLE_H
#define VALDOREN_TEST_FED_CONSOLE_H

#include "console/console.h"
#include "fed_console.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

// Hands out the input string in order and gathers what is written; key waits and reads advance one
// shared position.
class FedConsole : public Console {
public:
  explicit FedConsole(std::string input = {}) : input_(std::move(input)) {}
  void write(std::string_view text) override { output_ += text; }
  void flush() override {}
  int read_byte() override {
    if (at_ >= input_.size())
      return -1;
    // The cast keeps bytes from 0x80 up positive, so 0xFF reads as 255 and not as the -1 of ended
    // input.
    return static_cast<unsigned char>(input_[at_++]);
  }
  void wait_key() override {
    ++key_waits_;
    read_byte();
  }

  const std::string &output() const { return output_; }
  std::size_t unread() const { return input_.size() - at_; }
  int key_waits() const { return key_waits_; }

private:
  std::string input_;
  std::size_t at_ = 0;
  std::string output_;
  int key_waits_ = 0;
};

#endif
