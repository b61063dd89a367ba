// Menu tree queries over the table.
#include <gtest/gtest.h>

#include "firmware/ui.h"

namespace {

// Carries the name with the function so that a failure tells which query gave the wrong answer.
struct Query {
  const char* name;
  uint16_t (*fn)(uint16_t);
};

const Query PRIMERO{"primero", primero}, ULTIMO{"ultimo", ultimo}, ANTERIOR{"anterior", anterior},
    SIGUIENTE{"siguiente", siguiente}, PADRE{"padre", padre}, HIJO{"hijo", hijo};

TEST(MenuTree, QueriesAnswerFromTableOrder) {
  struct Case {
    Query q;
    uint16_t in, out;
  };
  // Siblings go by parent, not by number: 80 follows 70 because 71 to 75 are children of 70. An
  // answer of 0 means there is no such node.
  const Case cases[] = {
      {PRIMERO, 1, 1},     {ULTIMO, 1, 0}, // row 0 is in primero's scan, not ultimo's
      {ANTERIOR, 2, 0},    {ANTERIOR, 80, 70}, {ANTERIOR, 1, 0},  {ANTERIOR, 72, 71},
      {SIGUIENTE, 70, 80}, {SIGUIENTE, 80, 0}, {SIGUIENTE, 0, 0}, {SIGUIENTE, 95, 96},
      {PRIMERO, 80, 2},    {ULTIMO, 2, 80},    {PRIMERO, 96, 81}, {ULTIMO, 71, 75},
      {PADRE, 75, 70},     {PADRE, 2, 1},      {PADRE, 1, 0},     {HIJO, 1, 2},
      {HIJO, 70, 71},      {HIJO, 80, 81},     {HIJO, 2, 0},      {HIJO, 0, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.q.fn(c.in), c.out) << c.q.name << "(" << c.in << ")";
}

TEST(MenuTree, UnknownNodesHaveNoRelatives) {
  // Zero, a number in a gap, one just past 96 and the largest uint16_t. Zero is also the "none"
  // answer, so feeding it back in must stay at 0.
  for (const uint16_t x : {uint16_t{0}, uint16_t{5}, uint16_t{97}, uint16_t{65535}}) {
    for (const Query& q : {PRIMERO, ULTIMO, ANTERIOR, SIGUIENTE, PADRE}) {
      EXPECT_EQ(q.fn(x), 0) << q.name << "(" << x << ")";
    }
    // Zero is left out because hijo(0) is 1, as the table above expects.
    if (x != 0) {
      EXPECT_EQ(hijo(x), 0) << x;
    }
  }
}

} // namespace
