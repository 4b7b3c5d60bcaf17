// The load's probe under Wine, over the ports run_win_serial_test.sh maps:
// what it lists must not depend on what an earlier program, or an earlier
// load in this host, left on a port.
#include <gtest/gtest.h>

#include "device/connect.h"
#include "device/device_state.h"

namespace {

// COM4 to COM7 are terminals with scales behind them, COM4 left as an
// earlier Wine run leaves it; COM8 is a file; the other numbers are unmapped.
TEST(Probe, ListsEveryTerminalAtEveryLoad) {
    for (int load = 1; load <= 3; ++load) {
        SCOPED_TRACE("load " + std::to_string(load));
        EXPECT_EQ(vardelo::probe_ports(), "|Com4|Com5|Com6|Com7");
        EXPECT_FALSE(vardelo::state().working_link.is_open()) << "the probe left the working link open";
    }
}

}  // namespace
