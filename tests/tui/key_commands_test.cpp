/*
 * Queues key words on the fixture's simulated keyboard and checks which command number a key table
 * gives for them. ReadCommand takes keys off that queue until a sequence matches or fails, returns
 * the command and leaves the last word it read in its second argument. The later tests put one key
 * through three tables, then edit a private table and look up keys by command.
 */
#include "tui/key_commands.h"

#include <vector>

#include "tui_fixture.h"

namespace quim {
namespace {

constexpr uint8_t kUp = 0x48, kPgUp = 0x49, kF3 = 0x3D, kF9 = 0x43;

class KeyCommandsTest : public TuiTest {};

TEST_F(KeyCommandsTest, ReadCommandMatchesSequences) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    uint8_t command;
    uint16_t lastWord;
    std::size_t left;  // keys still queued
  };
  // Both keys of a failed sequence are consumed: 17 then 'z' gives 0 with nothing left. After
  // Ctrl-Q a letter counts as its control code, so 'r' matches 18, yet the word returned is still
  // 'r'.
  const Case cases[] = {
      {"extended key", {ExtKey(kUp)}, 2, ExtKey(kUp), 0},
      {"control key", {CharKeyWord(5)}, 2, CharKeyWord(5), 0},
      {"Ctrl-Q Ctrl-R", {CharKeyWord(17), CharKeyWord(18)}, 11, CharKeyWord(18), 0},
      {"Ctrl-Q r counts as Ctrl-Q Ctrl-R",
       {CharKeyWord(17), CharKeyWord('r')},
       11,
       CharKeyWord('r'),
       0},
      {"Ctrl-Q C", {CharKeyWord(17), CharKeyWord('C'), CharKeyWord('x')}, 12, CharKeyWord('C'), 1},
      {"Ctrl-Q then something unknown",
       {CharKeyWord(17), CharKeyWord('z')},
       0,
       CharKeyWord('z'),
       0},
      {"printable key", {CharKeyWord('a')}, 1, CharKeyWord('a'), 0},
      {"DEL is not printable", {CharKeyWord(127)}, 0, CharKeyWord(127), 0},
      {"unknown extended key", {ExtKey(kF9)}, 0, ExtKey(kF9), 0},
      {"PgUp is not in the menu table", {ExtKey(kPgUp)}, 0, ExtKey(kPgUp), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint16_t k : c.keys) keys().PushKey(k);
    uint16_t word = 0;
    EXPECT_EQ(ReadCommand(MenuKeyTable, word), c.command);
    EXPECT_EQ(word, c.lastWord);
    // Counted before the drain below, which removes the 'x' left by the Ctrl-Q C case so that the
    // next case does not read it.
    EXPECT_EQ(keys().QueuedKeys(), c.left);
    while (keys().QueuedKeys() > 0) GetKeyWord();
  }
}

TEST_F(KeyCommandsTest, TheThreeTablesDiffer) {
  struct Case {
    uint16_t key;
    uint8_t menu, pick, help;
  };
  // Zero means the table has no such key: Ctrl-C alone is 5 in the pick and help tables, but the
  // menu table knows it only after Ctrl-Q.
  const Case cases[] = {
      {ExtKey(kPgUp), 0, 4, 4},  {ExtKey(0x3B), 10, 10, 13}, {ExtKey(kF3), 8, 0, 8},
      {CharKeyWord(9), 0, 0, 7}, {ExtKey(0x0F), 0, 0, 6},    {CharKeyWord(18), 0, 4, 4},
      {CharKeyWord(3), 0, 5, 5}, {ExtKey(0x68), 0, 0, 10},   {CharKeyWord(13), 9, 9, 9},
  };
  for (const Case& c : cases) {
    uint16_t word = 0;
    keys().PushKey(c.key);
    EXPECT_EQ(ReadCommand(MenuKeyTable, word), c.menu) << std::hex << c.key;
    keys().PushKey(c.key);
    EXPECT_EQ(ReadCommand(PickKeyTable, word), c.pick) << std::hex << c.key;
    keys().PushKey(c.key);
    EXPECT_EQ(ReadCommand(HelpKeyTable, word), c.help) << std::hex << c.key;
  }
  EXPECT_LE(PickKeyTable.bytes().size(), 111u + 1u);
}

TEST_F(KeyCommandsTest, AddReplaceDisableAndFind) {
  // A leading 0 marks an extended key, so {0, kUp} is one key while {17, 18} is two.
  KeyCommandTable table({{{0, kUp}, 2}, {{5}, 2}, {{17, 18}, 11}}, 8);
  uint16_t word = 0;

  EXPECT_TRUE(AddKeyCommand(table, 17, 1, CharKeyWord('h')));
  keys().PushChar('h');
  EXPECT_EQ(ReadCommand(table, word), 17);

  EXPECT_TRUE(AddKeyCommand(table, 3, 1, ExtKey(kUp)));  // replaces
  keys().PushExtended(kUp);
  EXPECT_EQ(ReadCommand(table, word), 3);

  // Command 0 is also the answer for an unknown key, so mapping a key to 0 switches it off.
  EXPECT_TRUE(AddKeyCommand(table, 0, 1, ExtKey(kUp)));  // disables
  keys().PushExtended(kUp);
  EXPECT_EQ(ReadCommand(table, word), 0);

  // Ctrl-Q alone would be a prefix of Ctrl-Q Ctrl-R.
  EXPECT_FALSE(AddKeyCommand(table, 4, 1, CharKeyWord(17)));
  // The room holds 8 bytes: "h" took 3, one more plain key fits, then it is full.
  EXPECT_TRUE(AddKeyCommand(table, 14, 1, CharKeyWord('j')));
  // Refused for lack of room: "h" and "j" used 6 of the 8 bytes.
  EXPECT_FALSE(AddKeyCommand(table, 15, 2, CharKeyWord(11), CharKeyWord(2)));

  const auto keysOf = FindKeysOf(PickKeyTable, 2);
  ASSERT_EQ(keysOf.size(), 2u);
  EXPECT_EQ(keysOf[0].count, 1);
  EXPECT_EQ(keysOf[0].words[0], ExtKey(kUp));
  EXPECT_EQ(keysOf[1].words[0], 5);
  const auto home = FindKeysOf(PickKeyTable, 11);
  ASSERT_EQ(home.size(), 2u);
  // The count tells how many of the words belong to the sequence, here Ctrl-Q and Ctrl-R.
  EXPECT_EQ(home[1].count, 2);
  EXPECT_EQ(home[1].words[0], 17);
  EXPECT_EQ(home[1].words[1], 18);
  EXPECT_TRUE(FindKeysOf(PickKeyTable, 99).empty());
}

}  // namespace
}  // namespace quim
