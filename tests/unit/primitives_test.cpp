#include "console/console.h"
#include "valdoren.h"

#include <gtest/gtest.h>

TEST(LittleEndian, JoinsHighByteFirst) {
  FedConsole console;
  valdoren v(console, valdoren::Start::Nothing);
  struct Case {
    valdoren::BYTE first, second;
    std::uint16_t joined;
    std::int16_t as_signed;
  } cases[] = {{0x01, 0x02, 0x0102, 258},
               {0xFF, 0xFF, 65535, -1},
               {0xFC, 0x18, 0xFC18, -1000},
               {0x80, 0x01, 0x8001, -32767}};
  for (const Case &c : cases) {
    EXPECT_EQ(v.LittleEndian(c.first, c.second), c.joined);
    EXPECT_EQ(static_cast<std::int16_t>(v.LittleEndian(c.first, c.second)),
              c.as_signed);
  }
}
