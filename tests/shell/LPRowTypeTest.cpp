// The row of the LP-only path for each kind of constraint bounds.
#include <gtest/gtest.h>

#include "shell/nlpLPSolve.h"

namespace {

TEST(LPRowType, EachBoundPairGivesItsTypeRightHandSideAndRange) {
  struct Case {
    double lo, up;
    // Zero, not a letter, marks a row with neither bound.
    char type;
    double rhs, range;
  };
  // Magnitudes of 1e19 and 1e20 count as infinite, while -1e18 is still a real bound. A two-sided
  // row keeps its upper bound as right-hand side and the width as range: [1, 4] gives 4 and 3.
  const Case cases[] = {{-1e20, 1e20, 0, 0.0, 0.0}, {-1e19, 1e19, 0, 0.0, 0.0},
                        {1.0, 1e20, 'G', 1.0, 0.0}, {-1e20, 2.0, 'L', 2.0, 0.0},
                        {3.0, 3.0, 'E', 3.0, 0.0},  {1.0, 4.0, 'R', 4.0, 3.0},
                        {-1e18, 5.0, 'R', 5.0, 5.0 + 1e18}};
  for (const Case& c : cases) {
    // These start values match no expected result, so an output left unwritten fails the case.
    char type = 'x';
    double rhs = -1, range = -1;
    nlpLPRowType(c.lo, c.up, &type, &rhs, &range);
    EXPECT_EQ(type, c.type) << c.lo << " " << c.up;
    EXPECT_EQ(rhs, c.rhs) << c.lo << " " << c.up;
    EXPECT_EQ(range, c.range) << c.lo << " " << c.up;
  }
}

}  // namespace
