// Panel window, cursor movement, submenus and escape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/ui.h"

namespace {

using Panel = std::vector<uint16_t>;

// Applies moves: d down, u up, o ok (enter), b back; returns the panel and the cursor row.
std::pair<Panel, int> after(const std::string& moves) {
  UIReset();
  for (const char m : moves) {
    switch (m) {
    case 'd':
      cursordown();
      break;
    case 'u':
      cursorup();
      break;
    case 'o':
      menuok();
      break;
    case 'b':
      menuesc();
      break;
    default:
      break;
    }
  }
  return {Panel(pan.begin(), pan.end()), cupan};
}

TEST(MenuPanel, MovesScrollsEntersAndEscapes) {
  const Panel root{1, 2, 3, 4, 6, 70};
  const Panel root_scrolled{1, 3, 4, 6, 70, 80};
  const Panel senal{70, 71, 72, 73, 74, 75};
  const Panel otros{80, 81, 82, 83, 84, 85};
  const Panel otros_end{80, 92, 93, 94, 95, 96};
  struct Case {
    std::string moves;
    Panel pan;
    int cursor;
  };
  const Case cases[] = {
      {"", root, 1},
      {"u", root, 1}, // top of the root: nothing moves
      {"dddd", root, 5},
      {"ddddd", root_scrolled, 5},  // the fifth scrolls, the cursor now on node 80
      {"dddddd", root_scrolled, 5}, // 80 is the last child
      {"dddddduuuu", root_scrolled, 1},
      {"dddddduuuuu", root, 1}, // scrolled back to the first child
      {"ddddo", senal, 1},
      {"ddddoddddd", senal, 5}, // five children: no scrolling either way
      {"ddddoddddduuuuu", senal, 1},
      {"dddddo", otros, 1},
      {"dddddo" + std::string(20, 'd'), otros_end, 5},
      {"dddddo" + std::string(20, 'd') + std::string(20, 'u'), otros, 1},
      {"ddddoddb", root, 1}, // escape lists the parent from its first entry
      {"dddddo" + std::string(20, 'd') + "b", root, 1},
      {"ddddddb", root, 1}, // escape in a scrolled root
      {"b", root, 1},
  };
  for (const Case& c : cases) {
    const auto [p, cursor] = after(c.moves);
    EXPECT_EQ(p, c.pan) << c.moves;
    EXPECT_EQ(cursor, c.cursor) << c.moves;
  }
}

TEST(MenuPanel, ResetLeavesBrowseModeWithThePhaseOfTheMarkerAtOne) {
  eui = 1;
  blink = 0;
  UIReset();
  EXPECT_EQ(eui, 0);
  EXPECT_EQ(blink, 1);
}

TEST(MenuPanel, EmptyRowsBelowAShortSubmenuHoldTheCursor) {
  // Every submenu of the table has five entries or more; a two-entry window made by hand shows
  // how a shorter one behaves.
  UIReset();
  pan = {1, 2, 3, 0, 0, 0};
  cupan = 2;
  cursordown();
  EXPECT_EQ(cupan, 2);
  EXPECT_EQ(Panel(pan.begin(), pan.end()), (Panel{1, 2, 3, 0, 0, 0}));
  cupan = 1;
  cursorup();
  EXPECT_EQ(cupan, 1);
  EXPECT_EQ(Panel(pan.begin(), pan.end()), (Panel{1, 2, 3, 0, 0, 0}));
}

} // namespace
