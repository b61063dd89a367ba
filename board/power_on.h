// Power-on: the controller's RAM as the program finds it when it is loaded.
#pragma once

// Every variable of the firmware and of the simulated hardware back to its load value, as a
// power cycle leaves them before the start-up runs.
void PowerOnReset();
