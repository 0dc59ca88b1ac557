// Internal to lumor_win: the choice between a real display and a headless run.
#pragma once

namespace lw {

class Display {
public:
    // Before SDL starts: a SetHeadless(true) made earlier selects the offscreen driver.
    static void ApplyVideoDriverChoice();
    static void SetHeadless(bool headless);
    static bool IsHeadless();

private:
    static int forced_;  // -1 undecided, 0 display, 1 headless
};

}  // namespace lw
